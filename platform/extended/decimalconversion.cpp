// Decimal <-> extended through exact integers. A text of up to 19 digits with a
// power of ten up to 10^27 is one correctly rounded multiplication or division of
// exact extended operands; everything else is worked out on big integers, where a
// quotient of 67 bits and a sticky remainder are all the rounding needs. Writing
// works from the exact binary value too: 128-bit arithmetic for the magnitudes
// totals have, big integers beyond.
#include "decimalconversion.h"

#include "wide.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace wide;

namespace {

// An unsigned integer of any size in 64-bit limbs, least significant first,
// with no zero limb at the top.
class BigUnsigned {
public:
    explicit BigUnsigned(std::uint64_t value)
    {
        if (value != 0)
            m_limbs.push_back(value);
    }

    bool isZero() const { return m_limbs.empty(); }

    std::int64_t bitLength() const
    {
        if (m_limbs.empty())
            return 0;
        return std::int64_t(m_limbs.size()) * 64 - std::countl_zero(m_limbs.back());
    }

    void multiplyAdd(std::uint64_t factor, std::uint64_t addend)
    {
        std::uint64_t carry = addend;
        for (std::uint64_t &limb : m_limbs) {
            const Wide product = add(multiply(limb, factor), Wide{0, carry});
            limb = product.low;
            carry = product.high;
        }
        if (carry != 0)
            m_limbs.push_back(carry);
    }

    void multiplyByPowerOfFive(std::int64_t exponent)
    {
        constexpr std::uint64_t FiveToThe27 = 7450580596923828125;
        for (; exponent >= 27; exponent -= 27)
            multiplyAdd(FiveToThe27, 0);
        std::uint64_t rest = 1;
        for (; exponent > 0; --exponent)
            rest *= 5;
        if (rest != 1)
            multiplyAdd(rest, 0);
    }

    void multiplyByPowerOfTen(std::int64_t exponent)
    {
        multiplyByPowerOfFive(exponent);
        shiftLeft(exponent);
    }

    void shiftLeft(std::int64_t bits)
    {
        if (m_limbs.empty() || bits == 0)
            return;
        const std::size_t limbShift = std::size_t(bits / 64);
        const int bitShift = int(bits % 64);
        if (bitShift != 0) {
            std::uint64_t carry = 0;
            for (std::uint64_t &limb : m_limbs) {
                const std::uint64_t next = limb >> (64 - bitShift);
                limb = (limb << bitShift) | carry;
                carry = next;
            }
            if (carry != 0)
                m_limbs.push_back(carry);
        }
        m_limbs.insert(m_limbs.begin(), limbShift, 0);
    }

    void shiftRightOne()
    {
        for (std::size_t i = 0; i < m_limbs.size(); ++i) {
            const std::uint64_t next = i + 1 < m_limbs.size() ? m_limbs[i + 1] : 0;
            m_limbs[i] = (m_limbs[i] >> 1) | (next << 63);
        }
        trim();
    }

    void subtract(const BigUnsigned &other) // *this >= other
    {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < m_limbs.size(); ++i) {
            const std::uint64_t subtrahend = i < other.m_limbs.size() ? other.m_limbs[i] : 0;
            const std::uint64_t difference = m_limbs[i] - subtrahend - borrow;
            borrow = (m_limbs[i] < subtrahend || (m_limbs[i] == subtrahend && borrow != 0)) ? 1 : 0;
            m_limbs[i] = difference;
        }
        trim();
    }

    friend int compare(const BigUnsigned &a, const BigUnsigned &b)
    {
        if (a.m_limbs.size() != b.m_limbs.size())
            return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
        for (std::size_t i = a.m_limbs.size(); i-- > 0;) {
            if (a.m_limbs[i] != b.m_limbs[i])
                return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
        }
        return 0;
    }

    // The bits from bit `from` up, at most 128 of them.
    Wide bitsFrom(std::int64_t from) const
    {
        const std::size_t index = std::size_t(from / 64);
        const int shift = int(from % 64);
        const auto limb = [this](std::size_t i) { return i < m_limbs.size() ? m_limbs[i] : 0; };
        if (shift == 0)
            return Wide{limb(index + 1), limb(index)};
        return Wide{(limb(index + 1) >> shift) | (limb(index + 2) << (64 - shift)),
                    (limb(index) >> shift) | (limb(index + 1) << (64 - shift))};
    }

