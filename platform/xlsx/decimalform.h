// The decimal form a spreadsheet works from when it shows a number: at most 15
// significant digits, rounded half away from zero, and the further roundings
// of it that the display formats make.
#pragma once

#include <array>
#include <string>

namespace xlsx {

struct DecimalForm {
    // Significant digits '0'..'9' without trailing zeros; count is 0 for zero.
    std::array<char, 15> digits{};
    int count = 0;
    // Power of ten of the first digit: value = d.ddd… × 10^exponent.
    int exponent = 0;
    bool negative = false;

    bool isZero() const { return count == 0; }
    // The digit at a position counted from the first significant one; zero
    // beyond the held digits.
    char digitAt(int index) const { return index >= 0 && index < count ? digits[index] : '0'; }
};

// The 15-significant-digit form of a finite number. Zero, -0 and subnormal
// numbers give zero (count 0, not negative).
DecimalForm decimalForm(double value);

// Rounds half away from zero to the given number of significant digits; zero or
// fewer digits leave either zero or a single 1 at the next power of ten. The
// sign is kept, so a negative number rounded to zero still says it was negative.
void roundToSignificant(DecimalForm &form, int significant);
// Rounds half away from zero to the given number of digits after the point.
inline void roundToDecimals(DecimalForm &form, int decimals)
{
    if (!form.isZero())
        roundToSignificant(form, form.exponent + 1 + decimals);
}

// Appends a UTF-16 code unit as UTF-8; a lone surrogate appends U+FFFD.
void appendUtf8(char16_t unit, std::string &out);

} // namespace xlsx
