// The functions this program computes, with the spreadsheet's rules for what
// each one does with texts, booleans, empty cells and errors in its arguments.
#include "decimalform.h"
#include "formulaevaluation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace xlsx::detail {
namespace {

FormulaValue errorValue(FormulaErrorValue error)
{
    return FormulaValue::makeError(error);
}

// ---- rounding on the 15-digit decimal form --------------------------------

enum class Rounding { HalfAway, Up, Down };

// digits × 10^exponent as the double nearest to that decimal number; HUGE_VAL
// beyond the range, which the caller turns into #NUM!.
double fromDigits(std::uint64_t digits, int exponent, bool negative)
{
    // The two parts together need at most 20 digits, the letter e and a short signed exponent. The
    // digits get 24 places of their own, so the exponent still fits behind them.
    char buffer[48];
    char *end = std::to_chars(buffer, buffer + 24, digits).ptr;
    *end++ = 'e';
    // The number is spelled as text and read back, because from_chars gives the nearest double in
    // one rounding, where multiplying by a power of ten could round twice. For digits 268 and
    // exponent -2 the buffer holds 268e-2, read as 2.68.
    end = std::to_chars(end, buffer + sizeof buffer, exponent).ptr;
    double value = 0;
    const auto result = std::from_chars(buffer, end, value);
    // from_chars leaves value untouched when the number is out of range, so the sign of the
    // exponent tells overflow from underflow.
    if (result.ec == std::errc::result_out_of_range)
        value = exponent > 0 ? HUGE_VAL : 0;
    return negative ? -value : value;
}

// Rounds a number to the given digits after the point (negative: before it),
// working on its 15-significant-digit form as a spreadsheet does, so that
// ROUND(2.675, 2) is 2.68 although the double 2.675 lies below the half.
constexpr double s_powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

using Wide = unsigned __int128;

// Exact only while the power fits 128 bits, that is up to 10^38. The callers stay well below: 22
// when scaling the mantissa and 20 when cutting digits.
Wide wideTenTo(int power)
{
    Wide value = 1;
    for (int i = 0; i < power; ++i)
        value *= 10;
    return value;
}

// Near a half the 15-digit form decides, and it is made here exactly: the
// number is m·2^q, and its 15 significant digits are m·2^q·10^(14-e) rounded
// half away from zero, a product that 128 bits hold for numbers from 1E-8 on.
// Then the digits below the cut at 10^-decimals are rounded off the same way.
// False outside that range.
bool roundHalfAwayExactly(double magnitude, int decimals, std::uint64_t &kept)
{
    // Written as a negated comparison so that NaN is turned away as well. From 1E-8 on, the
    // decimal exponent is at least -8 and the power of ten needed below is at most 22.
    if (!(magnitude >= 1e-8))
        return false;
    int binaryExponent = 0;
    // frexp gives a fraction from 0.5 up to 1, and 53 more binary places make it a whole number
    // without loss, since a double has 53 significant bits. From here on the arithmetic is in
    // integers and exact.
    const std::uint64_t mantissa = std::uint64_t(std::ldexp(std::frexp(magnitude, &binaryExponent), 53));
    const int shift = 53 - binaryExponent; // magnitude = mantissa / 2^shift
    if (shift <= 0 || shift >= 128)
        return false;
    int exponent = int(std::floor(std::log10(magnitude)));
    // The estimate of the decimal exponent may be one off near a power of ten.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int power = 14 - exponent;
        // The mantissa is below 2^53 and 10^22 is below 2^74, so their product stays below 2^127
        // and cannot overflow Wide.
        if (power < 0 || power > 22)
            return false;
        const Wide product = Wide(mantissa) * wideTenTo(power);
        Wide digits = product >> shift;
        // Fewer than 15 digits means the exponent was guessed too high, more than 15 that it was
        // too low. Either way the product is made again from the mantissa with the corrected
        // power, so no error carries over.
        if (digits < Wide(100000000000000u)) {
            --exponent;
            continue;
        }
        if (digits >= Wide(1000000000000000u)) {
            ++exponent;
            continue;
        }
        // The bits shifted out are the exact remainder, compared here with one half. For 2.675 the
        // product shifts down to 267499999999999 with a remainder of about 0.98, so the form
        // becomes 267500000000000.
        if (product - (digits << shift) >= Wide(1) << (shift - 1))
            ++digits;
        // digits × 10^(exponent-14) is the 15-digit form (digits may have become 10^15).
        const int below = 14 - exponent - decimals;
        // below is how many of the 15 digits lie past the cut. With none to drop the digits are
        // only scaled up, by a factor of ten at most, since the caller keeps the scaled number
        // under 2^52.
        if (below <= 0) {
            kept = std::uint64_t(digits * wideTenTo(-below));
        } else if (below > 20) {
            // digits is at most 10^15, far less than half of such a unit, so the result is zero
            // and the unit need not be computed.
            kept = 0;
        } else {
            const Wide unit = wideTenTo(below);
            // Adding half a unit before the whole division rounds a half up. For 2.675 to 2
            // decimals the unit is 10^12, and (267500000000000 + 500000000000) / 10^12 gives 268.
            kept = std::uint64_t((digits + unit / 2) / unit);
        }
        return true;
    }
    return false;
}

