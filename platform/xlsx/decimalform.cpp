// The 15-significant-digit decimal form of a double and its roundings. The
// binary value is first written exactly enough by std::to_chars; the cut to 15
// digits then rounds half away from zero, as a spreadsheet does.
#include "decimalform.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <limits>

namespace xlsx {
namespace {

constexpr int HeldDigits = 15;

struct Scientific {
    char buffer[832];
    int exponent = 0;
    // Digits in order without the point.
    char plain[800];
    int count = 0;
};

// Writes |value| as d.ddd…e±x with the given precision (or the shortest form
// that reads back when precision is negative) and collects its digits.
void writeScientific(double magnitude, int precision, Scientific &s)
{
    const auto result = precision < 0
        ? std::to_chars(s.buffer, s.buffer + sizeof s.buffer, magnitude, std::chars_format::scientific)
        : std::to_chars(s.buffer, s.buffer + sizeof s.buffer, magnitude, std::chars_format::scientific, precision);
    s.count = 0;
    const char *p = s.buffer;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && s.count < int(sizeof s.plain))
            s.plain[s.count++] = *p;
    }
    s.exponent = 0;
    if (p < result.ptr && *p == 'e') {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        std::from_chars(p, result.ptr, s.exponent);
        if (negativeExponent)
            s.exponent = -s.exponent;
    }
}

void trimTrailingZeros(DecimalForm &form)
{
    while (form.count > 0 && form.digits[form.count - 1] == '0')
        --form.count;
}

// Adds one unit at the last held digit, carrying to the left.
void incrementLast(DecimalForm &form)
{
    int i = form.count - 1;
    for (; i >= 0; --i) {
        if (form.digits[i] != '9') {
            ++form.digits[i];
            break;
        }
        form.digits[i] = '0';
    }
    if (i < 0) {
        form.digits[0] = '1';
        form.count = 1;
        ++form.exponent;
    }
    trimTrailingZeros(form);
}

} // namespace

DecimalForm decimalForm(double value)
{
    DecimalForm form;
    if (!std::isfinite(value) || std::fabs(value) < std::numeric_limits<double>::min())
        return form;
    form.negative = std::signbit(value);
    const double magnitude = std::fabs(value);

    static thread_local Scientific s;
    writeScientific(magnitude, -1, s);
    bool roundUp = false;
    if (s.count > HeldDigits) {
        // Written to 25 digits, the cut at 15 is decided by the ten digits after
        // it unless they read exactly 5000000000: only the exact expansion can
        // tell a true tie from a value just below or above it.
        writeScientific(magnitude, 24, s);
        const std::string_view tail(s.plain + HeldDigits, 10);
        if (tail == "5000000000") {
            writeScientific(magnitude, 780, s);
            roundUp = s.plain[HeldDigits] >= '5';
        } else {
            roundUp = tail > "5000000000";
        }
    }
    form.exponent = s.exponent;
    form.count = std::min(s.count, HeldDigits);
    for (int i = 0; i < form.count; ++i)
        form.digits[i] = s.plain[i];
    if (roundUp)
        incrementLast(form);
    else
        trimTrailingZeros(form);
    return form;
}

void roundToSignificant(DecimalForm &form, int significant)
{
    if (form.isZero() || significant >= form.count)
        return;
    if (significant < 0 || (significant == 0 && form.digits[0] < '5')) {
        form.count = 0;
        form.exponent = 0;
        return;
    }
    if (significant == 0) {
        form.digits[0] = '1';
        form.count = 1;
        ++form.exponent;
        return;
    }
    const bool roundUp = form.digits[significant] >= '5';
    form.count = significant;
    if (roundUp)
        incrementLast(form);
    else
        trimTrailingZeros(form);
}

void appendUtf8(char16_t unit, std::string &out)
{
    const unsigned code = unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace xlsx
