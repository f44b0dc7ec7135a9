// A workbook read into memory for the spreadsheet server: the first worksheet's
// cells with their formulas computed where needed, the shared strings they use
// and a number format for each cell style.
// Read-only: the file is never written or locked.
#pragma once

#include "numberformat.h"
#include "sharedstrings.h"
#include "sheetcells.h"

#include <memory>
#include <string>
#include <vector>

namespace xlsx {

class WorkbookFile {
public:
    // Reads the package at path (UTF-8). Every failure raises a ReadError whose
    // message names the file and the problem: no such file, not a zip, truncated
    // or corrupt, encrypted, a part stored twice, a missing or malformed part, a
    // damaged part (its checksum does not match), a shared-string index out of
    // range, a cell outside the sheet's limits, a date cell the workbook's date
    // system cannot hold, invalid UTF-8, a part that inflates too far, a formula
    // to compute (it has no stored value, or the workbook asks for every formula
    // to be computed on load) that this program cannot compute.
    static std::unique_ptr<WorkbookFile> open(const std::string &path);

    // The used range of worksheet 1: its first row (1 when the sheet is empty) and
    // its number of rows (1 when empty).
    std::uint32_t firstRow() const;
    std::uint32_t rowCount() const;
    // The same for columns (1-based).
    std::uint32_t firstColumn() const;
    std::uint32_t columnCount() const;

    // The displayed text of the cell at a 1-based row and column, as UTF-8 (the
    // server hands it out as UTF-16 through writeUtf16Lossy): strings through the
    // text section of the cell's number format (as stored when it has none),
    // numbers and dates through the format, booleans as TRUE/FALSE, errors as
    // written, nothing for an empty cell. Rows and columns beyond the sheet give
    // empty text. The view lasts until the next call on this workbook: it may
    // point into a buffer the workbook keeps between calls.
    std::string_view displayedText(std::uint32_t row, std::uint32_t column, const Separators &separators) const;

private:
    WorkbookFile() = default;

    SharedStrings m_strings;
    SheetCells m_cells;
    std::vector<NumberFormat> m_formats; // one per cell style
    bool m_date1904 = false;
    mutable std::string m_scratch;
};

} // namespace xlsx