// Half away from zero to 0..15 decimals, for numbers whose scaled value stays
// below 2^52. Clearly off a half, the scaled double decides: the 15-digit form
// differs from the number by less than 1E-14 of it, so the digit that decides
// is the same in both. Near a half the form itself is made exactly. Either way
// the whole number of hundredths (say) divided by 100 is the double nearest that
// decimal, as fromDigits gives it. False when the general way must decide.
bool roundHalfAwayQuickly(double number, int decimals, double &result)
{
    if (decimals < 0 || decimals > 15)
        return false;
    const double scale = s_powersOfTen[decimals];
    const double magnitude = std::fabs(number);
    const double scaled = magnitude * scale;
    if (!(scaled < 0x1p52)) // not NaN, and whole numbers up to here are exact
        return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    double rounded = 0;
    // The band around the half grows with the number, as the error of the scaled double does.
    // 2.671 to 2 decimals scales to about 267.1, which is 0.4 from the half, and the floor 267 is
    // taken at once. 2.675 scales to about 267.5, inside the band, and goes to the exact form.
    if (std::fabs(fraction - 0.5) > scaled * 1e-13) {
        rounded = fraction > 0.5 ? whole + 1 : whole;
    } else {
        std::uint64_t kept = 0;
        if (!roundHalfAwayExactly(magnitude, decimals, kept))
            return false;
        rounded = double(kept);
    }
    // Returned as plain zero, so that a small negative number does not round to minus zero.
    if (rounded == 0) {
        result = 0;
        return true;
    }
    // Both operands are exact doubles, as whole numbers of this size and powers of ten up to 10^15
    // are. The single division therefore rounds once and gives the double nearest the decimal
    // result.
    result = std::signbit(number) ? -(rounded / scale) : rounded / scale;
    return true;
}

// The general way, for every mode and any number of decimals. ROUND comes here only when the quick
// way declines: decimals outside 0 to 15, a scaled value of 2^52 or more, or a tiny number close
// to a half. The digits to keep are read from the decimal form, raised by one if needed, and
// turned back into a double by fromDigits.
double roundDecimal(double number, int decimals, Rounding rounding)
{
    if (double quick = 0; rounding == Rounding::HalfAway && roundHalfAwayQuickly(number, decimals, quick))
        return quick;
    const DecimalForm form = decimalForm(number);
    if (form.isZero())
        return 0;
    // Significant digits kept: those before the cut at 10^-decimals.
    const int kept = std::min(form.exponent + 1 + decimals, form.count);
    bool up = false;
    if (kept < form.count) {
        // With kept at 0 the first digit itself decides, so 50 to -2 decimals becomes 100. With
        // kept below 0 the number is less than a tenth of the unit and can never reach the half.
        if (rounding == Rounding::HalfAway)
            up = kept >= 0 && form.digitAt(kept) >= '5';
        else if (rounding == Rounding::Up)
            up = true; // the form holds no trailing zeros, so something nonzero is cut off
    }
    // No digit survives, so the result is either zero or one unit at the cut. Rounding 0.001 up to
    // 2 decimals gives 1 × 10^-2 = 0.01.
    if (kept <= 0)
        return up ? fromDigits(1, -decimals, form.negative) : 0;
    std::uint64_t digits = 0;
    for (int i = 0; i < kept; ++i)
        digits = digits * 10 + std::uint64_t(form.digits[i] - '0');
    // A carry needs no care, because the digits are one whole number. 9.99 to 1 decimal keeps 99,
    // becomes 100, and with exponent -1 reads as 10.
    if (up)
        ++digits;
    return fromDigits(digits, form.exponent + 1 - kept, form.negative);
}

// ---- argument helpers ----------------------------------------------------

bool numberArgument(Evaluation &evaluation, const FormulaNode &call, std::uint32_t position, double &number,
                    FormulaValue &failure)
{
    // plainNumber is the short way, without building a FormulaValue. When it declines, the
    // argument is computed in full and converted, which also yields the error to report. failure
    // is written only when this returns false.
    if (evaluation.plainNumber(evaluation.argument(call, position), number))
        return true;
    FormulaErrorValue error{};
    if (toNumber(evaluation.scalar(evaluation.argument(call, position)), number, error))
        return true;
    failure = errorValue(error);
    return false;
}

