// Reading a format code: the text is cut into raw tokens per section (quotes,
// escapes, brackets, placeholders, date letters), then each section is
// classified and its tokens are given their final parts.
#include "formatcode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace xlsx {
namespace {

// Spreadsheets accept at most 255 characters in a format code; anything longer
// did not come from one and could make every cell text arbitrarily long.
constexpr std::size_t MaxCodeLength = 255;
// tokenize refuses a fifth section, and readFormatCode takes the last of a full four as the text
// section.
constexpr int MaxSections = 4;

// The order matters: isDatePart tests the range from Year to ElapsedSeconds, so a new date or time
// kind has to go between those two, and other kinds outside them.
enum class Raw : std::uint8_t {
    Literal,
    Digit,      // '0', '#', '?'
    Point,
    Comma,
    Percent,
    Exponent,   // E+ / E-
    Slash,
    At,
    General,
    Year,
    MonthOrMinute,
    Day,
    Hour,
    Second,
    AmPm,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
};

// What the fields hold depends on the kind. placeholder is the character of a Digit. count is the
// run length of date letters and elapsed brackets, 1 for a Digit, and for an Exponent 1 when
// written with '+', 0 with '-'. text belongs to Literal, AmPm and Exponent.
struct RawToken {
    Raw kind = Raw::Literal;
    char placeholder = 0;
    int count = 0;
    std::string text;
};

// One section between semicolons, before its kind is known. readBracket fills the condition and
// the two system flags; readFormatCode swaps a flagged section for a fixed code before building
// it.
struct RawSection {
    std::vector<RawToken> tokens;
    Condition condition;
    bool systemLongDate = false;
    bool systemTime = false;
};

// Folds ASCII letters without asking the locale, so the bytes of multi-byte UTF-8 characters stay
// as they are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// Length of the UTF-8 sequence starting at text[i], at least 1 and never past the end.
std::size_t codePointLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte counts as length 1, so a scan over malformed text still moves
    // forward.
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - i);
}

// Counts the bytes that are not UTF-8 continuation bytes: "€5" has four bytes and gives 2.
std::size_t countCodePoints(std::string_view text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Joins neighbouring literals into one token. buildNumberSection relies on this for fixed
// denominators: the 1 and 6 of "?/16" arrive one at a time and must end up as one text "16".
void appendLiteral(RawSection &section, std::string_view text)
{
    if (text.empty())
        return;
    if (!section.tokens.empty() && section.tokens.back().kind == Raw::Literal) {
        section.tokens.back().text += text;
        return;
    }
    section.tokens.push_back({Raw::Literal, 0, 0, std::string(text)});
}

bool parseCondition(std::string_view content, Condition &condition)
{
    using Op = Condition::Operator;
    // The two-character operators come first; otherwise "<=5" would match "<" and leave "=5",
    // which is no number.
    static constexpr std::pair<std::string_view, Op> operators[] = {
        {"<=", Op::LessEqual}, {">=", Op::GreaterEqual}, {"<>", Op::NotEqual},
        {"<", Op::Less}, {">", Op::Greater}, {"=", Op::Equal}};
    for (const auto &[text, op] : operators) {
        if (!content.starts_with(text))
            continue;
        std::string_view number = content.substr(text.size());
        while (!number.empty() && number.front() == ' ')
            number.remove_prefix(1);
        while (!number.empty() && number.back() == ' ')
            number.remove_suffix(1);
        // std::from_chars takes a leading minus but not a plus, so the plus is removed by hand.
        if (!number.empty() && number.front() == '+')
            number.remove_prefix(1);
        double operand = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), operand);
        // The number must use up all the remaining text: "[>10x]" stops at the x and makes the
        // whole format code unreadable.
        if (number.empty() || result.ec != std::errc() || result.ptr != number.data() + number.size() || !std::isfinite(operand))
            return false;
        condition = {op, operand};
        return true;
    }
    return false;
}

// [h], [mm], [ss]: one letter repeated.
std::optional<Raw> elapsedKind(std::string_view content)
{
    if (content.empty() || !std::all_of(content.begin(), content.end(), [&](char c) { return lower(c) == lower(content[0]); }))
        return std::nullopt;
    switch (lower(content[0])) {
    case 'h': return Raw::ElapsedHours;
    case 'm': return Raw::ElapsedMinutes;
    case 's': return Raw::ElapsedSeconds;
    default: return std::nullopt;
    }
}

