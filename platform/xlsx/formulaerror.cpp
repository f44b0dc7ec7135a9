// Messages of formulas that cannot be computed, as the user reads them.
#include "formulaerror.h"

namespace xlsx {
namespace {

std::string shown(const std::string &formula)
{
    // A formula can run to thousands of characters; the message shows its start.
    constexpr std::size_t MaxShown = 200;
    if (formula.size() <= MaxShown)
        return formula;
    std::size_t cut = MaxShown;
    while (cut > 0 && (static_cast<unsigned char>(formula[cut]) & 0xC0) == 0x80)
        --cut;
    return formula.substr(0, cut) + "…";
}

std::string cellMessage(const std::string &formula, const std::string &reason, int row, int column)
{
    // A cell of a shared formula whose text is lost has no formula to show.
    const std::string what = formula.empty() ? " cannot be computed ("
                                             : " holds the formula '" + shown(formula)
                                                   + "', which this program cannot compute (";
    return "the cell " + cellName(row, column) + what + reason
        + "); open the workbook in a spreadsheet application and save it there";
}

} // namespace

FormulaError::FormulaError(std::string formula, std::string reason)
    : std::runtime_error("the formula '" + shown(formula) + "' cannot be computed: " + reason)
    , m_formula(std::move(formula))
    , m_reason(std::move(reason))
{
}

FormulaError::FormulaError(std::string formula, std::string reason, int sheet, int row, int column)
    : std::runtime_error(cellMessage(formula, reason, row, column))
    , m_formula(std::move(formula))
    , m_reason(std::move(reason))
    , m_sheet(sheet)
    , m_row(row)
    , m_column(column)
{
}


} // namespace xlsx
