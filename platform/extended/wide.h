// 128-bit unsigned integers as two 64-bit halves, and the one rounding step that
// every extended and double result goes through. Internal to the extended
// library. Products and quotients use the compiler's unsigned __int128 where it
// has one and portable 32-bit pieces otherwise.
#pragma once

#include "extended.h"

#include <bit>
#include <cstdint>

#ifndef ORDERGRID_EXTENDED_PORTABLE
#define ORDERGRID_EXTENDED_PORTABLE 0
#endif

namespace wide {

struct Wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

inline constexpr int ExtendedBias = 16383;
// The weight of the last bit of a subnormal extended value: 2^-16445.
inline constexpr std::int64_t ExtendedSubnormalLsb = 1 - ExtendedBias - 63;
inline constexpr std::uint64_t IntegerBit = std::uint64_t(1) << 63;

inline bool isZero(Wide value)
{
    return (value.high | value.low) == 0;
}

inline int bitLength(Wide value)
{
    if (value.high != 0)
        return 128 - std::countl_zero(value.high);
    return 64 - std::countl_zero(value.low);
}

inline bool isLess(Wide a, Wide b)
{
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

inline Wide add(Wide a, Wide b)
{
    const std::uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

inline Wide subtract(Wide a, Wide b) // a >= b
{
    return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

inline Wide shiftLeft(Wide value, int bits) // 0 <= bits < 128
{
    if (bits == 0)
        return value;
    if (bits >= 64)
        return {value.low << (bits - 64), 0};
    return {(value.high << bits) | (value.low >> (64 - bits)), value.low << bits};
}

inline Wide shiftRight(Wide value, int bits) // 0 <= bits < 128
{
    if (bits == 0)
        return value;
    if (bits >= 64)
        return {0, value.high >> (bits - 64)};
    return {value.high >> bits, (value.low >> bits) | (value.high << (64 - bits))};
}

// The bits of value below bit `bits` (0 < bits <= 128) are not all zero.
inline bool hasBitsBelow(Wide value, int bits)
{
    if (bits >= 128)
        return !isZero(value);
    if (bits == 64)
        return value.low != 0;
    if (bits > 64)
        return value.low != 0 || (value.high << (128 - bits)) != 0;
    return (value.low << (64 - bits)) != 0;
}

inline Wide multiply(std::uint64_t a, std::uint64_t b)
{
#if defined(__SIZEOF_INT128__) && !ORDERGRID_EXTENDED_PORTABLE
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {std::uint64_t(product >> 64), std::uint64_t(product)};
#else
    const std::uint64_t aLow = a & 0xffffffff, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xffffffff, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xffffffff) + (lowHigh & 0xffffffff);
    return {aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xffffffff)};
#endif
}

// (high:low) / divisor for high < divisor, one bit at a time; usable at compile
// time.
constexpr std::uint64_t divideBitwise(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                      std::uint64_t &remainder)
{
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (high >> 63) != 0;
        high = (high << 1) | (low >> 63);
        low <<= 1;
        if (carry || high >= divisor) {
            high -= divisor;
            quotient |= std::uint64_t(1) << bit;
        }
    }
    remainder = high;
    return quotient;
}

// (high:low) / divisor for high < divisor, so that the quotient fits 64 bits.
inline std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t &remainder)
{
#if defined(__x86_64__) && defined(__GNUC__) && !ORDERGRID_EXTENDED_PORTABLE
    // The compiler would call its general 128-bit division for this.
    std::uint64_t quotient;
    __asm__("divq %[divisor]" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), [divisor] "rm"(divisor));
    return quotient;
#elif defined(__SIZEOF_INT128__) && !ORDERGRID_EXTENDED_PORTABLE
    const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
    const std::uint64_t quotient = std::uint64_t(dividend / divisor);
    remainder = low - quotient * divisor;
    return quotient;
#else
    return divideBitwise(high, low, divisor, remainder);
#endif
}

// floor((2^128 - 1) / divisor) - 2^64 for a divisor with its top bit set: what
// turns a division by a known divisor into multiplications (Moeller and
// Granlund, "Improved division by invariant integers").
constexpr std::uint64_t reciprocal(std::uint64_t divisor)
{
    std::uint64_t remainder = 0;
    return divideBitwise(~divisor, ~std::uint64_t(0), divisor, remainder);
}

// The same as divide() for a divisor with its top bit set and its reciprocal.
inline std::uint64_t divideByReciprocal(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                        std::uint64_t reciprocal, std::uint64_t &remainder)
{
    const Wide estimate = add(multiply(reciprocal, high), Wide{high, low});
    std::uint64_t quotient = estimate.high + 1;
    remainder = low - quotient * divisor;
    if (remainder > estimate.low) {
        --quotient;
        remainder += divisor;
    }
    if (remainder >= divisor) {
        ++quotient;
        remainder -= divisor;
    }
    return quotient;
}

