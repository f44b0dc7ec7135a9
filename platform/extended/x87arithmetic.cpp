// The x87 reference arithmetic; empty where long double is another format.
#include "x87arithmetic.h"

#if ORDERGRID_HAS_X87

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

namespace {

// 10^0 .. 10^27, each exact in extended: 10^27 = 2^27 * 5^27 and 5^27 < 2^64.
constexpr int LargestExactPower = 27;
constexpr std::array<long double, LargestExactPower + 1> s_exactPowers = [] {
    std::array<long double, LargestExactPower + 1> powers{};
    long double power = 1;
    for (auto &p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

constexpr int LargestExactDigits = 19;

} // namespace

Extended X87Arithmetic::fromScanned(const ScannedNumber &number)
{
    if (number.significantDigits == 0)
        return Extended();
    const std::int64_t scale = number.scale;
    if (number.significantDigits <= LargestExactDigits && scale >= -LargestExactPower && scale <= LargestExactPower) {
        // One rounding of exact operands: the nearest extended value.
        long double magnitude = static_cast<long double>(number.leadingDigits);
        if (scale > 0)
            magnitude *= s_exactPowers[std::size_t(scale)];
        else if (scale < 0)
            magnitude /= s_exactPowers[std::size_t(-scale)];
        return fromLongDouble(magnitude);
    }
    // The text handed over holds no radix character, so the C library's locale
    // does not matter.
    std::string digits = number.digits();
    digits += 'e';
    digits += std::to_string(scale);
    return fromLongDouble(std::strtold(digits.c_str(), nullptr));
}

LeadingDigits X87Arithmetic::leadingDigits(Extended magnitude, int count)
{
    // "d.ddd...e±x": count digits of the exact binary value, nearest, ties to even.
    char scientific[48];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, toLongDouble(magnitude),
                                       std::chars_format::scientific, count - 1);
    LeadingDigits result{};
    result.digits[0] = scientific[0];
    for (int i = 1; i < count; ++i)
        result.digits[i] = scientific[i + 1];
    const char *exponentText = scientific + count + (count > 1 ? 2 : 1); // after "e"
    const bool isExponentNegative = *exponentText == '-';
    int exponent = 0;
    std::from_chars(exponentText + 1, written.ptr, exponent);
    result.exponent = (isExponentNegative ? -exponent : exponent) + 1;
    return result;
}

#endif
