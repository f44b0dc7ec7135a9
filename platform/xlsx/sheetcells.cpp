// Scanning of a worksheet part into cell records, and the row index built from
// them once the part is read.
#include "sheetcells.h"

#include <cmath>

#include "formulaparser.h"
#include "isodate.h"
#include "cellname.h"
#include "readerror.h"
#include "schemavalues.h"
#include "utf8.h"
#include "xmlscanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

namespace xlsx {

namespace {

// A sheet of 2 GiB of XML could state hundreds of millions of styled cells; past
// this many the reader stops rather than exhaust the machine.
constexpr std::size_t MaxCells = 64 * 1024 * 1024;
constexpr std::size_t MaxValueBytes = 7 * MaxTextLength + 8;

// A whole-number attribute or value by the schema's integer grammar.
template <class Number> bool parseWhole(std::string_view text, Number &value)
{
    static_assert(std::is_unsigned_v<Number>);
    std::uint64_t whole = 0;
    if (!parseSchemaWhole(collapsedBlanks(text), std::numeric_limits<Number>::max(), whole))
        return false;
    value = Number(whole);
    return true;
}

// Numbers a record holds itself: a whole number of 29 bits over 10^0 to 10^6.
constexpr auto &PowersOfTen = RecordScales;
constexpr double InlineLimit = double(1 << 28);

// The payload for a number kept in the record, or false when no scale gives the
// very same double back (-0, fractions of binary origin, large numbers).
bool inlinePayload(double number, std::uint32_t &payload)
{
    for (std::uint32_t scale = 0; scale < std::size(PowersOfTen); ++scale) {
        const double scaled = number * PowersOfTen[scale];
        if (!(std::abs(scaled) < InlineLimit))
            return false; // larger still at the next scale; NaN too
        // Rounded half away from zero by hand: the library's rounding is a call,
        // and this runs for every number of the sheet.
        const auto whole = std::int32_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        // A fit is within a few units in the last place; most others are far off.
        if (std::abs(scaled - double(whole)) > 1e-6 || whole >= std::int32_t(InlineLimit))
            continue;
        const double back = double(whole) / PowersOfTen[scale];
        if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(number))
            continue;
        payload = scale << 29 | (std::uint32_t(whole) & 0x1FFFFFFF);
        return true;
    }
    return false;
}

// The cell fast paths read digits eight at a time: a word of the buffer holds
// eight bytes, the first in its lowest byte.
std::uint64_t loadWord(const char *at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// How many of the word's bytes, from the first, are decimal digits (8 when all are).
unsigned leadingDigits(std::uint64_t word)
{
    // Digits become 0 to 9; any other byte gets its high bit set, by itself or
    // by adding 0x76. A carry out of such a byte only reaches bytes after it.
    const std::uint64_t x = word ^ 0x3030303030303030u;
    const std::uint64_t others = (x | (x + 0x7676767676767676u)) & 0x8080808080808080u;
    return others == 0 ? 8 : unsigned(std::countr_zero(others)) / 8;
}

// The number the word's first `count` bytes (1 to 8, all digits) write.
std::uint32_t valueOfDigits(std::uint64_t word, unsigned count)
{
    // Moved up to the top of the word, the digits are eight with leading zeros;
    // then pairs, fours and the eight are joined by multiplying.
    std::uint64_t x = (word ^ 0x3030303030303030u) << (8 * (8 - count));
    x = x * 10 + (x >> 8);
    x = ((x & 0x000000FF000000FFu) * (100 + (1000000ull << 32))
         + ((x >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))
        >> 32;
    return std::uint32_t(x);
}

constexpr std::uint32_t WholePowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// digitRun near the end of the buffer, a byte at a time.
std::size_t digitRunNearEnd(const char *at, const char *end, std::uint32_t &value)
{
    const char *const first = at;
    std::uint32_t number = 0;
    while (at < end && unsigned(*at - '0') <= 9)
        number = number * 10 + unsigned(*at++ - '0');
    value = number;
    return std::size_t(at - first);
}

// The run of decimal digits at `at`: its length, and its value when that is at
// most nine digits. A run of sixteen or more may be given as sixteen long.
// Inline: it reads the numbers of every plain cell.
[[gnu::always_inline]] inline std::size_t digitRun(const char *at, const char *end, std::uint32_t &value)
{
    if (end - at < 16) [[unlikely]]
        return digitRunNearEnd(at, end, value);
    const std::uint64_t word = loadWord(at);
    const unsigned count = leadingDigits(word);
    if (count < 8) [[likely]] {
        value = count == 0 ? 0 : valueOfDigits(word, count);
        return count;
    }
    value = valueOfDigits(word, 8);
    const std::uint64_t next = loadWord(at + 8);
    const unsigned more = leadingDigits(next);
    if (more == 1)
        value = value * 10 + valueOfDigits(next, 1);
    return 8 + more;
}

} // namespace

double Cell::number() const
{
    double value;
    std::memcpy(&value, m_payload, sizeof value);
    return value;
}

void Cell::setNumber(double value) { std::memcpy(m_payload, &value, sizeof value); }


// Every plain cell of the sheet comes here: inline, and the rare cases the
// general way.
[[gnu::always_inline]] inline void SheetCells::addRecord(std::uint32_t row, Record record)
{
    const std::size_t position = m_records.size();
    const std::uint32_t column = record.head >> 3 & 0x3FFF;
    const std::uint32_t nextRow = m_indexFirstRow + std::uint32_t(m_rowStarts.size());
    // A cell in a later row than the last one indexed, or right of the last
    // cell in that row.
    const bool follows = row >= nextRow || (row + 1 == nextRow && column > m_lastAddedColumn);
    if (!m_inOrder || position == 0 || position >= MaxCells || !follows) [[unlikely]] {
        addDecoded(row, record);
        return;
    }
    for (std::uint32_t next = nextRow; next <= row; ++next)
        m_rowStarts.push_back(std::uint32_t(position));
    m_records.push_back(record);
    m_lastAddedColumn = column;
    m_firstColumn = std::min(m_firstColumn, column);
    m_lastColumn = std::max(m_lastColumn, column);
}

class SheetHandler {
    enum class Type { Number, SharedString, Boolean, Error, FormulaString, InlineString, Date };

    // The bytes of an attribute name in takeRow: those that go on with it, a
    // prefix's ':', and all others, which end it (only '=' properly).
    enum NameByte : std::uint8_t { Ends, GoesOn, Colon };
    static constexpr std::array<NameByte, 256> s_rowNameBytes = [] {
        std::array<NameByte, 256> bytes{};
        for (int c = 0; c < 128; ++c)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                || c == '.')
                bytes[std::size_t(c)] = GoesOn;
        bytes[':'] = Colon;
        return bytes;
    }();
    static bool startsName(char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }
    // Where the fast paths stop in an attribute value (its quote, or what only
    // the scanner checks) and in a cell value (markup, a reference, or what may
    // be "]]>").
    static constexpr std::array<bool, 256> s_valueStops = [] {
        std::array<bool, 256> stops{};
        for (const char c : {'"', '<', '&'})
            stops[static_cast<unsigned char>(c)] = true;
        return stops;
    }();
    // Where the formula fast path stops: what s_textStops holds, control
    // characters and every byte outside ASCII, which the scanner checks.
    static constexpr std::array<bool, 256> s_formulaStops = [] {
        std::array<bool, 256> stops{};
        for (int c = 0; c < 256; ++c)
            stops[std::size_t(c)] = c < 0x20 || c >= 0x7F || c == '<' || c == '&' || c == ']';
        return stops;
    }();
    static constexpr std::array<bool, 256> s_textStops = [] {
        std::array<bool, 256> stops{};
        for (const char c : {'<', '&', ']'})
            stops[static_cast<unsigned char>(c)] = true;
        return stops;
    }();

public:
    SheetHandler(XmlScanner &scanner, PartInput &input, SheetCells &cells, bool computeAll)
        : m_scanner(scanner), m_input(input), m_cells(cells), m_computeAll(computeAll)
    {
    }

    bool wantsText() const { return m_collecting; }
    void text(std::string_view piece)
    {
        if (m_inFormula) {
            // Past the longest formula a workbook holds the text is refused anyway.
            if (m_formula.size() <= FormulaMaxLength)
                m_formula.append(piece.substr(0, FormulaMaxLength + 1 - m_formula.size()));
            return;
        }
        if (m_value.size() + piece.size() <= MaxValueBytes)
            m_value.append(piece);
        else
            m_value.append(piece.substr(0, MaxValueBytes - std::min(MaxValueBytes, m_value.size())));
    }

    void start(std::string_view name, std::span<const XmlScanner::Attribute> attributes, bool selfClosing)
    {
        if (!m_inSheetData) {
            if (name == "sheetData")
                m_inSheetData = !selfClosing;
            else if (name == "worksheet")
                m_sawRoot = true;
            return;
        }
        if (name == "c") {
            startCell(attributes);
            if (selfClosing)
                finishCell();
        } else if (!m_inCell) {
            if (name == "row")
                startRow(attributes);
        } else if (name == "v") {
            m_hasValue = true;
            m_collecting = !selfClosing;
        } else if (name == "f") {
            startFormula(attributes);
            m_inFormula = m_collecting = !selfClosing;
        } else if (name == "is") {
            m_hasValue = true;
            m_inInline = !selfClosing;
        } else if (m_inInline && name == "rPh") {
            if (!selfClosing)
                ++m_phonetic;
        } else if (m_inInline && name == "t") {
            m_collecting = m_phonetic == 0 && !selfClosing;
        }
    }

    // Takes the markup of a row and its cells in one step, as long as each row
    // start, cell and row end has a form takeRow or takeCell knows and they
    // follow each other without text between them; returns the bytes taken.
    std::size_t takeMarkup(const char *from, const char *end)
    {
        if (!m_inSheetData || m_inCell || !m_scanner.isDefaultSpreadsheet())
            return 0;
        const char *at = from;
        while (end - at >= 6 && *at == '<') {
            std::size_t taken = 0;
            if (at[1] == 'c') {
                taken = takePlainCell(at, end);
                if (taken == 0)
                    taken = takeCell(at, end);
            } else if (at[1] == 'r') {
                taken = takePlainRow(at, end);
                if (taken == 0)
                    taken = takeRow(at, end);
            } else if (at[1] == '/') {
                taken = takeRow(at, end);
            }
            if (taken == 0)
                break;
            at += taken;
        }
        // A row opened in this step and still open is the scanner's to know of.
        if (m_rowOpenHere) {
            m_rowOpenHere = false;
            m_scanner.pushElement("row");
        }
        return std::size_t(at - from);
    }

    // Takes a cell of the form nearly every writer gives nearly every cell,
    //   <c r="B7" s="12" t="s"><v>2144.25</v></c>
    // with r first, s and t optional and in this order, and the plain forms of
    // the attributes and the value (see PlainCell and plainValueEnd), reading
    // it straight through; 0 for anything else, which takeCell then reads.
    // The result is what takeCell gives.
    std::size_t takePlainCell(const char *from, const char *end)
    {
        // The longest such cell up to its value, with the words read past its
        // parts, fits in 64 bytes; the value's digits check the buffer's end
        // themselves.
        if (end - from < 64)
            return 0;
        constexpr std::uint64_t Bytes6 = 0xFFFFFFFFFFFFu;
        constexpr std::uint64_t Bytes4 = 0xFFFFFFFFu;
        if ((loadWord(from) & Bytes6) != (loadWord("<c r=\"..") & Bytes6))
            return 0;
        const char *at = from + 6;
        // One to three capitals.
        unsigned letter = unsigned(*at - 'A');
        if (letter >= 26)
            return 0;
        std::uint32_t column = letter + 1;
        if ((letter = unsigned(*++at - 'A')) < 26) {
            column = column * 26 + letter + 1;
            if ((letter = unsigned(*++at - 'A')) < 26) {
                column = column * 26 + letter + 1;
                ++at;
                if (column > MaxColumns)
                    return 0;
            }
        }
        // The row number, most often written as the row's own was.
        std::uint32_t row = m_rowTextRow;
        if ((loadWord(at) & m_rowTextMask) == m_rowText) {
            at += m_rowTextLength;
        } else {
            const std::size_t count = digitRun(at, end, row);
            if (count == 0 || count > 7 || at[count] != '"' || row == 0 || row > MaxRows)
                return 0;
            keepRowText(loadWord(at), count, row);
            at += count + 1;
        }
        std::uint16_t style = 0;
        if ((loadWord(at) & Bytes4) == (loadWord(" s=\"....") & Bytes4)) {
            std::uint32_t number = 0;
            const std::size_t count = digitRun(at + 4, end, number);
            if (count == 0 || count > 4 || at[4 + count] != '"')
                return 0;
            style = std::uint16_t(number);
            at += 5 + count;
        }
        Type type = Type::Number;
        if (const std::uint64_t word = loadWord(at) & Bytes6; word == (loadWord(" t=\"s\"..") & Bytes6)) {
            type = Type::SharedString;
            at += 6;
        } else if (word == (loadWord(" t=\"n\"..") & Bytes6)) {
            at += 6;
        }
        if ((loadWord(at) & Bytes4) != (loadWord("><v>....") & Bytes4))
            return 0;
        std::uint32_t payload = 0;
        const char *const valueEnd = plainValueEnd(type, at + 4, end, payload);
        if (!valueEnd || end - valueEnd < 8 || loadWord(valueEnd) != loadWord("</v></c>"))
            return 0;
        addPlainCell({.type = type, .style = style, .row = row, .column = column - 1}, payload);
        return std::size_t(valueEnd + 8 - from);
    }

    // The text of the row number last read in a plain form, with its closing
    // quote, as the first bytes of a word (masked); a cell of the same row
    // writes it again.
    void keepRowText(std::uint64_t word, std::size_t digits, std::uint32_t row)
    {
        m_rowTextMask = ~std::uint64_t(0) >> (8 * (7 - digits));
        m_rowText = word & m_rowTextMask;
        m_rowTextLength = digits + 1;
        m_rowTextRow = row;
    }

    // Takes a whole cell of the form writers use for nearly every cell,
    //   <c r="B2" s="1" t="s"><v>12</v></c>  or  <c r="B2" s="1"/>
    // with the attributes r, s and t each at most once, in any order, separated
    // by single blanks, and a value without entities or markup. Anything else
    // (prefixes, formulas, inline strings, a cell cut by the end of the buffer)
    // is left to the scanner's events, which give the same result more slowly.
    // The plainest forms of the attributes and the value are read as they are
    // met (see readPlainAttribute and plainValueEnd); the others go through
    // startCell and storeValue, which read every form and report faults.
    std::size_t takeCell(const char *from, const char *end)
    {
        if (from[2] != ' ')
            return 0;
        XmlScanner::Attribute *const attributes = m_cellAttributes;
        std::size_t count = 0;
        unsigned seen = 0; // r, s and t as bits
        PlainCell plain;
        const char *at = from + 2;
        while (at < end && *at == ' ') {
            // name="value"
            if (end - at < 5 || at[2] != '=' || at[3] != '"')
                return 0;
            const char name = at[1];
            const unsigned bit = name == 'r' ? 1u : name == 's' ? 2u : name == 't' ? 4u : 0u;
            if (bit == 0 || (seen & bit) != 0)
                return 0;
            seen |= bit;
            const char *const value = at + 4;
            const char *close = plain.isPlain ? readPlainAttribute(name, value, end, plain) : nullptr;
            if (!close) {
                plain.isPlain = false;
                close = value;
                while (close < end && !s_valueStops[static_cast<unsigned char>(*close)])
                    ++close;
            }
            if (close == end || *close != '"')
                return 0;
            // Values go to startCell undecoded, as the scanner hands them over.
            attributes[count++] = {std::string_view(at + 1, 1), std::string_view(value, std::size_t(close - value))};
            at = close + 1;
        }
        // Without a reference the cell follows the one before, as startCell knows.
        plain.isPlain = plain.isPlain && plain.row != 0;
        const std::span<const XmlScanner::Attribute> taken(attributes, count);
        if (end - at < 2)
            return 0;
        if (at[0] == '/' && at[1] == '>') {
            startAnyCell(plain, taken);
            storeValue(m_value);
            return std::size_t(at + 2 - from);
        }
        if (at[0] != '>' || end - at < 4)
            return 0;
        if (std::memcmp(at, "><v>", 4) != 0) {
            if (std::memcmp(at, "><f>", 4) == 0)
                return takeFormulaCell(from, at + 4, end, taken);
            return 0;
        }
        const char *const value = at + 4;
        std::uint32_t payload = 0;
        if (plain.isPlain) {
            if (const char *valueEnd = plainValueEnd(plain.type, value, end, payload);
                valueEnd && end - valueEnd >= 8 && std::memcmp(valueEnd, "</v></c>", 8) == 0) {
                addPlainCell(plain, payload);
                return std::size_t(valueEnd + 8 - from);
            }
        }
        const char *valueEnd = value;
        while (valueEnd < end && !s_textStops[static_cast<unsigned char>(*valueEnd)])
            ++valueEnd;
        if (end - valueEnd < 8 || std::memcmp(valueEnd, "</v></c>", 8) != 0)
            return 0;
        startAnyCell(plain, taken);
        m_hasValue = true;
        // Cut as text() would cut it.
        storeValue(std::string_view(value, std::min(std::size_t(valueEnd - value), MaxValueBytes)));
        return std::size_t(valueEnd + 8 - from);
    }

    // What takeCell read of attributes in their plainest form: r one to three
    // capitals and one to seven digits within the sheet's limits, s up to four
    // digits (a style that always fits a record), t "s" or "n".
    struct PlainCell {
        bool isPlain = true;
        Type type = Type::Number;
        std::uint16_t style = 0;
        std::uint32_t row = 0; // 0 until r is read
        std::uint32_t column = 0;
    };

    // Reads the value of the attribute of that name when it has the plain form
    // and returns its closing quote; null otherwise.
    static const char *readPlainAttribute(char name, const char *at, const char *end, PlainCell &plain)
    {
        if (name == 't') {
            if (end - at < 2 || at[1] != '"' || (at[0] != 's' && at[0] != 'n'))
                return nullptr;
            plain.type = at[0] == 's' ? Type::SharedString : Type::Number;
            return at + 1;
        }
        const char *const letters = at;
        std::uint32_t column = 0;
        if (name == 'r') {
            while (at < end && at - letters < 3 && unsigned(*at - 'A') < 26)
                column = column * 26 + unsigned(*at++ - 'A' + 1);
            if (at == letters || column > MaxColumns)
                return nullptr;
        }
        std::uint32_t number = 0;
        const std::size_t count = digitRun(at, end, number);
        at += count;
        if (at == end || *at != '"' || count == 0)
            return nullptr;
        if (name == 's') {
            if (count > 4)
                return nullptr;
            plain.style = std::uint16_t(number);
            return at;
        }
        if (count > 7 || number == 0 || number > MaxRows)
            return nullptr;
        plain.row = number;
        plain.column = column - 1;
        return at;
    }

    // Where a value of the plain form ends, with its record payload; null for
    // any other value. A shared-string index has up to nine digits; a number
    // is [-]digits[.digits] with up to nine digits in all, below 2^28 as a whole
    // number and up to six after the point, and its payload is the digits over
    // the power of ten of the fraction. Decoding that divides as
    // parseSchemaDouble does for such a number, so the double is the very same;
    // -0 is left out, as no payload holds it.
    [[gnu::always_inline]] static const char *plainValueEnd(Type type, const char *at, const char *end,
                                                            std::uint32_t &payload)
    {
        const bool negative = type == Type::Number && at < end && *at == '-';
        at += negative;
        std::uint32_t digits = 0;
        std::size_t count = digitRun(at, end, digits);
        at += count;
        std::size_t fraction = 0;
        if (type == Type::Number && count > 0 && at < end && *at == '.') {
            std::uint32_t fractionDigits = 0;
            fraction = digitRun(++at, end, fractionDigits);
            at += fraction;
            if (fraction == 0)
                return nullptr; // "5." reads by the full grammar
            count += fraction;
            if (count > 9)
                return nullptr;
            digits = digits * WholePowersOfTen[fraction] + fractionDigits;
        }
        if (count == 0 || count > 9)
            return nullptr;
        if (type == Type::SharedString) {
            payload = digits;
            return at;
        }
        if (fraction >= std::size(RecordScales) || digits >= (1u << 28) || (negative && digits == 0))
            return nullptr;
        const std::int32_t whole = negative ? -std::int32_t(digits) : std::int32_t(digits);
        payload = std::uint32_t(fraction) << 29 | (std::uint32_t(whole) & 0x1FFFFFFF);
        return at;
    }

    void startAnyCell(const PlainCell &plain, std::span<const XmlScanner::Attribute> attributes)
    {
        if (!plain.isPlain) {
            startCell(attributes);
            return;
        }
        beginCell();
        setPlainCell(plain);
    }

    // What startCell does with the attributes of a cell in their plain form.
    void setPlainCell(const PlainCell &plain)
    {
        m_style = plain.style;
        m_type = plain.type;
        m_row = m_currentRow = plain.row;
        m_column = plain.column;
        m_previousColumn = std::int32_t(plain.column);
    }

    // A whole cell of the plain form, with its value's record payload: what
    // startCell and storeValue leave of it. The cell opens and ends here, so what
    // beginCell resets, which is only looked at inside a cell, is left to the next
    // cell's start.
    [[gnu::always_inline]] void addPlainCell(const PlainCell &plain, std::uint32_t payload)
    {
        setPlainCell(plain);
        const auto kind = plain.type == Type::SharedString ? Cell::Kind::SharedString : Cell::Kind::Number;
        m_cells.addRecord(m_row, SheetCells::recordOf(kind, m_column, m_style, payload));
    }

    // A row number in its plain form: one to seven decimal digits, 1 to 1048576.
    static bool readPlainRow(std::string_view text, std::uint32_t &row)
    {
        if (text.empty() || text.size() > 7)
            return false;
        std::uint32_t result = 0;
        for (const char c : text) {
            const unsigned digit = unsigned(static_cast<unsigned char>(c)) - '0';
            if (digit > 9)
                return false;
            result = result * 10 + digit;
        }
        row = result;
        return row != 0 && row <= MaxRows;
    }

    // What startRow does with a row number in its plain form.
    void startPlainRow(std::uint32_t row)
    {
        m_currentRow = row;
        m_previousColumn = -1;
    }

    // Takes the rest of a cell whose formula a writer stores plainly, as
    // libxlsxwriter does for every one:  <f>ROUND(C2*1.19,2)</f><v>0</v></c>
    // (the value may be absent). The formula must be printable ASCII without
    // entities; anything else goes to the scanner's events.
    std::size_t takeFormulaCell(const char *from, const char *text, const char *end,
                                std::span<const XmlScanner::Attribute> attributes)
    {
        const char *textEnd = text;
        while (textEnd < end && !s_formulaStops[static_cast<unsigned char>(*textEnd)])
            ++textEnd;
        if (end - textEnd < 4 || std::memcmp(textEnd, "</f>", 4) != 0)
            return 0;
        const char *at = textEnd + 4;
        std::string_view value;
        const bool hasValue = end - at >= 3 && std::memcmp(at, "<v>", 3) == 0;
        if (hasValue) {
            const char *valueBegin = at + 3;
            const char *valueEnd = valueBegin;
            while (valueEnd < end && !s_textStops[static_cast<unsigned char>(*valueEnd)])
                ++valueEnd;
            if (end - valueEnd < 4 || std::memcmp(valueEnd, "</v>", 4) != 0)
                return 0;
            value = std::string_view(valueBegin, std::min(std::size_t(valueEnd - valueBegin), MaxValueBytes));
            at = valueEnd + 4;
        }
        if (end - at < 4 || std::memcmp(at, "</c>", 4) != 0)
            return 0;
        startCell(attributes);
        m_hasFormula = true;
        m_formulaKind = SheetFormula::Kind::Own;
        m_hasGroup = false;
        m_formula.assign(text, std::min(std::size_t(textEnd - text), FormulaMaxLength + 1));
        m_hasValue = hasValue;
        keepFormula(storeValue(value));
        return std::size_t(at + 4 - from);
    }

    // Takes <row …>, <row …/> and </row> when the attributes are name="value"
    // pairs separated by single blanks, with plain names, at most one of them
    // prefixed and no namespace declared; 0 otherwise.
    std::size_t takeRow(const char *from, const char *end)
    {
        if (std::memcmp(from, "</row>", 6) == 0) {
            if (m_rowOpenHere) {
                m_rowOpenHere = false;
                return 6;
            }
            return m_scanner.popElement("row") ? 6 : 0; // ends nothing else the handler keeps track of
        }
        if (end - from < 5 || std::memcmp(from, "<row", 4) != 0)
            return 0;
        // Only the first r counts (as XmlScanner::find takes it); the other
        // attributes are stepped over once the scanner's rules are met.
        XmlScanner::Attribute number[1];
        std::size_t count = 0;
        std::string_view *const names = m_rowNames;
        std::size_t nameCount = 0;
        bool hasPrefixed = false;
        const char *at = from + 4;
        while (at < end && *at == ' ') {
            const char *const name = ++at;
            const char *colon = nullptr;
            for (; at < end; ++at) {
                const NameByte kind = s_rowNameBytes[static_cast<unsigned char>(*at)];
                if (kind == Ends || (kind == Colon && colon))
                    break;
                if (kind == Colon)
                    colon = at;
            }
            if (at == name || end - at < 2 || at[0] != '=' || at[1] != '"' || nameCount == std::size(m_rowNames)
                || !startsName(*name) || (colon && (colon + 1 == at || !startsName(colon[1]))))
                return 0;
            const std::string_view qualified(name, std::size_t(at - name));
            if (*name == 'x' && qualified.starts_with("xmlns"))
                return 0;
            if (colon) {
                if (hasPrefixed || !m_scanner.isBound(std::string_view(name, std::size_t(colon - name))))
                    return 0;
                hasPrefixed = true;
            }
            for (std::size_t i = 0; i < nameCount; ++i)
                if (names[i] == qualified)
                    return 0;
            names[nameCount++] = qualified;
            const char *const value = at + 2;
            const char *close = value;
            while (close < end && !s_valueStops[static_cast<unsigned char>(*close)])
                ++close;
            if (close == end || *close != '"')
                return 0;
            if (qualified == "customFormat")
                return 0; // a row format: startRow needs all attributes
            if (count == 0 && qualified == "r")
                number[count++] = {qualified, std::string_view(value, std::size_t(close - value))};
            at = close + 1;
        }
        const bool selfClosing = end - at >= 2 && at[0] == '/' && at[1] == '>';
        if (!selfClosing && (at == end || *at != '>'))
            return 0;
        const std::size_t length = std::size_t(at - from) + (selfClosing ? 2 : 1);
        std::uint32_t row = 0;
        if (count == 1 && readPlainRow(number[0].rawValue, row))
            startPlainRow(row);
        else
            startRow(std::span<const XmlScanner::Attribute>(number, count));
        if (!selfClosing)
            openRow();
        return length;
    }

    // Takes the start tag nearly every writer gives a row, <row r="12"> or
    // <row r="12" spans="1:2">, with a plain row number within the sheet; 0 for
    // anything else.
    std::size_t takePlainRow(const char *from, const char *end)
    {
        // The row number is read as a word: the buffer must hold one past it
        // (takeRow reads any row otherwise).
        if (end - from < 16 || loadWord(from) != loadWord("<row r=\""))
            return 0;
        const std::uint64_t word = loadWord(from + 8);
        const unsigned count = leadingDigits(word);
        if (count == 0 || count > 7 || from[8 + count] != '"')
            return 0;
        const std::uint32_t row = valueOfDigits(word, count);
        if (row == 0 || row > MaxRows)
            return 0;
        keepRowText(word, count, row);
        const char *at = from + 9 + count;
        if (end - at >= 8 && std::memcmp(at, " spans=\"", 8) == 0) {
            at += 8;
            while (at < end && (unsigned(*at - '0') <= 9 || *at == ':'))
                ++at;
            if (at == end || *at != '"')
                return 0;
            ++at;
        }
        if (at == end || *at != '>')
            return 0;
        startPlainRow(row);
        openRow();
        return std::size_t(at + 1 - from);
    }

    void openRow()
    {
        if (m_rowOpenHere)
            m_scanner.pushElement("row"); // the row around this one
        m_rowOpenHere = m_scanner.depth() < ShallowDepth;
        if (!m_rowOpenHere)
            m_scanner.pushElement("row");
    }

    void end(std::string_view name)
    {
        if (!m_inSheetData)
            return;
        if (name == "v" || name == "t") {
            m_collecting = false;
        } else if (name == "f") {
            m_inFormula = m_collecting = false;
        } else if (name == "c") {
            if (m_inCell)
                finishCell();
        } else if (name == "is") {
            m_inInline = false;
        } else if (name == "rPh") {
            if (m_phonetic > 0)
                --m_phonetic;
        } else if (name == "sheetData") {
            m_inSheetData = false;
        }
    }

    void finish() const
    {
        if (!m_sawRoot)
            m_scanner.fail("it is not a worksheet");
        if (m_inSheetData)
            m_scanner.fail("it ends inside the sheet data");
    }

private:
    [[noreturn]] void fail(const std::string &problem) const { m_scanner.fail(problem); }
    [[noreturn]] void outsideLimits(std::string_view reference) const
    {
        raisePartError(m_input.path(), m_input.partName(),
                       "refers to the cell '" + std::string(reference)
                           + "', outside the sheet's limits (A1 to XFD1048576)");
    }
    std::string reference() const { return columnName(m_column) + std::to_string(m_row); }

    void startRow(std::span<const XmlScanner::Attribute> attributes)
    {
        if (const auto *r = XmlScanner::find(attributes, "r")) {
            std::uint64_t row = 0;
            if (!parseWhole(attributeText(*r), row))
                fail("a row number '" + std::string(r->rawValue.substr(0, 20)) + "' is not a number");
            if (row == 0 || row > MaxRows)
                raisePartError(m_input.path(), m_input.partName(),
                               "refers to row " + std::string(r->rawValue.substr(0, 20))
                                   + ", outside the sheet's limits (1 to 1048576)");
            m_currentRow = std::uint32_t(row);
        } else {
            // A row without a number follows the one before.
            if (m_currentRow >= MaxRows)
                raisePartError(m_input.path(), m_input.partName(),
                               "holds more rows than the sheet's limit of 1048576");
            ++m_currentRow;
        }
        m_previousColumn = -1;
        // A row with a format of its own is used, as a formatted cell is; a custom
        // height or a hidden row alone is not.
        if (const auto *custom = XmlScanner::find(attributes, "customFormat")) {
            bool customFormat = false;
            if (!parseSchemaBoolean(collapsedBlanks(attributeText(*custom)), customFormat))
                fail("a row's customFormat '" + std::string(custom->rawValue.substr(0, 20)) + "' is not a boolean");
            std::uint32_t style = 0;
            if (const auto *s = XmlScanner::find(attributes, "s"); s && !parseWhole(attributeText(*s), style))
                fail("a row's style '" + std::string(s->rawValue.substr(0, 20)) + "' is not a number");
            if (customFormat && style != 0)
                m_cells.addFormattedRow(m_currentRow);
        }
    }

    // An attribute's value with its references decoded (writers seldom use any).
    std::string_view attributeText(const XmlScanner::Attribute &attribute)
    {
        if (attribute.rawValue.find('&') == std::string_view::npos)
            return attribute.rawValue;
        m_attributeText.clear();
        m_scanner.decode(attribute.rawValue, m_attributeText);
        return m_attributeText;
    }

    // What every cell's start resets, however its attributes are read.
    void beginCell()
    {
        m_inCell = true;
        m_hasValue = m_hasFormula = m_inFormula = m_inInline = m_collecting = false;
        m_phonetic = 0;
        m_value.clear();
    }

    void startCell(std::span<const XmlScanner::Attribute> attributes)
    {
        if (m_inCell)
            fail("a cell opens inside another cell");
        beginCell();
        m_style = 0;
        m_type = Type::Number;
        bool hasReference = false;
        for (const auto &attribute : attributes) {
            if (attribute.name == "r") {
                parseReference(attributeText(attribute));
                hasReference = true;
            } else if (attribute.name == "s") {
                std::uint32_t style = 0;
                if (!parseWhole(attributeText(attribute), style))
                    fail("a cell's style '" + std::string(attribute.rawValue.substr(0, 20)) + "' is not a number");
                // Beyond the 64,000 formats a workbook may hold: shown as General.
                m_style = style > 0xFFFF ? 0 : std::uint16_t(style);
            } else if (attribute.name == "t") {
                m_type = typeOf(collapsedBlanks(attributeText(attribute)));
            }
        }
        if (!hasReference) {
            // A cell without a reference follows the one before in its row.
            if (m_currentRow == 0)
                m_currentRow = 1;
            if (m_previousColumn + 1 >= std::int32_t(MaxColumns))
                outsideLimits(columnName(std::uint32_t(m_previousColumn + 1)) + std::to_string(m_currentRow));
            m_row = m_currentRow;
            m_column = std::uint32_t(m_previousColumn + 1);
        }
        m_previousColumn = std::int32_t(m_column);
    }

    void parseReference(std::string_view reference)
    {
        // Up to eight letters (a reference beyond XFD is reported, not misread), then
        // one to twelve digits, nothing else; runs for every cell, so by hand.
        const std::size_t size = reference.size();
        std::size_t at = 0;
        std::uint64_t column = 0;
        while (at < size && at < 8) {
            char c = reference[at];
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
            if (c < 'A' || c > 'Z')
                break;
            column = column * 26 + std::uint64_t(c - 'A' + 1);
            ++at;
        }
        const auto invalid = [&] {
            fail("the cell reference '" + std::string(reference.substr(0, 20)) + "' is not valid");
        };
        if (at == 0 || at == size || size - at > 12)
            invalid();
        std::uint64_t row = 0;
        for (; at < size; ++at) {
            const unsigned digit = unsigned(static_cast<unsigned char>(reference[at])) - '0';
            if (digit > 9)
                invalid();
            row = row * 10 + digit;
        }
        if (column > MaxColumns || row == 0 || row > MaxRows)
            outsideLimits(reference.substr(0, 20));
        m_row = std::uint32_t(row);
        m_column = std::uint32_t(column - 1);
        m_currentRow = m_row;
    }

    Type typeOf(std::string_view type) const
    {
        if (type == "n")
            return Type::Number;
        if (type == "s")
            return Type::SharedString;
        if (type == "b")
            return Type::Boolean;
        if (type == "e")
            return Type::Error;
        if (type == "str")
            return Type::FormulaString;
        if (type == "inlineStr")
            return Type::InlineString;
        if (type == "d")
            return Type::Date;
        fail("a cell has the unknown type '" + std::string(type.substr(0, 20)) + "'");
    }

    // The attributes of <f>: its type and, for a shared formula, its group.
    void startFormula(std::span<const XmlScanner::Attribute> attributes)
    {
        m_hasFormula = true;
        m_formula.clear();
        m_formulaKind = SheetFormula::Kind::Own;
        m_hasGroup = false;
        for (const auto &attribute : attributes) {
            if (attribute.name == "t") {
                const std::string_view type = collapsedBlanks(attributeText(attribute));
                if (type == "shared")
                    m_formulaKind = SheetFormula::Kind::SharedFirst;
                else if (type == "array")
                    m_formulaKind = SheetFormula::Kind::Array;
                else if (type == "dataTable")
                    m_formulaKind = SheetFormula::Kind::DataTable;
                else if (type != "normal")
                    fail("a formula has the unknown type '" + std::string(type.substr(0, 20)) + "'");
            } else if (attribute.name == "si") {
                if (!parseWhole(attributeText(attribute), m_group))
                    fail("a shared formula's group '" + std::string(attribute.rawValue.substr(0, 20))
                         + "' is not a number");
                m_hasGroup = true;
            }
        }
    }

    // Keeps the cell's formula when it is to be computed: it has no stored value
    // or the workbook asks for every formula to be computed. The first cell of a
    // shared formula is kept either way, for the group's other cells.
    void keepFormula(bool hasStoredValue)
    {
        SheetFormula formula;
        formula.row = m_row;
        formula.column = m_column;
        formula.kind = m_formulaKind;
        formula.needsComputing = m_computeAll || !hasStoredValue;
        if (m_formulaKind == SheetFormula::Kind::SharedFirst) {
            if (!m_hasGroup) {
                if (!formula.needsComputing)
                    return;
                fail("the cell " + reference() + " holds a shared formula without its group number");
            }
            formula.group = m_group;
            if (m_formula.empty())
                formula.kind = SheetFormula::Kind::SharedOther;
        }
        if (!formula.needsComputing && formula.kind != SheetFormula::Kind::SharedFirst)
            return;
        if (!isValidUtf8(m_formula))
            fail("the formula of cell " + reference() + " is not valid UTF-8");
        m_cells.addFormula(formula, m_formula);
    }

    void finishCell()
    {
        const bool stored = storeValue(m_value);
        if (m_hasFormula)
            keepFormula(stored);
    }

    // Ends the cell with its value text: the collected one, or one still in the
    // scanner's buffer when takeMarkup read the cell whole. False when the cell
    // holds no value (a formula without one is still recorded, as used).
    bool storeValue(std::string_view collected)
    {
        m_inCell = m_collecting = m_inInline = m_inFormula = false;
        if (!m_hasValue) {
            if (m_style != 0 || m_hasFormula)
                m_cells.add(Cell::make(m_row, m_column, m_style, Cell::Kind::Blank));
            return false;
        }
        switch (m_type) {
        case Type::Number: {
            const std::string_view value = collapsedBlanks(collected);
            if (value.empty()) {
                if (m_style != 0 || m_hasFormula)
                    m_cells.add(Cell::make(m_row, m_column, m_style, Cell::Kind::Blank));
                return false;
            }
            double number = 0;
            if (!parseSchemaDouble(value, number))
                fail("the cell " + reference() + " holds '" + std::string(value.substr(0, 30))
                     + "', which is not a number");
            Cell cell = Cell::make(m_row, m_column, m_style, Cell::Kind::Number);
            cell.setNumber(number);
            m_cells.add(cell);
            return true;
        }
        case Type::SharedString: {
            std::uint32_t index = 0;
            if (!parseWhole(collapsedBlanks(collected), index))
                fail("the cell " + reference() + " holds '" + std::string(collected.substr(0, 30))
                     + "', which is not a shared-string index");
            Cell cell = Cell::make(m_row, m_column, m_style, Cell::Kind::SharedString);
            cell.setIndex(index);
            m_cells.add(cell);
            return true;
        }
        case Type::Boolean: {
            const std::string_view value = collapsedBlanks(collected);
            bool truth = false;
            if (!parseSchemaBoolean(value, truth))
                fail("the cell " + reference() + " holds '" + std::string(value.substr(0, 30))
                     + "', which is not a boolean");
            Cell cell = Cell::make(m_row, m_column, m_style, Cell::Kind::Boolean);
            cell.setIndex(truth ? 1 : 0);
            m_cells.add(cell);
            return true;
        }
        case Type::Date: {
            const std::string_view value = collapsedBlanks(collected);
            if (value.empty()) { // as an empty number
                if (m_style != 0 || m_hasFormula)
                    m_cells.add(Cell::make(m_row, m_column, m_style, Cell::Kind::Blank));
                return false;
            }
            double days = 0;
            const IsoReading reading = readIsoMoment(value, days);
            if (reading != IsoReading::Moment) {
                fail("the cell " + reference() + " holds '" + std::string(value.substr(0, 30)) + "', which is "
                     + (reading == IsoReading::Before1900 ? "a date before 1900-01-01, the first a workbook can hold"
                                                          : "not a date"));
            }
            Cell cell = Cell::make(m_row, m_column, m_style, Cell::Kind::Date);
            cell.setNumber(days);
            m_cells.add(cell);
            return true;
        }
        case Type::Error:
        case Type::FormulaString:
        case Type::InlineString: {
            if (collected.data() != m_value.data())
                m_value.assign(collected);
            // A text cut at the byte limit may end inside a character; the cut
            // falls far beyond the characters a cell keeps, so drop the piece.
            if (m_value.size() >= MaxValueBytes)
                dropCutSequence(m_value);
            if (!isValidUtf8(m_value))
                fail("the text of cell " + reference() + " is not valid UTF-8");
            if (m_type != Type::Error)
                decodeEscapesAndCap(m_value);
            else if (m_value.size() > MaxTextLength)
                m_value.resize(MaxTextLength); // error values are short ASCII
            Cell cell = Cell::make(m_row, m_column, m_style, m_type == Type::Error ? Cell::Kind::Error : Cell::Kind::Text);
            cell.setIndex(m_cells.addText(m_value));
            m_cells.add(cell);
            return true;
        }
        }
        return true;
    }

    XmlScanner &m_scanner;
    PartInput &m_input;
    SheetCells &m_cells;
    // Room for the fast paths' attributes, kept here: set up on the stack for
    // every cell and row it would cost as much as the rest of the work.
    XmlScanner::Attribute m_cellAttributes[3];
    // A row that takeMarkup opened and has not yet handed to the scanner: most
    // rows end in the same step, and then the scanner never needs to hear of them.
    // Only rows this shallow wait, so that none escapes the scanner's depth limit.
    static constexpr std::size_t ShallowDepth = 64;
    bool m_rowOpenHere = false;
    // See keepRowText; until a row number is read no word matches (a word
    // masked by 0 is 0).
    std::uint64_t m_rowTextMask = 0;
    std::uint64_t m_rowText = 1;
    std::size_t m_rowTextLength = 0;
    std::uint32_t m_rowTextRow = 0;
    std::string_view m_rowNames[16];
    std::string m_value;
    std::string m_attributeText;
    std::string m_formula;
    const bool m_computeAll;
    SheetFormula::Kind m_formulaKind = SheetFormula::Kind::Own;
    std::uint32_t m_group = 0;
    bool m_hasGroup = false;
    bool m_inFormula = false;
    bool m_sawRoot = false;
    bool m_inSheetData = false;
    bool m_inCell = false;
    bool m_hasValue = false;
    bool m_hasFormula = false;
    bool m_inInline = false;
    bool m_collecting = false;
    int m_phonetic = 0;
    Type m_type = Type::Number;
    std::uint16_t m_style = 0;
    std::uint32_t m_currentRow = 0;
    std::int32_t m_previousColumn = -1;
    std::uint32_t m_row = 1;
    std::uint32_t m_column = 0;
};

SheetCells::SheetCells() = default;
SheetCells::SheetCells(SheetCells &&) noexcept = default;
SheetCells &SheetCells::operator=(SheetCells &&) noexcept = default;
SheetCells::~SheetCells() = default;

void SheetCells::add(const Cell &cell)
{
    if (m_records.size() + m_outOfOrder.size() >= MaxCells)
        throw std::length_error("too many cells");
    if (m_inOrder) {
        const std::uint32_t lastRow = m_indexFirstRow + std::uint32_t(m_rowStarts.size()) - 1;
        if (m_records.size() == 0 || cell.row() > lastRow
            || (cell.row() == lastRow && cell.column() > m_lastAddedColumn)) {
            append(cell);
            return;
        }
        keepOutOfOrder();
    }
    m_outOfOrder.push_back(cell);
}

void SheetCells::addDecoded(std::uint32_t row, Record record) { add(decode(row, record)); }

// A cell after all cells stored so far: rows up to its own get their start.
void SheetCells::append(const Cell &cell)
{
    const std::size_t position = m_records.size();
    if (position == 0) {
        m_indexFirstRow = cell.row();
        m_firstColumn = m_lastColumn = cell.column();
    }
    while (m_indexFirstRow + m_rowStarts.size() <= cell.row())
        m_rowStarts.push_back(std::uint32_t(position));
    // Texts, booleans and numbers that fit, with a style that fits, here; the
    // rest takes the longer way.
    Record record{headOf(cell), 0};
    if (cell.style() > 0x7FFF)
        record = encode(cell, nullptr);
    else if (!holdsNumber(cell.kind()))
        record.payload = cell.index();
    else if (!inlinePayload(cell.number(), record.payload))
        record = encode(cell, nullptr);
    m_records.push_back(record);
    m_lastAddedColumn = cell.column();
    m_firstColumn = std::min(m_firstColumn, cell.column());
    m_lastColumn = std::max(m_lastColumn, cell.column());
}

// The first cell out of order: all cells go to a plain list, sorted once the
// part is read. Writers seldom do this; the list costs what the records save.
void SheetCells::keepOutOfOrder()
{
    m_inOrder = false;
    m_outOfOrder.reserve(m_records.size() + 1);
    forEach([&](const Cell &cell) { m_outOfOrder.push_back(cell); });
    m_records = memory::ChunkedArray<Record>();
    m_rowStarts = RowStarts();
    m_numbers = memory::ChunkedArray<double>();
    m_wide.clear();
}

SheetCells::Record SheetCells::encode(const Cell &cell, const Record *replaced)
{
    // A replaced record's place in a side table is taken again, so that results
    // written over values leave nothing unused behind.
    const std::uint32_t replacedKind = replaced ? replaced->head & 7 : 0;
    if (cell.style() > 0x7FFF) {
        if (replacedKind == Wide) {
            m_wide[replaced->payload] = cell;
            return *replaced;
        }
        m_wide.push_back(cell);
        return {Wide | cell.column() << 3, std::uint32_t(m_wide.size() - 1)};
    }
    const std::uint32_t head = headOf(cell);
    if (!holdsNumber(cell.kind()))
        return {head, cell.index()};
    std::uint32_t payload = 0;
    if (inlinePayload(cell.number(), payload))
        return {head, payload};
    const bool replacedInTable = replacedKind != Wide && holdsNumber(Cell::Kind(replacedKind))
                                 && replaced->payload >> 29 == InTable;
    if (replacedInTable) {
        m_numbers[replaced->payload & 0x1FFFFFFF] = cell.number();
        return {head, replaced->payload};
    }
    m_numbers.push_back(cell.number());
    return {head, InTable << 29 | std::uint32_t(m_numbers.size() - 1)};
}

std::uint32_t SheetCells::addText(std::string_view text)
{
    if (m_texts.size() + text.size() > 0xFFFFFFFFu)
        throw std::length_error("too much text");
    m_texts.append(text);
    m_textEnds.push_back(std::uint32_t(m_texts.size()));
    return std::uint32_t(m_textEnds.size() - 1);
}

void SheetCells::addFormula(SheetFormula formula, std::string_view text)
{
    constexpr std::size_t BlockBytes = std::size_t(256) << 10; // far above the longest formula
    if (m_formulas.size() >= MaxCells)
        throw std::length_error("too many formulas");
    if (m_formulaTexts.empty() || m_formulaTexts.back().size() + text.size() > BlockBytes) {
        m_formulaTexts.emplace_back();
        m_formulaTexts.back().reserve(BlockBytes);
    }
    std::string &block = m_formulaTexts.back();
    formula.textBlock = std::uint32_t(m_formulaTexts.size() - 1);
    formula.textBegin = std::uint32_t(block.size());
    formula.textLength = std::uint32_t(text.size());
    block.append(text);
    m_formulas.push_back(formula);
}

void SheetCells::addFormattedRow(std::uint32_t row)
{
    if (m_firstFormattedRow == 0 || row < m_firstFormattedRow)
        m_firstFormattedRow = row;
    m_lastFormattedRow = std::max(m_lastFormattedRow, row);
}

void SheetCells::finish()
{
    if (!m_inOrder) {
        std::vector<Cell> all = std::move(m_outOfOrder);
        std::stable_sort(all.begin(), all.end(), [](const Cell &a, const Cell &b) {
            return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
        });
        // A cell written twice: the later one wins, as it would when typed over.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (kept > 0 && all[kept - 1].row() == all[i].row() && all[kept - 1].column() == all[i].column())
                all[kept - 1] = all[i];
            else
                all[kept++] = all[i];
        }
        for (std::size_t i = 0; i < kept; ++i)
            append(all[i]);
        m_inOrder = true;
    }
    m_records.shrinkToFit();
    m_rowStarts.shrinkToFit();
    m_numbers.shrinkToFit();
    m_wide.shrink_to_fit();
    const std::size_t count = m_records.size();
    if (count == 0 && m_firstFormattedRow == 0)
        return;
    m_firstRow = count > 0 ? m_indexFirstRow : m_firstFormattedRow;
    m_lastRow = count > 0 ? m_indexFirstRow + std::uint32_t(m_rowStarts.size()) - 1 : m_lastFormattedRow;
    if (m_firstFormattedRow != 0) {
        m_firstRow = std::min(m_firstRow, m_firstFormattedRow);
        m_lastRow = std::max(m_lastRow, m_lastFormattedRow);
    }
    if (count == 0)
        m_firstColumn = m_lastColumn = 0; // formatted rows alone: the range starts in column A
}