// Gets the text between the brackets. False makes tokenize reject the whole code; a tag that isn't
// recognised is skipped with true.
bool readBracket(std::string_view content, RawSection &section)
{
    if (content.starts_with('$')) {
        // [$€-407]: the symbol before the locale id is shown; [$-409] shows nothing.
        const std::string_view rest = content.substr(1);
        const auto dash = rest.find('-');
        // Without a dash the position is npos and substr takes everything, so "[$€]" shows the
        // symbol too. An empty symbol adds no token.
        appendLiteral(section, rest.substr(0, dash));
        if (dash != std::string_view::npos) {
            const std::string_view locale = rest.substr(dash + 1);
            section.systemLongDate = section.systemLongDate || equalsNoCase(locale, "F800");
            section.systemTime = section.systemTime || equalsNoCase(locale, "F400");
        }
        return true;
    }
    if (const auto elapsed = elapsedKind(content)) {
        // The number of letters becomes the least number of digits shown: [hh] writes 5 hours as
        // "05".
        section.tokens.push_back({*elapsed, 0, int(content.size()), {}});
        return true;
    }
    if (content.starts_with('<') || content.starts_with('>') || content.starts_with('=')) {
        // A section holds one condition; a second one is refused and does not replace the first.
        if (section.condition.isSet())
            return false;
        return parseCondition(content, section.condition);
    }
    // Colours ([Red], [Color10]) only colour the cell; other tags ([DBNum1],
    // [NatNum1] …) choose scripts the text here does not use.
    return true;
}

std::size_t runLength(std::string_view code, std::size_t i)
{
    std::size_t end = i + 1;
    while (end < code.size() && lower(code[end]) == lower(code[i]))
        ++end;
    return end - i;
}

