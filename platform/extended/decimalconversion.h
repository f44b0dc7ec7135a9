// Exact conversions between decimal digits and extended values: a digit string
// times a power of ten to the nearest extended value, and an extended value to
// its leading decimal digits. Both round once, from the exact values, nearest
// with ties to even; big integers carry the texts that need more than 128 bits.
#pragma once

#include "extended.h"

#include <cstdint>
#include <string_view>

// The extended value nearest to digits * 10^scale, ties to even. The digits are
// '0' to '9' only (leading zeros allowed; none at all is zero). A magnitude beyond
// the range gives +infinity, one below half the smallest subnormal +0.
Extended extendedFromDecimal(std::string_view digits, std::int64_t scale);
Extended extendedFromDecimal(std::uint64_t digits, std::int64_t scale);

// The leading digits of a finite nonzero magnitude: `count` digits (1 to 19),
// rounded to nearest with ties to even from the exact binary value, and the
// magnitude is close to 0.d1d2... * 10^exponent.
struct LeadingDigits {
    char digits[19];
    int exponent;
};
LeadingDigits leadingDigits(Extended magnitude, int count);
