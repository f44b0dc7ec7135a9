// Cell text <-> number conversions. Totals are computed and written in the x87
// 80-bit extended format, so both directions are tied to it: a text is read into
// the nearest extended value, and a total is written from its exact binary value.
// The rules live in platform/extended/; these are the QString wrappers over them.
#include "numbertext.h"

#include "decimaltext.h"
#include "x87arithmetic.h"

#include <cmath>
#include <string_view>

#ifndef ORDERGRID_HARDWARE_EXTENDED
#define ORDERGRID_HARDWARE_EXTENDED 0
#endif

#if ORDERGRID_HARDWARE_EXTENDED && !ORDERGRID_HAS_X87
#error "ORDERGRID_HARDWARE_EXTENDED needs a compiler whose long double is the x87 format"
#endif

namespace {

#if ORDERGRID_HARDWARE_EXTENDED
using Arithmetic = X87Arithmetic;
#else
using Arithmetic = SoftwareArithmetic;
#endif

std::u16string_view utf16(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size())};
}

} // namespace

Extended TextToNumber(const QString &text, QChar separator)
{
    const std::optional<Extended> value = readNumberText<Arithmetic>(utf16(text), separator.unicode());
    if (!value)
        throw EConvertError("'" + text.toStdString() + "' is not a valid floating point value");
    return *value;
}

QString NumberToText(Extended value, QChar separator)
{
    const GeneralText text = writeNumberText<Arithmetic>(value, separator.unicode());
    return QString(reinterpret_cast<const QChar *>(text.text), text.length);
}

double roundToDouble(Extended value)
{
    // Rounding reaches infinity from the largest finite double plus half of its
    // last place on (the tie goes to the even neighbour, which is 2^1024).
    const double rounded = Arithmetic::toDouble(value);
    if (std::isinf(rounded))
        throw EOverflow();
    return rounded;
}

QString RowTotalText(const QString &priceText, const QString &percentText, QChar separator)
{
    const Extended price = Arithmetic::fromDouble(roundToDouble(TextToNumber(priceText, separator)));
    const Extended percent = Arithmetic::fromDouble(roundToDouble(TextToNumber(percentText, separator)));
    // Product first, then the division, then the price; each step rounds to
    // extended.
    Extended total = Arithmetic::multiply(price, percent);
    total = Arithmetic::divide(total, Extended::fromUnsigned(100));
    total = Arithmetic::add(total, price);
    return NumberToText(total, separator);
}