// Cuts the code in one pass, with each branch moving i past what it took. It fails on an unclosed
// quote or bracket, a bad condition, a '\\', '_' or '*' with nothing after it, and a fifth
// section.
bool tokenize(std::string_view code, std::vector<RawSection> &sections)
{
    // The first section exists before any character is read, so an empty code still gives one
    // empty section and sections.back() is valid throughout.
    sections.emplace_back();
    for (std::size_t i = 0; i < code.size();) {
        // Taken anew on each round, because adding a section at ';' can move the vector's elements
        // and leave an older reference dangling.
        RawSection &section = sections.back();
        const char c = code[i];
        const char l = lower(c);
        switch (c) {
        case '"': {
            const auto end = code.find('"', i + 1);
            if (end == std::string_view::npos)
                return false;
            // Quoted text is copied whole, so a ';' or a 'd' inside quotes neither splits the
            // section nor becomes a date part.
            appendLiteral(section, code.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        case '\\':
        case '_':
        case '*': {
            if (i + 1 >= code.size())
                return false;
            // Takes a whole code point, so that an escaped multi-byte character is not cut in the
            // middle.
            const std::size_t length = codePointLength(code, i + 1);
            if (c == '\\')
                appendLiteral(section, code.substr(i + 1, length));
            else if (c == '_')
                appendLiteral(section, " "); // the width of the next character, as a space
            i += 1 + length; // '*' repeats a character to fill the column: nothing to fill here
            continue;
        }
        case '[': {
            const auto end = code.find(']', i + 1);
            if (end == std::string_view::npos || !readBracket(code.substr(i + 1, end - i - 1), section))
                return false;
            i = end + 1;
            continue;
        }
        case ';':
            if (int(sections.size()) == MaxSections)
                return false;
            sections.emplace_back();
            ++i;
            continue;
        case '0':
        case '#':
        case '?':
            // Placeholders stay one token each, so that the builders can count them and look at
            // their neighbours.
            section.tokens.push_back({Raw::Digit, c, 1, {}});
            ++i;
            continue;
        case '.': section.tokens.push_back({Raw::Point, 0, 0, {}}); ++i; continue;
        case ',': section.tokens.push_back({Raw::Comma, 0, 0, {}}); ++i; continue;
        case '%': section.tokens.push_back({Raw::Percent, 0, 0, {}}); ++i; continue;
        case '/': section.tokens.push_back({Raw::Slash, 0, 0, {}}); ++i; continue;
        case '@': section.tokens.push_back({Raw::At, 0, 0, {}}); ++i; continue;
        default: break;
        }
        // Must be tested before the date letters, where a lone 'e' means a year: "0.0E+0" is
        // scientific, "e" is a date.
        if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            section.tokens.push_back({Raw::Exponent, 0, code[i + 1] == '+' ? 1 : 0, std::string(1, c)});
            i += 2;
            continue;
        }
        // Tested before the date letters: otherwise the g would pass as a literal and the e after
        // it would be read as a year.
        if (startsWithNoCase(code.substr(i), "general")) {
            section.tokens.push_back({Raw::General, 0, 0, {}});
            i += 7;
            continue;
        }
        // Both forms are matched as a whole, before the 'm' of "am" can be taken for a month or
        // minute. The text is kept as written for formatDateTime to cut from.
        if (startsWithNoCase(code.substr(i), "am/pm")) {
            section.tokens.push_back({Raw::AmPm, 0, 0, std::string(code.substr(i, 5))});
            i += 5;
            continue;
        }
        if (startsWithNoCase(code.substr(i), "a/p")) {
            section.tokens.push_back({Raw::AmPm, 0, 0, std::string(code.substr(i, 3))});
            i += 3;
            continue;
        }
        std::optional<Raw> dateKind;
        switch (l) {
        case 'y':
        case 'e': dateKind = Raw::Year; break;
        case 'm': dateKind = Raw::MonthOrMinute; break;
        case 'd': dateKind = Raw::Day; break;
        case 'h': dateKind = Raw::Hour; break;
        case 's': dateKind = Raw::Second; break;
        default: break;
        }
        if (dateKind) {
            const std::size_t length = runLength(code, i);
            // The stored count stops at 16 while i still passes the whole run. formatDateTime
            // makes no difference between runs longer than five letters, so nothing shown depends
            // on the cap.
            section.tokens.push_back({*dateKind, 0, int(std::min<std::size_t>(length, 16)), {}});
            i += length;
            continue;
        }
        // Everything else, quoted or not, is shown as written: $ - + ( ) : and
        // space as a spreadsheet lists them, and whatever else a writer left unquoted.
        const std::size_t length = codePointLength(code, i);
        appendLiteral(section, code.substr(i, length));
        i += length;
    }
    return true;
}

bool isDatePart(Raw kind)
{
    return kind >= Raw::Year && kind <= Raw::ElapsedSeconds;
}

// The nearest date or time token before or after index, skipping everything else.
const RawToken *neighbourDatePart(const std::vector<RawToken> &tokens, std::size_t index, int step)
{
    // The index is signed so that a backward search can step to -1 and end there; an unsigned one
    // would wrap round.
    for (std::ptrdiff_t i = std::ptrdiff_t(index) + step; i >= 0 && i < std::ptrdiff_t(tokens.size()); i += step)
        if (isDatePart(tokens[std::size_t(i)].kind))
            return &tokens[std::size_t(i)];
    return nullptr;
}

// Gives the raw tokens their final parts in order, looking at neighbours where a token is
// ambiguous: m may be month or minute, a point may begin parts of a second. Number placeholders
// left over make it fail.
bool buildDateSection(const RawSection &raw, Section &section)
{
    section.kind = SectionKind::DateTime;
    const auto &tokens = raw.tokens;
    // Settled before the loop because the mark often follows the hour: in "h:mm AM/PM" it still
    // puts the h on the twelve-hour clock.
    section.twelveHour = std::any_of(tokens.begin(), tokens.end(), [](const RawToken &t) { return t.kind == Raw::AmPm; });
    bool afterSeconds = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const RawToken &t = tokens[i];
        switch (t.kind) {
        case Raw::Year: section.tokens.push_back({Part::Year, 0, t.count, {}}); section.hasDate = true; break;
        case Raw::Day: section.tokens.push_back({Part::Day, 0, t.count, {}}); section.hasDate = true; break;
        case Raw::Hour: section.tokens.push_back({Part::Hour, 0, t.count, {}}); break;
        case Raw::Second: section.tokens.push_back({Part::Second, 0, t.count, {}}); break;
        case Raw::AmPm: section.tokens.push_back({Part::AmPm, 0, 0, t.text}); break;
        case Raw::ElapsedHours: section.tokens.push_back({Part::ElapsedHours, 0, t.count, {}}); break;
        case Raw::ElapsedMinutes: section.tokens.push_back({Part::ElapsedMinutes, 0, t.count, {}}); break;
        case Raw::ElapsedSeconds: section.tokens.push_back({Part::ElapsedSeconds, 0, t.count, {}}); break;
        case Raw::MonthOrMinute: {
            // m and mm are minutes right after an hour or right before a second.
            const RawToken *before = neighbourDatePart(tokens, i, -1);
            const RawToken *after = neighbourDatePart(tokens, i, +1);
            // In "h:mm" the token before is an hour and in "mm:ss" the one after is a second, so
            // both mean minutes. In "yyyy-mm-dd" the neighbours are year and day, so it is a
            // month. Three or more letters are a month wherever they stand.
            const bool minute = t.count <= 2
                && ((before && (before->kind == Raw::Hour || before->kind == Raw::ElapsedHours))
                    || (after && (after->kind == Raw::Second || after->kind == Raw::ElapsedSeconds)));
            section.tokens.push_back({minute ? Part::Minute : Part::Month, 0, t.count, {}});
            section.hasDate = section.hasDate || !minute;
            break;
        }
        case Raw::Point: {
            // A point followed by zeros after the seconds shows parts of a second.
            int zeros = 0;
            while (i + 1 + std::size_t(zeros) < tokens.size() && tokens[i + 1 + std::size_t(zeros)].kind == Raw::Digit
                   && tokens[i + 1 + std::size_t(zeros)].placeholder == '0')
                ++zeros;
            // "ss.00" gives a SubSecond of 2 digits. More than three zeros are all consumed but
            // shown as three, the finest step momentOf has. A point before any seconds becomes a
            // literal, and zeros after it then make the section fail as digits.
            if (afterSeconds && zeros > 0 && section.subSecondDigits == 0) {
                section.subSecondDigits = std::min(zeros, 3);
                section.tokens.push_back({Part::SubSecond, 0, section.subSecondDigits, {}});
                // Skips just the zeros; the loop's own increment passes the point.
                i += std::size_t(zeros);
            } else {
                section.tokens.push_back({Part::Literal, 0, 0, "."});
            }
            break;
        }
        case Raw::Literal: section.tokens.push_back({Part::Literal, 0, 0, t.text}); break;
        case Raw::Comma: section.tokens.push_back({Part::Literal, 0, 0, ","}); break;
        case Raw::Percent: section.tokens.push_back({Part::Literal, 0, 0, "%"}); break;
        case Raw::Slash: section.tokens.push_back({Part::Literal, 0, 0, "/"}); break;
        case Raw::Digit:
        case Raw::Exponent:
        case Raw::At:
        case Raw::General:
            return false; // digits or text mixed into a date
        }
        if (t.kind == Raw::Second || t.kind == Raw::ElapsedSeconds)
            afterSeconds = true;
    }
    return true;
}

