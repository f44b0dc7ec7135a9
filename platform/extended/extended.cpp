// Extended arithmetic on integers: each operation forms its exact result, or
// enough bits of it with a sticky bit for the rest, and rounds once.
#include "extended.h"

#include "wide.h"

#include <bit>
#include <utility>

using namespace wide;

namespace {

// The x87 "real indefinite": what an invalid operation gives.
constexpr Extended s_defaultNaN = Extended::fromBits(0xffff, 0xc000000000000000);
constexpr std::uint64_t QuietBit = std::uint64_t(1) << 62;

Extended quieted(Extended value)
{
    return Extended::fromBits(value.signAndExponent(), value.significand() | QuietBit);
}

// Of two NaN operands the x87 unit returns the one with the larger significand.
Extended propagatedNaN(Extended a, Extended b)
{
    if (!a.isNaN())
        return quieted(b);
    if (!b.isNaN())
        return quieted(a);
    // The quiet bit is set on both sides before comparing, so the other significand bits decide,
    // not which NaN was already quiet.
    return quieted((b.significand() | QuietBit) > (a.significand() | QuietBit) ? b : a);
}

Extended signedZero(bool isNegative)
{
    return Extended::fromBits(isNegative ? 0x8000 : 0, 0);
}

} // namespace

Extended Extended::fromUnsigned(std::uint64_t value)
{
    // Rounding to 64 bits cannot drop a bit of a 64-bit integer; it only shifts the value up to
    // the integer bit. For 1 that gives significand 2^63 and biased exponent 16383, for 0 it gives
    // +0.
    return roundToExtended(false, Wide{0, value}, 0, false);
}

Extended Extended::fromDouble(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool isNegative = (bits >> 63) != 0;
    const int biased = int(bits >> 52) & 0x7ff;
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased == 0x7ff) {
        const std::uint16_t top = isNegative ? 0xffff : 0x7fff;
        if (fraction == 0)
            return infinity(isNegative);
        // Shifting by 11 lines the 52 fraction bits up under bit 63, so the double's own quiet bit
        // lands on QuietBit.
        return fromBits(top, IntegerBit | QuietBit | (fraction << 11));
    }
    // Zeros come this way too and keep their sign, since pack returns a signed zero for an empty
    // significand.
    if (biased == 0)
        return roundToExtended(isNegative, Wide{0, fraction}, -1074, false);
    // 1075 is the bias 1023 plus the 52 fraction bits: 1.0 has biased 1023 and becomes 2^52 *
    // 2^-52.
    return roundToExtended(isNegative, Wide{0, fraction | (std::uint64_t(1) << 52)}, biased - 1075, false);
}

Extended operator+(Extended a, Extended b)
{
    if (a.isNaN() || b.isNaN())
        return propagatedNaN(a, b);
    if (a.isInfinite() || b.isInfinite()) {
        if (a.isInfinite() && b.isInfinite() && a.isNegative() != b.isNegative())
            return s_defaultNaN;
        return a.isInfinite() ? a : b;
    }
    // Two zeros must be handled before the single-zero returns, which would make +0 + -0 give -0
    // instead of +0.
    if (a.isZero() && b.isZero())
        return signedZero(a.isNegative() && b.isNegative());
    if (a.isZero())
        return b;
    if (b.isZero())
        return a;

    Unpacked larger = unpackNormalized(a);
    Unpacked smaller = unpackNormalized(b);
    bool isNegative = a.isNegative();
    const bool isSubtraction = a.isNegative() != b.isNegative();
    // Normalized significands have bit 63 set, so the larger lsb means the larger magnitude, and
    // the significands count only at equal lsb. The order keeps subtract from going below zero and
    // gives the result its sign.
    if (smaller.lsb > larger.lsb || (smaller.lsb == larger.lsb && smaller.significand > larger.significand)) {
        std::swap(larger, smaller);
        isNegative = b.isNegative();
    }

    // Both significands at the top of 127 bits: 63 guard bits below the larger.
    const Wide top = shiftLeft(Wide{0, larger.significand}, 63);
    const std::int64_t distance = larger.lsb - smaller.lsb;
    Wide aligned;
    bool sticky = false;
    // The shifted significand fills bits 63 to 126, so at a distance of 127 or more nothing but
    // the sticky bit is left of it.
    if (distance >= 127) {
        sticky = true;
    } else {
        const Wide shifted = shiftLeft(Wide{0, smaller.significand}, 63);
        aligned = shiftRight(shifted, int(distance));
        sticky = distance > 0 && hasBitsBelow(shifted, int(distance));
    }
    Wide sum;
    if (!isSubtraction) {
        sum = add(top, aligned);
    } else {
        // The lost bits of the smaller operand make the difference a little less
        // than top - aligned: one less, with a fraction still to come.
        sum = subtract(top, aligned);
        // Bits are lost only at distances above 63, where aligned is below 2^63; the difference
        // then keeps at least 126 bits, more than the 64 that round must exceed when it is given a
        // sticky fraction.
        if (sticky)
            sum = subtract(sum, Wide{0, 1});
        if (isZero(sum) && !sticky)
            return signedZero(false);
    }
    return roundToExtended(isNegative, sum, larger.lsb - 63, sticky);
}