// toText appends, so text is not cleared here: CONCATENATE hands in the same string for one
// argument after another. failure is written only when this returns false.
bool textArgument(Evaluation &evaluation, const FormulaNode &call, std::uint32_t position, std::string &text,
                  FormulaValue &failure)
{
    FormulaErrorValue error{};
    if (toText(evaluation.scalar(evaluation.argument(call, position)), text, error))
        return true;
    failure = errorValue(error);
    return false;
}

// A condition: a number is true when not zero, the texts TRUE and FALSE read as
// themselves, an empty cell is false; any other text is #VALUE!.
bool booleanOf(const FormulaValue &value, bool &result, FormulaValue &failure)
{
    switch (value.kind) {
    case ValueKind::Empty:
        result = false;
        return true;
    case ValueKind::Number:
        result = value.number != 0;
        return true;
    case ValueKind::Boolean:
        result = value.boolean;
        return true;
    case ValueKind::Text:
        if (compareTextIgnoringCase(value.text, "TRUE") == 0 || compareTextIgnoringCase(value.text, "FALSE") == 0) {
            result = compareTextIgnoringCase(value.text, "TRUE") == 0;
            return true;
        }
        failure = errorValue(FormulaErrorValue::Value);
        return false;
    case ValueKind::Error:
        failure = value;
        return false;
    }
    return false;
}

// Calls visit(const CellValue &) for each cell of the area that lies in the used
// extent, row by row; visit returns false to stop.
template <typename Visit>
void forEachCell(const Evaluation &evaluation, FormulaArea area, Visit visit)
{
    // The area is a copy, so cutting it leaves the caller's own untouched. findInLine counts cells
    // from the start of its line and its callers add that count to the uncut area's first row or
    // column, so clip may only take cells off the far end.
    if (!evaluation.clip(area))
        return;
    for (int row = area.row1; row <= area.row2; ++row) {
        for (int column = area.column1; column <= area.column2; ++column) {
            if (!visit(evaluation.cell(area.sheet, row, column)))
                return;
        }
    }
}

// ---- aggregates -----------------------------------------------------------

struct Aggregate {
    // Must stay the first member: aggregate() sets it by brace initialization and leaves the rest
    // at their defaults. The zeros in minimum and maximum are what MIN and MAX give when no number
    // was taken.
    FormulaFunction function;
    double sum = 0;
    double product = 1;
    double minimum = 0;
    double maximum = 0;
    long long count = 0; // numbers taken (COUNT, AVERAGE), values counted (COUNTA)
    // Kept apart from error, because a default error value cannot be told from a real one.
    bool hasError = false;
    FormulaErrorValue error{};

    bool countsAll() const { return function == FormulaFunction::CountA; }
    bool propagatesErrors() const
    {
        return function != FormulaFunction::Count && function != FormulaFunction::CountA;
    }

    void take(double number)
    {
        // The first number sets both bounds. Comparing it with the initial zeros would make MIN of
        // 5 and 7 come out as 0.
        if (count == 0) {
            minimum = number;
            maximum = number;
        } else {
            minimum = std::min(minimum, number);
            maximum = std::max(maximum, number);
        }
        sum += number;
        product *= number;
        ++count;
    }
    // Returns false once an error decides the result.
    bool fail(FormulaErrorValue value)
    {
        hasError = true;
        error = value;
        return false;
    }
};

// A cell of a range: numbers count, texts, booleans and empty cells are skipped
// (COUNTA counts everything not empty), errors propagate.
bool takeCell(Aggregate &aggregate, const CellValue &cell)
{
    // Comes first so that COUNTA counts error cells as values and never reaches the branch that
    // fails on them. The return value goes back to forEachCell, where false ends the walk.
    if (aggregate.countsAll()) {
        if (cell.kind != ValueKind::Empty)
            ++aggregate.count;
        return true;
    }
    if (cell.kind == ValueKind::Number)
        aggregate.take(cell.number);
    else if (cell.kind == ValueKind::Error && aggregate.propagatesErrors())
        return aggregate.fail(cell.error);
    return true;
}

// A value typed as an argument: booleans and number texts count too; a text
// that is no number is #VALUE! (COUNT skips it).
bool takeValue(Aggregate &aggregate, const FormulaValue &value)
{
    // COUNTA does not look at the value at all, so a typed error or text counts as one.
    if (aggregate.countsAll()) {
        ++aggregate.count;
        return true;
    }
    double number = 0;
    FormulaErrorValue error{};
    if (toNumber(value, number, error)) {
        aggregate.take(number);
        return true;
    }
    if (aggregate.propagatesErrors())
        return aggregate.fail(error);
    return true;
}