// Does for finished sections what appendLiteral does for raw ones, so that signs such as '%' or
// ',' join the text beside them in one token.
void pushLiteral(Section &section, std::string_view text)
{
    if (text.empty())
        return;
    if (!section.tokens.empty() && section.tokens.back().part == Part::Literal) {
        section.tokens.back().text += text;
        return;
    }
    section.tokens.push_back({Part::Literal, 0, 0, std::string(text)});
}

bool isDigitKind(const RawToken &t)
{
    return t.kind == Raw::Digit;
}

// Commas right after a digit placeholder: between two placeholders of the whole
// part they group thousands; after the last placeholder they divide by 1000.
// Returns the number of tokens taken.
std::size_t readCommas(const std::vector<RawToken> &tokens, std::size_t i, bool inWholePart, Section &section)
{
    std::size_t end = i;
    while (end < tokens.size() && tokens[end].kind == Raw::Comma)
        ++end;
    const bool afterDigit = i > 0 && isDigitKind(tokens[i - 1]);
    const bool beforeDigit = end < tokens.size() && isDigitKind(tokens[end]);
    // With no placeholder before them the commas are plain text and are shown as written.
    if (!afterDigit) {
        for (std::size_t k = i; k < end; ++k)
            pushLiteral(section, ",");
    } else if (beforeDigit) {
        // In "#,##0" the comma adds no token and just turns grouping on. Between decimal
        // placeholders it is dropped without effect.
        section.grouping = section.grouping || inWholePart;
    } else {
        // scale is a power of ten: "0,," gives -6 and so shows millions. A percent sign adds 2 to
        // the same sum.
        section.scale -= 3 * int(end - i);
    }
    return end - i;
}