// A significand of at most `precision` bits and the weight of its last bit.
struct Rounded {
    std::uint64_t significand;
    std::int64_t lsb;
};

// Rounds (value + sticky) * 2^lsb, where sticky stands for a nonzero fraction
// below the last bit, to `precision` bits, nearest with ties to even; no last
// bit below 2^minLsb (the subnormal range). A caller passing sticky gives more
// bits than the precision, so the sticky fraction only ever breaks a tie.
inline Rounded round(Wide value, std::int64_t lsb, bool sticky, int precision, std::int64_t minLsb)
{
    const int length = bitLength(value);
    std::int64_t shift = length - precision;
    if (minLsb - lsb > shift)
        shift = minLsb - lsb;
    if (shift <= 0)
        return {shiftLeft(value, int(-shift)).low, lsb + shift};
    if (shift > 128)
        return {0, lsb + shift};
    std::uint64_t kept = shift == 128 ? 0 : shiftRight(value, int(shift)).low;
    const bool roundBit = (shiftRight(value, int(shift - 1)).low & 1) != 0;
    const bool rest = sticky || (shift > 1 && hasBitsBelow(value, int(shift - 1)));
    if (roundBit && (rest || (kept & 1) != 0)) {
        ++kept;
        if (precision == 64 ? kept == 0 : kept == std::uint64_t(1) << precision) {
            kept = std::uint64_t(1) << (precision - 1);
            ++shift;
        }
    }
    return {kept, lsb + shift};
}

// The extended value of a rounded result: a zero of the sign when nothing is
// left, an infinity past the largest exponent.
inline Extended pack(bool isNegative, Rounded rounded)
{
    const std::uint16_t sign = isNegative ? 0x8000 : 0;
    if (rounded.significand == 0)
        return Extended::fromBits(sign, 0);
    if ((rounded.significand & IntegerBit) == 0) // subnormal: lsb is ExtendedSubnormalLsb
        return Extended::fromBits(sign, rounded.significand);
    const std::int64_t biased = rounded.lsb + 63 + ExtendedBias;
    if (biased >= 0x7fff)
        return Extended::infinity(isNegative);
    return Extended::fromBits(std::uint16_t(sign | biased), rounded.significand);
}

inline Extended roundToExtended(bool isNegative, Wide value, std::int64_t lsb, bool sticky)
{
    return pack(isNegative, round(value, lsb, sticky, 64, ExtendedSubnormalLsb));
}

// A finite nonzero extended value as significand * 2^lsb, the significand
// shifted up until its integer bit is set (subnormals included).
struct Unpacked {
    std::uint64_t significand;
    std::int64_t lsb;
};

inline Unpacked unpackNormalized(Extended value)
{
    const int biased = value.signAndExponent() & 0x7fff;
    std::uint64_t significand = value.significand();
    std::int64_t lsb = biased == 0 ? ExtendedSubnormalLsb : std::int64_t(biased) - ExtendedBias - 63;
    const int leadingZeros = std::countl_zero(significand);
    significand <<= leadingZeros;
    lsb -= leadingZeros;
    return {significand, lsb};
}

// x * 2^xLsb / (y * 2^yLsb) for significands with their top bits set, rounded;
// a reciprocal of y (or 0 for none) saves the division instruction.
inline Extended divideSignificands(bool isNegative, std::uint64_t x, std::int64_t xLsb, std::uint64_t y, std::int64_t yLsb,
                                   std::uint64_t yReciprocal = 0)
{
    // x * 2^64 / y lies between 2^63 and 2^65; two more quotient bits from the
    // remainder give the rounding bits, the rest of the remainder the sticky bit.
    const std::uint64_t highBit = x >= y ? 1 : 0;
    std::uint64_t remainder = 0;
    const std::uint64_t lowBits = yReciprocal != 0 ? divideByReciprocal(x - highBit * y, 0, y, yReciprocal, remainder)
                                                   : divide(x - highBit * y, 0, y, remainder);
    Wide quotient{highBit, lowBits};
    for (int i = 0; i < 2; ++i) {
        const bool bit = remainder >= y - remainder;
        remainder = bit ? remainder - (y - remainder) : remainder + remainder;
        quotient = shiftLeft(quotient, 1);
        quotient.low |= bit ? 1 : 0;
    }
    return roundToExtended(isNegative, quotient, xLsb - yLsb - 66, remainder != 0);
}

} // namespace wide
