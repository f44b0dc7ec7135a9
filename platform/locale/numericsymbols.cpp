// Reads the decimal and grouping symbols of the user's locale through the C
// library, decoding them from the locale's own character set.
#include "numericsymbols.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

namespace {

QChar s_decimalSeparator = u'.';
QChar s_thousandsSeparator = u',';
NumericSymbolsReader s_reader;

// Bytes in the current locale's character set as text; empty when they are not
// valid in it.
QString decodeLocaleText(const char *bytes)
{
    if (!bytes)
        return {};
    std::mbstate_t state{};
    std::wstring wide;
    const char *next = bytes;
    const char *const end = bytes + std::char_traits<char>::length(bytes);
    while (next != end) {
        wchar_t character = 0;
        const std::size_t used = std::mbrtowc(&character, next, std::size_t(end - next), &state);
        if (used == std::size_t(-1) || used == std::size_t(-2) || used == 0)
            return {};
        wide += character;
        next += used;
    }
    return QString::fromStdWString(wide);
}

std::optional<NumericSymbols> readFromCLibrary()
{
    const std::lconv *symbols = std::localeconv();
    if (!symbols)
        return std::nullopt;
    return NumericSymbols{decodeLocaleText(symbols->decimal_point), decodeLocaleText(symbols->thousands_sep)};
}

// A single UTF-16 unit; a character outside the basic plane counts as longer.
std::optional<QChar> singleCharacter(const QString &text)
{
    if (text.size() != 1)
        return std::nullopt;
    return text.front();
}

} // namespace

QChar decimalSeparator()
{
    return s_decimalSeparator;
}

QChar thousandsSeparator()
{
    return s_thousandsSeparator;
}

void readUserSettings()
{
    bool isReadable = std::setlocale(LC_ALL, "") != nullptr;
    if (!isReadable)
        isReadable = std::setlocale(LC_NUMERIC, "") != nullptr;

    std::optional<NumericSymbols> symbols;
    if (s_reader)
        symbols = s_reader();
    else if (isReadable)
        symbols = readFromCLibrary();

    const auto decimal = symbols ? singleCharacter(symbols->decimalPoint) : std::nullopt;
    s_decimalSeparator = decimal.value_or(u'.');
    const auto grouping = symbols ? singleCharacter(symbols->thousandsSeparator) : std::nullopt;
    if (grouping && *grouping != s_decimalSeparator)
        s_thousandsSeparator = *grouping;
    else
        s_thousandsSeparator = s_decimalSeparator == u',' ? u'.' : u',';
}

void setUserLocaleReader(NumericSymbolsReader reader)
{
    s_reader = std::move(reader);
}