// Works in two passes. The first finds the exponent mark and the fraction's slash, since a
// placeholder's meaning depends on what comes after it; the second gives each token its part and
// counts the digits. Date, text and General tokens make it fail.
bool buildNumberSection(const RawSection &raw, Section &section)
{
    const auto &tokens = raw.tokens;
    // Gives tokens.size() when no token has that kind, so a comparison with the size tells whether
    // one was found.
    const auto find = [&](Raw kind) {
        return std::size_t(std::find_if(tokens.begin(), tokens.end(), [&](const RawToken &t) { return t.kind == kind; }) - tokens.begin());
    };
    const std::size_t exponentAt = find(Raw::Exponent);
    std::size_t slashAt = tokens.size();
    // A slash starts a fraction when a placeholder stands directly before it. The loop begins at 1
    // because it looks at the token before.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == Raw::Slash && isDigitKind(tokens[i - 1])) {
            slashAt = i;
            break;
        }
    }
    const bool scientific = exponentAt < tokens.size();
    const bool fraction = !scientific && slashAt < tokens.size();

    // The fraction's numerator is the run of placeholders before the slash; a
    // whole part is any placeholder before that run.
    std::size_t numeratorStart = slashAt;
    if (fraction) {
        while (numeratorStart > 0 && isDigitKind(tokens[numeratorStart - 1]))
            --numeratorStart;
        for (std::size_t i = 0; i < numeratorStart; ++i)
            section.hasWholePart = section.hasWholePart || isDigitKind(tokens[i]);
    }

    bool seenPoint = false;
    bool anyDigit = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const RawToken &t = tokens[i];
        switch (t.kind) {
        case Raw::Digit:
            anyDigit = true;
            // The tests run from the most specific place to the least: exponent, numerator,
            // denominator, decimals, and what is left belongs to the whole part.
            if (scientific && i > exponentAt) {
                section.tokens.push_back({Part::ExponentDigit, t.placeholder, 0, {}});
                ++section.exponentDigits;
            } else if (fraction && i >= numeratorStart && i < slashAt) {
                section.tokens.push_back({Part::NumeratorDigit, t.placeholder, 0, {}});
                ++section.numeratorDigits;
            } else if (fraction && i > slashAt) {
                section.tokens.push_back({Part::DenominatorDigit, t.placeholder, 0, {}});
                ++section.denominatorDigits;
            } else if (seenPoint && !fraction) {
                section.tokens.push_back({Part::DecimalDigit, t.placeholder, 0, {}});
                // Keeps which placeholder stands at each decimal place: "0.0#" gives "0#" with
                // decimalDigits 2.
                section.decimalPlaceholders += t.placeholder;
                ++section.decimalDigits;
            } else {
                section.tokens.push_back({Part::IntegerDigit, t.placeholder, 0, {}});
                section.integerHasHash = section.integerHasHash || t.placeholder == '#';
                ++section.integerDigits;
            }
            break;
        case Raw::Point:
            // One point can be the decimal point. A second one, one in the exponent, or one
            // anywhere in a fraction is shown as plain text.
            if (seenPoint || fraction || (scientific && i > exponentAt)) {
                pushLiteral(section, ".");
            } else {
                seenPoint = true;
                section.tokens.push_back({Part::DecimalPoint, 0, 0, {}});
            }
            break;
        case Raw::Comma:
            // readCommas returns at least 1, as tokens[i] is a comma itself; the 1 taken off is
            // what the loop adds again.
            i += readCommas(tokens, i, !seenPoint && !(scientific && i > exponentAt) && !(fraction && i >= numeratorStart), section) - 1;
            break;
        case Raw::Percent:
            // Each sign counts, so "0%%" scales by 4 powers of ten.
            section.scale += 2;
            pushLiteral(section, "%");
            break;
        case Raw::Exponent:
            section.tokens.push_back({Part::ExponentMark, 0, t.count, t.text});
            break;
        case Raw::Slash:
            if (i == slashAt) {
                section.tokens.push_back({Part::FractionSlash, 0, 0, {}});
                // A denominator written in digits 1-9 (then any digits) is fixed.
                if (i + 1 < tokens.size() && tokens[i + 1].kind == Raw::Literal && tokens[i + 1].text[0] >= '1' && tokens[i + 1].text[0] <= '9') {
                    std::string digits;
                    std::string rest;
                    std::size_t k = i + 1;
                    // A fixed denominator can be spread over several tokens, since '0' is a
                    // placeholder while 1 to 9 are literals: "?/100" arrives as "1", '0', '0'.
                    // Text after the digits ends it: "16 in" gives the denominator 16 and the
                    // literal " in".
                    for (; k < tokens.size(); ++k) {
                        if (tokens[k].kind == Raw::Digit && tokens[k].placeholder == '0') {
                            digits += '0';
                            continue;
                        }
                        if (tokens[k].kind != Raw::Literal)
                            break;
                        const std::string &text = tokens[k].text;
                        const auto run = std::size_t(std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }) - text.begin());
                        digits += text.substr(0, run);
                        if (run < text.size()) {
                            rest = text.substr(run);
                            ++k;
                            break;
                        }
                    }
                    // Nine digits stay below 2^31; a longer denominator makes the code unreadable.
                    if (digits.size() > 9)
                        return false;
                    std::from_chars(digits.data(), digits.data() + digits.size(), section.fixedDenominator);
                    section.tokens.push_back({Part::FixedDenominator, 0, int(digits.size()), digits});
                    pushLiteral(section, rest);
                    // k is the first token not used, and the loop's increment brings i to it.
                    i = k - 1;
                }
            } else {
                pushLiteral(section, "/");
            }
            break;
        case Raw::Literal:
            pushLiteral(section, t.text);
            break;
        case Raw::At:
        case Raw::General:
        case Raw::Year:
        case Raw::MonthOrMinute:
        case Raw::Day:
        case Raw::Hour:
        case Raw::Second:
        case Raw::AmPm:
        case Raw::ElapsedHours:
        case Raw::ElapsedMinutes:
        case Raw::ElapsedSeconds:
            return false;
        }
    }
    // A slash after a placeholder needs something to divide by: "#/" has neither placeholders nor
    // a fixed number after it and is refused.
    if (fraction && section.denominatorDigits == 0 && section.fixedDenominator == 0)
        return false;
    if (section.denominatorDigits > 9 || section.numeratorDigits > 9)
        return false;
    // Without an exponent, a fraction or a placeholder the section is Literal. That covers an
    // empty section, as the last one in "0;", and one of quoted text alone.
    section.kind = scientific ? SectionKind::Scientific
        : fraction            ? SectionKind::Fraction
        : anyDigit            ? SectionKind::Number
                              : SectionKind::Literal;
    return true;
}

