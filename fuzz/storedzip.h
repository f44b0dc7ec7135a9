// Zip packages with every entry stored, not compressed, so that a fuzzer's
// mutations of an entry reach the XML readers instead of dying in inflate.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

// Entry name and content, in the order they are written.
using StoredEntry = std::pair<std::string, std::string>;

// The bytes of a zip holding the entries uncompressed, with true sizes and CRCs.
std::string storedZip(const std::vector<StoredEntry> &entries);

// The fixed parts of a one-sheet workbook around the part under test: content
// types, package and workbook relationships, the workbook, and the given sheet,
// shared strings and styles (each left out when empty).
std::vector<StoredEntry> workbookEntries(const std::string &sheetXml, const std::string &stringsXml,
                                         const std::string &stylesXml);

} // namespace fuzzing