    // Any bit below bit `from` is set.
    bool hasBitsBelow(std::int64_t from) const
    {
        for (std::int64_t limb = 0; limb * 64 < from && limb < std::int64_t(m_limbs.size()); ++limb) {
            const std::int64_t bitsInLimb = std::min<std::int64_t>(64, from - limb * 64);
            const std::uint64_t mask = bitsInLimb == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bitsInLimb) - 1;
            if ((m_limbs[std::size_t(limb)] & mask) != 0)
                return true;
        }
        return false;
    }

private:
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<std::uint64_t> m_limbs;
};

BigUnsigned bigFromDigits(std::string_view digits)
{
    BigUnsigned value(0);
    while (!digits.empty()) {
        const std::size_t chunk = std::min<std::size_t>(19, digits.size());
        std::uint64_t factor = 1;
        std::uint64_t chunkValue = 0;
        for (std::size_t i = 0; i < chunk; ++i) {
            factor *= 10;
            chunkValue = chunkValue * 10 + std::uint64_t(digits[i] - '0');
        }
        value.multiplyAdd(factor, chunkValue);
        digits.remove_prefix(chunk);
    }
    return value;
}

// floor(dividend / divisor) for a quotient below 2^64; the dividend is left
// holding the remainder. The estimate from the top 64 bits of the divisor is at
// most one too small or three too large, and is then put right.
std::uint64_t divideToOneLimb(BigUnsigned &dividend, const BigUnsigned &divisor)
{
    if (compare(dividend, divisor) < 0)
        return 0;
    const std::int64_t shift = std::max<std::int64_t>(divisor.bitLength() - 64, 0);
    const std::uint64_t divisorTop = divisor.bitsFrom(shift).low;
    const Wide dividendTop = dividend.bitsFrom(shift);
    std::uint64_t estimate = ~std::uint64_t(0);
    if (dividendTop.high < divisorTop) {
        std::uint64_t remainder = 0;
        estimate = divide(dividendTop.high, dividendTop.low, divisorTop, remainder);
    }
    BigUnsigned product = divisor;
    product.multiplyAdd(estimate, 0);
    while (compare(product, dividend) > 0) {
        product.subtract(divisor);
        --estimate;
    }
    dividend.subtract(product);
    while (compare(dividend, divisor) >= 0) {
        dividend.subtract(divisor);
        ++estimate;
    }
    return estimate;
}

// floor(dividend / divisor) for a quotient below 2^128; the dividend is left
// holding the remainder.
Wide divideSmallQuotient(BigUnsigned &dividend, const BigUnsigned &divisor)
{
    BigUnsigned shifted = divisor;
    shifted.shiftLeft(64);
    const std::uint64_t high = divideToOneLimb(dividend, shifted);
    return Wide{high, divideToOneLimb(dividend, divisor)};
}

// 5^0 .. 5^27, below 2^63: 10^k = 5^k * 2^k is exact in extended up to 10^27.
constexpr int LargestExactPower = 27;
constexpr std::array<std::uint64_t, LargestExactPower + 1> s_powersOfFive = [] {
    std::array<std::uint64_t, LargestExactPower + 1> powers{};
    std::uint64_t power = 1;
    for (auto &p : powers) {
        p = power;
        power *= 5;
    }
    return powers;
}();

// 5^k with its top bit set, and its reciprocal: reading a price divides by one.
struct NormalizedPower {
    std::uint64_t significand;
    int shift;
    std::uint64_t reciprocal;
};
constexpr std::array<NormalizedPower, LargestExactPower + 1> s_normalizedPowersOfFive = [] {
    std::array<NormalizedPower, LargestExactPower + 1> powers{};
    for (std::size_t k = 0; k < powers.size(); ++k) {
        const int shift = std::countl_zero(s_powersOfFive[k]);
        const std::uint64_t significand = s_powersOfFive[k] << shift;
        powers[k] = {significand, shift, reciprocal(significand)};
    }
    return powers;
}();

constexpr int LargestExactDigits = 19;

// The largest finite extended value is below 10^4933, half the smallest subnormal
// above 10^-4952.
constexpr std::int64_t DecimalExponentPastMax = 4933;
constexpr std::int64_t DecimalExponentBelowHalfMin = -4951;

