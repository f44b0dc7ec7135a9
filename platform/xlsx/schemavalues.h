// The lexical forms of the values a workbook's XML carries: numbers as XML Schema
// doubles, whole-number attributes as schema integers, booleans. A value is read
// as a conforming reader reads it or not at all; nothing is guessed.
#pragma once

#include <cstdint>
#include <string_view>

namespace xlsx {

// Drops the blanks (space, tab, line feed, carriage return) that the schema's
// whitespace rule collapses around a value.
inline std::string_view collapsedBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// An XML Schema double without its surrounding blanks: an optional sign, digits
// with an optional fraction or a fraction alone ("5", "5.", ".5"), an optional
// exponent with its own sign. Returns false for anything else, for "INF", "-INF"
// and "NaN" (no cell holds them) and for a value beyond the double range; a value
// too small for a double reads as zero of its sign.
bool parseSchemaDouble(std::string_view text, double &value);

// A schema whole number without its surrounding blanks: an optional "+" (or a "-"
// before a zero) and decimal digits. False for anything else and for a value
// above the given limit.
bool parseSchemaWhole(std::string_view text, std::uint64_t limit, std::uint64_t &value);

// A schema boolean without its surrounding blanks: "true", "false", "1" or "0".
bool parseSchemaBoolean(std::string_view text, bool &value);

} // namespace xlsx
