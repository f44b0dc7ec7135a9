// The sweep: random texts of every form the grammar takes, random operands for
// the arithmetic, each compared bit for bit and text for text.
#include "x87sweep.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace {

std::string hex(Extended value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", unsigned(value.signAndExponent()),
                  static_cast<unsigned long long>(value.significand()));
    return text;
}

std::string narrow(std::u16string_view text)
{
    std::string result;
    for (const char16_t c : text)
        result += c < 128 ? char(c) : '?';
    return result;
}

std::string describe(const std::optional<Extended> &value)
{
    return value ? hex(*value) : std::string("refused");
}

// The total of a row as the program forms it, or "overflow".
template <class Arithmetic>
std::string totalText(Extended price, Extended percent)
{
    const double priceDouble = Arithmetic::toDouble(price);
    const double percentDouble = Arithmetic::toDouble(percent);
    if (std::isinf(priceDouble) || std::isinf(percentDouble))
        return "overflow";
    const Extended p = Arithmetic::fromDouble(priceDouble);
    Extended total = Arithmetic::multiply(p, Arithmetic::fromDouble(percentDouble));
    total = Arithmetic::divide(total, Extended::fromUnsigned(100));
    total = Arithmetic::add(total, p);
    return hex(total) + " " + narrow(writeNumberText<Arithmetic>(total, u'.').view());
}

std::string compareOperation(const char *name, Extended a, Extended b, Extended software, Extended hardware)
{
    if (software == hardware)
        return {};
    return hex(a) + " " + name + " " + hex(b) + ": software " + hex(software) + ", x87 " + hex(hardware);
}

class Sweep {
public:
    explicit Sweep(std::uint64_t seed) : m_random(seed) {}

