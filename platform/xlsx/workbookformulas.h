// Computing the formulas of a workbook that its stored values cannot stand for:
// those without a stored value, or all of them when the workbook asks for that
// on load. The results replace the first sheet's cells; other sheets are read
// only when a formula to compute refers to them.
#pragma once

#include "packageparts.h"
#include "sharedstrings.h"
#include "sheetcells.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace xlsx {

struct LoadedSheet {
    SheetCells cells;
    std::string part;
};

// Reads the sheet at that position of the workbook's list; raises a ReadError.
using SheetLoader = std::function<LoadedSheet(std::size_t position)>;

// Computes the formulas first.formulas() lists (and, as far as these read them,
// the formulas of other sheets) and writes each result into its cell of the
// first sheet: a number cell keeping its style, a text, a boolean or an error
// value. Raises a ReadError naming the sheet, the cell and the formula for a
// formula this program cannot compute: a function it does not know, another
// workbook, a sheet or a name the workbook lacks, a cycle, an array formula, a
// text that does not parse. A formula on another sheet that nothing computed
// reads is never refused, and a sheet nothing computed refers to is never read.
void computeFormulas(std::string_view path, std::span<const WorkbookSheet> sheets, LoadedSheet &first,
                     const SharedStrings &strings, bool date1904, const SheetLoader &load);

} // namespace xlsx
