// Computing one parsed formula in one cell. The evaluator reads cells through a
// source interface and knows nothing of how a workbook stores them; the
// dependency order between formula cells lives in formulagraph.h.
#pragma once

#include "formulaparser.h"
#include "formulavalue.h"

#include <span>
#include <string_view>
#include <vector>

namespace xlsx {

// The last row (1-based) and column (0-based) a sheet uses; lastRow 0 for a sheet
// that holds nothing. Whole columns and rows are read only up to here.
struct CellExtent {
    int lastRow = 0;
    int lastColumn = -1;
};

// Where the cells come from. Rows are 1-based, columns 0-based.
class FormulaCellSource {
public:
    virtual ~FormulaCellSource() = default;
    // The index of the sheet of that name, compared without regard to case as a
    // spreadsheet does; -1 when the workbook has no such sheet.
    virtual int findSheet(std::string_view name) const = 0;
    // A cell's constant or stored result; Empty for a cell that holds none. Only
    // called for cells inside the sheet.
    virtual CellValue cellValue(int sheet, int row, int column) const = 0;
    virtual CellExtent usedExtent(int sheet) const = 0;
};

// The cell a formula is computed in, and how far it stands from the cell its text
// was written for (a shared formula's other cells; 0 for a formula of its own).
struct FormulaPlace {
    int sheet = 0;
    int row = 1;
    int column = 0;
    int rowOffset = 0;
    int columnOffset = 0;
};

// A rectangle of cells on a sheet, inside the sheet's bounds.
struct FormulaArea {
    int sheet = 0;
    int row1 = 1, column1 = 0, row2 = 1, column2 = 0;
};

// The source's sheet index for each of the formula's sheet names. Throws
// FormulaError (without a cell) for a name the workbook does not have.
std::vector<int> resolveFormulaSheets(const Formula &formula, const FormulaCellSource &source);

// Computes the formula; sheets comes from resolveFormulaSheets. Bad data never
// throws: it computes an error value (#VALUE!, #REF! for a reference moved off the
// sheet, …). The result is never Empty: a formula naming an empty cell gives 0.
FormulaValue evaluateFormula(const Formula &formula, const FormulaPlace &place, std::span<const int> sheets,
                             const FormulaCellSource &source);

// Appends the areas the formula reads at that place, whole columns and rows not
// yet cut to any extent; references moved off the sheet are left out.
void collectFormulaAreas(const Formula &formula, const FormulaPlace &place, std::span<const int> sheets,
                         std::vector<FormulaArea> &areas);

} // namespace xlsx
