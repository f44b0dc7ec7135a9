// The operators and references of a formula: each node computes an operand,
// conversions follow the spreadsheet (a text in arithmetic is read as a number,
// a number joined to a text is written in its 15-digit form, errors propagate
// from the left operand first).
#include "formulaevaluator.h"

#include "formulaerror.h"
#include "formulaevaluation.h"

#include <algorithm>
#include <cmath>

namespace xlsx {
namespace detail {
namespace {

// A cell holds at most this many UTF-16 code units; a longer join is #VALUE!.
constexpr std::size_t MaxTextUnits = 32767;

// Gives the order across kinds, so that any number sorts before any text and any text before any
// boolean. compareValues replaces Empty before it calls this, which leaves the default to errors,
// and those its callers must keep out.
int kindRank(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Number:
        return 0;
    case ValueKind::Text:
        return 1;
    case ValueKind::Boolean:
        return 2;
    default:
        return 3;
    }
}

// The number arithmetic gives, or false with the error value it gives instead.
bool arithmeticNumber(FormulaOperator op, double left, double right, double &result, FormulaErrorValue &error)
{
    switch (op) {
    case FormulaOperator::Add:
        result = left + right;
        break;
    case FormulaOperator::Subtract:
        result = left - right;
        break;
    case FormulaOperator::Multiply:
        result = left * right;
        break;
    case FormulaOperator::Divide:
        // Tested before dividing because the quotient would be infinite or not a number, and the
        // finite check at the end would then report #NUM! in place of #DIV/0!.
        if (right == 0) {
            error = FormulaErrorValue::DivisionByZero;
            return false;
        }
        result = left / right;
        break;
    case FormulaOperator::Power:
        // std::pow gives 1 for 0^0 and infinity for 0^-1. The spreadsheet wants #NUM! for the
        // first and #DIV/0! for the second, so both are caught here.
        if (left == 0 && right <= 0) {
            error = right == 0 ? FormulaErrorValue::Number : FormulaErrorValue::DivisionByZero;
            return false;
        }
        result = std::pow(left, right);
        break;
    default:
        error = FormulaErrorValue::Value;
        return false;
    }
    // Catches overflow (1E308*10) and powers without a real result ((-8)^0.5). By now result has
    // been overwritten, so a caller must not use it after false.
    if (std::isfinite(result))
        return true;
    error = FormulaErrorValue::Number;
    return false;
}

FormulaValue arithmetic(FormulaOperator op, double left, double right)
{
    double result = 0;
    FormulaErrorValue error{};
    if (!arithmeticNumber(op, left, right, result, error))
        return FormulaValue::makeError(error);
    return FormulaValue::makeNumber(result);
}

// Turns the sign from compareValues into the answer of one operator. The default stands for
// greater or equal, so an operator added to the comparisons needs its own case here.
bool comparisonHolds(FormulaOperator op, int order)
{
    switch (op) {
    case FormulaOperator::Equal:
        return order == 0;
    case FormulaOperator::NotEqual:
        return order != 0;
    case FormulaOperator::Less:
        return order < 0;
    case FormulaOperator::LessOrEqual:
        return order <= 0;
    case FormulaOperator::Greater:
        return order > 0;
    default:
        return order >= 0;
    }
}

// Resolves a written reference at the place; false when it leaves the sheet.
bool resolveReference(const FormulaReference &reference, const FormulaPlace &place, std::span<const int> sheets,
                      FormulaArea &area)
{
    // A negative index means the reference names no sheet and stays on the formula's own.
    // Otherwise it indexes sheets, which must be in the order resolveFormulaSheets returns.
    area.sheet = reference.sheet < 0 ? place.sheet : sheets[std::size_t(reference.sheet)];
    // Only relative parts move with the place: row 5 with a row offset of 2 becomes 7, while an
    // absolute row 5 stays 5.
    const auto row = [&](int value, bool absolute) { return absolute ? value : value + place.rowOffset; };
    const auto column = [&](int value, bool absolute) { return absolute ? value : value + place.columnOffset; };
    // The full extent is set without the offset, so a whole-column reference cannot be shifted off
    // the sheet by rows.
    if (reference.wholeColumns) {
        area.row1 = 1;
        area.row2 = FormulaMaxRows;
    } else {
        area.row1 = row(reference.row1, reference.row1Absolute);
        area.row2 = row(reference.row2, reference.row2Absolute);
    }
    if (reference.wholeRows) {
        area.column1 = 0;
        area.column2 = FormulaMaxColumns - 1;
    } else {
        area.column1 = column(reference.column1, reference.column1Absolute);
        area.column2 = column(reference.column2, reference.column2Absolute);
    }
    // Shifting can turn corners round when one is absolute: relative row 3 to absolute row 5,
    // moved by 4, gives 7 to 5 and is put back as 5 to 7. The bounds test below and the readers of
    // the area rely on this order.
    if (area.row1 > area.row2)
        std::swap(area.row1, area.row2);
    if (area.column1 > area.column2)
        std::swap(area.column1, area.column2);
    return area.row1 >= 1 && area.row2 <= FormulaMaxRows && area.column1 >= 0 && area.column2 < FormulaMaxColumns;
}

} // namespace

std::size_t utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes are skipped, so each character counts once, at its lead byte. A lead
        // byte from 0xF0 starts a four-byte character, which takes a surrogate pair in UTF-16 and
        // so counts 2.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

FormulaValue toValue(const CellValue &cell)
{
    FormulaValue value;
    value.kind = cell.kind;
    value.boolean = cell.boolean;
    value.error = cell.error;
    value.number = cell.number;
    if (cell.kind == ValueKind::Text)
        value.text = cell.text;
    return value;
}

// The number is meaningful only after true. The error is either the one the value already carries
// or #VALUE! for a text that textToNumber cannot read.
bool toNumber(const FormulaValue &value, double &number, FormulaErrorValue &error)
{
    switch (value.kind) {
    case ValueKind::Empty:
        number = 0;
        return true;
    case ValueKind::Number:
        number = value.number;
        return true;
    case ValueKind::Boolean:
        number = value.boolean ? 1 : 0;
        return true;
    case ValueKind::Text:
        if (textToNumber(value.text, number))
            return true;
        error = FormulaErrorValue::Value;
        return false;
    case ValueKind::Error:
        error = value.error;
        return false;
    }
    return false;
}

// Appends to text instead of replacing it, so a join can call this once for each side on the same
// string. Empty adds nothing.
bool toText(const FormulaValue &value, std::string &text, FormulaErrorValue &error)
{
    switch (value.kind) {
    case ValueKind::Empty:
        return true;
    case ValueKind::Number:
        appendNumberText(value.number, text);
        return true;
    case ValueKind::Boolean:
        text += value.boolean ? "TRUE" : "FALSE";
        return true;
    case ValueKind::Text:
        text += value.text;
        return true;
    case ValueKind::Error:
        error = value.error;
        return false;
    }
    return false;
}

FormulaValue numberResult(double number)
{
    if (!std::isfinite(number))
        return FormulaValue::makeError(FormulaErrorValue::Number);
    return FormulaValue::makeNumber(number);
}

int compareValues(const CellValue &left, const CellValue &right)
{
    ValueKind leftKind = left.kind;
    ValueKind rightKind = right.kind;
    // Left is settled first because right may then copy the result. Two empty cells both become
    // numbers and compare as 0 with 0, so they are equal.
    if (leftKind == ValueKind::Empty)
        leftKind = rightKind == ValueKind::Empty ? ValueKind::Number : rightKind;
    if (rightKind == ValueKind::Empty)
        rightKind = leftKind;
    // Different kinds are ordered without looking at their contents: the text "1" is greater than
    // the number 5.
    if (leftKind != rightKind)
        return kindRank(leftKind) < kindRank(rightKind) ? -1 : 1;
    switch (leftKind) {
    case ValueKind::Number: {
        // The kinds above changed only in the local variables, so the original kind is asked again
        // here and below to make an empty side read as 0, an empty text or FALSE.
        const double a = left.kind == ValueKind::Empty ? 0 : left.number;
        const double b = right.kind == ValueKind::Empty ? 0 : right.number;
        // Decided before the plain comparison, so two numbers that numbersEqual takes as equal are
        // neither less nor greater, and all six comparison operators agree.
        if (numbersEqual(a, b))
            return 0;
        return a < b ? -1 : 1;
    }
    case ValueKind::Text:
        return compareTextIgnoringCase(left.kind == ValueKind::Empty ? std::string_view() : left.text,
                                       right.kind == ValueKind::Empty ? std::string_view() : right.text);
    case ValueKind::Boolean: {
        const bool a = left.kind != ValueKind::Empty && left.boolean;
        const bool b = right.kind != ValueKind::Empty && right.boolean;
        return a == b ? 0 : (a ? 1 : -1);
    }
    default:
        return 0;
    }
}

bool Evaluation::clip(FormulaArea &area) const
{
    const CellExtent extent = m_source.usedExtent(area.sheet);
    // Only the far edges move. With a last used row of 40, rows 1 to 100 become 1 to 40, while
    // rows 50 to 60 become 50 to 40, which the return reports as nothing left. The area is changed
    // even then.
    area.row2 = std::min(area.row2, extent.lastRow);
    area.column2 = std::min(area.column2, extent.lastColumn);
    return area.row1 <= area.row2 && area.column1 <= area.column2;
}

FormulaValue Evaluation::dereference(Operand operand) const
{
    if (!operand.isArea)
        return std::move(operand.value);
    const FormulaArea &area = operand.area;
    int row = area.row1;
    int column = area.column1;
    if (area.row1 != area.row2) {
        // A formula in row 5 reading B1:B10 gets B5; in row 12 it gets #VALUE!, as does any block
        // wider than one column. The area's sheet plays no part, so a range on another sheet is
        // matched by the same row number.
        if (area.column1 != area.column2 || m_place.row < area.row1 || m_place.row > area.row2)
            return FormulaValue::makeError(FormulaErrorValue::Value);
        row = m_place.row;
    } else if (area.column1 != area.column2) {
        if (m_place.column < area.column1 || m_place.column > area.column2)
            return FormulaValue::makeError(FormulaErrorValue::Value);
        column = m_place.column;
    }
    return toValue(cell(area.sheet, row, column));
}

bool Evaluation::plainNumber(std::uint32_t index, double &number, bool intoCalls) const
{
    const FormulaNode &current = node(index);
    switch (current.kind) {
    case FormulaNode::Kind::Number:
        number = current.number;
        return true;
    case FormulaNode::Kind::Reference: {
        FormulaArea area;
        if (!resolveReference(current.reference, m_place, m_sheets, area) || area.row1 != area.row2
            || area.column1 != area.column2)
            return false;
        const CellValue value = cell(area.sheet, area.row1, area.column1);
        // An empty cell, a boolean or a numeric text is refused too, although arithmetic would
        // accept it; scalar does those conversions.
        if (value.kind != ValueKind::Number)
            return false;
        number = value.number;
        return true;
    }
    case FormulaNode::Kind::Negate:
    case FormulaNode::Kind::Percent:
        if (!plainNumber(current.first, number, intoCalls))
            return false;
        number = current.kind == FormulaNode::Kind::Negate ? -number : number / 100;
        return true;
    case FormulaNode::Kind::Binary: {
        double left = 0;
        double right = 0;
        // Relies on the enum order: whatever is declared after Power is refused before its
        // operands are visited.
        if (current.op > FormulaOperator::Power || !plainNumber(argument(current, 0), left, intoCalls)
            || !plainNumber(argument(current, 1), right, intoCalls))
            return false;
        FormulaErrorValue error{};
        // The error value is dropped on purpose: after false the caller goes through scalar, which
        // meets the same failure and returns it as a value.
        return arithmeticNumber(current.op, left, right, number, error);
    }
    case FormulaNode::Kind::Call:
        return intoCalls && plainRounding(*this, current, number);
    default:
        return false;
    }
}

Operand Evaluation::evaluate(std::uint32_t index)
{
    const FormulaNode &current = node(index);
    switch (current.kind) {
    case FormulaNode::Kind::Number:
        return Operand::of(FormulaValue::makeNumber(current.number));
    case FormulaNode::Kind::Text:
        return Operand::of(FormulaValue::makeText(m_formula.texts[current.first]));
    case FormulaNode::Kind::Boolean:
        return Operand::of(FormulaValue::makeBoolean(current.boolean));
    case FormulaNode::Kind::Error:
        return Operand::error(current.error);
    case FormulaNode::Kind::Missing:
        return Operand();
    case FormulaNode::Kind::Reference: {
        FormulaArea area;
        if (!resolveReference(current.reference, m_place, m_sheets, area))
            return Operand::error(FormulaErrorValue::Reference);
        // No cell is read yet. A function can take the area whole, and other uses pass it through
        // dereference.
        return Operand::ofArea(area);
    }
    case FormulaNode::Kind::Negate:
    case FormulaNode::Kind::Percent: {
        double number = 0;
        FormulaErrorValue error{};
        if (!toNumber(scalar(current.first), number, error))
            return Operand::error(error);
        return Operand::of(numberResult(current.kind == FormulaNode::Kind::Negate ? -number : number / 100));
    }
    case FormulaNode::Kind::Binary: {
        // Both sides are computed before either is checked, and the left error wins: 1/0 joined or
        // added to a #VALUE! gives #DIV/0!.
        const FormulaValue left = scalar(argument(current, 0));
        const FormulaValue right = scalar(argument(current, 1));
        if (left.isError())
            return Operand::of(left);
        if (right.isError())
            return Operand::of(right);
        if (current.op == FormulaOperator::Join) {
            std::string text;
            FormulaErrorValue error{};
            // The results can be ignored because errors have returned above and every other kind
            // converts to text.
            toText(left, text, error);
            toText(right, text, error);
            if (utf16Units(text) > MaxTextUnits)
                return Operand::error(FormulaErrorValue::Value);
            return Operand::of(FormulaValue::makeText(std::move(text)));
        }
        // Relies on the comparisons being declared from Equal to the end of the enum. Operands are
        // compared unconverted, so the text "1" does not equal the number 1.
        if (current.op >= FormulaOperator::Equal)
            return Operand::of(FormulaValue::makeBoolean(
                comparisonHolds(current.op, compareValues(CellValue::of(left), CellValue::of(right)))));
        double a = 0;
        double b = 0;
        FormulaErrorValue error{};
        if (!toNumber(left, a, error) || !toNumber(right, b, error))
            return Operand::error(error);
        return Operand::of(arithmetic(current.op, a, b));
    }
    case FormulaNode::Kind::Call:
        return callFunction(*this, current);
    }
    return Operand::error(FormulaErrorValue::Value);
}

} // namespace detail

