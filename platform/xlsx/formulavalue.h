// The values a formula works with: a number, a text, a boolean, an error value
// such as #DIV/0! or nothing, and the conversions between them that a spreadsheet
// makes (a number joined to a text, a text used in arithmetic, texts compared
// without regard to case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace xlsx {

// The error values a cell can show. They are results, not failures: a formula
// that divides by zero computes #DIV/0! and the cell shows it.
enum class FormulaErrorValue : std::uint8_t { Null, DivisionByZero, Value, Reference, Name, Number, NotAvailable };

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!" or "#N/A".
std::string_view errorValueText(FormulaErrorValue error);
// The error value a text spells (exactly, upper case as stored); false for any other text.
bool parseErrorValue(std::string_view text, FormulaErrorValue &error);

enum class ValueKind : std::uint8_t { Empty, Number, Text, Boolean, Error };

// A computed value. Empty is what an empty cell or an omitted argument gives;
// a formula's final result is never Empty (it shows 0, as the spreadsheet does).
struct FormulaValue {
    ValueKind kind = ValueKind::Empty;
    bool boolean = false;
    FormulaErrorValue error = FormulaErrorValue::Value;
    double number = 0;
    std::string text = {}; // UTF-8

    static FormulaValue makeNumber(double number) { return {.kind = ValueKind::Number, .number = number}; }
    static FormulaValue makeText(std::string text) { return {.kind = ValueKind::Text, .text = std::move(text)}; }
    static FormulaValue makeBoolean(bool boolean) { return {.kind = ValueKind::Boolean, .boolean = boolean}; }
    static FormulaValue makeError(FormulaErrorValue error) { return {.kind = ValueKind::Error, .error = error}; }

    bool isError() const { return kind == ValueKind::Error; }
    bool operator==(const FormulaValue &other) const;
};

// A stored cell's value as a cell source hands it out: the text is a view that
// stays valid while the source lives, so reading a range copies no text.
struct CellValue {
    ValueKind kind = ValueKind::Empty;
    bool boolean = false;
    FormulaErrorValue error = FormulaErrorValue::Value;
    double number = 0;
    std::string_view text = {};

    static CellValue fromNumber(double number) { return {.kind = ValueKind::Number, .number = number}; }
    static CellValue fromText(std::string_view text) { return {.kind = ValueKind::Text, .text = text}; }
    static CellValue fromBoolean(bool boolean) { return {.kind = ValueKind::Boolean, .boolean = boolean}; }
    static CellValue fromError(FormulaErrorValue error) { return {.kind = ValueKind::Error, .error = error}; }
    // A view of a computed value; it stays valid while the value lives.
    static CellValue of(const FormulaValue &value)
    {
        return {value.kind, value.boolean, value.error, value.number, value.text};
    }
};

// Appends a number as a formula turns it into text (joined with &, CONCATENATE,
// a text function): its 15-significant-digit form, plain from 1E-9 up to below
// 1E15 and scientific beyond ("1E+15", "1.5E-10"). Not finite shows "#NUM!".
void appendNumberText(double number, std::string &out);

// Reads a text used where a number is wanted ("1"+1, VALUE): blanks around it,
// a sign, thousands separators in the whole part, a decimal point, an exponent,
// a leading currency sign and a trailing percent sign are accepted. False for
// anything else, the empty text included; dates and times are not read.
bool textToNumber(std::string_view text, double &number);

// For a decimal number text that std::from_chars found out of range: true when
// it is too small (it reads as 0), false when too large.
bool isBelowRange(std::string_view number);

// Compares two UTF-8 texts as a spreadsheet does: without regard to case (Latin,
// Greek and Cyrillic letters), code point by code point. Ill-formed bytes
// compare by their byte value.
int compareTextIgnoringCase(std::string_view left, std::string_view right);
// The text in upper or lower case, for the same letters.
std::string upperText(std::string_view text);
std::string lowerText(std::string_view text);

// Equality of two numbers as a formula compares them: equal when their
// 15-significant-digit forms agree, so 0.1+0.2=0.3 is TRUE.
bool numbersEqual(double left, double right);

} // namespace xlsx
