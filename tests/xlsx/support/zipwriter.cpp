// Zip writing with zlib's raw deflate; headers laid out by hand.
#include "zipwriter.h"

#include <zlib.h>

#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// Appends the low 16 bits, low byte first, the order zip fields use whatever the host's own;
// higher bits are dropped, so 0x12345 goes out as 45 23.
void put16(std::string &out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

// Low half first, so the signature 0x04034b50 becomes the bytes 50 4B 03 04.
void put32(std::string &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflateRaw(const std::string &data)
{
    z_stream stream{};
    // Negative window bits give bare deflate data, without the zlib header and checksum that a zip
    // entry must not carry.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound is the worst-case size for these settings, so the single Z_FINISH call below
    // has room to end the stream without a loop; the surplus is cut off by total_out afterwards.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

// Grows two strings side by side: out takes each entry's local header and data, directory the
// matching central record. The directory goes in once all entries are placed, and the end record
// then says where it starts.
std::string buildZip(const std::vector<ZipEntry> &entries)
{
    std::string out;
    std::string directory;
    for (const auto &entry : entries) {
        std::string data = entry.deflate ? deflateRaw(entry.content) : entry.content;
        // Cut after compression, so the compressed size in the headers counts what is left, while
        // the CRC and plain size still describe the whole content unless overridden. The min stops
        // the subtraction from wrapping: dropping 9 of 4 bytes leaves 0.
        data.resize(data.size() - std::min(data.size(), entry.dropFromData));
        const std::uint32_t crc = entry.declaredCrc.value_or(std::uint32_t(
            crc32(0, reinterpret_cast<const Bytef *>(entry.content.data()), uInt(entry.content.size()))));
        const bool hasDescriptor = entry.flags & 0x08;
        const std::uint32_t size = entry.declaredSize.value_or(std::uint32_t(entry.content.size()));
        // Taken before the local header is appended, as the central record must point at that
        // header's first byte.
        const std::uint32_t offset = std::uint32_t(out.size());
        const auto header = [&](std::string &to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(to, 20);
            put16(to, 20);
            put16(to, entry.flags);
            put16(to, entry.deflate ? 8 : 0);
            put16(to, 0);
            // Month 1 and day 1 packed as 1 << 5 | 1, because zero is no valid month or day in a
            // DOS date.
            put16(to, 0x21);
            // The central record keeps the real CRC and sizes even when the local header defers
            // them to the descriptor.
            const bool zeros = hasDescriptor && !central;
            put32(to, zeros ? 0 : crc);
            put32(to, zeros ? 0 : std::uint32_t(data.size()));
            put32(to, zeros ? 0 : size);
            put16(to, std::uint32_t(entry.name.size()));
            put16(to, 0);
            if (central) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += entry.name;
        };
        header(out, false);
        out += data;
        if (hasDescriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, std::uint32_t(data.size()));
            put32(out, size);
        }
        header(directory, true);
    }
    const std::uint32_t directoryOffset = std::uint32_t(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(entries.size()));
    put16(out, std::uint32_t(entries.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

// Relationship ids tie the parts together: the default workbook names its sheet by rId1, so a
// workbookXml given instead must use rId1 too to reach sheet1.xml.
std::vector<ZipEntry> packageEntries(const PackageParts &parts)
{
    std::vector<ZipEntry> entries;
    const std::string relationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string typeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    entries.push_back({"[Content_Types].xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
    entries.push_back({"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\""
                                          + relationshipsNamespace + "\"><Relationship Id=\"rId1\" Type=\"" + typeBase
                                          + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    entries.push_back(
        {"xl/workbook.xml",
         parts.workbookXml.empty()
             ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
               "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
               "name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"
             : parts.workbookXml});
    std::string workbookRelationships = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\""
                                        + relationshipsNamespace + "\"><Relationship Id=\"rId1\" Type=\"" + typeBase
                                        + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // Same test as for the part itself further down, so the relationship and its part appear
    // together or not at all.
    if (!parts.sharedStrings.empty())
        workbookRelationships += "<Relationship Id=\"rId2\" Type=\"" + typeBase
                                 + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!parts.stylesXml.empty())
        workbookRelationships += "<Relationship Id=\"rId3\" Type=\"" + typeBase + "styles\" Target=\"styles.xml\"/>";
    workbookRelationships += "</Relationships>";
    entries.push_back({"xl/_rels/workbook.xml.rels", workbookRelationships});
    entries.push_back({"xl/worksheets/sheet1.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           + parts.sheetData + "</worksheet>"});
    if (!parts.sharedStrings.empty()) {
        std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // Cells refer to shared strings by zero-based position, so the order of the items is their
        // numbering.
        for (const auto &item : parts.sharedStrings)
            strings += "<si>" + item + "</si>";
        strings += "</sst>";
        entries.push_back({"xl/sharedStrings.xml", strings});
    }
    if (!parts.stylesXml.empty())
        entries.push_back({"xl/styles.xml", parts.stylesXml});
    return entries;
}

// Only the content changes: an existing entry keeps its place, flags and declared values. With a
// repeated name just the first match is replaced, whereas removeEntry drops them all.
void setEntry(std::vector<ZipEntry> &entries, const std::string &name, const std::string &content)
{
    for (auto &entry : entries) {
        if (entry.name == name) {
            entry.content = content;
            return;
        }
    }
    entries.push_back({name, content});
}

void removeEntry(std::vector<ZipEntry> &entries, const std::string &name)
{
    std::erase_if(entries, [&](const ZipEntry &entry) { return entry.name == name; });
}

std::string temporaryDirectory()
{
    // Created on the first call and shared by later ones, so writeFile replaces an earlier file of
    // the same name.
    static std::unique_ptr<QTemporaryDir> s_directory = std::make_unique<QTemporaryDir>();
    return s_directory->path().toStdString();
}

std::string writeFile(const std::string &name, const std::string &bytes)
{
    const std::string path = temporaryDirectory() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps newline bytes untranslated on Windows.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

} // namespace testsupport
