// Internal to the evaluator: one computation of one formula, shared between the
// operators (formulaevaluator.cpp) and the functions (formulafunctions.cpp).
#pragma once

#include "formulaevaluator.h"

namespace xlsx::detail {

// What a node computes: a value, or a reference that a function may read whole
// (SUM of a range) and anything else reads as one cell.
struct Operand {
    bool isArea = false;
    FormulaArea area;
    FormulaValue value;

    static Operand of(FormulaValue value)
    {
        Operand operand;
        operand.value = std::move(value);
        return operand;
    }
    static Operand error(FormulaErrorValue error) { return of(FormulaValue::makeError(error)); }
    static Operand ofArea(const FormulaArea &area)
    {
        Operand operand;
        operand.isArea = true;
        operand.area = area;
        return operand;
    }
};

class Evaluation {
public:
    Evaluation(const Formula &formula, const FormulaPlace &place, std::span<const int> sheets,
               const FormulaCellSource &source)
        : m_formula(formula)
        , m_place(place)
        , m_sheets(sheets)
        , m_source(source)
    {
    }

    const FormulaNode &node(std::uint32_t index) const { return m_formula.nodes[index]; }
    std::uint32_t argument(const FormulaNode &call, std::uint32_t position) const
    {
        return m_formula.arguments[call.first + position];
    }
    bool isMissing(const FormulaNode &call, std::uint32_t position) const
    {
        return position >= call.count || node(argument(call, position)).kind == FormulaNode::Kind::Missing;
    }

    Operand evaluate(std::uint32_t index);
    // The node's value, a reference read as one cell.
    FormulaValue scalar(std::uint32_t index) { return dereference(evaluate(index)); }
    // True with the number when the node computes a number from numbers alone
    // (constants, single cells holding numbers, arithmetic of these and, with
    // intoCalls, the rounding functions of these), the common case, without
    // making any value on the way; false when scalar must decide. Only the
    // formula's root looks into calls: below it a caller that falls back to
    // scalar visits each node at most twice more.
    bool plainNumber(std::uint32_t index, double &number, bool intoCalls = false) const;
    // A reference read as one cell: the cell itself, or of a one-column (one-row)
    // range the cell in the formula's own row (column); #VALUE! otherwise.
    FormulaValue dereference(Operand operand) const;

    CellValue cell(int sheet, int row, int column) const { return m_source.cellValue(sheet, row, column); }
    // The area cut to the sheet's used extent; false when nothing is left.
    bool clip(FormulaArea &area) const;

    const FormulaPlace &place() const { return m_place; }

private:
    const Formula &m_formula;
    const FormulaPlace &m_place;
    std::span<const int> m_sheets;
    const FormulaCellSource &m_source;
};

FormulaValue toValue(const CellValue &cell);
// The length a spreadsheet counts: UTF-16 code units.
std::size_t utf16Units(std::string_view text);
// Number conversion of an operand of arithmetic: Empty is 0, a boolean 0 or 1, a
// text by textToNumber or #VALUE!. False with the error value set on failure.
bool toNumber(const FormulaValue &value, double &number, FormulaErrorValue &error);
// Text conversion as & does it; false with the error value for an error.
bool toText(const FormulaValue &value, std::string &text, FormulaErrorValue &error);
// A computed number: not finite gives #NUM!.
FormulaValue numberResult(double number);
// <0, 0, >0 across kinds as a spreadsheet orders them: numbers, then texts, then
// booleans; Empty takes the other side's kind. Neither side is an error.
int compareValues(const CellValue &left, const CellValue &right);

Operand callFunction(Evaluation &evaluation, const FormulaNode &call);
// ROUND, ROUNDUP, ROUNDDOWN or TRUNC of plain numbers (see
// Evaluation::plainNumber), computed as callFunction computes them; false for
// any other call, other operands or a result that is not a number.
bool plainRounding(const Evaluation &evaluation, const FormulaNode &call, double &number);

} // namespace xlsx::detail
