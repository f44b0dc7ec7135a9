// The number-text grammar and the general format, on UTF-16 text.
#include "decimaltext.h"

namespace {

// An unsigned 64-bit integer holds any 19 decimal digits.
constexpr int LargestExactDigits = 19;

// The exponent stops taking digits once it has reached this value.
constexpr int ExponentDigitLimit = 500;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(char16_t c)
{
    return c - u'0';
}

} // namespace

// Leading zeros stay in the result, which extendedFromDecimal allows; the separator is the only
// character dropped.
std::string ScannedNumber::digits() const
{
    std::string result;
    result.reserve(mantissa.size());
    for (const char16_t c : mantissa)
        if (isDigit(c))
            result += char(c);
    return result;
}

std::optional<ScannedNumber> scanNumberText(std::u16string_view text, char16_t separator)
{
    const char16_t *c = text.data();
    const char16_t *const end = c + text.size();
    ScannedNumber number;

    while (c != end && *c == u' ')
        ++c;
    if (c != end && (*c == u'+' || *c == u'-')) {
        number.isNegative = *c == u'-';
        ++c;
    }

    const char16_t *const mantissaBegin = c;
    std::int64_t fractionDigits = 0;
    // Zeros before the first nonzero digit change nothing here, and the count runs on past 19 so
    // that fromScanned can tell when leadingDigits is incomplete. For "0.050" this leaves
    // leadingDigits 50 and significantDigits 2, while fractionDigits reaches 3.
    const auto takeDigit = [&number](char16_t digit) {
        if (number.significantDigits > 0 || digit != u'0') {
            if (++number.significantDigits <= LargestExactDigits)
                number.leadingDigits = number.leadingDigits * 10 + std::uint64_t(digitValue(digit));
        }
    };
    while (c != end && isDigit(*c))
        takeDigit(*c++);
    if (c != end && *c == separator) {
        ++c;
        while (c != end && isDigit(*c)) {
            takeDigit(*c++);
            ++fractionDigits;
        }
    }
    if (c == mantissaBegin)
        return std::nullopt;
    number.mantissa = std::u16string_view(mantissaBegin, std::size_t(c - mantissaBegin));

    int exponent = 0;
    if (c != end && (*c == u'E' || *c == u'e')) {
        ++c;
        bool isExponentNegative = false;
        if (c != end && (*c == u'+' || *c == u'-')) {
            isExponentNegative = *c == u'-';
            ++c;
        }
        // The limit is tested before each digit, so the value stays below 5000 and cannot
        // overflow: "4999" is read whole, while "5000" stops at 500 and its last zero makes the
        // end check below refuse the text.
        while (c != end && isDigit(*c) && exponent < ExponentDigitLimit)
            exponent = exponent * 10 + digitValue(*c++);
        if (isExponentNegative)
            exponent = -exponent;
    }

    while (c != end && *c == u' ')
        ++c;
    if (c != end)
        return std::nullopt;
    // Each fraction digit moves the value down one power of ten: "12.5E3" has the digits 125 and
    // scale 3 - 1 = 2.
    number.scale = exponent - fractionDigits;
    return number;
}

GeneralText layoutGeneral(bool isNegative, const LeadingDigits &leading, char16_t separator)
{
    char digits[WrittenLeadingDigits];
    for (int i = 0; i < WrittenLeadingDigits; ++i)
        digits[i] = leading.digits[i];
    int decimalExponent = leading.exponent;

    // Rounding the exact value straight to 15 digits would decide ties from the
    // exact value, where the format decides them from d16 of the 18 digits.
    int count = 15;
    // The carry runs left through nines. When all 15 are nines, the number becomes a single 1 one
    // power higher: 999999999999999.9 goes from exponent 15 to 16 and so comes out as 1E15.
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

    GeneralText out;
    const auto put = [&out](char16_t c) { out.text[out.length++] = c; };
    if (isNegative)
        put(u'-');
    // The digits stand for 0.d1d2..., so exponent 15 is the last with a whole part of 15 digits,
    // and -3 still gives 0.0001. The scientific form puts one digit before the separator, hence
    // decimalExponent - 1 below.
    if (decimalExponent > 15 || decimalExponent < -3) {
        put(char16_t(digits[0]));
        if (count > 1) {
            put(separator);
            for (int i = 1; i < count; ++i)
                put(char16_t(digits[i]));
        }
        put(u'E');
        const std::string exponentText = std::to_string(decimalExponent - 1);
        for (const char c : exponentText)
            put(char16_t(c));
    } else if (decimalExponent <= 0) {
        put(u'0');
        put(separator);
        for (int i = 0; i < -decimalExponent; ++i)
            put(u'0');
        for (int i = 0; i < count; ++i)
            put(char16_t(digits[i]));
    } else {
        // Whole digits lost with the stripped zeros are put back: digits 15 with exponent 4 give
        // 1500.
        for (int i = 0; i < decimalExponent; ++i)
            put(i < count ? char16_t(digits[i]) : u'0');
        if (count > decimalExponent) {
            put(separator);
            for (int i = decimalExponent; i < count; ++i)
                put(char16_t(digits[i]));
        }
    }
    return out;
}

Extended SoftwareArithmetic::fromScanned(const ScannedNumber &number)
{
    // The sign is not applied here; readNumberText negates the result, which is how "-0" becomes
    // -0.
    if (number.significantDigits == 0)
        return Extended();
    if (number.significantDigits <= LargestExactDigits) // the leading digits are all of them
        return extendedFromDecimal(number.leadingDigits, number.scale);
    // Past 19 digits leadingDigits lacks the tail, which can decide the rounding, so the whole
    // string goes in.
    return extendedFromDecimal(number.digits(), number.scale);
}
