// The integrity of the zip package: every part read is checked against the CRC-32
// its directory entry gives, and a package holding one part name twice is refused,
// since readers disagree on which copy counts.
#include "checksum.h"
#include "readerror.h"
#include "workbooktext.h"
#include "refusedpackage.h"
#include "ziparchive.h"
#include "zipwriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

using testsupport::buildZip;
using testsupport::openError;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::writeFile;
using testsupport::ZipEntry;

namespace {

const std::string SheetPart = "xl/worksheets/sheet1.xml";
const std::string StringsPart = "xl/sharedStrings.xml";

std::vector<ZipEntry> smallPackage()
{
    PackageParts parts;
    parts.sharedStrings = {"<t>Apple</t>"};
    parts.stylesXml = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1.5</v></c></row>"
                      "</sheetData>";
    return packageEntries(parts);
}

// A sheet above the size from which it is inflated on a thread of its own.
std::vector<ZipEntry> largePackage()
{
    PackageParts parts;
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"B1\"><v>1.5</v></c></row>" + std::string(5 << 20, '\n')
                      + "<row r=\"2\"><c r=\"B2\"><v>2.5</v></c></row></sheetData>";
    return packageEntries(parts);
}

ZipEntry &entry(std::vector<ZipEntry> &entries, const std::string &name)
{
    for (auto &e : entries)
        if (e.name == name)
            return e;
    throw std::logic_error("no entry " + name);
}

std::string damaged(std::vector<ZipEntry> entries, const std::string &name, bool deflate)
{
    ZipEntry &target = entry(entries, name);
    target.deflate = deflate;
    // One bit off: the data still inflates and still reads as XML.
    target.declaredCrc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(target.content.data()),
                                             uInt(target.content.size())))
                         ^ 1u;
    return buildZip(entries);
}

std::string twice(const std::string &name, const std::string &copyName)
{
    auto entries = smallPackage();
    ZipEntry copy = entry(entries, name);
    copy.name = copyName;
    entries.push_back(copy);
    return buildZip(entries);
}

using DamageCase = testsupport::RefusalCase;
using testsupport::RefusedPackage;

// Damaged parts are refused naming the part.
INSTANTIATE_TEST_SUITE_P(
    Damaged, RefusedPackage,
    testing::Values(
        DamageCase{"crc-stored-sheet", [] { return damaged(smallPackage(), SheetPart, false); },
                   "the part 'xl/worksheets/sheet1.xml' is damaged (its checksum does not match)"},
        DamageCase{"crc-deflated-sheet", [] { return damaged(smallPackage(), SheetPart, true); },
                   "the part 'xl/worksheets/sheet1.xml' is damaged (its checksum does not match)"},
        // Read on a thread of its own.
        DamageCase{"crc-strings", [] { return damaged(smallPackage(), StringsPart, true); },
                   "the part 'xl/sharedStrings.xml' is damaged (its checksum does not match)"},
        // The small parts go through expat, not the streaming scanner.
        DamageCase{"crc-workbook", [] { return damaged(smallPackage(), "xl/workbook.xml", false); },
                   "the part 'xl/workbook.xml' is damaged (its checksum does not match)"},
        DamageCase{"crc-styles", [] { return damaged(smallPackage(), "xl/styles.xml", true); },
                   "the part 'xl/styles.xml' is damaged (its checksum does not match)"},
        // Inflated ahead of the scanner, on another thread.
        DamageCase{"crc-large-sheet", [] { return damaged(largePackage(), SheetPart, true); },
                   "the part 'xl/worksheets/sheet1.xml' is damaged (its checksum does not match)"},
        DamageCase{"twice", [] { return twice(SheetPart, SheetPart); },
                   "the part 'xl/worksheets/sheet1.xml' is stored twice in the package"},
        // Part names are compared without regard to ASCII case.
        DamageCase{"twice-in-case", [] { return twice(StringsPart, "XL/SharedStrings.xml"); },
                   "the part 'xl/sharedStrings.xml' is stored twice in the package (also as "
                   "'XL/SharedStrings.xml')"},
        // A part the reader never reads still makes the package ambiguous.
        DamageCase{"twice-unused", [] { return twice("[Content_Types].xml", "[content_types].XML"); },
                   "the part '[Content_Types].xml' is stored twice in the package (also as "
                   "'[content_types].XML')"}),
    testsupport::refusalName);

// The reader's CRC-32 folds long pieces itself; it must agree with zlib's at
// every length around where folding starts and where its block loops end.
TEST(Checksum, AgreesWithZlibAtEveryLengthAndStart)
{
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(70000);
    for (auto &byte : bytes)
        byte = static_cast<unsigned char>(random());
    std::vector<std::size_t> lengths = {0, 1, 15, 16, 17, 63, 64, 65, 1000, 65536, 70000};
    for (std::size_t length = 240; length <= 420; ++length)
        lengths.push_back(length);
    for (const std::size_t length : lengths) {
        for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
            // Unaligned too: the pieces handed over start anywhere.
            for (const std::size_t offset : {std::size_t(0), std::size_t(3)}) {
                const std::size_t size = std::min(length, bytes.size() - offset);
                EXPECT_EQ(xlsx::updateChecksum(start, bytes.data() + offset, size),
                          std::uint32_t(crc32_z(start, bytes.data() + offset, size)))
                    << "length " << size << ", start " << start << ", offset " << offset;
            }
        }
    }
}

