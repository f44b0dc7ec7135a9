// A number format code read into sections of tokens, the compiled form that
// NumberFormat shares between copies. Reading resolves everything that depends
// only on the code: which `m` is a minute, which comma groups thousands and
// which scales, where the digits of each part go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

enum class Part : std::uint8_t {
    Literal,          // text shown as written
    IntegerDigit,     // placeholder '0', '#' or '?' left of the point (or the fraction's whole part)
    DecimalPoint,
    DecimalDigit,
    ExponentMark,     // text "E" or "e"; count 1 when a plus sign is shown
    ExponentDigit,
    NumeratorDigit,
    FractionSlash,
    DenominatorDigit,
    FixedDenominator, // text holds its digits
    GeneralNumber,
    Year,             // count: letters written
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond,        // the point and count digits of a second
    AmPm,             // text as written: "AM/PM" or "A/P" in any case
    ElapsedHours,     // count: digits at least
    ElapsedMinutes,
    ElapsedSeconds,
    TextValue,        // '@': the cell's text
};

struct Token {
    Part part = Part::Literal;
    char placeholder = 0;
    int count = 0;
    std::string text;
};

struct Condition {
    enum class Operator : std::uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    Operator op = Operator::None;
    double operand = 0;

    bool isSet() const { return op != Operator::None; }
    bool holds(double value) const;
    // True when only negative numbers can meet it, so the section shows no minus.
    bool admitsOnlyNegatives() const;
};

enum class SectionKind : std::uint8_t { Literal, Number, Scientific, Fraction, DateTime, General, Text };

struct Section {
    SectionKind kind = SectionKind::Literal;
    std::vector<Token> tokens;
    Condition condition;

    // Numbers: powers of ten added by '%' (two each) and trailing commas (minus three each).
    int scale = 0;
    bool grouping = false;
    int integerDigits = 0;
    int decimalDigits = 0;
    std::string decimalPlaceholders;
    bool integerHasHash = false;
    // Scientific.
    int exponentDigits = 0;
    // Fractions.
    bool hasWholePart = false;
    int numeratorDigits = 0;
    int denominatorDigits = 0;
    std::int64_t fixedDenominator = 0;
    // Dates and times.
    bool twelveHour = false;
    bool hasDate = false;
    int subSecondDigits = 0;
};

struct CompiledFormat {
    std::vector<Section> sections;
    int numericSections = 0; // the sections before a text section
    // The fourth section, or a last one holding '@'; text cells are shown
    // through it. Without one a text shows as it is.
    bool hasTextSection() const { return numericSections < int(sections.size()); }
    bool hasConditions = false;
};

// Reads a format code; false when it cannot be read (the caller shows General).
bool readFormatCode(std::string_view code, CompiledFormat &compiled);

} // namespace xlsx