void SheetCells::replace(const Cell &cell)
{
    if (const std::size_t position = positionOf(cell.row(), cell.column()); position != NoPosition) {
        const Record old = m_records[position];
        m_records[position] = encode(cell, &old);
    }
}

std::optional<Cell> SheetCells::find(std::uint32_t row, std::uint32_t column) const
{
    const std::size_t position = positionOf(row, column);
    if (position == NoPosition)
        return std::nullopt;
    return decode(row, m_records[position]);
}

Cell SheetCells::at(std::size_t position) const
{
    // The last row starting at or before the position holds it (rows without
    // cells start where the next one does).
    std::size_t low = 0;
    std::size_t high = m_rowStarts.size();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (m_rowStarts[middle] <= position)
            low = middle;
        else
            high = middle;
    }
    return decode(m_indexFirstRow + std::uint32_t(low), m_records[position]);
}

std::size_t SheetCells::positionOf(std::uint32_t row, std::uint32_t column) const
{
    if (row < m_indexFirstRow || row - m_indexFirstRow >= m_rowStarts.size())
        return NoPosition;
    const std::size_t index = row - m_indexFirstRow;
    std::size_t low = m_rowStarts[index];
    std::size_t high = index + 1 < m_rowStarts.size() ? m_rowStarts[index + 1] : m_records.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::uint32_t found = m_records[middle].head >> 3 & 0x3FFF;
        if (found == column)
            return middle;
        if (found < column)
            low = middle + 1;
        else
            high = middle;
    }
    return NoPosition;
}

SheetCells SheetCells::read(PartInput &input, bool computeAll)
{
    SheetCells cells;
    // About 100 bytes of markup make a cell, so a part this large fills several
    // 2 MiB blocks of records.
    constexpr std::uint64_t ManyRecordsFrom = std::uint64_t(16) << 20;
    if (input.statedSize() >= ManyRecordsFrom)
        cells.m_records.expectMany();
    XmlScanner scanner(input);
    SheetHandler handler(scanner, input, cells, computeAll);
    try {
        scanner.run(handler);
    } catch (const std::length_error &) {
        raisePartError(input.path(), input.partName(), "holds more cells or text than this reader supports");
    }
    handler.finish();
    cells.m_texts.shrink_to_fit();
    cells.m_textEnds.shrink_to_fit();
    cells.finish();
    return cells;
}

} // namespace xlsx
