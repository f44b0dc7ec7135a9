// Cell texts as a spreadsheet displays them: a number format code compiled once
// per distinct format, then applied to each cell's number. Separators are passed
// in by the caller; nothing here asks the system for the user's settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace xlsx {

struct Separators {
    char16_t decimal = u'.';
    char16_t thousands = u',';
};

struct CompiledFormat;

// A compiled number format code. Compiling never throws: a code that cannot be
// parsed compiles to General. Copies share the compiled form.
class NumberFormat {
public:
    NumberFormat();

    // Code as UTF-8 from the styles part, entities already decoded. A code that
    // cannot be parsed (an open quote or bracket, more than four sections, a
    // condition without a number, a date section holding digit placeholders …)
    // gives General.
    static NumberFormat compile(std::string_view code);
    // The built-in formats 0..49, the locale-dependent ones in their en-US form;
    // ids without a code give General.
    static NumberFormat builtin(int id);
    // The code of a built-in format; "" for ids without one.
    static std::string_view builtinCode(int id);

    bool isGeneral() const;
    // Whether text cells are shown through the format (it has a fourth section,
    // or a last section holding '@'); when not, a text shows as it is.
    bool hasTextSection() const;

    // Appends the displayed text of a number, UTF-8. Never throws on any value:
    // NaN and infinities show "#NUM!". A date or time section given a number it
    // cannot show (negative in the 1900 system, past 9999-12-31 in either)
    // shows a run of '#', as a spreadsheet fills such a cell; in the 1904 system
    // a negative number shows the date or time of its magnitude after a minus.
    void format(double value, const Separators &separators, bool date1904, std::string &out) const;
    // Appends a text cell's value (UTF-8) as the text section shows it, '@'
    // standing for the text and the section's literals around it; a text
    // section without '@' shows only its literals. Without a text section the
    // text is appended as it is.
    void formatText(std::string_view text, std::string &out) const;

private:
    explicit NumberFormat(std::shared_ptr<const CompiledFormat> compiled);
    std::shared_ptr<const CompiledFormat> m_compiled; // null means General
};

// Appends a number as the General format shows it in a column wide enough:
// at most 11 characters besides the minus sign, from the number's
// 15-significant-digit decimal form.
void formatGeneral(double value, const Separators &separators, std::string &out);

} // namespace xlsx