// A midpoint between two extended neighbours has at most about 11,520 significant
// digits; digits past this many only decide on which side of one the text lies,
// which a single nonzero digit in their place decides the same way.
constexpr std::size_t DecidingDigits = 12000;

// Where the part of a value below the last digit kept lies against half a unit
// of that digit.
enum class Tail { Zero, Below, Half, Above };

Tail tailOf(bool roundBit, bool hasLowerBits)
{
    if (!roundBit)
        return hasLowerBits ? Tail::Below : Tail::Zero;
    return hasLowerBits ? Tail::Above : Tail::Half;
}

// A value as (quotient + tail) * 10^scale; the quotient holds at least the
// digits wanted and may hold a few more.
struct DigitRun {
    Wide quotient;
    Tail tail = Tail::Zero;
    std::int64_t scale = 0;
};

// floor(bits * log10(2)), give or take one: 1292913986 / 2^32 is just below
// log10(2), so the estimate may be one short for positive bits and one over for
// negative ones. The callers leave room for a digit more or less.
std::int64_t decimalExponentEstimate(std::int64_t bits)
{
    return (bits * 1292913986) >> 32;
}

// Values from about 2^-61 up to 2^128: the integer part in 128 bits, the
// fraction as a numerator over 2^fractionBits, digits by multiplying by ten.
DigitRun digitsInWide(Unpacked x, std::uint64_t limit)
{
    DigitRun run;
    if (x.lsb >= 0) {
        run.quotient = shiftLeft(Wide{0, x.significand}, int(x.lsb));
        return run;
    }
    const int fractionBits = int(-x.lsb);
    Wide fraction{0, x.significand};
    if (fractionBits < 64) {
        run.quotient = Wide{0, x.significand >> fractionBits};
        fraction.low &= (std::uint64_t(1) << fractionBits) - 1;
    }
    while (run.quotient.high == 0 && run.quotient.low < limit / 10) {
        const Wide low = multiply(fraction.low, 10);
        fraction = Wide{fraction.high * 10 + low.high, low.low};
        const std::uint64_t digit = shiftRight(fraction, fractionBits).low;
        fraction = fractionBits >= 64 ? Wide{fraction.high & ((std::uint64_t(1) << (fractionBits - 64)) - 1), fraction.low}
                                      : Wide{0, fraction.low & ((std::uint64_t(1) << fractionBits) - 1)};
        run.quotient.low = run.quotient.low * 10 + digit;
        --run.scale;
    }
    const bool roundBit = (shiftRight(fraction, fractionBits - 1).low & 1) != 0;
    run.tail = tailOf(roundBit, fractionBits > 1 && hasBitsBelow(fraction, fractionBits - 1));
    return run;
}

// Below 2^-60: floor(m * 2^lsb * 10^k) = (m * 5^k) >> (-lsb - k) with k making it
// about `count` digits; the bits shifted out give the tail.
DigitRun digitsOfSmall(Unpacked x, int count)
{
    const std::int64_t k = count - decimalExponentEstimate(x.lsb + 63);
    BigUnsigned product(x.significand);
    product.multiplyByPowerOfFive(k);
    const std::int64_t shift = -x.lsb - k; // positive: 10^k stays far below 2^-lsb
    const Wide withRoundBit = product.bitsFrom(shift - 1);
    DigitRun run;
    run.quotient = shiftRight(withRoundBit, 1);
    run.tail = tailOf((withRoundBit.low & 1) != 0, product.hasBitsBelow(shift - 1));
    run.scale = -k;
    return run;
}

// From 2^128 up: the whole number divided by a power of ten.
DigitRun digitsOfLarge(Unpacked x, int count)
{
    BigUnsigned whole(x.significand);
    whole.shiftLeft(x.lsb);
    DigitRun run;
    run.scale = std::max<std::int64_t>(decimalExponentEstimate(whole.bitLength() - 1) + 1 - count, 0);
    BigUnsigned divisor(1);
    divisor.multiplyByPowerOfTen(run.scale);
    run.quotient = divideSmallQuotient(whole, divisor);
    if (!whole.isZero()) {
        whole.shiftLeft(1);
        const int order = compare(whole, divisor);
        run.tail = order < 0 ? Tail::Below : order == 0 ? Tail::Half : Tail::Above;
    }
    return run;
}

} // namespace