// Runs all arguments through one Aggregate, left to right, and picks the result at the end. An
// area's cells follow the rules of takeCell and a single value those of takeValue, so a text that
// is skipped in a range makes SUM fail when given directly.
FormulaValue aggregate(Evaluation &evaluation, const FormulaNode &call)
{
    Aggregate state{call.function};
    for (std::uint32_t i = 0; i < call.count; ++i) {
        Operand operand = evaluation.evaluate(evaluation.argument(call, i));
        if (operand.isArea) {
            forEachCell(evaluation, operand.area, [&](const CellValue &cell) { return takeCell(state, cell); });
        } else {
            takeValue(state, operand.value);
        }
        // The error state is checked here, not through the return values, since forEachCell does
        // not report why it stopped. The first error in argument order becomes the result.
        if (state.hasError)
            return errorValue(state.error);
    }
    switch (call.function) {
    case FormulaFunction::Sum:
        return numberResult(state.sum);
    case FormulaFunction::Product:
        // The running product starts at 1, so without this case a PRODUCT that took no number
        // would give 1, not 0.
        return numberResult(state.count == 0 ? 0 : state.product);
    case FormulaFunction::Min:
        return numberResult(state.minimum);
    case FormulaFunction::Max:
        return numberResult(state.maximum);
    case FormulaFunction::Average:
        if (state.count == 0)
            return errorValue(FormulaErrorValue::DivisionByZero);
        return numberResult(state.sum / double(state.count));
    // COUNT and COUNTA, the two functions left among those callFunction sends here.
    default:
        return FormulaValue::makeNumber(double(state.count));
    }
}

// ---- logic ----------------------------------------------------------------

FormulaValue andOr(Evaluation &evaluation, const FormulaNode &call)
{
    const bool isAnd = call.function == FormulaFunction::And;
    // Starts at the neutral value, true for AND and false for OR, so the first condition decides
    // alone.
    bool result = isAnd;
    bool any = false;
    FormulaValue failure;
    for (std::uint32_t i = 0; i < call.count; ++i) {
        Operand operand = evaluation.evaluate(evaluation.argument(call, i));
        if (operand.isArea) {
            forEachCell(evaluation, operand.area, [&](const CellValue &cell) {
                if (cell.kind == ValueKind::Error) {
                    failure = errorValue(cell.error);
                    return false;
                }
                if (cell.kind == ValueKind::Number || cell.kind == ValueKind::Boolean) {
                    const bool value = cell.kind == ValueKind::Number ? cell.number != 0 : cell.boolean;
                    result = isAnd ? result && value : result || value;
                    any = true;
                }
                return true;
            });
            if (failure.isError())
                return failure;
            continue;
        }
        bool value = false;
        if (!booleanOf(operand.value, value, failure))
            return failure;
        result = isAnd ? result && value : result || value;
        any = true;
    }
    // Ranges holding only texts and empty cells give no condition at all, and the neutral start
    // value must not pass for an answer.
    if (!any)
        return errorValue(FormulaErrorValue::Value);
    return FormulaValue::makeBoolean(result);
}

// ---- texts ----------------------------------------------------------------

// Byte positions of the code points of a UTF-8 text, plus its end.
std::vector<std::size_t> characterStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are passed over. The closing entry
        // makes the size always one more than the number of characters: a one-byte letter followed
        // by a two-byte one gives 0, 1, 3, and an empty text gives just 0.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// Characters from..from+count (0-based, cut to the text).
std::string characters(const std::string &text, double from, double count)
{
    const std::vector<std::size_t> starts = characterStarts(text);
    const double length = double(starts.size() - 1);
    // The limits are applied while the values are still doubles, so a count such as 1E300 is cut
    // to the length before it becomes an index. Both from and count must not be negative. From 1
    // with count 5 in a text of three characters gives positions 1 to 3.
    const double begin = std::min(from, length);
    const double end = std::min(begin + count, length);
    return text.substr(starts[std::size_t(begin)], starts[std::size_t(end)] - starts[std::size_t(begin)]);
}

FormulaValue textResult(std::string text)
{
    if (utf16Units(text) > 32767)
        return errorValue(FormulaErrorValue::Value);
    return FormulaValue::makeText(std::move(text));
}

FormulaValue leftRightMid(Evaluation &evaluation, const FormulaNode &call)
{
    FormulaValue failure;
    std::string text;
    if (!textArgument(evaluation, call, 0, text, failure))
        return failure;
    // These defaults serve arguments that are not given: LEFT and RIGHT take one character. start
    // stays 1 for both, so the range check on it below matters to MID alone.
    double start = 1;
    double count = 1;
    const std::uint32_t countPosition = call.function == FormulaFunction::Mid ? 2 : 1;
    if (call.function == FormulaFunction::Mid && !numberArgument(evaluation, call, 1, start, failure))
        return failure;
    if (countPosition < call.count && !numberArgument(evaluation, call, countPosition, count, failure))
        return failure;
    // Cut to whole numbers before the check, so a count of -0.5 becomes zero and gives an empty
    // text, while a MID start of 0.9 becomes 0 and is #VALUE!.
    start = std::trunc(start);
    count = std::trunc(count);
    if (count < 0 || start < 1)
        return errorValue(FormulaErrorValue::Value);
    if (call.function == FormulaFunction::Left)
        return FormulaValue::makeText(characters(text, 0, count));
    if (call.function == FormulaFunction::Mid)
        return FormulaValue::makeText(characters(text, start - 1, count));
    const double length = double(characterStarts(text).size() - 1);
    // RIGHT is a cut from length - count onwards, held at 0 when more characters are asked for
    // than there are. Two from a text of three start at position 1.
    return FormulaValue::makeText(characters(text, std::max(0.0, length - count), count));
}

