// The number texts of the grid: TextToNumber, NumberToText and the row total.
// EConvertError and EOverflow are the expected refusals; any other exception, or
// a number text that the program writes but cannot read back, is a finding.
//
// Input: one byte choosing the separator and the text encoding (UTF-8 or raw
// UTF-16), then the price text, optionally a line break and the percentage text.
#include "numbertext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

QString textOf(std::string_view bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Raw UTF-16 reaches unpaired surrogates and characters UTF-8 decoding never gives.
    return QString(reinterpret_cast<const QChar *>(bytes.data()), qsizetype(bytes.size() / 2));
}

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s: '%s'\n", what, text.toUtf8().constData());
    std::abort();
}

void checkNumber(const QString &text, QChar separator)
{
    Extended value;
    try {
        value = TextToNumber(text, separator);
    } catch (const EConvertError &) {
        return;
    }
    const QString written = NumberToText(value, separator);
    // What the program writes it must read again.
    try {
        const Extended again = TextToNumber(written, separator);
        if (again.isNaN() || again.isZero() != value.isZero())
            fail("the written number reads as another", written);
    } catch (const EConvertError &) {
        fail("the written number does not read", written);
    }
    try {
        const double rounded = roundToDouble(value);
        NumberToText(Extended::fromDouble(rounded), separator);
    } catch (const EOverflow &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QChar separator = data[0] & 1 ? u',' : u'.';
    const bool utf16 = data[0] & 2;
    const QString texts = textOf({reinterpret_cast<const char *>(data) + 1, size - 1}, utf16);
    const qsizetype split = texts.indexOf(u'\n');
    const QString price = split < 0 ? texts : texts.left(split);
    const QString percent = split < 0 ? QStringLiteral("50") : texts.mid(split + 1);
    checkNumber(price, separator);
    checkNumber(percent, separator);
    try {
        const QString total = RowTotalText(price, percent, separator);
        checkNumber(total, separator);
    } catch (const EConvertError &) {
    } catch (const EOverflow &) {
    }
    return 0;
}
