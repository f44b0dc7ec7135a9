// Decimal <-> extended through exact integers. A text of up to 19 digits with a
// power of ten up to 10^27 is one correctly rounded multiplication or division of
// exact extended operands; everything else is worked out on big integers, where a
// quotient of 67 bits and a sticky remainder are all the rounding needs.
#include "decimalconversion.h"

#include "wide.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace wide;

namespace {

// An unsigned integer of any size in 32-bit limbs, least significant first,
// with no zero limb at the top.
class BigUnsigned {
public:
    explicit BigUnsigned(std::uint64_t value)
    {
        while (value != 0) {
            m_limbs.push_back(std::uint32_t(value));
            value >>= 32;
        }
    }

    bool isZero() const { return m_limbs.empty(); }

    std::int64_t bitLength() const
    {
        if (m_limbs.empty())
            return 0;
        return std::int64_t(m_limbs.size()) * 32 - std::countl_zero(m_limbs.back());
    }

    void multiplyAdd(std::uint32_t factor, std::uint32_t addend)
    {
        std::uint64_t carry = addend;
        for (std::uint32_t &limb : m_limbs) {
            const std::uint64_t product = std::uint64_t(limb) * factor + carry;
            limb = std::uint32_t(product);
            carry = product >> 32;
        }
        if (carry != 0)
            m_limbs.push_back(std::uint32_t(carry));
    }

    void multiplyByPowerOfFive(std::int64_t exponent)
    {
        constexpr std::uint32_t FiveToThe13 = 1220703125;
        for (; exponent >= 13; exponent -= 13)
            multiplyAdd(FiveToThe13, 0);
        std::uint32_t rest = 1;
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
        const std::size_t limbShift = std::size_t(bits / 32);
        const int bitShift = int(bits % 32);
        if (bitShift != 0) {
            std::uint32_t carry = 0;
            for (std::uint32_t &limb : m_limbs) {
                const std::uint32_t next = limb >> (32 - bitShift);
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
            const std::uint32_t next = i + 1 < m_limbs.size() ? m_limbs[i + 1] : 0;
            m_limbs[i] = (m_limbs[i] >> 1) | (next << 31);
        }
        trim();
    }

    void subtract(const BigUnsigned &other) // *this >= other
    {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < m_limbs.size(); ++i) {
            std::int64_t difference = std::int64_t(m_limbs[i]) - borrow - (i < other.m_limbs.size() ? other.m_limbs[i] : 0);
            borrow = difference < 0 ? 1 : 0;
            m_limbs[i] = std::uint32_t(difference + (borrow << 32));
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

    // The top bits from bit `from` up (at most 128 of them), and whether any bit
    // below `from` is set.
    Wide bitsFrom(std::int64_t from, bool &hasLowerBits) const
    {
        Wide result;
        for (std::int64_t bit = bitLength() - 1; bit >= from; --bit) {
            result = wide::shiftLeft(result, 1);
            result.low |= (m_limbs[std::size_t(bit / 32)] >> (bit % 32)) & 1;
        }
        hasLowerBits = false;
        for (std::int64_t limb = 0; limb * 32 < from && !hasLowerBits; ++limb) {
            const std::int64_t bitsInLimb = std::min<std::int64_t>(32, from - limb * 32);
            const std::uint32_t mask = bitsInLimb == 32 ? 0xffffffff : (std::uint32_t(1) << bitsInLimb) - 1;
            hasLowerBits = (m_limbs[std::size_t(limb)] & mask) != 0;
        }
        return result;
    }

private:
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<std::uint32_t> m_limbs;
};

BigUnsigned bigFromDigits(std::string_view digits)
{
    BigUnsigned value(0);
    while (!digits.empty()) {
        const std::size_t chunk = std::min<std::size_t>(9, digits.size());
        std::uint32_t factor = 1;
        std::uint32_t chunkValue = 0;
        for (std::size_t i = 0; i < chunk; ++i) {
            factor *= 10;
            chunkValue = chunkValue * 10 + std::uint32_t(digits[i] - '0');
        }
        value.multiplyAdd(factor, chunkValue);
        digits.remove_prefix(chunk);
    }
    return value;
}

// floor(dividend / divisor) for a quotient below 2^bits (bits < 128); the
// dividend is left holding the remainder.
Wide divideSmallQuotient(BigUnsigned &dividend, BigUnsigned divisor, int bits)
{
    divisor.shiftLeft(bits - 1);
    Wide quotient;
    for (int bit = bits - 1; bit >= 0; --bit) {
        quotient = shiftLeft(quotient, 1);
        if (compare(dividend, divisor) >= 0) {
            dividend.subtract(divisor);
            quotient.low |= 1;
        }
        divisor.shiftRightOne();
    }
    return quotient;
}

// 10^0 .. 10^27, each exact in extended: 10^27 = 2^27 * 5^27 and 5^27 < 2^64.
constexpr int LargestExactPower = 27;
const std::array<Extended, LargestExactPower + 1> &exactPowers()
{
    static const std::array<Extended, LargestExactPower + 1> powers = [] {
        std::array<Extended, LargestExactPower + 1> result;
        result[0] = Extended::fromUnsigned(1);
        for (std::size_t i = 1; i < result.size(); ++i)
            result[i] = result[i - 1] * Extended::fromUnsigned(10);
        return result;
    }();
    return powers;
}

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

// A lower bound, at most two short, on floor(bits * log10(2)) + 1 for any sign of
// bits: 1292913986 / 2^32 is just below log10(2).
std::int64_t leastDecimalDigits(std::int64_t bits)
{
    return ((bits * 1292913986) >> 32);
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
    const std::int64_t k = count - leastDecimalDigits(x.lsb + 63);
    BigUnsigned product(x.significand);
    product.multiplyByPowerOfFive(k);
    const std::int64_t shift = -x.lsb - k; // positive: 10^k stays far below 2^-lsb
    bool hasLowerBits = false;
    const Wide withRoundBit = product.bitsFrom(shift - 1, hasLowerBits);
    DigitRun run;
    run.quotient = shiftRight(withRoundBit, 1);
    run.tail = tailOf((withRoundBit.low & 1) != 0, hasLowerBits);
    run.scale = -k;
    return run;
}

// From 2^128 up: the whole number divided by a power of ten.
DigitRun digitsOfLarge(Unpacked x, int count)
{
    BigUnsigned whole(x.significand);
    whole.shiftLeft(x.lsb);
    DigitRun run;
    run.scale = std::max<std::int64_t>(leastDecimalDigits(whole.bitLength() - 1) + 1 - count, 0);
    BigUnsigned divisor(1);
    divisor.multiplyByPowerOfTen(run.scale);
    run.quotient = divideSmallQuotient(whole, divisor, 72);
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
    // One rounding of exact operands: the nearest extended value.
    const Extended value = Extended::fromUnsigned(digits);
    if (scale >= 0)
        return value * exactPowers()[std::size_t(scale)];
    return value / exactPowers()[std::size_t(-scale)];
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
        bool sticky = false;
        const Wide top = value.bitsFrom(from, sticky);
        return roundToExtended(false, top, from, sticky);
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
    const Wide quotient = divideSmallQuotient(value, divisor, 67);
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