std::string trimmed(std::string_view text)
{
    std::string out;
    bool pendingSpace = false;
    for (const char c : text) {
        if (c == ' ') {
            // A space is only noted here and written when another character follows. Runs thus
            // shrink to one space, and trailing spaces are never written; the test for an empty
            // result drops leading ones.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

// ---- lookups --------------------------------------------------------------

enum class MatchMode { Exact, LargestNotAbove, SmallestNotBelow };

// Each entry is the UTF-8 bytes of one lowercased character packed into a number, not its code
// point: C3 A9 becomes 0xC3A9. ASCII characters keep their own value, which lets wildcardMatches
// compare entries with '*', '?' and '~'.
std::vector<char32_t> foldedCodePoints(std::string_view text)
{
    const std::string lower = lowerText(text);
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const auto byte = static_cast<unsigned char>(lower[i]);
        if ((byte & 0xC0) != 0x80)
            out.push_back(byte);
        else
            out.back() = out.back() << 8 | byte; // identity of the character is all that matters here
    }
    return out;
}

// * any run, ? one character, ~ takes the next character literally.
bool wildcardMatches(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::string::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
            continue;
        }
        if (p < pattern.size()) {
            char32_t wanted = pattern[p];
            bool literal = false;
            // A ~ at the very end of the pattern has nothing to protect and is compared as an
            // ordinary character.
            if (wanted == '~' && p + 1 < pattern.size()) {
                wanted = pattern[p + 1];
                literal = true;
            }
            if ((wanted == '?' && !literal) || wanted == text[t]) {
                p += literal ? 2 : 1;
                ++t;
                continue;
            }
        }
        if (starPattern == std::string::npos)
            return false;
        p = starPattern;
        t = ++starText;
    }
    // The text is used up, so what remains of the pattern may only be stars, each matching an
    // empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The searched value, prepared once for comparing with many cells. An exact match honours
// wildcards in a text key; the approximate modes use compare(), where these characters are
// ordinary ones.
class LookupKey {
public:
    explicit LookupKey(const FormulaValue &key)
        : m_key(key)
        , m_view(CellValue::of(m_key))
    {
        if (key.kind == ValueKind::Text && key.text.find_first_of("*?~") != std::string::npos) {
            m_pattern = foldedCodePoints(key.text);
            m_hasWildcards = true;
        }
    }
    // The view points into the key's own text.
    LookupKey(const LookupKey &) = delete;
    LookupKey &operator=(const LookupKey &) = delete;

    bool matchesExactly(const CellValue &cell) const
    {
        // Kinds must agree first, so the number 1 does not find the text 1, and cell.text is read
        // only for a text cell.
        if (cell.kind != m_view.kind)
            return false;
        if (m_hasWildcards)
            return wildcardMatches(m_pattern, foldedCodePoints(cell.text));
        return compareValues(cell, m_view) == 0;
    }
    // Approximate matches compare only cells of the key's own kind.
    bool comparable(const CellValue &cell) const { return cell.kind == m_view.kind; }
    int compare(const CellValue &cell) const { return compareValues(cell, m_view); }

private:
    // Must be declared before m_view: members are initialized in this order, and the view is made
    // from this copy, not from the constructor's argument.
    FormulaValue m_key;
    CellValue m_view;
    bool m_hasWildcards = false;
    std::vector<char32_t> m_pattern;
};

// The 0-based position along a line of cells (a column when vertical) that the
// key finds, or -1. Approximate modes expect sorted data and stop at the first
// cell past the key, as a spreadsheet's search does on sorted data.
long findInLine(const Evaluation &evaluation, const LookupKey &key, FormulaArea line, MatchMode mode)
{
    long found = -1;
    long position = -1;
    forEachCell(evaluation, line, [&](const CellValue &cell) {
        ++position;
        if (mode == MatchMode::Exact) {
            if (!key.matchesExactly(cell))
                return true;
            found = position;
            return false;
        }
        if (!key.comparable(cell))
            return true;
        const int order = key.compare(cell);
        // order is the cell compared with the key. Searching 10, 20, 20, 30 for 20 in
        // LargestNotAbove mode moves found through 0, 1 and 2 and stops at 30, so the last equal
        // cell wins.
        if (mode == MatchMode::LargestNotAbove ? order > 0 : order < 0)
            return false;
        found = position;
        // On descending data the search ends at the first equal cell: 30, 20, 20, 10 searched for
        // 20 gives 1. LargestNotAbove goes on through equal cells.
        return order != 0 || mode != MatchMode::SmallestNotBelow;
    });
    return found;
}

// VLOOKUP and HLOOKUP in one, differing only in which way the table is read. The key is sought
// along the table's first column or row, and the result is read from the same row or column at the
// given index.
FormulaValue lookup(Evaluation &evaluation, const FormulaNode &call)
{
    const bool vertical = call.function == FormulaFunction::VLookup;
    const FormulaValue key = evaluation.scalar(evaluation.argument(call, 0));
    if (key.isError())
        return key;
    Operand table = evaluation.evaluate(evaluation.argument(call, 1));
    if (!table.isArea)
        return table.value.isError() ? table.value : errorValue(FormulaErrorValue::NotAvailable);
    FormulaValue failure;
    double index = 0;
    if (!numberArgument(evaluation, call, 2, index, failure))
        return failure;
    index = std::trunc(index);
    bool approximate = true;
    // A fourth argument that is not there means an approximate search, but one left empty after
    // its comma means an exact search.
    if (call.count > 3) {
        if (evaluation.isMissing(call, 3))
            approximate = false;
        else if (!booleanOf(evaluation.scalar(evaluation.argument(call, 3)), approximate, failure))
            return failure;
    }
    const FormulaArea &area = table.area;
    const int width = vertical ? area.column2 - area.column1 + 1 : area.row2 - area.row1 + 1;
    // index is still a double here. Checking it against both ends first keeps the later conversion
    // to int within range.
    if (index < 1)
        return errorValue(FormulaErrorValue::Value);
    if (index > width)
        return errorValue(FormulaErrorValue::Reference);
    if (key.kind == ValueKind::Empty)
        return errorValue(FormulaErrorValue::NotAvailable);
    FormulaArea line = area;
    if (vertical)
        line.column2 = line.column1;
    else
        line.row2 = line.row1;
    const long found = findInLine(evaluation, LookupKey(key), line,
                                  approximate ? MatchMode::LargestNotAbove : MatchMode::Exact);
    if (found < 0)
        return errorValue(FormulaErrorValue::NotAvailable);
    // The index counts from 1 and its first line is the key line itself, so index 1 returns the
    // found cell. found is relative to the table's first cell and is added to the table's own
    // corner.
    const int offset = int(index) - 1;
    if (vertical)
        return toValue(evaluation.cell(area.sheet, area.row1 + int(found), area.column1 + offset));
    return toValue(evaluation.cell(area.sheet, area.row1 + offset, area.column1 + int(found)));
}

FormulaValue match(Evaluation &evaluation, const FormulaNode &call)
{
    const FormulaValue key = evaluation.scalar(evaluation.argument(call, 0));
    if (key.isError())
        return key;
    Operand range = evaluation.evaluate(evaluation.argument(call, 1));
    if (!range.isArea)
        return range.value.isError() ? range.value : errorValue(FormulaErrorValue::NotAvailable);
    const FormulaArea &area = range.area;
    // Only a single row or a single column gives a position that means anything; a block is #N/A.
    if (area.row1 != area.row2 && area.column1 != area.column2)
        return errorValue(FormulaErrorValue::NotAvailable);
    double type = 1;
    FormulaValue failure;
    // As in lookup, an absent argument and an empty one differ: the first leaves type at 1 for
    // ascending data, the second sets 0 for an exact match.
    if (call.count > 2) {
        if (evaluation.isMissing(call, 2))
            type = 0;
        else if (!numberArgument(evaluation, call, 2, type, failure))
            return failure;
    }
    if (key.kind == ValueKind::Empty)
        return errorValue(FormulaErrorValue::NotAvailable);
    const MatchMode mode = type > 0 ? MatchMode::LargestNotAbove
        : type < 0                  ? MatchMode::SmallestNotBelow
                                    : MatchMode::Exact;
    const long found = findInLine(evaluation, LookupKey(key), area, mode);
    if (found < 0)
        return errorValue(FormulaErrorValue::NotAvailable);
    return FormulaValue::makeNumber(double(found + 1));
}

// Returns an area and not a value, so the caller may use the result as a range. A row or column of
// 0, or one left out, keeps the full extent that way: SUM over INDEX(A1:C3, 0, 2) adds up B1:B3.
Operand index(Evaluation &evaluation, const FormulaNode &call)
{
    Operand range = evaluation.evaluate(evaluation.argument(call, 0));
    if (!range.isArea)
        return range.value.isError() ? range : Operand::error(FormulaErrorValue::Value);
    FormulaArea area = range.area;
    const int height = area.row2 - area.row1 + 1;
    const int width = area.column2 - area.column1 + 1;
    FormulaValue failure;
    double row = 0;
    double column = 0;
    if (!evaluation.isMissing(call, 1) && !numberArgument(evaluation, call, 1, row, failure))
        return Operand::of(failure);
    if (!evaluation.isMissing(call, 2) && !numberArgument(evaluation, call, 2, column, failure))
        return Operand::of(failure);
    row = std::trunc(row);
    column = std::trunc(column);
    if (call.count == 2) {
        // One index into one row counts along it; into one column, down it.
        if (height == 1 && width > 1) {
            column = row;
            row = 0;
        } else if (width == 1) {
            column = 1;
        }
    }
    if (row < 0 || column < 0)
        return Operand::error(FormulaErrorValue::Value);
    // Compared as doubles, so a huge index ends as #REF! before it is converted to int.
    if (row > height || column > width)
        return Operand::error(FormulaErrorValue::Reference);
    // The new row is computed from the old row1 before either bound is replaced. Row 2 of an area
    // starting at row 5 gives 5 + 2 - 1 = 6 for both.
    if (row > 0)
        area.row1 = area.row2 = area.row1 + int(row) - 1;
    if (column > 0)
        area.column1 = area.column2 = area.column1 + int(column) - 1;
    return Operand::ofArea(area);
}

// ---- the rest -------------------------------------------------------------

// ROUND and its kin of a number to digits, not yet checked for being finite.
double rounded(FormulaFunction function, double number, double digits)
{
    // Digits are cut, not rounded, so 1.9 means one decimal.
    digits = std::trunc(digits);
    // Beyond ±400 digits every double is either kept whole or rounded to zero.
    const int decimals = int(std::clamp(digits, -400.0, 400.0));
    const Rounding mode = function == FormulaFunction::Round ? Rounding::HalfAway
        : function == FormulaFunction::RoundUp               ? Rounding::Up
                                                             : Rounding::Down;
    return roundDecimal(number, decimals, mode);
}

FormulaValue rounding(Evaluation &evaluation, const FormulaNode &call)
{
    FormulaValue failure;
    double number = 0;
    double digits = 0;
    if (!numberArgument(evaluation, call, 0, number, failure))
        return failure;
    if (call.count > 1 && !numberArgument(evaluation, call, 1, digits, failure))
        return failure;
    return numberResult(rounded(call.function, number, digits));
}

} // namespace