Extended operator-(Extended a, Extended b)
{
    return a + (b.isNaN() ? b : -b);
}

Extended operator*(Extended a, Extended b)
{
    const bool isNegative = a.isNegative() != b.isNegative();
    if (a.isNaN() || b.isNaN())
        return propagatedNaN(a, b);
    if (a.isInfinite() || b.isInfinite()) {
        if (a.isZero() || b.isZero())
            return s_defaultNaN;
        return Extended::infinity(isNegative);
    }
    if (a.isZero() || b.isZero())
        return signedZero(isNegative);
    const Unpacked x = unpackNormalized(a);
    const Unpacked y = unpackNormalized(b);
    // The product of two 64-bit significands fits 128 bits exactly, so there is no sticky bit to
    // pass.
    return roundToExtended(isNegative, multiply(x.significand, y.significand), x.lsb + y.lsb, false);
}

Extended operator/(Extended a, Extended b)
{
    const bool isNegative = a.isNegative() != b.isNegative();
    if (a.isNaN() || b.isNaN())
        return propagatedNaN(a, b);
    // The order of the tests matters: infinity / 0 already returns an infinity here, so the zero
    // test below sees only finite dividends.
    if (a.isInfinite())
        return b.isInfinite() ? s_defaultNaN : Extended::infinity(isNegative);
    if (b.isInfinite())
        return signedZero(isNegative);
    if (b.isZero())
        return a.isZero() ? s_defaultNaN : Extended::infinity(isNegative);
    if (a.isZero())
        return signedZero(isNegative);

    const Unpacked x = unpackNormalized(a);
    const Unpacked y = unpackNormalized(b);
    return divideSignificands(isNegative, x.significand, x.lsb, y.significand, y.lsb);
}

double toDouble(Extended value)
{
    const std::uint64_t sign = value.isNegative() ? std::uint64_t(1) << 63 : 0;
    if (value.isNaN())
        return std::bit_cast<double>(sign | (std::uint64_t(0x7ff) << 52) | (std::uint64_t(1) << 51) |
                                     ((value.significand() >> 11) & ((std::uint64_t(1) << 52) - 1)));
    if (value.isInfinite())
        return std::bit_cast<double>(sign | (std::uint64_t(0x7ff) << 52));
    if (value.isZero())
        return std::bit_cast<double>(sign);
    const Unpacked x = unpackNormalized(value);
    // Rounding straight to 53 bits, or to fewer where the last bit would fall below 2^-1074, keeps
    // a subnormal result from being rounded twice.
    const Rounded rounded = round(Wide{0, x.significand}, x.lsb, false, 53, -1074);
    if (rounded.significand == 0)
        return std::bit_cast<double>(sign);
    const std::uint64_t hiddenBit = std::uint64_t(1) << 52;
    // A subnormal has lsb -1074, and its significand is the fraction field as it stands. One that
    // rounds up to 2^52 takes the path below and gets biased -1074 + 52 + 1023 = 1.
    if ((rounded.significand & hiddenBit) == 0) // subnormal
        return std::bit_cast<double>(sign | rounded.significand);
    const std::int64_t biased = rounded.lsb + 52 + 1023;
    if (biased >= 0x7ff)
        return std::bit_cast<double>(sign | (std::uint64_t(0x7ff) << 52));
    return std::bit_cast<double>(sign | (std::uint64_t(biased) << 52) | (rounded.significand & (hiddenBit - 1)));
}