// General may stand beside literal text and signs, as in a code with a unit after it, but a digit
// placeholder, an exponent or a date part next to it makes the code unreadable.
bool buildGeneralSection(const RawSection &raw, Section &section)
{
    section.kind = SectionKind::General;
    for (const RawToken &t : raw.tokens) {
        if (t.kind == Raw::General)
            section.tokens.push_back({Part::GeneralNumber, 0, 0, {}});
        else if (t.kind == Raw::Literal)
            pushLiteral(section, t.text);
        else if (t.kind == Raw::Percent || t.kind == Raw::Comma || t.kind == Raw::Slash || t.kind == Raw::Point)
            pushLiteral(section, t.kind == Raw::Percent ? "%" : t.kind == Raw::Comma ? "," : t.kind == Raw::Slash ? "/" : ".");
        else
            return false;
    }
    return true;
}

// A section for text: '@' stands for the text, everything else is shown as
// written. Digit placeholders or date parts beside '@' make the code unreadable.
bool buildTextSection(const RawSection &raw, Section &section)
{
    section.kind = SectionKind::Text;
    for (const RawToken &t : raw.tokens) {
        switch (t.kind) {
        case Raw::At: section.tokens.push_back({Part::TextValue, 0, 0, {}}); break;
        case Raw::Literal: pushLiteral(section, t.text); break;
        case Raw::Point: pushLiteral(section, "."); break;
        case Raw::Comma: pushLiteral(section, ","); break;
        case Raw::Percent: pushLiteral(section, "%"); break;
        case Raw::Slash: pushLiteral(section, "/"); break;
        // General beside '@' ends up here too, because buildSection looks for '@' first.
        default: return false;
        }
    }
    return true;
}

