// Number texts as cells hold them, read into extended values and written back in
// the general format with 15 significant digits. The reading and writing rules
// live here once; the arithmetic under them is a parameter, so the software type
// and, where it exists, the x87 unit run through the very same rules.
#pragma once

#include "decimalconversion.h"
#include "extended.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the grammar found in a number text.
struct ScannedNumber {
    bool isNegative = false;
    std::uint64_t leadingDigits = 0; // the first 19 significant digits as an integer
    std::int64_t significantDigits = 0;
    std::int64_t scale = 0;          // the value is all the digits times 10^scale
    std::u16string_view mantissa;    // the digits as written, the separator among them

    // The digits of the mantissa without the separator.
    std::string digits() const;
};

// Blanks (spaces only), one optional sign, digits with at most one separator, an
// optional exponent (E or e, a sign, digits up to the value 500), blanks. Returns
// nothing for anything else.
std::optional<ScannedNumber> scanNumberText(std::u16string_view text, char16_t separator);

// A written number, at most 30 characters.
struct GeneralText {
    char16_t text[32];
    int length = 0;
    std::u16string_view view() const { return {text, std::size_t(length)}; }
};

// The general format from a magnitude's 18 leading digits: 15 significant digits,
// the 16th deciding the rounding; plain from 0.0001 up to below 10^15, scientific
// ("1.5E15", "1.5E-5") outside.
GeneralText layoutGeneral(bool isNegative, const LeadingDigits &digits, char16_t separator);

inline constexpr int WrittenLeadingDigits = 18;

// The arithmetic of the software type, as the number-text rules use it.
struct SoftwareArithmetic {
    static Extended fromScanned(const ScannedNumber &number);
    static LeadingDigits leadingDigits(Extended magnitude, int count) { return ::leadingDigits(magnitude, count); }
    static Extended fromDouble(double value) { return Extended::fromDouble(value); }
    static double toDouble(Extended value) { return ::toDouble(value); }
    static Extended add(Extended a, Extended b) { return a + b; }
    static Extended multiply(Extended a, Extended b) { return a * b; }
    static Extended divide(Extended a, Extended b) { return a / b; }
};

// The nearest extended value to a number text; nothing for a text the grammar
// refuses or whose magnitude rounds beyond the extended range. Below the range it
// is zero or a subnormal, and "-0" gives -0.
template <class Arithmetic>
std::optional<Extended> readNumberText(std::u16string_view text, char16_t separator)
{
    const std::optional<ScannedNumber> number = scanNumberText(text, separator);
    if (!number)
        return std::nullopt;
    const Extended magnitude = Arithmetic::fromScanned(*number);
    if (magnitude.isInfinite())
        return std::nullopt;
    return number->isNegative ? -magnitude : magnitude;
}

// The general text of a value; zeros of either sign give "0", and the values the
// program never produces give "INF", "-INF" and "NAN".
template <class Arithmetic>
GeneralText writeNumberText(Extended value, char16_t separator)
{
    GeneralText result;
    const auto put = [&result](std::u16string_view text) {
        for (const char16_t c : text)
            result.text[result.length++] = c;
    };
    if (value.isZero())
        put(u"0");
    else if (value.isNaN())
        put(u"NAN");
    else if (value.isInfinite())
        put(value.isNegative() ? u"-INF" : u"INF");
    else
        return layoutGeneral(value.isNegative(), Arithmetic::leadingDigits(value.magnitude(), WrittenLeadingDigits),
                             separator);
    return result;
}
