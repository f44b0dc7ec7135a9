// Builds zip packages byte by byte for reader tests, including the broken and
// hostile ones no library would write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    ZipEntry(std::string entryName, std::string entryContent)
        : name(std::move(entryName)), content(std::move(entryContent))
    {
    }
    std::string name;
    std::string content;
    bool deflate = true;
    std::uint16_t flags = 0; // with bit 3, the local header holds zeros and a data descriptor follows the data
    std::optional<std::uint32_t> declaredSize; // overrides the true size in both headers
    std::optional<std::uint32_t> declaredCrc;  // overrides the true CRC-32 in every header
    std::size_t dropFromData = 0;              // leaves this many bytes off the end of the (deflated) data
};

// The bytes of a zip holding the entries, in order.
std::string buildZip(const std::vector<ZipEntry> &entries);

// The parts of a small valid workbook: one sheet whose XML is sheetData (the
// <sheetData> element with its contents), shared strings from the given <si>
// items (no part when empty), and a styles part when stylesXml is not empty.
struct PackageParts {
    std::string sheetData = "<sheetData/>";
    std::vector<std::string> sharedStrings; // raw XML inside each <si>
    std::string stylesXml;
    std::string workbookXml; // empty: the default workbook with one sheet
};
std::vector<ZipEntry> packageEntries(const PackageParts &parts);

// Replaces (or adds) the content of one entry.
void setEntry(std::vector<ZipEntry> &entries, const std::string &name, const std::string &content);
void removeEntry(std::vector<ZipEntry> &entries, const std::string &name);

// A fresh directory for the test's files, removed at exit of the process.
std::string temporaryDirectory();
// Writes bytes to a file in the temporary directory and returns its path.
std::string writeFile(const std::string &name, const std::string &bytes);

} // namespace testsupport