// Entry i of the result belongs to sheetNames[i], the index that references store. An unknown name
// throws before any evaluation, and the exception carries no cell.
std::vector<int> resolveFormulaSheets(const Formula &formula, const FormulaCellSource &source)
{
    std::vector<int> sheets;
    sheets.reserve(formula.sheetNames.size());
    for (const std::string &name : formula.sheetNames) {
        const int sheet = source.findSheet(name);
        if (sheet < 0)
            throw FormulaError(formula.text, "it refers to the sheet '" + name + "', which the workbook does not have");
        sheets.push_back(sheet);
    }
    return sheets;
}

FormulaValue evaluateFormula(const Formula &formula, const FormulaPlace &place, std::span<const int> sheets,
                             const FormulaCellSource &source)
{
    detail::Evaluation evaluation(formula, place, sheets, source);
    // Tried first, with calls allowed at the root. A false settles nothing, and scalar then
    // computes the formula from the start.
    if (double number = 0; evaluation.plainNumber(formula.root, number, true))
        return FormulaValue::makeNumber(number);
    FormulaValue value = evaluation.scalar(formula.root);
    // A formula that only refers to an empty cell shows 0. This is done at the root alone, since
    // inside a formula Empty must still be able to act as an empty text or FALSE.
    if (value.kind == ValueKind::Empty)
        return FormulaValue::makeNumber(0);
    return value;
}

void collectFormulaAreas(const Formula &formula, const FormulaPlace &place, std::span<const int> sheets,
                         std::vector<FormulaArea> &areas)
{
    // Walks the flat node list, not the tree, so it finds references in arguments that a function
    // may leave uncomputed. Areas are neither clipped nor merged, and duplicates stay. References
    // that leave the sheet are omitted, as evaluate turns them into #REF! without reading a cell.
    for (const FormulaNode &node : formula.nodes) {
        FormulaArea area;
        if (node.kind == FormulaNode::Kind::Reference && detail::resolveReference(node.reference, place, sheets, area))
            areas.push_back(area);
    }
}

} // namespace xlsx