// The order of the tests decides the kind: '@' wins over General, General over date parts, and the
// rest is a number. The chosen builder then refuses tokens that don't fit, with no second try as
// another kind.
bool buildSection(const RawSection &raw, Section &section)
{
    section.condition = raw.condition;
    const auto has = [&](auto predicate) { return std::any_of(raw.tokens.begin(), raw.tokens.end(), predicate); };
    if (has([](const RawToken &t) { return t.kind == Raw::At; }))
        return buildTextSection(raw, section);
    if (has([](const RawToken &t) { return t.kind == Raw::General; }))
        return buildGeneralSection(raw, section);
    if (has([](const RawToken &t) { return isDatePart(t.kind); }))
        return buildDateSection(raw, section);
    return buildNumberSection(raw, section);
}

} // namespace

bool Condition::holds(double value) const
{
    switch (op) {
    // A section without a condition accepts any value here; choosing by sign or position is left
    // to the caller.
    case Operator::None: return true;
    case Operator::Less: return value < operand;
    case Operator::LessEqual: return value <= operand;
    case Operator::Greater: return value > operand;
    case Operator::GreaterEqual: return value >= operand;
    case Operator::Equal: return value == operand;
    case Operator::NotEqual: return value != operand;
    }
    return true;
}

// True when no value of zero or more can meet the condition. [<0] qualifies, but [<=0] does not,
// since it admits zero; [<=-1] and [=-5] do.
bool Condition::admitsOnlyNegatives() const
{
    switch (op) {
    case Operator::Less: return operand <= 0;
    case Operator::LessEqual:
    case Operator::Equal: return operand < 0;
    default: return false;
    }
}

// Tokenizes the whole code, then builds the sections one by one. A failure part way leaves the
// sections built so far in compiled, so its content counts only after true.
bool readFormatCode(std::string_view code, CompiledFormat &compiled)
{
    if (countCodePoints(code) > MaxCodeLength)
        return false;
    std::vector<RawSection> raw;
    if (!tokenize(code, raw))
        return false;
    compiled.sections.clear();
    for (RawSection &section : raw) {
        // [$-F800] and [$-F400] stand for the system's long date and time.
        if (section.systemLongDate || section.systemTime) {
            std::vector<RawSection> replacement;
            // Replaces everything in the section but its condition; the long date wins if both
            // flags are set. The result needs no check, as both fixed texts can be tokenized.
            tokenize(section.systemLongDate ? "dddd, mmmm d, yyyy" : "h:mm:ss AM/PM", replacement);
            replacement.front().condition = section.condition;
            section = std::move(replacement.front());
        }
        // Begins fresh for each section, because the builders add to its counts, scale and flags
        // and do not reset them.
        Section built;
        if (!buildSection(section, built))
            return false;
        compiled.hasConditions = compiled.hasConditions || built.condition.isSet();
        compiled.sections.push_back(std::move(built));
    }
    // The fourth section, or a last section holding '@', is for text.
    compiled.numericSections = int(compiled.sections.size());
    // "0;-0;0;@" leaves three numeric sections, "0;@" one, and "@" alone none. back() is valid
    // because tokenize gives at least one section.
    if (compiled.numericSections == MaxSections || compiled.sections.back().kind == SectionKind::Text)
        --compiled.numericSections;
    // Text sections are accepted in the last place only: "@;0" is refused.
    for (int i = 0; i < compiled.numericSections; ++i)
        if (compiled.sections[std::size_t(i)].kind == SectionKind::Text)
            return false;
    return true;
}

} // namespace xlsx
