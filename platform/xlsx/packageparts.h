// The small parts of a workbook package, read with expat: relationships, the
// workbook part and the styles. Each raises a ReadError naming the file
// and the part when the part is malformed or declares a document type.
#pragma once

#include "ziparchive.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct Relationship {
    std::string id;
    std::string type;   // the full type URI
    std::string target; // the part name it points at, resolved, without a leading '/'
    bool isExternal = false;
};

// The relationships part of a source part ("" for the package itself). A missing
// relationships part gives none.
std::vector<Relationship> readRelationships(const ZipArchive &archive, std::string_view sourcePart);

// The relationship whose type URI ends in "/<kind>" (officeDocument, worksheet,
// sharedStrings, styles …), or null.
const Relationship *findRelationship(const std::vector<Relationship> &relationships, std::string_view kind);

struct WorkbookSheet {
    std::string name;
    std::string relationship; // r:id
};

struct WorkbookPart {
    std::string firstSheetRelationship; // r:id of the first <sheet>; empty when there is none
    std::string firstSheetName;
    std::vector<WorkbookSheet> sheets; // in the workbook's order, the first one included
    bool date1904 = false;
    bool fullCalculationOnLoad = false; // <calcPr fullCalcOnLoad="1"/>: every formula is computed when opened
};

WorkbookPart readWorkbookPart(const ZipArchive &archive, const ZipArchive::Entry &entry);

struct StylesPart {
    std::vector<int> cellFormatIds;            // numFmtId of each cellXfs entry, in order
    std::map<int, std::string> customFormats; // numFmtId -> format code
};

StylesPart readStylesPart(const ZipArchive &archive, const ZipArchive::Entry &entry);

// The part name a relationship target names, seen from sourcePart: absolute
// targets start at the package root, relative ones at the source's folder.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

} // namespace xlsx