Extended extendedFromDecimal(std::uint64_t digits, std::int64_t scale)
{
    if (digits == 0)
        return Extended();
    if (scale < -LargestExactPower || scale > LargestExactPower)
        return extendedFromDecimal(std::to_string(digits), scale);
    // One rounding of the exact product or quotient: the nearest extended value.
    if (scale >= 0)
        return roundToExtended(false, multiply(digits, s_powersOfFive[std::size_t(scale)]), scale, false);
    const int digitsShift = std::countl_zero(digits);
    const NormalizedPower &power = s_normalizedPowersOfFive[std::size_t(-scale)];
    return divideSignificands(false, digits << digitsShift, -digitsShift, power.significand, -scale - power.shift,
                              power.reciprocal);
}

Extended extendedFromDecimal(std::string_view digits, std::int64_t scale)
{
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
        ++scale;
    }
    if (digits.empty())
        return Extended();

    const std::int64_t count = std::int64_t(digits.size());
    if (count <= LargestExactDigits && scale >= -LargestExactPower && scale <= LargestExactPower) {
        std::uint64_t mantissa = 0;
        for (const char digit : digits)
            mantissa = mantissa * 10 + std::uint64_t(digit - '0');
        return extendedFromDecimal(mantissa, scale);
    }
    if (count + scale > DecimalExponentPastMax)
        return Extended::infinity(false);
    if (count + scale < DecimalExponentBelowHalfMin)
        return Extended();

    std::string deciding;
    if (digits.size() > DecidingDigits) {
        deciding.assign(digits.substr(0, DecidingDigits));
        deciding += '1';
        scale += std::int64_t(digits.size()) - std::int64_t(deciding.size());
        digits = deciding;
    }

    BigUnsigned value = bigFromDigits(digits);
    if (scale >= 0) {
        value.multiplyByPowerOfTen(scale);
        const std::int64_t from = std::max<std::int64_t>(value.bitLength() - 128, 0);
        return roundToExtended(false, value.bitsFrom(from), from, value.hasBitsBelow(from));
    }

    BigUnsigned divisor(1);
    divisor.multiplyByPowerOfTen(-scale);
    // value / divisor lies between 2^(e-1) and 2^(e+1); scaled by 2^shift it
    // lies between 2^65 and 2^67, the precision and the rounding bits.
    const std::int64_t e = value.bitLength() - divisor.bitLength();
    const std::int64_t shift = 66 - e;
    if (shift > 0)
        value.shiftLeft(shift);
    else
        divisor.shiftLeft(-shift);
    const Wide quotient = divideSmallQuotient(value, divisor);
    return roundToExtended(false, quotient, -shift, !value.isZero());
}

LeadingDigits leadingDigits(Extended magnitude, int count)
{
    const Unpacked x = unpackNormalized(magnitude);
    std::uint64_t limit = 1;
    for (int i = 0; i < count; ++i)
        limit *= 10;
    DigitRun run;
    if (x.lsb >= -124 && x.lsb <= 64)
        run = digitsInWide(x, limit);
    else if (x.lsb < 0)
        run = digitsOfSmall(x, count);
    else
        run = digitsOfLarge(x, count);

    // Fold surplus digits into the tail, then round once.
    while (run.quotient.high != 0 || run.quotient.low >= limit) {
        std::uint64_t highRemainder = 0;
        const std::uint64_t high = divide(0, run.quotient.high, 10, highRemainder);
        std::uint64_t digit = 0;
        const std::uint64_t low = divide(highRemainder, run.quotient.low, 10, digit);
        run.quotient = Wide{high, low};
        if (digit == 0)
            run.tail = run.tail == Tail::Zero ? Tail::Zero : Tail::Below;
        else if (digit < 5)
            run.tail = Tail::Below;
        else if (digit == 5)
            run.tail = run.tail == Tail::Zero ? Tail::Half : Tail::Above;
        else
            run.tail = Tail::Above;
        ++run.scale;
    }
    std::uint64_t kept = run.quotient.low;
    if (run.tail == Tail::Above || (run.tail == Tail::Half && (kept & 1) != 0)) {
        if (++kept == limit) {
            kept = limit / 10;
            ++run.scale;
        }
    }

    LeadingDigits result{};
    for (int i = count - 1; i >= 0; --i) {
        result.digits[i] = char('0' + kept % 10);
        kept /= 10;
    }
    result.exponent = int(count + run.scale);
    return result;
}
