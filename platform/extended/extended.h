// The x87 80-bit extended format as a value type of our own: sign, 15-bit
// exponent, 64-bit significand with an explicit integer bit. The arithmetic uses
// integer operations only, so every processor gives the same bits for the same
// operands, where the hardware's long double would differ from one to the next.
#pragma once

#include <cstdint>

class Extended {
public:
    constexpr Extended() = default; // +0

    // The value with exactly this encoding (the x87 layout: sign and exponent in
    // the top 16 bits, then the significand with its integer bit).
    static constexpr Extended fromBits(std::uint16_t signAndExponent, std::uint64_t significand)
    {
        Extended value;
        value.m_signAndExponent = signAndExponent;
        value.m_significand = significand;
        return value;
    }
    static constexpr Extended infinity(bool isNegative)
    {
        return fromBits(std::uint16_t(isNegative ? 0xffff : 0x7fff), std::uint64_t(1) << 63);
    }
    // Exact: every 64-bit integer and every double has an extended value.
    static Extended fromUnsigned(std::uint64_t value);
    // A NaN stays a NaN, quiet, with its payload.
    static Extended fromDouble(double value);

    constexpr std::uint16_t signAndExponent() const { return m_signAndExponent; }
    constexpr std::uint64_t significand() const { return m_significand; }

    constexpr bool isNegative() const { return (m_signAndExponent & 0x8000) != 0; }
    constexpr bool isZero() const { return (m_signAndExponent & 0x7fff) == 0 && m_significand == 0; }
    constexpr bool isInfinite() const
    {
        return (m_signAndExponent & 0x7fff) == 0x7fff && m_significand == std::uint64_t(1) << 63;
    }
    constexpr bool isNaN() const { return (m_signAndExponent & 0x7fff) == 0x7fff && !isInfinite(); }

    constexpr Extended operator-() const { return fromBits(m_signAndExponent ^ 0x8000, m_significand); }
    constexpr Extended magnitude() const { return fromBits(m_signAndExponent & 0x7fff, m_significand); }

    // The same encoding: -0 differs from +0, and a NaN equals itself.
    friend constexpr bool operator==(const Extended &, const Extended &) = default;

private:
    std::uint64_t m_significand = 0;
    std::uint16_t m_signAndExponent = 0;
};

// Rounded to nearest, ties to even, as the x87 unit rounds at 64 bits with its
// exceptions masked: a result beyond the range is an infinity, one below it a
// subnormal or a zero of the right sign; 0 * inf, inf - inf, 0 / 0 and inf / inf
// give the x87 default NaN, x / 0 an infinity. A NaN operand comes back quiet.
Extended operator+(Extended a, Extended b);
Extended operator-(Extended a, Extended b);
Extended operator*(Extended a, Extended b);
Extended operator/(Extended a, Extended b);

// The nearest double, ties to even: infinity beyond the largest finite double
// plus half its last place, a subnormal or zero below the double range.
double toDouble(Extended value);
