// The packages are laid out by the tests' zip writer, each entry stored.
#include "storedzip.h"

#include "zipwriter.h"

namespace fuzzing {

namespace {

// Both .rels parts use this namespace for their root element. The relationship types built below
// sit under a different one, the officeDocument namespace.
const char *const RelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
const char *const MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The arguments go into the attributes unescaped, so they must hold no quote, ampersand or angle
// bracket. The type is only the last segment of the URI: "styles" becomes
// ".../officeDocument/2006/relationships/styles".
std::string relationship(const char *id, const char *type, const char *target)
{
    return std::string("<Relationship Id=\"") + id
           + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\""
           + target + "\"/>";
}

} // namespace

std::string storedZip(const std::vector<StoredEntry> &entries)
{
    std::vector<testsupport::ZipEntry> stored;
    for (const auto &[name, content] : entries) {
        stored.emplace_back(name, content);
        // The flag is set on the element just appended, before buildZip sees it, so the mutated
        // bytes stand in the package as they are.
        stored.back().deflate = false;
    }
    return testsupport::buildZip(stored);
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
    // The r:id here must equal the id of the worksheet relationship below. The rId1 in _rels/.rels
    // does not clash with it, since ids are scoped to their own .rels part.
    entries.emplace_back("xl/workbook.xml",
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + MainNamespace
                             + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    std::string workbookRelationships = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"")
                                        + RelationshipsNamespace + "\">"
                                        + relationship("rId1", "worksheet", "worksheets/sheet1.xml");
    // The same emptiness tests guard the entries further down. Keep each pair in step, or a
    // relationship would point at a part that is not in the package.
    if (!stringsXml.empty())
        workbookRelationships += relationship("rId2", "sharedStrings", "sharedStrings.xml");
    if (!stylesXml.empty())
        workbookRelationships += relationship("rId3", "styles", "styles.xml");
    workbookRelationships += "</Relationships>";
    entries.emplace_back("xl/_rels/workbook.xml.rels", workbookRelationships);
    // Relationship targets resolve against the folder of the source part, here xl/, so
    // "worksheets/sheet1.xml" above names this entry.
    entries.emplace_back("xl/worksheets/sheet1.xml", sheetXml);
    if (!stringsXml.empty())
        entries.emplace_back("xl/sharedStrings.xml", stringsXml);
    if (!stylesXml.empty())
        entries.emplace_back("xl/styles.xml", stylesXml);
    return entries;
}

} // namespace fuzzing
