// The failure of a formula this program cannot compute: a function it does not
// know, a reference to another workbook, a cycle. Error values such as #DIV/0!
// are results, never this exception.
#pragma once

#include "cellname.h"

#include <stdexcept>
#include <string>

namespace xlsx {

class FormulaError : public std::runtime_error {
public:
    // A formula refused before it was placed in a cell (parsing); the text reads
    // "the formula '<formula>' cannot be computed: <reason>".
    FormulaError(std::string formula, std::string reason);
    // A formula refused in a cell; sheet is the cell source's sheet index. The
    // text reads "the cell B7 holds the formula '<formula>', which this program
    // cannot compute (<reason>); open the workbook in a spreadsheet application
    // and save it there"; without a formula (a shared formula's cell whose text
    // is lost) "the cell B7 cannot be computed (<reason>); open …".
    FormulaError(std::string formula, std::string reason, int sheet, int row, int column);

    const std::string &formula() const { return m_formula; }
    const std::string &reason() const { return m_reason; }
    bool hasCell() const { return m_row > 0; }
    int sheet() const { return m_sheet; }
    int row() const { return m_row; }       // 1-based; 0 without a cell
    int column() const { return m_column; } // 0-based

private:
    std::string m_formula;
    std::string m_reason;
    int m_sheet = -1;
    int m_row = 0;
    int m_column = 0;
};


} // namespace xlsx
