// Schema value grammars. parseSchemaDouble runs for every number cell of a sheet,
// so the form nearly every writer uses has a path of its own.
#include "schemavalues.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace xlsx {

namespace {

bool isDigit(char c) { return unsigned(c - '0') <= 9; }

// [-]digits[.digits] with at most 15 digits in all and at least one before the
// point: the digits as a whole number are exact in a double and so is the power
// of ten, so one division rounds correctly.
bool parseShortDecimal(std::string_view text, double &value)
{
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *at = text.data();
    const char *const end = at + text.size();
    const bool negative = at < end && *at == '-';
    at += negative;
    std::uint64_t digits = 0;
    const char *const first = at;
    while (at < end && isDigit(*at))
        digits = digits * 10 + unsigned(*at++ - '0');
    std::size_t count = std::size_t(at - first);
    std::size_t fraction = 0;
    if (count > 0 && at + 1 < end && *at == '.') {
        const char *const point = ++at;
        while (at < end && isDigit(*at))
            digits = digits * 10 + unsigned(*at++ - '0');
        fraction = std::size_t(at - point);
        count += fraction;
    }
    if (count == 0 || count > 15 || at != end)
        return false;
    const double magnitude = double(digits) / powersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

bool parseSchemaDouble(std::string_view text, double &value)
{
    if (parseShortDecimal(text, value))
        return true;

    // The full grammar: sign, integer digits, fraction, exponent.
    std::size_t at = 0;
    const std::size_t size = text.size();
    bool negative = false;
    if (at < size && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t integerStart = at;
    while (at < size && isDigit(text[at]))
        ++at;
    const std::string_view integer = text.substr(integerStart, at - integerStart);
    std::string_view fraction;
    if (at < size && text[at] == '.') {
        const std::size_t fractionStart = ++at;
        while (at < size && isDigit(text[at]))
            ++at;
        fraction = text.substr(fractionStart, at - fractionStart);
    }
    if (integer.empty() && fraction.empty())
        return false;
    bool exponentNegative = false;
    std::string_view exponent;
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < size && (text[at] == '+' || text[at] == '-'))
            exponentNegative = text[at++] == '-';
        const std::size_t exponentStart = at;
        while (at < size && isDigit(text[at]))
            ++at;
        exponent = text.substr(exponentStart, at - exponentStart);
        if (exponent.empty())
            return false;
    }
    if (at != size)
        return false;

    // The power of ten of the leading digit decides, when the value is out of the
    // double range, whether it is too small (zero) or too large (no number).
    std::int64_t exponentValue = 0;
    for (const char c : exponent)
        exponentValue = std::min<std::int64_t>(exponentValue * 10 + (c - '0'), 1'000'000'000);
    if (exponentNegative)
        exponentValue = -exponentValue;
    std::int64_t leadingPower = 0;
    bool hasNonZero = false;
    for (std::size_t i = 0; i < integer.size() && !hasNonZero; ++i)
        if (integer[i] != '0') {
            hasNonZero = true;
            leadingPower = std::int64_t(integer.size() - i - 1);
        }
    for (std::size_t i = 0; i < fraction.size() && !hasNonZero; ++i)
        if (fraction[i] != '0') {
            hasNonZero = true;
            leadingPower = -std::int64_t(i + 1);
        }
    if (!hasNonZero) {
        value = negative ? -0.0 : 0.0;
        return true;
    }

    // from_chars takes neither a "+" nor a bare point: hand it the canonical form.
    std::string canonical;
    canonical.reserve(text.size() + 2);
    if (integer.empty())
        canonical += '0';
    canonical += integer;
    if (!fraction.empty()) {
        canonical += '.';
        canonical += fraction;
    }
    if (!exponent.empty()) {
        canonical += exponentNegative ? "e-" : "e";
        canonical += exponent;
    }
    double parsed = 0;
    const auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed);
    if (result.ptr != canonical.data() + canonical.size())
        return false;
    if (result.ec == std::errc::result_out_of_range || (result.ec == std::errc() && parsed == 0)) {
        if (leadingPower + exponentValue >= 0)
            return false; // beyond the largest double
        value = negative ? -0.0 : 0.0; // below the smallest: zero, as a spreadsheet reads it
        return true;
    }
    if (result.ec != std::errc() || !std::isfinite(parsed))
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool parseSchemaWhole(std::string_view text, std::uint64_t limit, std::uint64_t &value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // Nineteen digits cannot overflow; only a longer number needs checking at
    // every digit (leading zeros make one long without making it large).
    std::uint64_t result = 0;
    const bool isShort = text.size() <= 19;
    for (const char c : text) {
        if (!isDigit(c))
            return false;
        const unsigned digit = unsigned(c - '0');
        if (!isShort && (digit > limit || result > (limit - digit) / 10))
            return false;
        result = result * 10 + digit;
    }
    if (result > limit || (negative && result != 0))
        return false;
    value = result;
    return true;
}

bool parseSchemaBoolean(std::string_view text, bool &value)
{
    if (text == "1" || text == "true") {
        value = true;
        return true;
    }
    if (text == "0" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

} // namespace xlsx