// A short way for the rounding functions when their arguments are plain numbers. It shares
// rounded() with the general way, so both give the same number. False means the result must come
// from callFunction, which can return an error value where a double cannot; number may already
// have been overwritten then.
bool plainRounding(const Evaluation &evaluation, const FormulaNode &call, double &number)
{
    if (call.function != FormulaFunction::Round && call.function != FormulaFunction::RoundUp
        && call.function != FormulaFunction::RoundDown && call.function != FormulaFunction::Trunc)
        return false;
    double value = 0;
    double digits = 0;
    if (!evaluation.plainNumber(evaluation.argument(call, 0), value, true)
        || (call.count > 1 && !evaluation.plainNumber(evaluation.argument(call, 1), digits, true)))
        return false;
    number = rounded(call.function, value, digits);
    return std::isfinite(number);
}

// Sends each call to its function and wraps the result as an Operand. Arguments are computed by
// the functions themselves, not beforehand, which is what lets IF and IFERROR leave a branch
// uncomputed. INDEX, and the chosen branch of IF or IFERROR, may come back as an area.
Operand callFunction(Evaluation &evaluation, const FormulaNode &call)
{
    FormulaValue failure;
    switch (call.function) {
    case FormulaFunction::Sum:
    case FormulaFunction::Product:
    case FormulaFunction::Min:
    case FormulaFunction::Max:
    case FormulaFunction::Average:
    case FormulaFunction::Count:
    case FormulaFunction::CountA:
        return Operand::of(aggregate(evaluation, call));
    case FormulaFunction::Round:
    case FormulaFunction::RoundUp:
    case FormulaFunction::RoundDown:
    case FormulaFunction::Trunc:
        return Operand::of(rounding(evaluation, call));
    case FormulaFunction::Int:
    case FormulaFunction::Abs: {
        double number = 0;
        if (!numberArgument(evaluation, call, 0, number, failure))
            return Operand::of(failure);
        if (call.function == FormulaFunction::Abs)
            return Operand::of(numberResult(std::fabs(number)));
        // Rounded down to a whole number from the 15-digit form, like ROUNDDOWN,
        // but towards minus infinity.
        const double shown = roundDecimal(number, 400, Rounding::Down);
        const double whole = std::trunc(shown);
        // trunc goes towards zero, which is too high for negative fractions: -2.5 gives -2, which
        // is above -2.5, so one is taken off to reach -3.
        return Operand::of(numberResult(whole > shown ? whole - 1 : whole));
    }
    case FormulaFunction::Mod: {
        double number = 0;
        double divisor = 0;
        if (!numberArgument(evaluation, call, 0, number, failure) || !numberArgument(evaluation, call, 1, divisor, failure))
            return Operand::of(failure);
        if (divisor == 0)
            return Operand::error(FormulaErrorValue::DivisionByZero);
        // The floor makes the result take the sign of the divisor: -3 and 2 give -3 - 2 × (-2) =
        // 1, while 3 and -2 give 3 - (-2) × (-2) = -1.
        return Operand::of(numberResult(number - divisor * std::floor(number / divisor)));
    }
    case FormulaFunction::If: {
        bool condition = false;
        if (!booleanOf(evaluation.scalar(evaluation.argument(call, 0)), condition, failure))
            return Operand::of(failure);
        if (condition)
            return evaluation.evaluate(evaluation.argument(call, 1));
        // Without a third argument a false condition gives the boolean FALSE, not an empty value.
        if (call.count < 3)
            return Operand::of(FormulaValue::makeBoolean(false));
        return evaluation.evaluate(evaluation.argument(call, 2));
    }
    case FormulaFunction::IfError: {
        FormulaValue value = evaluation.scalar(evaluation.argument(call, 0));
        if (value.isError())
            return evaluation.evaluate(evaluation.argument(call, 1));
        return Operand::of(std::move(value));
    }
    case FormulaFunction::And:
    case FormulaFunction::Or:
        return Operand::of(andOr(evaluation, call));
    case FormulaFunction::Not: {
        bool value = false;
        if (!booleanOf(evaluation.scalar(evaluation.argument(call, 0)), value, failure))
            return Operand::of(failure);
        return Operand::of(FormulaValue::makeBoolean(!value));
    }
    case FormulaFunction::Concatenate: {
        std::string text;
        for (std::uint32_t i = 0; i < call.count; ++i) {
            if (!textArgument(evaluation, call, i, text, failure))
                return Operand::of(failure);
        }
        return Operand::of(textResult(std::move(text)));
    }
    case FormulaFunction::Concat: {
        std::string text;
        for (std::uint32_t i = 0; i < call.count; ++i) {
            Operand operand = evaluation.evaluate(evaluation.argument(call, i));
            FormulaErrorValue error{};
            if (!operand.isArea) {
                if (!toText(operand.value, text, error))
                    return Operand::error(error);
                continue;
            }
            bool failed = false;
            // Counted anew for each area, since values given directly before it have lengthened
            // the text. Within the area only the newly added part is measured, so long ranges do
            // not measure the whole text again for each cell.
            std::size_t units = utf16Units(text);
            forEachCell(evaluation, operand.area, [&](const CellValue &cell) {
                const std::size_t before = text.size();
                if (!toText(toValue(cell), text, error)) {
                    failed = true;
                } else if ((units += utf16Units(std::string_view(text).substr(before))) > 32767) {
                    // Stops the walk as soon as the limit is passed, so a large range cannot build
                    // up a huge text that textResult would refuse anyway.
                    error = FormulaErrorValue::Value;
                    failed = true;
                }
                return !failed;
            });
            if (failed)
                return Operand::error(error);
        }
        return Operand::of(textResult(std::move(text)));
    }
    case FormulaFunction::Left:
    case FormulaFunction::Right:
    case FormulaFunction::Mid:
        return Operand::of(leftRightMid(evaluation, call));
    case FormulaFunction::Len:
    case FormulaFunction::Upper:
    case FormulaFunction::Lower:
    case FormulaFunction::Trim: {
        std::string text;
        if (!textArgument(evaluation, call, 0, text, failure))
            return Operand::of(failure);
        if (call.function == FormulaFunction::Len)
            return Operand::of(FormulaValue::makeNumber(double(utf16Units(text))));
        if (call.function == FormulaFunction::Upper)
            return Operand::of(FormulaValue::makeText(upperText(text)));
        if (call.function == FormulaFunction::Lower)
            return Operand::of(FormulaValue::makeText(lowerText(text)));
        return Operand::of(FormulaValue::makeText(trimmed(text)));
    }
    case FormulaFunction::Value: {
        const FormulaValue value = evaluation.scalar(evaluation.argument(call, 0));
        double number = 0;
        // Must come before toNumber, which accepts booleans as numbers, while VALUE has to refuse
        // them.
        if (value.kind == ValueKind::Boolean)
            return Operand::error(FormulaErrorValue::Value);
        FormulaErrorValue error{};
        if (!toNumber(value, number, error))
            return Operand::error(error);
        return Operand::of(FormulaValue::makeNumber(number));
    }
    case FormulaFunction::VLookup:
    case FormulaFunction::HLookup:
        return Operand::of(lookup(evaluation, call));
    case FormulaFunction::Index:
        return index(evaluation, call);
    case FormulaFunction::Match:
        return Operand::of(match(evaluation, call));
    }
    return Operand::error(FormulaErrorValue::Value);
}

} // namespace xlsx::detail
