// Local headers, data and the central directory laid out by hand; zlib only
// gives the CRCs, which the reader checks.
#include "storedzip.h"

#include <zlib.h>

#include <cstdint>

namespace fuzzing {

namespace {

void put16(std::string &out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

const char *const RelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
const char *const MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string relationship(const char *id, const char *type, const char *target)
{
    return std::string("<Relationship Id=\"") + id
           + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\""
           + target + "\"/>";
}

} // namespace

std::string storedZip(const std::vector<StoredEntry> &entries)
{
    std::string out;
    std::string directory;
    for (const auto &entry : entries) {
        // Named copies of the references: Clang 14 cannot capture structured bindings.
        const std::string &name = entry.first;
        const std::string &content = entry.second;
        const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(content.data()), uInt(content.size())));
        const auto size = std::uint32_t(content.size());
        const auto offset = std::uint32_t(out.size());
        const auto header = [&](std::string &to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(to, 20); // made by
            put16(to, 20);     // needed to extract
            put16(to, 0);      // flags
            put16(to, 0);      // stored
            put16(to, 0);      // time
            put16(to, 0x21);   // date: 1980-01-01
            put32(to, crc);
            put32(to, size);
            put32(to, size);
            put16(to, std::uint32_t(name.size()));
            put16(to, 0); // extra field
            if (central) {
                put16(to, 0); // comment
                put16(to, 0); // disk
                put16(to, 0); // internal attributes
                put32(to, 0); // external attributes
                put32(to, offset);
            }
            to += name;
        };
        header(out, false);
        out += content;
        header(directory, true);
    }
    const auto directoryOffset = std::uint32_t(out.size());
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

std::vector<StoredEntry> workbookEntries(const std::string &sheetXml, const std::string &stringsXml,
                                         const std::string &stylesXml)
{
    std::vector<StoredEntry> entries;
    entries.emplace_back("[Content_Types].xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    entries.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"")
                                            + RelationshipsNamespace + "\">"
                                            + relationship("rId1", "officeDocument", "xl/workbook.xml")
                                            + "</Relationships>");
    entries.emplace_back("xl/workbook.xml",
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + MainNamespace
                             + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    std::string workbookRelationships = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"")
                                        + RelationshipsNamespace + "\">"
                                        + relationship("rId1", "worksheet", "worksheets/sheet1.xml");
    if (!stringsXml.empty())
        workbookRelationships += relationship("rId2", "sharedStrings", "sharedStrings.xml");
    if (!stylesXml.empty())
        workbookRelationships += relationship("rId3", "styles", "styles.xml");
    workbookRelationships += "</Relationships>";
    entries.emplace_back("xl/_rels/workbook.xml.rels", workbookRelationships);
    entries.emplace_back("xl/worksheets/sheet1.xml", sheetXml);
    if (!stringsXml.empty())
        entries.emplace_back("xl/sharedStrings.xml", stringsXml);
    if (!stylesXml.empty())
        entries.emplace_back("xl/styles.xml", stylesXml);
    return entries;
}

} // namespace fuzzing
