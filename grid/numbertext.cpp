// Cell text <-> number conversions. Totals are computed and written in the x87
// 80-bit extended format, so both directions are tied to it: a text is read into
// the nearest extended value, and a total is written from its exact binary value.
#include "numbertext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "row totals are defined in the x87 80-bit extended format; this compiler's long double is "
              "another format and would give other totals");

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

// An unsigned 64-bit integer holds any 19 decimal digits, and converts exactly.
constexpr int LargestExactDigits = 19;

// The exponent stops taking digits once it has reached this value.
constexpr int ExponentDigitLimit = 500;

// A double rounds to infinity from here on: the largest finite double plus half
// of its last place (the tie goes to the even neighbour, which is 2^1024).
constexpr long double s_doubleOverflowBound = 0x1.fffffffffffff8p1023L;

[[noreturn]] void rejectText(const QString &text)
{
    throw EConvertError("'" + text.toStdString() + "' is not a valid floating point value");
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int digitValue(QChar c)
{
    return c.unicode() - u'0';
}

// The digits of [begin, end) (the separator skipped) times 10^scale, correctly
// rounded. Used where the digit-by-digit reading would no longer be exact; the C
// library's reading is within the one rounding allowed there. The text handed
// over holds no radix character, so the C library's locale does not matter.
long double scaledDigits(const QChar *begin, const QChar *end, std::int64_t scale)
{
    std::string digits;
    digits.reserve(std::size_t(end - begin) + 24);
    for (const QChar *c = begin; c != end; ++c)
        if (isDigit(*c))
            digits += char(c->unicode());
    digits += 'e';
    digits += std::to_string(scale);
    return std::strtold(digits.c_str(), nullptr);
}

} // namespace

long double TextToNumber(const QString &text, QChar separator)
{
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();

    while (c != end && *c == u' ')
        ++c;
    bool isNegative = false;
    if (c != end && (*c == u'+' || *c == u'-')) {
        isNegative = *c == u'-';
        ++c;
    }

    const QChar *const mantissaBegin = c;
    std::uint64_t mantissa = 0;
    int significantDigits = 0; // digits from the first one that is not zero
    std::int64_t fractionDigits = 0;
    while (c != end && isDigit(*c)) {
        if (significantDigits > 0 || *c != u'0') {
            if (++significantDigits <= LargestExactDigits)
                mantissa = mantissa * 10 + std::uint64_t(digitValue(*c));
        }
        ++c;
    }
    if (c != end && *c == separator) {
        ++c;
        while (c != end && isDigit(*c)) {
            if (significantDigits > 0 || *c != u'0') {
                if (++significantDigits <= LargestExactDigits)
                    mantissa = mantissa * 10 + std::uint64_t(digitValue(*c));
            }
            ++fractionDigits;
            ++c;
        }
    }
    const QChar *const mantissaEnd = c;
    if (mantissaEnd == mantissaBegin)
        rejectText(text);

    int exponent = 0;
    if (c != end && (*c == u'E' || *c == u'e')) {
        ++c;
        bool isExponentNegative = false;
        if (c != end && (*c == u'+' || *c == u'-')) {
            isExponentNegative = *c == u'-';
            ++c;
        }
        while (c != end && isDigit(*c) && exponent < ExponentDigitLimit) {
            exponent = exponent * 10 + digitValue(*c);
            ++c;
        }
        if (isExponentNegative)
            exponent = -exponent;
    }

    while (c != end && *c == u' ')
        ++c;
    if (c != end)
        rejectText(text);

    // All digits as one integer, scaled by 10^scale.
    const std::int64_t scale = exponent - fractionDigits;
    long double magnitude = 0;
    if (significantDigits == 0) {
        magnitude = 0;
    } else if (significantDigits <= LargestExactDigits && scale >= -LargestExactPower && scale <= LargestExactPower) {
        // One rounding of exact operands: the nearest extended value.
        magnitude = static_cast<long double>(mantissa);
        if (scale > 0)
            magnitude *= s_exactPowers[std::size_t(scale)];
        else if (scale < 0)
            magnitude /= s_exactPowers[std::size_t(-scale)];
    } else {
        magnitude = scaledDigits(mantissaBegin, mantissaEnd, scale);
        if (std::isinf(magnitude))
            rejectText(text);
    }
    return isNegative ? -magnitude : magnitude;
}

QString NumberToText(long double value, QChar separator)
{
    if (value == 0)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    // The 18 leading digits of the exact binary value, rounded to nearest with ties
    // to even: "d.ddddddddddddddddde±x". Rounding straight to 15 digits would
    // decide ties from the exact value, where the format decides them from d16.
    char scientific[48];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                       std::chars_format::scientific, 17);
    char digits[18];
    digits[0] = scientific[0];
    for (int i = 1; i < 18; ++i)
        digits[i] = scientific[i + 1];
    const char *exponentText = scientific + 20; // after "e"
    const bool isExponentNegative = *exponentText == '-';
    int exponent = 0;
    std::from_chars(exponentText + 1, written.ptr, exponent);
    // Make the magnitude 0.d1d2... x 10^decimalExponent.
    int decimalExponent = (isExponentNegative ? -exponent : exponent) + 1;

    int count = 15;
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0) {
            digits[0] = '1';
            count = 1;
            ++decimalExponent;
        } else {
            ++digits[i];
        }
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char16_t out[48];
    int length = 0;
    const auto put = [&](char16_t c) { out[length++] = c; };
    if (value < 0)
        put(u'-');
    if (decimalExponent > 15 || decimalExponent < -3) {
        put(char16_t(digits[0]));
        if (count > 1) {
            put(separator.unicode());
            for (int i = 1; i < count; ++i)
                put(char16_t(digits[i]));
        }
        put(u'E');
        char exponentDigits[8];
        const auto end = std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, decimalExponent - 1).ptr;
        for (const char *c = exponentDigits; c != end; ++c)
            put(char16_t(*c));
    } else if (decimalExponent <= 0) {
        put(u'0');
        put(separator.unicode());
        for (int i = 0; i < -decimalExponent; ++i)
            put(u'0');
        for (int i = 0; i < count; ++i)
            put(char16_t(digits[i]));
    } else {
        for (int i = 0; i < decimalExponent; ++i)
            put(i < count ? char16_t(digits[i]) : u'0');
        if (count > decimalExponent) {
            put(separator.unicode());
            for (int i = decimalExponent; i < count; ++i)
                put(char16_t(digits[i]));
        }
    }
    return QString(reinterpret_cast<const QChar *>(out), length);
}

double roundToDouble(long double value)
{
    if (std::fabs(value) >= s_doubleOverflowBound)
        throw EOverflow();
    return static_cast<double>(value);
}

QString RowTotalText(const QString &priceText, const QString &percentText, QChar separator)
{
    const double price = roundToDouble(TextToNumber(priceText, separator));
    const double percent = roundToDouble(TextToNumber(percentText, separator));
    // Product first, then the division, then the price; each statement rounds to
    // extended. GCC neither reassociates nor contracts these without -ffast-math,
    // and the x87 unit has no fused multiply-add.
    long double total = static_cast<long double>(price) * percent;
    total /= 100;
    total += price;
    return NumberToText(total, separator);
}