    std::string runCase(std::uint64_t index)
    {
        switch (index % 10) {
        case 0: return differenceForText(toUtf16(shortPrice()), u'.');
        case 1: return differenceForText(toUtf16(longDigits()), u'.');
        case 2: return differenceForText(toUtf16(nearRangeEnd()), u'.');
        case 3: return differenceForText(toUtf16(halfway()), u'.');
        case 4: return differenceForText(toUtf16(anyText()), u',');
        case 5: return totalOfDoubles();
        case 6: return operation();
        case 7: return written();
        case 8: return toDouble();
        default: return differenceForText(toUtf16(largestFinite()), u'.');
        }
    }

private:
    std::uint64_t bits() { return m_random(); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    static std::u16string toUtf16(const std::string &text) { return std::u16string(text.begin(), text.end()); }

    std::string digits(int count)
    {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += char('0' + between(0, 9));
        return result;
    }

    std::string withExponent(std::string mantissa, int exponent)
    {
        return mantissa + (between(0, 1) ? "E" : "e") + std::to_string(exponent);
    }

    // Prices as users type them.
    std::string shortPrice()
    {
        std::string text = std::to_string(between(0, 9999999));
        if (between(0, 1))
            text += "." + digits(between(0, 4));
        return text;
    }

    // Past the 19 digits the x87 path reads exactly.
    std::string longDigits()
    {
        std::string mantissa = digits(between(1, 60));
        if (between(0, 1))
            mantissa.insert(std::size_t(between(0, int(mantissa.size()))), ".");
        return between(0, 2) ? withExponent(mantissa, between(-60, 60)) : mantissa;
    }

    // Overflow, the largest values, subnormals and underflow to zero.
    std::string nearRangeEnd()
    {
        const std::string mantissa = std::to_string(between(1, 9)) + "." + digits(between(0, 30));
        if (between(0, 1))
            return withExponent(mantissa, between(4925, 4935));
        return withExponent(mantissa, -between(4925, 4955));
    }

    // The exact midpoint between two neighbours, and a hair to either side.
    std::string halfway()
    {
        const std::uint64_t significand = bits() | (std::uint64_t(1) << 63);
        const unsigned __int128 twice = (static_cast<unsigned __int128>(significand) << 1) | 1;
        std::string text;
        if (between(0, 1)) {
            // (2m + 1) * 2^(k - 1): an integer.
            text = decimal(twice << between(0, 62));
        } else {
            // (2m + 1) * 5^j * 10^-j = (2m + 1) * 2^-j.
            const int j = between(1, 27);
            unsigned __int128 scaled = twice;
            for (int i = 0; i < j; ++i)
                scaled *= 5;
            text = decimal(scaled);
            text = withExponent(text, -j);
        }
        const std::size_t mantissaEnd = std::min(text.find_first_of("Ee"), text.size());
        switch (between(0, 2)) {
        case 0:
            return text;
        case 1:
            return text.insert(mantissaEnd, ".000000000000000000001");
        default:
            // One less in the last digit, followed by nines.
            if (text[mantissaEnd - 1] == '0')
                return text;
            --text[mantissaEnd - 1];
            return text.insert(mantissaEnd, ".9999999999999999999999");
        }
    }

    static std::string decimal(unsigned __int128 value)
    {
        std::string text;
        do {
            text.insert(text.begin(), char('0' + int(value % 10)));
            value /= 10;
        } while (value != 0);
        return text;
    }

    std::string largestFinite()
    {
        return withExponent("1.18973149535723176" + digits(between(0, 25)), 4932);
    }

    // Any text of the grammar's characters, most of them refused.
    std::string anyText()
    {
        static const char alphabet[] = " +-0123456789,Ee.x";
        std::string text;
        const int length = between(0, 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[between(0, int(sizeof alphabet) - 2)];
        return text;
    }

    double anyDouble()
    {
        for (;;) {
            const double value = std::bit_cast<double>(bits());
            if (std::isfinite(value))
                return value;
        }
    }

    // The integer bit as the x87 unit writes it: set exactly in normal values.
    static Extended canonical(std::uint16_t top, std::uint64_t significand)
    {
        if ((top & 0x7fff) != 0)
            significand |= std::uint64_t(1) << 63;
        else
            significand &= ~(std::uint64_t(1) << 63);
        return Extended::fromBits(top, significand);
    }

    Extended anyExtended()
    {
        for (;;) {
            std::uint16_t top = std::uint16_t(bits());
            std::uint64_t significand = bits();
            switch (between(0, 5)) {
            case 0: top &= 0x8000; break;                                    // subnormal or zero
            case 1: significand >>= between(0, 63); top &= 0x8000; break;    // small subnormal
            case 2: top = std::uint16_t((top & 0x8000) | between(16383 - 80, 16383 + 80)); break; // near 1
            default: break;
            }
            const Extended value = canonical(top, significand);
            if (!value.isNaN())
                return value;
        }
    }

    std::string totalOfDoubles()
    {
        const Extended price = Extended::fromDouble(between(0, 1) ? anyDouble() : between(0, 9999999) / 100.0);
        const Extended percent = Extended::fromDouble(between(0, 1) ? anyDouble() : between(-100, 300));
        const std::string software = totalText<SoftwareArithmetic>(price, percent);
        const std::string hardware = totalText<X87Arithmetic>(price, percent);
        if (software == hardware)
            return {};
        return "total of " + hex(price) + " and " + hex(percent) + ": software " + software + ", x87 " + hardware;
    }

    std::string operation()
    {
        const Extended a = anyExtended();
        Extended b = anyExtended();
        switch (between(0, 3)) {
        case 0: // close operands: cancellation in the difference
            b = canonical(std::uint16_t(a.signAndExponent() ^ (between(0, 1) ? 0x8000 : 0)),
                          a.significand() ^ (bits() >> between(40, 63)));
            break;
        case 1: { // exponents up to 130 apart: every alignment of the smaller operand, few bits set
            const std::uint64_t few[] = {0, bits() << between(1, 63), b.significand()}; // 0: a power of two
            b = canonical(std::uint16_t((b.signAndExponent() & 0x8000) |
                                        std::max(0, (a.signAndExponent() & 0x7fff) - between(0, 130))),
                          few[between(0, 2)]);
            break;
        }
        default: break;
        }
        switch (between(0, 2)) {
        case 0: return compareOperation("+", a, b, a + b, X87Arithmetic::add(a, b));
        case 1: return compareOperation("*", a, b, a * b, X87Arithmetic::multiply(a, b));
        default: return compareOperation("/", a, b, a / b, X87Arithmetic::divide(a, b));
        }
    }

    std::string written()
    {
        const Extended value = anyExtended();
        const std::u16string software(writeNumberText<SoftwareArithmetic>(value, u'.').view());
        const std::u16string hardware(writeNumberText<X87Arithmetic>(value, u'.').view());
        if (software == hardware)
            return {};
        return "text of " + hex(value) + ": software " + narrow(software) + ", x87 " + narrow(hardware);
    }

    std::string toDouble()
    {
        Extended value = anyExtended();
        // Mostly where doubles end: exponents around 1023 and -1074.
        const int exponent = between(0, 1) ? between(1000, 1030) : between(-1090, -1015);
        if (between(0, 3) != 0)
            value = canonical(std::uint16_t((value.signAndExponent() & 0x8000) | (exponent + 16383)), value.significand());
        const double software = ::toDouble(value);
        const double hardware = X87Arithmetic::toDouble(value);
        if (std::bit_cast<std::uint64_t>(software) == std::bit_cast<std::uint64_t>(hardware))
            return {};
        char text[80];
        std::snprintf(text, sizeof text, ": software %a, x87 %a", software, hardware);
        return "double of " + hex(value) + text;
    }

    std::mt19937_64 m_random;
};

} // namespace

std::string differenceForText(std::u16string_view text, char16_t separator)
{
    const std::optional<Extended> software = readNumberText<SoftwareArithmetic>(text, separator);
    const std::optional<Extended> hardware = readNumberText<X87Arithmetic>(text, separator);
    const std::string name = "\"" + narrow(text) + "\"";
    if (software != hardware)
        return name + " read: software " + describe(software) + ", x87 " + describe(hardware);
    if (!software)
        return {};
    const std::u16string softwareText(writeNumberText<SoftwareArithmetic>(*software, separator).view());
    const std::u16string hardwareText(writeNumberText<X87Arithmetic>(*hardware, separator).view());
    if (softwareText != hardwareText)
        return name + " written: software " + narrow(softwareText) + ", x87 " + narrow(hardwareText);
    const Extended fifty = Extended::fromUnsigned(50);
    const std::string softwareTotal = totalText<SoftwareArithmetic>(*software, fifty);
    const std::string hardwareTotal = totalText<X87Arithmetic>(*hardware, fifty);
    if (softwareTotal != hardwareTotal)
        return name + " total: software " + softwareTotal + ", x87 " + hardwareTotal;
    return {};
}

SweepResult sweepAgainstX87(std::uint64_t seed, std::uint64_t cases)
{
    Sweep sweep(seed);
    SweepResult result;
    for (std::uint64_t i = 0; i < cases; ++i) {
        const std::string difference = sweep.runCase(i);
        ++result.cases;
        if (!difference.empty()) {
            if (result.mismatches == 0)
                result.firstMismatch = difference;
            ++result.mismatches;
        }
    }
    return result;
}
