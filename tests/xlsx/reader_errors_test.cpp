// Broken and hostile packages: each is refused with a message that names the file
// and says what is wrong, without crashing or exhausting the machine.
#include "workbooktext.h"
#include "refusedpackage.h"
#include "zipwriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using testsupport::buildZip;
using testsupport::openError;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::writeFile;
using testsupport::ZipEntry;

namespace {

// Used to find the entry in the list and also to find the name in the raw zip bytes. It must equal
// the name that packageEntries gives the worksheet, or entry() throws and the searches in the
// bytes miss.
const std::string SheetPart = "xl/worksheets/sheet1.xml";

// The string table holds one string, so index 0 is valid and index 1 is the first past the end.
// The sheet data goes in as given, so a case may pass XML that breaks off in the middle of a tag.
std::string sheetWith(const std::string &sheetData)
{
    PackageParts parts;
    parts.sharedStrings = {"<t>one</t>"};
    parts.sheetData = sheetData;
    return buildZip(packageEntries(parts));
}

// Cases that damage raw bytes start from this package, which opens without an error, so that their
// damage is the one thing wrong with it.
std::string validPackage()
{
    return sheetWith("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c></row>"
                     "</sheetData>");
}

// The change is made to the entries before they are zipped, so altered contents, flags or declared
// sizes sit in a zip that is otherwise in order. The parameter is a plain function pointer: a
// lambda passed here cannot capture anything and has to use globals such as SheetPart.
std::string withEntries(void (*change)(std::vector<ZipEntry> &))
{
    PackageParts parts;
    parts.sharedStrings = {"<t>one</t>"};
    // Gives the malformed-styles case an xl/styles.xml entry whose content it can replace.
    parts.stylesXml = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
    auto entries = packageEntries(parts);
    change(entries);
    return buildZip(entries);
}

// The reference points into the vector and holds until entries are added or removed. An unknown
// name throws, which fails the test, so a mistyped name cannot leave the package whole unnoticed.
ZipEntry &entry(std::vector<ZipEntry> &entries, const std::string &name)
{
    for (auto &e : entries)
        if (e.name == name)
            return e;
    throw std::logic_error("no entry " + name);
}

using ErrorCase = testsupport::RefusalCase;
using testsupport::RefusedPackage;

TEST_P(RefusedPackage, NamesTheFileAndTheProblem)
{
    // The bytes are made here, while the test runs, and not when the cases are registered, so the
    // package of 40 MiB is built just for its own case.
    const std::string path = writeFile(std::string(GetParam().file) + ".xlsx", GetParam().bytes());
    // The whole message is compared: a fixed beginning with the full path, then the problem. A
    // change of wording in the reader needs the same change in the cases.
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': " + GetParam().problem);
}

// The cases go from bytes that are no zip, through missing or damaged parts, to wrong values in
// cells. XML errors in the workbook, relationship and style parts are told with a line number,
// those in the strings and the sheet without one. The limits are passed narrowly: XFE is column
// 16,385, one past XFD. Row 4294967297 is 2^32 + 1 and would turn into row 1 if it were cut to 32
// bits.
INSTANTIATE_TEST_SUITE_P(
    Packages, RefusedPackage,
    testing::Values(
        ErrorCase{"empty", [] { return std::string(); }, "it is not an .xlsx workbook (not a zip package)"},
        ErrorCase{"text", [] { return std::string("Name;Price\nApple;1.5\n"); },
                  "it is not an .xlsx workbook (not a zip package)"},
        ErrorCase{"truncated", [] { return validPackage().substr(0, validPackage().size() / 2); },
                  "the zip package is truncated or corrupt"},
        ErrorCase{"ole", [] { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'); },
                  "the workbook is encrypted (password-protected)"},
        ErrorCase{"encrypted-entry",
                  [] { return withEntries([](auto &e) { entry(e, SheetPart).flags = 1; }); },
                  "the workbook is encrypted (password-protected)"},
        ErrorCase{"bad-entry-data",
                  [] {
                      // The first match of the name is the one in the local header, since the
                      // central directory comes after the data of the entries.
                      std::string bytes = validPackage();
                      // Damage the deflated data of the sheet right after its local header.
                      const std::size_t data = bytes.find(SheetPart) + SheetPart.size();
                      // A first byte of 0xFF announces a deflate block of type 3, which the format
                      // reserves, so inflating fails at once. The bytes are overwritten in place:
                      // no length or offset changes, and the rest of the zip still fits together.
                      for (std::size_t i = data; i < data + 8; ++i)
                          bytes[i] = char(0xFF);
                      return bytes;
                  },
                  "the part 'xl/worksheets/sheet1.xml' is corrupt (its compressed data is damaged)"},
        ErrorCase{"lying-size",
                  [] { return withEntries([](auto &e) { entry(e, SheetPart).declaredSize = 10; }); },
                  "the part 'xl/worksheets/sheet1.xml' is corrupt (it inflates beyond its declared size)"},
        ErrorCase{"bomb",
                  [] {
                      return withEntries([](auto &e) {
                          // Deflate reaches at most about 1032 to 1. A long run of one character
                          // comes close to that, and at 41,943,040 spaces the few other bytes
                          // hardly weigh, so the ratio passes 1000.
                          entry(e, SheetPart).content = "<worksheet><sheetData>" + std::string(40 << 20, ' ')
                                                        + "</sheetData></worksheet>";
                      });
                  },
                  "the part 'xl/worksheets/sheet1.xml' expands more than 1000 times its compressed size"},
        ErrorCase{"no-package-relationships",
                  [] { return withEntries([](auto &e) { testsupport::removeEntry(e, "_rels/.rels"); }); },
                  "the package names no workbook part (in '_rels/.rels')"},
        ErrorCase{"no-workbook-part",
                  [] { return withEntries([](auto &e) { testsupport::removeEntry(e, "xl/workbook.xml"); }); },
                  "the workbook part 'xl/workbook.xml' is missing"},
        ErrorCase{"no-sheet-part",
                  [] { return withEntries([](auto &e) { testsupport::removeEntry(e, SheetPart); }); },
                  "the worksheet part 'xl/worksheets/sheet1.xml' is missing"},
        ErrorCase{"no-sheet-relationship",
                  [] {
                      // The workbook part stays and still names rId1, so the reader gets as far as
                      // looking it up. The message therefore gives the id and the part that uses
                      // it.
                      return withEntries([](auto &e) { testsupport::removeEntry(e, "xl/_rels/workbook.xml.rels"); });
                  },
                  "the part 'xl/workbook.xml' names the sheet relationship 'rId1', which its relationships do not "
                  "hold"},
        ErrorCase{"malformed-workbook",
                  [] { return withEntries([](auto &e) { entry(e, "xl/workbook.xml").content = "<workbook><sheets>"; }); },
                  "the part 'xl/workbook.xml' is malformed (line 1: no element found)"},
        ErrorCase{"malformed-relationships",
                  [] { return withEntries([](auto &e) { entry(e, "_rels/.rels").content = "<Relationships><x"; }); },
                  "the part '_rels/.rels' is malformed (line 1: unclosed token)"},
        ErrorCase{"malformed-styles",
                  [] { return withEntries([](auto &e) { entry(e, "xl/styles.xml").content = "<styleSheet></x>"; }); },
                  "the part 'xl/styles.xml' is malformed (line 1: mismatched tag)"},
        ErrorCase{"malformed-strings",
                  [] {
                      // The si element is left open, so the end tag of sst meets the wrong start
                      // tag, and the message names both.
                      return withEntries(
                          [](auto &e) { entry(e, "xl/sharedStrings.xml").content = "<sst><si><t>one</t></sst>"; });
                  },
                  "the part 'xl/sharedStrings.xml' is malformed (the end tag 'sst' does not match the start tag 'si')"},
        ErrorCase{"malformed-sheet", [] { return sheetWith("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v"); },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (an end tag is not closed properly)"},
        ErrorCase{"not-a-number", [] { return sheetWith("<sheetData><row><c r=\"B2\"><v>12x</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (the cell B2 holds '12x', which is not a "
                  "number)"},
        ErrorCase{"string-index",
                  [] { return sheetWith("<sheetData><row><c r=\"A1\" t=\"s\"><v>1</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' refers to shared string 1, but the table holds 1 string"},
        ErrorCase{"string-index-late",
                  [] {
                      // The bad index sits in the third cell, after two good ones, so checking the
                      // first cell or the first row is not enough. 4294967295 is the largest
                      // unsigned 32-bit value: a check that added 1 in 32 bits would wrap to 0 and
                      // let it through.
                      return sheetWith("<sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c></row><row><c r=\"B2\" "
                                       "t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>4294967295</v></c></row></sheetData>");
                  },
                  "the part 'xl/worksheets/sheet1.xml' refers to shared string 4294967295, but the table holds 1 "
                  "string"},
        ErrorCase{"beyond-columns",
                  [] { return sheetWith("<sheetData><row><c r=\"XFE1\"><v>1</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' refers to the cell 'XFE1', outside the sheet's limits (A1 to "
                  "XFD1048576)"},
        ErrorCase{"beyond-rows",
                  [] { return sheetWith("<sheetData><row><c r=\"A1048577\"><v>1</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' refers to the cell 'A1048577', outside the sheet's limits "
                  "(A1 to XFD1048576)"},
        ErrorCase{"row-beyond-limit",
                  [] { return sheetWith("<sheetData><row r=\"4294967297\"><c><v>1</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' refers to row 4294967297, outside the sheet's limits (1 to "
                  "1048576)"},
        ErrorCase{"invalid-utf8-string",
                  [] {
                      return withEntries([](auto &e) {
                          // 0xC3 announces a character of two bytes, and "(" cannot be the second.
                          // There are 33 bytes before it, so the message says byte 34, counted
                          // from one.
                          entry(e, "xl/sharedStrings.xml").content = "<sst><si><t>ok</t></si><si><t>bad\xC3(</t></si></sst>";
                      });
                  },
                  "the part 'xl/sharedStrings.xml' is malformed (it is not valid UTF-8 at byte 34)"},
        ErrorCase{"invalid-utf8-inline",
                  [] {
                      // The three bytes have the shape of a UTF-8 character but stand for U+D800,
                      // half of a surrogate pair, which UTF-8 forbids. The position counts from
                      // the start of the part and takes in the XML that packageEntries puts before
                      // the sheet data, so a change there moves the 163.
                      return sheetWith("<sheetData><row><c r=\"C3\" t=\"inlineStr\"><is><t>\xED\xA0\x80</t></is></c>"
                                       "</row></sheetData>");
                  },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (it is not valid UTF-8 at byte 163)"},
        ErrorCase{"doctype-sheet",
                  [] {
                      return withEntries([](auto &e) {
                          // The entity b stands for eight times a, which is 80 characters and
                          // harmless in size. The refusal comes from the declaration itself, not
                          // from how far it would expand.
                          entry(e, SheetPart).content =
                              "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                              "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                              "</sheetData></worksheet>";
                      });
                  },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (it declares a document type or entities, "
                  "which a workbook never needs)"},
        ErrorCase{"doctype-workbook",
                  [] {
                      return withEntries([](auto &e) {
                          // The same rule holds for the workbook part. This document has no sheets
                          // element either, but the message must be about the declaration.
                          entry(e, "xl/workbook.xml").content =
                              "<!DOCTYPE w [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><workbook>&b;</workbook>";
                      });
                  },
                  "the part 'xl/workbook.xml' is malformed (it declares a document type or entities, which a "
                  "workbook never needs)"},
        ErrorCase{"undeclared-entity",
                  [] {
                      // Without a document type the name is simply unknown, as XML itself defines
                      // just amp, lt, gt, apos and quot. Hence a message of its own, different
                      // from the one for declarations.
                      return sheetWith("<sheetData><row><c t=\"inlineStr\"><is><t>&bomb;</t></is></c></row></sheetData>");
                  },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (it uses an entity that is not declared)"},
        ErrorCase{"infinite-number",
                  [] { return sheetWith("<sheetData><row><c><v>inf</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (the cell A1 holds 'inf', which is not a "
                  "number)"},
        ErrorCase{"number-beyond-double",
                  [] { return sheetWith("<sheetData><row><c><v>1e400</v></c></row></sheetData>"); },
                  "the part 'xl/worksheets/sheet1.xml' is malformed (the cell A1 holds '1e400', which is not a "
                  "number)"},
        ErrorCase{"unknown-method",
                  [] {
                      // A local header has 30 fixed bytes before the name, so stepping back 30
                      // from the first match of the name gives the start of the header.
                      std::string bytes = validPackage();
                      // The sheet's method in its local header and in the central directory.
                      const std::size_t local = bytes.find(SheetPart) - 30;
                      // The name in the local header starts at local + 30, so a search from local
                      // + 31 passes over it and finds the one in the central directory, where 46
                      // fixed bytes come before the name.
                      const std::size_t central = bytes.find(SheetPart, local + 31) - 46;
                      // The method is a little-endian field of two bytes, at offset 8 here and at
                      // offset 10 in the central directory. Its high byte is 0 for stored and
                      // deflated entries, so setting the low byte gives 99. Both places are
                      // changed so that they agree.
                      bytes[local + 8] = 99;
                      bytes[central + 10] = 99;
                      return bytes;
                  },
                  "the part 'xl/worksheets/sheet1.xml' uses a compression method this reader does not know"}),
    testsupport::refusalName);

TEST(ReaderErrors, AMissingFileIsNamed)
{
    // No test here writes a file of this name, and that has to stay so for the file to be absent.
    const std::string path = testsupport::temporaryDirectory() + "/absent.xlsx";
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': no such file");
}

// Small strings are read on the opening thread before the sheet, large ones on a
// thread of their own beside it: either way a broken strings part is what the
// message names when the sheet is broken too.
TEST(ReaderErrors, BrokenStringsAreNamedBeforeABrokenSheet)
{
    // One size for each way of reading the strings: no padding, and 5 MiB of it. The trace adds
    // the size to a failure, since the expected message is the same for both.
    for (const std::size_t padding : {std::size_t(0), std::size_t(5) << 20}) {
        SCOPED_TRACE(padding);
        PackageParts parts;
        parts.sharedStrings = {"<t>one</t>"};
        // The sheet breaks off inside an end tag, which is refused on its own in the
        // malformed-sheet case. Here that error must give way to the one in the strings.
        parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v";
        auto entries = packageEntries(parts);
        // The padding swells the first string, which is whole. The fault comes in the second one,
        // so the reader meets it after working through all the padding.
        entry(entries, "xl/sharedStrings.xml").content =
            "<sst><si><t>" + std::string(padding, 'x') + "</t></si><si><t>one</t></sst>";
        const std::string path = writeFile("both-broken.xlsx", buildZip(entries));
        EXPECT_EQ(openError(path), "Cannot read the workbook '" + path
                                       + "': the part 'xl/sharedStrings.xml' is malformed (the end tag 'sst' does "
                                         "not match the start tag 'si')");
    }
}

TEST(ReaderErrors, HugeDeclaredCountsSizeNothing)
{
    PackageParts parts;
    parts.sharedStrings = {"<t>one</t>"};
    // The dimension claims 1,048,576 × 16,384 cells, some 17 thousand million, and spans claims
    // over four thousand million columns. Reserving memory for either would fail or exhaust the
    // machine. The same goes for the two counts in the string table below.
    parts.sheetData = "<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\" spans=\"1:4294967295\">"
                      "<c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
    auto entries = packageEntries(parts);
    entry(entries, "xl/sharedStrings.xml").content =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4294967295\" "
        "uniqueCount=\"4294967295\"><si><t>one</t></si></sst>";
    const auto workbook = xlsx::WorkbookFile::open(writeFile("counts.xlsx", buildZip(entries)));
    EXPECT_EQ(testsupport::cellText(*workbook, 1, 1), "one");
    // The row count comes from the one cell present and not from the dimension.
    EXPECT_EQ(workbook->rowCount(), 1u);
}

TEST(ReaderErrors, TheFileIsLeftUnchanged)
{
    const std::string bytes = validPackage();
    const std::string path = writeFile("untouched.xlsx", bytes);
    // The workbook is a temporary that is destroyed within this statement, so the file is read
    // again after it was both opened and closed.
    ASSERT_TRUE(xlsx::WorkbookFile::open(path));
    // Binary mode keeps line ends from being translated, which on Windows would make equal files
    // differ.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, bytes);
}

// Random damage to the XML of the large parts and to the zip bytes: every result
// is a workbook or a clear error, never a crash or an overrun (the sanitizer
// build checks the latter).
TEST(ReaderErrors, SurvivesRandomDamage)
{
    PackageParts parts;
    parts.sharedStrings = {"<t>Apple</t>", "<r><t>Pe</t></r><r><t>ar &amp; co</t></r><rPh><t>x</t></rPh>",
                           "<t>_x0041_ž</t>"};
    parts.stylesXml = "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
                      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    // The sound package holds many forms at once, so that damage can strike any of them: shared,
    // styled and inline values, a boolean, an error, a formula without a cached value, and rows
    // and cells without references.
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c>"
                      "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>"
                      "<row><c t=\"inlineStr\"><is><t>in&#x41;</t></is></c><c t=\"b\"><v>1</v></c>"
                      "<c t=\"e\"><v>#N/A</v></c><c><f>1</f></c></row></sheetData>";
    const auto entries = packageEntries(parts);
    const std::string symbols = "<>/=\"'&;#x_ \xC3\xA9\x80\xFF\0!-[]?:";
    // The fixed seed gives the same draws on every run, so a failing round can be repeated. Adding
    // or removing a draw changes all the rounds after it.
    std::mt19937 random(20240229);
    for (int round = 0; round < 600; ++round) {
        auto damaged = entries;
        std::string bytes;
        // The rounds go in turn: 200 damage the sheet's XML, 200 the strings' XML and 200 the
        // finished zip. In these last the four bytes may fall on headers, the directory or packed
        // data. A new byte can equal the old one, so a round may even leave the package sound.
        if (round % 3 == 2) {
            bytes = buildZip(damaged);
            for (int k = 0; k < 4; ++k)
                bytes[random() % bytes.size()] = char(random());
        } else {
            // The XML is damaged before it is packed, so the zip around it is in order and the
            // damage reaches the XML reading instead of stopping at the package.
            auto &target = entry(damaged, round % 3 == 0 ? SheetPart : "xl/sharedStrings.xml");
            // The limit is drawn again before each pass. The first edit always happens, the second
            // in three of four cases, and a fifth is impossible, since the limit is at most 4.
            for (int k = 0; k < 1 + int(random() % 4); ++k) {
                // At most four edits take at most 8 characters each, 32 in all, and both parts are
                // longer than that, so the size is never zero here.
                const std::size_t at = random() % target.content.size();
                switch (random() % 3) {
                case 0:
                    target.content[at] = symbols[random() % symbols.size()];
                    break;
                case 1:
                    // An erase that would run past the end stops at the end of the string.
                    target.content.erase(at, 1 + random() % 8);
                    break;
                default:
                    target.content.insert(at, 1, symbols[random() % symbols.size()]);
                }
            }
            bytes = buildZip(damaged);
        }
        const std::string path = writeFile("damaged.xlsx", bytes);
        try {
            const auto workbook = xlsx::WorkbookFile::open(path);
            // The sound sheet fills three rows and four columns. The loops go one further each
            // way, so cells beyond the data are read too. The texts are not checked, because after
            // damage no particular one is right.
            for (std::uint32_t row = 1; row <= 4; ++row)
                for (std::uint32_t column = 1; column <= 5; ++column)
                    testsupport::cellText(*workbook, row, column);
        } catch (const xlsx::ReadError &e) {
            // A ReadError is a proper outcome as long as it names the file. Any other exception
            // leaves the test body and fails it.
            const std::string message = e.message();
            EXPECT_TRUE(message.starts_with("Cannot read the workbook '" + path + "': ")) << message;
        }
    }
}

} // namespace
