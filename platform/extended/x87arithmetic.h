// The same arithmetic on the x87 unit, where the compiler's long double is the
// 80-bit extended format: the reference the software type is compared against,
// and what a build with ORDERGRID_HARDWARE_EXTENDED uses. Elsewhere
// ORDERGRID_HAS_X87 is 0 and nothing here is declared.
#pragma once

#if defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384
#define ORDERGRID_HAS_X87 1
#else
#define ORDERGRID_HAS_X87 0
#endif

#if ORDERGRID_HAS_X87

#include "decimaltext.h"
#include "extended.h"

#include <cstring>

inline long double toLongDouble(Extended value)
{
    unsigned char bytes[sizeof(long double)] = {};
    const std::uint64_t significand = value.significand();
    const std::uint16_t signAndExponent = value.signAndExponent();
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &signAndExponent, 2);
    long double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

inline Extended fromLongDouble(long double value)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof bytes);
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    return Extended::fromBits(signAndExponent, significand);
}

// Reading as the program did before the software type: up to 19 digits scaled by
// an exact power of ten up to 10^27 on the x87 unit, anything else by strtold.
// The leading digits come from std::to_chars on the exact binary value.
struct X87Arithmetic {
    static Extended fromScanned(const ScannedNumber &number);
    static LeadingDigits leadingDigits(Extended magnitude, int count);
    static Extended fromDouble(double value) { return fromLongDouble(value); }
    static double toDouble(Extended value) { return static_cast<double>(toLongDouble(value)); }
    static Extended add(Extended a, Extended b) { return fromLongDouble(toLongDouble(a) + toLongDouble(b)); }
    static Extended multiply(Extended a, Extended b) { return fromLongDouble(toLongDouble(a) * toLongDouble(b)); }
    static Extended divide(Extended a, Extended b) { return fromLongDouble(toLongDouble(a) / toLongDouble(b)); }
};

#endif
