// NumberFormat: choosing the section for a value, then laying its digits into
// the section's placeholders. Every digit shown comes from the value's
// 15-significant-digit decimal form, rounded half away from zero.
#include "numberformat.h"

#include "datetimeformat.h"
#include "decimalform.h"
#include "formatcode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace xlsx {
namespace {

// The digits of a whole number: the first count come from digits, the rest up
// to length are zeros (a large number's 15-digit form padded out).
struct WholeDigits {
    const char *digits = nullptr;
    int count = 0;
    int length = 0;
    char at(int fromLeft) const { return fromLeft < count ? digits[fromLeft] : '0'; }
    char fromRight(int position) const { return at(length - 1 - position); }
};

WholeDigits wholeDigitsOf(const DecimalForm &form)
{
    if (form.isZero() || form.exponent < 0)
        return {form.digits.data(), 0, 0};
    return {form.digits.data(), std::min(form.count, form.exponent + 1), form.exponent + 1};
}

struct SmallNumber {
    char buffer[24];
    WholeDigits digits;
};

void writeSmall(std::int64_t number, SmallNumber &small)
{
    const auto end = std::to_chars(small.buffer, small.buffer + sizeof small.buffer, number).ptr;
    const int length = int(end - small.buffer);
    small.digits = {small.buffer, length, length};
}

struct Layout {
    const Separators &separators;
    std::string &out;

    void append(char16_t unit) { appendUtf8(unit, out); }

    void separatorAfter(int position, bool grouping)
    {
        if (grouping && position > 0 && position % 3 == 0)
            append(separators.thousands);
    }

    // The digits a right-aligned run of placeholders has no room for.
    void overflow(const WholeDigits &digits, int placeholders, bool grouping)
    {
        for (int p = digits.length - 1; p >= placeholders; --p) {
            out += digits.fromRight(p);
            separatorAfter(p, grouping);
        }
    }

    // A placeholder of a right-aligned run; the first one also takes the overflow.
    void rightAligned(const WholeDigits &digits, int index, int placeholders, char placeholder, bool grouping)
    {
        const int position = placeholders - 1 - index;
        if (index == 0)
            overflow(digits, placeholders, grouping);
        if (position < digits.length) {
            out += digits.fromRight(position);
            separatorAfter(position, grouping);
        } else if (placeholder == '0') {
            out += '0';
            separatorAfter(position, grouping);
        } else if (placeholder == '?') {
            out += ' ';
            if (grouping && position > 0 && position % 3 == 0)
                out += ' ';
        }
    }

