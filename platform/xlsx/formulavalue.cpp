// Conversions between formula values: numbers to text and back, texts compared
// and cased as a spreadsheet does it.
#include "formulavalue.h"

#include "decimalform.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace xlsx {
namespace {

// Texts travel in two directions here: numbers are laid out from their decimal form, and typed
// text is checked character by character into a plain buffer that std::from_chars converts. Case
// mapping and comparison share one route, decoding UTF-8 a code point at a time and folding each
// by ranges. Nothing is kept between calls; results are appended to or stored in what the caller
// passes. The error texts stand in the order of the FormulaErrorValue enumerators, because both
// lookups treat the array index as the enumerator's value.
constexpr std::array<std::string_view, 7> s_errorTexts = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                          "#NAME?", "#NUM!", "#N/A"};

// Decodes one UTF-8 sequence at text[position]; an ill-formed byte reads as
// itself (0x80..0xFF) and advances by one.
char32_t nextCodePoint(std::string_view text, std::size_t &position)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut off by the end of the text counts as ill-formed, so the loop below never
    // reads past the view. The caller must pass a position inside the text.
    if (length == 0 || position + std::size_t(length) > text.size()) {
        ++position;
        return lead;
    }
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[position + std::size_t(i)]);
        // Only the lead byte is consumed here, so the next call starts at the byte that broke the
        // sequence and a valid character there is still read.
        if ((next & 0xC0) != 0x80) {
            ++position;
            return lead;
        }
        code = code << 6 | (next & 0x3F);
    }
    position += std::size_t(length);
    return code;
}

// The reverse of nextCodePoint for well-formed text: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29), which decode to 0xE9 again.
void appendCode(char32_t code, std::string &out)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Letters that have a case in Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t toLower(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no case; toUpper
    // leaves out the division sign 0xF7 likewise.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c == 0x178)
        return 0xFF;
    // In these blocks a capital is even and its small letter the next odd code, so 0x100 becomes
    // 0x101 and 0x101 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Here the parity is the other way round: capitals are odd, so 0x139 becomes 0x13A. Using the
    // rule above would pair the wrong letters.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

char32_t toUpper(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c == 0xFF)
        return 0x178;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c & ~char32_t(1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : c - 1;
    // The final sigma shares its capital with the ordinary one. It must be caught before the Greek
    // range, where subtracting 32 would give 0x3A2, which is no letter.
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3C9)
        return c - 32;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

// Maps one code point to one code point, so a letter without a single-character counterpart, such
// as 0xDF, stays as it is. The loop has no step of its own because nextCodePoint moves position by
// at least one byte.
template <typename Map>
std::string mapCase(std::string_view text, Map map)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();)
        appendCode(map(nextCodePoint(text, position)), out);
    return out;
}

void appendDigits(const DecimalForm &form, int from, int to, std::string &out)
{
    for (int i = from; i < to; ++i)
        out += form.digitAt(i);
}

} // namespace

bool isBelowRange(std::string_view number)
{
    const std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        if (e + 1 < number.size() && number[e + 1] == '-')
            return true;
        number = number.substr(0, e);
    }
    // Without a negative exponent only a fraction with many leading zeros is tiny.
    return number.find_first_of("123456789") > number.find('.');
}

std::string_view errorValueText(FormulaErrorValue error)
{
    return s_errorTexts[std::size_t(error)];
}

// On false, error keeps the value the caller gave it.
bool parseErrorValue(std::string_view text, FormulaErrorValue &error)
{
    for (std::size_t i = 0; i < s_errorTexts.size(); ++i) {
        if (text == s_errorTexts[i]) {
            error = FormulaErrorValue(i);
            return true;
        }
    }
    return false;
}

// Only the field that belongs to the kind is compared; leftovers in the others do not matter.
// Numbers must match exactly here, unlike in numbersEqual, so 0.1+0.2 and 0.3 are different
// values.
bool FormulaValue::operator==(const FormulaValue &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case ValueKind::Empty:
        return true;
    case ValueKind::Number:
        return number == other.number;
    case ValueKind::Text:
        return text == other.text;
    case ValueKind::Boolean:
        return boolean == other.boolean;
    case ValueKind::Error:
        return error == other.error;
    }
    return false;
}

void appendNumberText(double number, std::string &out)
{
    if (!std::isfinite(number)) {
        out += "#NUM!";
        return;
    }
    const DecimalForm form = decimalForm(number);
    // Zero leaves before the sign is written, so a negative zero shows as "0".
    if (form.isZero()) {
        out += '0';
        return;
    }
    if (form.negative)
        out += '-';
    // The exponent is the power of ten of the first digit: 1E+15 has 15 and turns scientific,
    // while 1E-9 has -9 and stays plain.
    if (form.exponent >= 15 || form.exponent < -9) {
        out += form.digits[0];
        if (form.count > 1) {
            out += '.';
            appendDigits(form, 1, form.count, out);
        }
        out += form.exponent < 0 ? "E-" : "E+";
        const int exponent = std::abs(form.exponent);
        if (exponent < 10)
            out += '0';
        out += std::to_string(exponent);
        return;
    }
    // 123.45 has exponent 2 and five digits: digits 0 to 2 give "123", digits 3 and 4 follow the
    // point. A whole number gets no point.
    if (form.exponent >= 0) {
        appendDigits(form, 0, form.exponent + 1, out);
        if (form.count > form.exponent + 1) {
            out += '.';
            appendDigits(form, form.exponent + 1, form.count, out);
        }
        return;
    }
    // 0.0015 has exponent -3, so two zeros go between the point and "15".
    out += "0.";
    out.append(std::size_t(-form.exponent - 1), '0');
    appendDigits(form, 0, form.count, out);
}