TEST(PackageIntegrity, TheErrorNamesTheDamagedPart)
{
    const std::string path = writeFile("crc-part.xlsx", damaged(smallPackage(), StringsPart, false));
    try {
        xlsx::WorkbookFile::open(path);
        FAIL() << "opened";
    } catch (const xlsx::ReadError &e) {
        EXPECT_EQ(e.part(), StringsPart);
        EXPECT_EQ(e.cell(), "");
        EXPECT_EQ(e.problem(), "the part 'xl/sharedStrings.xml' is damaged (its checksum does not match)");
    }
}

TEST(PackageIntegrity, ChecksTheCrcOfTheCentralDirectoryWhenADataDescriptorFollows)
{
    auto entries = smallPackage();
    for (auto &e : entries)
        e.flags = 0x08; // the local headers hold 0 as CRC and sizes
    const std::string path = writeFile("descriptors.xlsx", buildZip(entries));
    ASSERT_EQ(openError(path), "");
    EXPECT_EQ(testsupport::cellText(*xlsx::WorkbookFile::open(path), 1, 1), "Apple");

    ZipEntry &sheet = entry(entries, SheetPart);
    sheet.declaredCrc = 0; // as the local header says: wrong
    const std::string damagedPath = writeFile("descriptor-crc.xlsx", buildZip(entries));
    EXPECT_EQ(openError(damagedPath), "Cannot read the workbook '" + damagedPath
                                          + "': the part 'xl/worksheets/sheet1.xml' is damaged (its checksum does "
                                            "not match)");
}

TEST(PackageIntegrity, PartsTheReaderDoesNotNeedAreNeverInflated)
{
    auto entries = smallPackage();
    ZipEntry extra("xl/media/image1.png", "not what the checksum says");
    extra.declaredCrc = 12345;
    entries.push_back(extra);
    std::string bytes = buildZip(entries);
    // Garbage for compressed data as well: inflating it would fail.
    const std::size_t data = bytes.find("xl/media/image1.png") + extra.name.size();
    for (std::size_t i = data; i < data + 8; ++i)
        bytes[i] = char(0xFF);
    EXPECT_EQ(openError(writeFile("unused-damaged.xlsx", bytes)), "");
}

TEST(PackageIntegrity, AReaderThatStopsEarlyStillHasThePartChecked)
{
    const std::string path = writeFile("crc-early.xlsx", damaged(largePackage(), SheetPart, true));
    const xlsx::ZipArchive archive(path);
    xlsx::EntryStream stream(archive, *archive.find(SheetPart));
    char head[100];
    ASSERT_EQ(stream.read(head, sizeof head), sizeof head);
    EXPECT_THROW(stream.readToEnd(), xlsx::ReadError);
}

// Text that deflates to well over one input chunk of the reader.
std::string variedText(std::size_t size)
{
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size)
        text += "<c r=\"A" + std::to_string(random() % 100000) + "\"><v>" + std::to_string(random()) + "</v></c>";
    text.resize(size);
    return text;
}

// The inflater holds input it has read but not yet turned into output; a reader
// asking for any piece size must get every byte, the last ones included, and the
// end of the part must not be taken for data ending early.
TEST(PackageIntegrity, APartReadsWholeInPiecesOfAnySize)
{
    const std::string content = variedText(700 * 1024);
    const std::string path = writeFile("pieces.xlsx", buildZip({ZipEntry("part.xml", content)}));
    const xlsx::ZipArchive archive(path);
    for (const std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096), std::size_t(65536),
                                    std::size_t(256 * 1024), content.size() - 1, content.size(), content.size() + 1}) {
        xlsx::EntryStream stream(archive, *archive.find("part.xml"));
        std::string read;
        std::vector<char> buffer(piece);
        while (const std::size_t got = stream.read(buffer.data(), piece))
            read.append(buffer.data(), got);
        EXPECT_TRUE(read == content) << "pieces of " << piece;
    }
}

// A deflate stream cut short: its last byte, a large tail, all but its first
// bytes, everything. Up to the cut the sheet is well-formed.
TEST(PackageIntegrity, DeflatedDataEndingEarlyIsRefused)
{
    for (const std::size_t drop : {std::size_t(1), std::size_t(100 * 1024), std::size_t(1) << 30}) {
        auto entries = smallPackage();
        ZipEntry &sheet = entry(entries, SheetPart);
        sheet.content = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>"
                        "<!--" + variedText(300 * 1024) + "--></worksheet>";
        sheet.dropFromData = drop;
        const std::string path = writeFile("cut.xlsx", buildZip(entries));
        EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': the part '" + SheetPart
                                       + "' is truncated or corrupt (compressed data ends early)")
            << "dropped " << drop;
    }
}

TEST(PackageIntegrity, AnEmptyPartIsCheckedToo)
{
    auto entries = smallPackage();
    ZipEntry &styles = entry(entries, "xl/styles.xml");
    styles.content.clear();
    styles.deflate = false;
    styles.declaredCrc = 1;
    const std::string path = writeFile("crc-empty.xlsx", buildZip(entries));
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path
                                   + "': the part 'xl/styles.xml' is damaged (its checksum does not match)");
}

} // namespace