    void pad(char placeholder)
    {
        if (placeholder == '0')
            out += '0';
        else if (placeholder == '?')
            out += ' ';
    }
};

// How many decimals are shown before the trailing zeros that '#' and '?' hide.
int shownDecimals(const Section &section, const DecimalForm &form)
{
    int shown = section.decimalDigits;
    while (shown > 0) {
        const char placeholder = section.decimalPlaceholders[std::size_t(shown - 1)];
        const char digit = form.isZero() ? '0' : form.digitAt(form.exponent + shown);
        if (placeholder == '0' || digit != '0')
            break;
        --shown;
    }
    return shown;
}

// Fixed-point and scientific sections share the mantissa layout.
void layOutMantissa(const Section &section, const DecimalForm &form, const WholeDigits *exponentDigits, int exponent,
                    Layout &layout)
{
    const WholeDigits whole = wholeDigitsOf(form);
    const int shown = shownDecimals(section, form);
    int integerIndex = 0;
    int decimalIndex = 0;
    int exponentIndex = 0;
    for (const Token &token : section.tokens) {
        switch (token.part) {
        case Part::IntegerDigit:
            layout.rightAligned(whole, integerIndex++, section.integerDigits, token.placeholder, section.grouping);
            break;
        case Part::DecimalPoint:
            if (section.integerDigits == 0) // ".00" still shows the whole part of 1.5
                layout.overflow(whole, 0, section.grouping);
            layout.append(layout.separators.decimal);
            break;
        case Part::DecimalDigit:
            if (decimalIndex < shown)
                layout.out += form.isZero() ? '0' : form.digitAt(form.exponent + 1 + decimalIndex);
            else if (token.placeholder != '#')
                layout.out += token.placeholder == '0' ? '0' : ' ';
            ++decimalIndex;
            break;
        case Part::ExponentMark:
            layout.out += token.text;
            if (exponent < 0)
                layout.out += '-';
            else if (token.count == 1)
                layout.out += '+';
            if (section.exponentDigits == 0)
                layout.overflow(*exponentDigits, 0, false);
            break;
        case Part::ExponentDigit:
            layout.rightAligned(*exponentDigits, exponentIndex++, section.exponentDigits, token.placeholder, false);
            break;
        case Part::Literal: layout.out += token.text; break;
        default: break;
        }
    }
}

void formatFixed(const Section &section, double magnitude, Layout &layout)
{
    DecimalForm form = decimalForm(magnitude);
    if (!form.isZero())
        form.exponent += section.scale;
    roundToDecimals(form, section.decimalDigits);
    layOutMantissa(section, form, nullptr, 0, layout);
}

int floorDivide(int a, int b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

void formatScientific(const Section &section, double magnitude, Layout &layout)
{
    DecimalForm form = decimalForm(magnitude);
    int exponent = 0;
    if (!form.isZero()) {
        form.exponent += section.scale;
        // "##0.0E+0" keeps the exponent a multiple of the whole places; "00.0E+0"
        // fills every whole place.
        const auto exponentFor = [&](int firstDigit) {
            if (section.integerDigits > 1 && section.integerHasHash)
                return floorDivide(firstDigit, section.integerDigits) * section.integerDigits;
            return firstDigit - (std::max(section.integerDigits, 1) - 1);
        };
        exponent = exponentFor(form.exponent);
        const int before = form.exponent;
        roundToSignificant(form, form.exponent - exponent + 1 + section.decimalDigits);
        if (form.exponent != before)
            exponent = exponentFor(form.exponent);
        form.exponent -= exponent;
    }
    SmallNumber digits;
    writeSmall(std::abs(exponent), digits);
    layOutMantissa(section, form, &digits.digits, exponent, layout);
}

// The closest fraction to value (0 <= value) whose denominator is at most
// largest, by continued fractions and the best semiconvergent at the end.
void closestFraction(double value, std::int64_t largest, double &numerator, std::int64_t &denominator)
{
    if (!std::isfinite(value)) {
        numerator = 0;
        denominator = 1;
        return;
    }
    const double whole = std::floor(value);
    double rest = value - whole;
    std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0; // convergents h/k of the fractional part, from 0/1 … 1/0
    double x = rest;
    for (int step = 0; step < 64; ++step) {
        const double term = std::floor(x);
        if (term > 1e12)
            break;
        const auto a = std::int64_t(term);
        if (k1 != 0 && a > (largest - k0) / k1) {
            const std::int64_t t = (largest - k0) / k1;
            const std::int64_t hs = h0 + t * h1, ks = k0 + t * k1;
            if (ks > 0 && std::fabs(double(hs) / double(ks) - rest) < std::fabs(double(h1) / double(k1) - rest)) {
                h1 = hs;
                k1 = ks;
            }
            break;
        }
        const std::int64_t h2 = h0 + a * h1, k2 = k0 + a * k1;
        h0 = h1;
        k0 = k1;
        h1 = h2;
        k1 = k2;
        const double remainder = x - term;
        if (remainder < 1e-12 || k1 > largest)
            break;
        x = 1 / remainder;
    }
    if (k1 == 0 || k1 > largest) {
        h1 = std::llround(rest);
        k1 = 1;
    }
    numerator = whole * double(k1) + double(h1);
    denominator = k1;
}

void formatFraction(const Section &section, double magnitude, Layout &layout)
{
    if (section.scale != 0)
        magnitude *= std::pow(10.0, section.scale);
    double whole = 0;
    double fraction = magnitude;
    if (section.hasWholePart) {
        // Past 15 digits a number has no fraction left to show.
        whole = magnitude >= 1e15 ? magnitude : std::floor(magnitude);
        fraction = magnitude - whole;
    }
    double numerator = 0;
    std::int64_t denominator = 1;
    if (section.fixedDenominator > 0) {
        denominator = section.fixedDenominator;
        numerator = std::round(fraction * double(denominator));
    } else if (fraction >= 1e15) {
        numerator = fraction;
    } else {
        std::int64_t largest = 1;
        for (int i = 0; i < section.denominatorDigits; ++i)
            largest *= 10;
        closestFraction(fraction, largest - 1, numerator, denominator);
    }
    if (section.hasWholePart && numerator >= double(denominator)) {
        whole += 1;
        numerator = 0;
    }
    const bool blankFraction = section.hasWholePart && numerator == 0;

    DecimalForm wholeForm = decimalForm(whole);
    roundToDecimals(wholeForm, 0);
    WholeDigits wholeDigits = wholeDigitsOf(wholeForm);
    static constexpr char zero[] = "0";
    if (blankFraction && wholeDigits.length == 0)
        wholeDigits = {zero, 1, 1}; // 0 shows as "0", not as nothing
    DecimalForm numeratorForm = decimalForm(numerator);
    roundToDecimals(numeratorForm, 0);
    WholeDigits numeratorDigits = wholeDigitsOf(numeratorForm);
    if (numeratorDigits.length == 0)
        numeratorDigits = {zero, 1, 1};
    SmallNumber denominatorText;
    writeSmall(denominator, denominatorText);
    const WholeDigits &denominatorDigits = denominatorText.digits;
    const bool leftAligned = section.tokens.end() != std::find_if(section.tokens.begin(), section.tokens.end(), [](const Token &t) {
        return t.part == Part::DenominatorDigit && t.placeholder != '0';
    });

    int wholeIndex = 0, numeratorIndex = 0, denominatorIndex = 0;
    for (const Token &token : section.tokens) {
        switch (token.part) {
        case Part::IntegerDigit:
            layout.rightAligned(wholeDigits, wholeIndex++, section.integerDigits, token.placeholder, section.grouping);
            break;
        case Part::NumeratorDigit:
            if (blankFraction)
                layout.out += ' ';
            else
                layout.rightAligned(numeratorDigits, numeratorIndex, section.numeratorDigits, token.placeholder, false);
            ++numeratorIndex;
            break;
        case Part::FractionSlash: layout.out += blankFraction ? ' ' : '/'; break;
        case Part::FixedDenominator:
            if (blankFraction)
                layout.out.append(token.text.size(), ' ');
            else
                layout.out += token.text;
            break;
        case Part::DenominatorDigit:
            if (blankFraction)
                layout.out += ' ';
            else if (!leftAligned)
                layout.rightAligned(denominatorDigits, denominatorIndex, section.denominatorDigits, token.placeholder, false);
            else if (denominatorIndex < denominatorDigits.length)
                layout.out += denominatorDigits.at(denominatorIndex);
            else
                layout.pad(token.placeholder);
            ++denominatorIndex;
            break;
        case Part::Literal: layout.out += token.text; break;
        default: break;
        }
    }
}

void formatGeneralSection(const Section &section, double magnitude, Layout &layout)
{
    for (const Token &token : section.tokens) {
        if (token.part == Part::GeneralNumber)
            formatGeneral(magnitude, layout.separators, layout.out);
        else if (token.part == Part::Literal)
            layout.out += token.text;
    }
}

// The section a number is shown by and whether a minus goes in front. Without
// conditions: one section for all, two for non-negative / negative, three for
// positive / negative / zero; a negative section shows no minus. With
// conditions, each section in turn that has one is tried; one without a
// condition keeps its place's meaning, and the last is for everything else.
const Section *chooseSection(const CompiledFormat &compiled, double value, bool &showMinus)
{
    const auto &sections = compiled.sections;
    const int count = compiled.numericSections;
    if (!compiled.hasConditions) {
        showMinus = count == 1 && value < 0;
        if (count == 1 || value > 0 || (count == 2 && value == 0))
            return &sections[0];
        return value < 0 ? &sections[1] : &sections[2];
    }
    for (int i = 0; i < count; ++i) {
        const Section &section = sections[std::size_t(i)];
        bool negativeOnly = false;
        bool holds = false;
        if (section.condition.isSet()) {
            holds = section.condition.holds(value);
            negativeOnly = section.condition.admitsOnlyNegatives();
        } else if (i == count - 1) {
            holds = true;
        } else if (i == 0) {
            holds = count == 2 ? value >= 0 : value > 0;
        } else if (i == 1) {
            holds = value < 0;
            negativeOnly = true;
        }
        if (holds) {
            showMinus = value < 0 && !negativeOnly;
            return &section;
        }
    }
    return nullptr;
}

// A spreadsheet fills a cell whose date it cannot show with '#' across the
// column's width. The text here has no column, so the run has a fixed length.
constexpr std::size_t UnshownDateLength = 8;

constexpr std::string_view BuiltinCodes[50] = {
    "General", "0", "0.00", "#,##0", "#,##0.00",
    "\"$\"#,##0_);\\(\"$\"#,##0\\)", "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",
    "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",
    "0%", "0.00%", "0.00E+00", "# ?/?", "# ?\?/??",
    "m/d/yyyy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yyyy h:mm",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "#,##0 ;(#,##0)", "#,##0 ;[Red](#,##0)", "#,##0.00;(#,##0.00)", "#,##0.00;[Red](#,##0.00)",
    "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
    "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)",
    "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)",
    "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@"};

} // namespace

NumberFormat::NumberFormat() = default;

NumberFormat::NumberFormat(std::shared_ptr<const CompiledFormat> compiled) : m_compiled(std::move(compiled)) {}

NumberFormat NumberFormat::compile(std::string_view code)
{
    const auto isGeneralWord = [](std::string_view text) {
        return text.size() == 7 && std::equal(text.begin(), text.end(), "general", [](char a, char b) { return (a | 0x20) == b; });
    };
    if (code.empty() || isGeneralWord(code))
        return NumberFormat();
    auto compiled = std::make_shared<CompiledFormat>();
    if (!readFormatCode(code, *compiled))
        return NumberFormat();
    return NumberFormat(std::move(compiled));
}

NumberFormat NumberFormat::builtin(int id)
{
    // Each compiled once, when first asked for: the reader asks for the same few
    // ids for every style, and a workbook uses few of them.
    static std::array<NumberFormat, std::size(BuiltinCodes)> compiled;
    static std::array<std::once_flag, std::size(BuiltinCodes)> once;
    if (id < 0 || id >= int(compiled.size()))
        return NumberFormat();
    const auto at = std::size_t(id);
    std::call_once(once[at], [at] { compiled[at] = compile(BuiltinCodes[at]); });
    return compiled[at];
}

std::string_view NumberFormat::builtinCode(int id)
{
    if (id < 0 || id >= int(std::size(BuiltinCodes)))
        return {};
    return BuiltinCodes[id];
}

bool NumberFormat::isGeneral() const
{
    return !m_compiled;
}

bool NumberFormat::hasTextSection() const
{
    return m_compiled && m_compiled->hasTextSection();
}

void NumberFormat::formatText(std::string_view text, std::string &out) const
{
    if (!hasTextSection()) {
        out += text;
        return;
    }
    for (const Token &token : m_compiled->sections.back().tokens) {
        if (token.part == Part::TextValue)
            out += text;
        else if (token.part == Part::Literal)
            out += token.text;
    }
}

void NumberFormat::format(double value, const Separators &separators, bool date1904, std::string &out) const
{
    if (!m_compiled || !std::isfinite(value)) {
        formatGeneral(value, separators, out);
        return;
    }
    bool showMinus = false;
    const Section *section = m_compiled->numericSections > 0 ? chooseSection(*m_compiled, value, showMinus) : nullptr;
    if (!section) {
        formatGeneral(value, separators, out); // "@" alone, or no condition met
        return;
    }
    const double magnitude = std::fabs(value);
    const std::size_t start = out.size();
    if (section->kind == SectionKind::DateTime) {
        // Only the 1904 system shows a negative date or time: a minus, then the
        // date or time of the magnitude.
        if (showMinus && date1904)
            out += '-';
        if ((showMinus && !date1904) || !formatDateTime(*section, magnitude, date1904, separators, out)) {
            out.resize(start);
            out.append(UnshownDateLength, '#');
        }
        return;
    }
    if (section->tokens.empty())
        return; // an empty section hides the number
    if (showMinus)
        out += '-';
    Layout layout{separators, out};
    switch (section->kind) {
    case SectionKind::Number: formatFixed(*section, magnitude, layout); break;
    case SectionKind::Scientific: formatScientific(*section, magnitude, layout); break;
    case SectionKind::Fraction:
        // Percent signs scale a fraction before it is laid out; past the double
        // range there is no fraction to show.
        if (!std::isfinite(magnitude * std::pow(10.0, section->scale))) {
            out.resize(start);
            formatGeneral(value, separators, out);
            return;
        }
        formatFraction(*section, magnitude, layout);
        break;
    case SectionKind::General: formatGeneralSection(*section, magnitude, layout); break;
    case SectionKind::Literal: formatFixed(*section, magnitude, layout); break;
    case SectionKind::DateTime:
    case SectionKind::Text: break;
    }
}

} // namespace xlsx