bool textToNumber(std::string_view text, double &number)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool percent = false;
    // One percent sign is taken, with blanks allowed before it, so "50 %" reads as 0.5. A second
    // one stays in the text and makes it refused at the end.
    if (!text.empty() && text.back() == '%') {
        percent = true;
        text.remove_suffix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    }
    // The number is copied without its separators and signs, for from_chars.
    char buffer[400];
    std::size_t length = 0;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '$')
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$')
        ++i;
    int wholeDigits = 0;
    int digitsSinceSeparator = -1; // -1 while no separator was seen
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // The last 40 bytes are kept for the point, the exponent mark, its sign and its
            // digits, which are stored without a check of their own. A text with more than 360
            // digits is refused.
            if (length >= sizeof buffer - 40)
                return false;
            buffer[length++] = c;
            ++wholeDigits;
            if (digitsSinceSeparator >= 0)
                ++digitsSinceSeparator;
        } else if (c == ',' && wholeDigits > 0 && (digitsSinceSeparator < 0 || digitsSinceSeparator == 3)) {
            // The first group may have any length, but each later one needs exactly three digits
            // before another separator is taken.
            digitsSinceSeparator = 0;
        } else {
            break;
        }
    }
    // The last group is held to the same rule: "1,234.5" passes with a count of 3, "1,23" ends
    // with 2 and is refused.
    if (digitsSinceSeparator >= 0 && digitsSinceSeparator != 3)
        return false;
    int fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        buffer[length++] = '.';
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (length >= sizeof buffer - 40)
                return false;
            buffer[length++] = text[i];
            ++fractionDigits;
        }
    }
    // A digit on either side of the point is enough, so ".5" and "5." are read, but a lone sign or
    // point is not.
    if (wholeDigits + fractionDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        buffer[length++] = 'e';
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            buffer[length++] = text[i++];
        const bool negativeExponent = buffer[length - 1] == '-';
        int exponentDigits = 0;
        bool sawDigit = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            sawDigit = true;
            // Leading zeros do not count towards the six digits kept, so "1e0000005" is still an
            // exponent of 5.
            if (exponentDigits == 0 && text[i] == '0')
                continue;
            if (exponentDigits++ < 6)
                buffer[length++] = text[i];
        }
        if (!sawDigit)
            return false;
        // The exponent was all zeros and none was stored; without this digit from_chars would stop
        // before the "e" and the text would be refused.
        if (exponentDigits == 0)
            buffer[length++] = '0';
        // With at most 360 digits in front, so negative an exponent always ends below the range of
        // a double. This return skips the check for leftover characters further down, so it makes
        // its own.
        if (exponentDigits > 6) {
            // An exponent of a million or more: zero or out of range.
            if (!negativeExponent || i != text.size())
                return false;
            number = 0;
            return true;
        }
    }
    if (i != text.size())
        return false;
    double value = 0;
    const auto result = std::from_chars(buffer, buffer + length, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Below the range reads as zero; above it is no number a cell can hold.
        if (!isBelowRange(std::string_view(buffer, length)))
            return false;
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != buffer + length) {
        return false;
    }
    if (percent)
        value /= 100;
    number = negative ? -value : value;
    return std::isfinite(number);
}

int compareTextIgnoringCase(std::string_view left, std::string_view right)
{
    // Each text has its own position, since matching characters may take different numbers of
    // bytes.
    std::size_t l = 0;
    std::size_t r = 0;
    while (l < left.size() && r < right.size()) {
        const char32_t a = toLower(nextCodePoint(left, l));
        const char32_t b = toLower(nextCodePoint(right, r));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // When one text is the start of the other, the shorter sorts first: "ab" comes before "ABC".
    if (l < left.size())
        return 1;
    return r < right.size() ? -1 : 0;
}

std::string upperText(std::string_view text)
{
    return mapCase(text, toUpper);
}

std::string lowerText(std::string_view text)
{
    return mapCase(text, toLower);
}

bool numbersEqual(double left, double right)
{
    // Settles identical values, and 0 against -0, without building decimal forms. Numbers sharing
    // a 15-digit form differ by at most about 1e-14 of their size, so the wider limit below
    // rejects no equal pair.
    if (left == right)
        return true;
    // Only neighbours that differ in the last bits can share a 15-digit form.
    if (std::fabs(left - right) > 1e-13 * std::fmax(std::fabs(left), std::fabs(right)))
        return false;
    const DecimalForm a = decimalForm(left);
    const DecimalForm b = decimalForm(right);
    // Only the first count digits are compared. 0.1+0.2 and 0.3 both come down to the single digit
    // 3 with exponent -1.
    return a.negative == b.negative && a.exponent == b.exponent && a.count == b.count
        && std::equal(a.digits.begin(), a.digits.begin() + a.count, b.digits.begin());
}

} // namespace xlsx
