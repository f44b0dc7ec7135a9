// A recursive-descent parser over the formula text with one function per
// precedence level, from comparison (lowest) down to the operand; it builds the
// flat tree of formulaparser.h and refuses what this program cannot compute.
#include "formulaparser.h"

#include "formulaerror.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

namespace xlsx {
namespace {

// One row of the function table. Both argument counts are inclusive, and parseCall words a maximum
// of 255, the largest value the field can hold, as "or more" in its message.
struct FunctionInfo {
    std::string_view name;
    FormulaFunction function;
    std::uint8_t minArguments;
    std::uint8_t maxArguments;
};

// parseCall searches this table for an exact match after upper-casing the name in the formula, so
// a name added here must be in upper case. The array size has to grow with the rows: too many rows
// do not compile, and too few leave entries with an empty name at the end.
constexpr std::array<FunctionInfo, 33> s_functions = {{
    {"SUM", FormulaFunction::Sum, 1, 255},
    {"PRODUCT", FormulaFunction::Product, 1, 255},
    {"MIN", FormulaFunction::Min, 1, 255},
    {"MAX", FormulaFunction::Max, 1, 255},
    {"AVERAGE", FormulaFunction::Average, 1, 255},
    {"COUNT", FormulaFunction::Count, 1, 255},
    {"COUNTA", FormulaFunction::CountA, 1, 255},
    {"ROUND", FormulaFunction::Round, 2, 2},
    {"ROUNDUP", FormulaFunction::RoundUp, 2, 2},
    {"ROUNDDOWN", FormulaFunction::RoundDown, 2, 2},
    {"INT", FormulaFunction::Int, 1, 1},
    {"TRUNC", FormulaFunction::Trunc, 1, 2},
    {"ABS", FormulaFunction::Abs, 1, 1},
    {"MOD", FormulaFunction::Mod, 2, 2},
    {"IF", FormulaFunction::If, 2, 3},
    {"IFERROR", FormulaFunction::IfError, 2, 2},
    {"AND", FormulaFunction::And, 1, 255},
    {"OR", FormulaFunction::Or, 1, 255},
    {"NOT", FormulaFunction::Not, 1, 1},
    {"CONCATENATE", FormulaFunction::Concatenate, 1, 255},
    {"CONCAT", FormulaFunction::Concat, 1, 254},
    {"LEFT", FormulaFunction::Left, 1, 2},
    {"RIGHT", FormulaFunction::Right, 1, 2},
    {"MID", FormulaFunction::Mid, 3, 3},
    {"LEN", FormulaFunction::Len, 1, 1},
    {"UPPER", FormulaFunction::Upper, 1, 1},
    {"LOWER", FormulaFunction::Lower, 1, 1},
    {"TRIM", FormulaFunction::Trim, 1, 1},
    {"VALUE", FormulaFunction::Value, 1, 1},
    {"VLOOKUP", FormulaFunction::VLookup, 3, 4},
    {"HLOOKUP", FormulaFunction::HLookup, 3, 4},
    {"INDEX", FormulaFunction::Index, 2, 3},
    {"MATCH", FormulaFunction::Match, 2, 3},
}};

// Parentheses and calls nest at most this deep; the parser recurses once per level.
constexpr int MaxNesting = 200;

constexpr bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters of names, unquoted sheet names and references.
constexpr std::array<bool, 256> s_wordCharacters = [] {
    // Bytes from 0x80 up count as word characters, so a name with non-ASCII letters in UTF-8 stays
    // one word. The $ is included so that $A$1 is one run for parseWord and for the key scan.
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = isLetter(char(c)) || isDigit(char(c)) || c == '_' || c == '.' || c == '$'
            || c == '\\' || c == '?' || c >= 0x80;
    return table;
}();

inline bool isWordCharacter(char c)
{
    // A plain char can be negative, which would index before the table; the cast maps it to
    // 128..255.
    return s_wordCharacters[static_cast<unsigned char>(c)];
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Changes ASCII letters only and keeps the length, so offsets into the result match offsets into
// the text.
std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    }
    return out;
}

// The prefix has to be given in upper case, because only the text is converted.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && upperAscii(text.substr(0, prefix.size())) == prefix;
}

// One end of a reference: a column, a row or both, each with its $.
struct ReferenceEnd {
    // The column is 0-based and the row 1-based. Each number and its $ flag mean something only
    // when the matching has flag is set.
    bool hasColumn = false, hasRow = false;
    bool columnAbsolute = false, rowAbsolute = false;
    int column = 0, row = 0;
};

// Reads [$]letters[$]digits, [$]letters or [$]digits at text[position];
// false when nothing of the kind stands there or it is outside the sheet.
bool readReferenceEnd(std::string_view text, std::size_t &position, ReferenceEnd &end)
{
    // Works on a copy of the position, so the caller's position moves only on success. The end, in
    // contrast, may be partly filled when the result is false.
    std::size_t p = position;
    end = ReferenceEnd();
    // Whose $ this is stays open until the next character: in $A5 it belongs to the column, in $5
    // there are no letters and it falls through to the row.
    bool dollar = p < text.size() && text[p] == '$';
    if (dollar)
        ++p;
    std::size_t letters = 0;
    int column = 0;
    // Takes up to four letters so that a fourth one is noticed and refused below, instead of being
    // left behind after a valid-looking three-letter column.
    while (p < text.size() && isLetter(text[p]) && letters < 4) {
        // Letters count from 1 to 26 with no zero digit: AB gives 1 * 26 + 2 = 28, stored as the
        // 0-based column 27. Setting bit 0x20 makes the letter lower case first.
        column = column * 26 + ((text[p] | 0x20) - 'a' + 1);
        ++p;
        ++letters;
    }
    if (letters > 3)
        return false;
    if (letters > 0) {
        // The last column is XFD, 24 * 676 + 6 * 26 + 4 = 16384; XFE is refused.
        if (column > FormulaMaxColumns)
            return false;
        end.hasColumn = true;
        end.columnAbsolute = dollar;
        end.column = column - 1;
        // From here the flag stands for the $ before the row, the column's one being stored
        // already.
        dollar = p < text.size() && text[p] == '$';
        if (dollar)
            ++p;
    }
    std::size_t digits = 0;
    long row = 0;
    // Stopping after eight digits keeps the row at 99999999 or less, which a long holds; a ninth
    // digit is caught by the check below.
    while (p < text.size() && isDigit(text[p]) && digits < 8) {
        row = row * 10 + (text[p] - '0');
        ++p;
        ++digits;
    }
    if (digits > 0) {
        if (row < 1 || row > FormulaMaxRows || (p < text.size() && isDigit(text[p])))
            return false;
        end.hasRow = true;
        end.rowAbsolute = dollar;
        end.row = int(row);
    } else if (dollar) {
        // A $ with no digits behind it, as in "A$" or a lone "$", belongs to nothing.
        return false;
    }
    if (!end.hasColumn && !end.hasRow)
        return false;
    position = p;
    return true;
}

constexpr std::size_t NoReference = ~std::size_t(0);

// Reads a cell, a range of cells, of whole columns or of whole rows at
// text[position], as the parser reads an operand there; returns where it ends, or
// NoReference when the text there is none of these. The key scan below reads
// references with this same function, so the two never disagree on one.
std::size_t readReference(std::string_view text, std::size_t position, FormulaReference &reference)
{
    std::size_t p = position;
    ReferenceEnd first;
    if (!readReferenceEnd(text, p, first))
        return NoReference;
    // For a single cell both ends stay equal, which gives the row1 == row2 and column1 == column2
    // that FormulaReference promises.
    ReferenceEnd second = first;
    bool isRange = false;
    const bool isCell = first.hasColumn && first.hasRow;
    if (p < text.size() && text[p] == ':') {
        std::size_t q = p + 1;
        ReferenceEnd end;
        // Both ends must have the same shape: A1:B2, A:B or 1:3. With A1:B the result is the cell
        // A1 alone and the colon stays unread, which the parser then refuses because no operator
        // matches it. A lone column or row without a matching second end is no reference at all.
        if (readReferenceEnd(text, q, end) && end.hasColumn == first.hasColumn && end.hasRow == first.hasRow) {
            second = end;
            p = q;
            isRange = true;
        } else if (!isCell) {
            return NoReference;
        }
    } else if (!isCell) {
        return NoReference;
    }
    // Whatever follows can turn the text into something else: LOG10( starts like the cell LOG10
    // but is a function name, and A1_x is a longer word.
    if (p < text.size() && (isWordCharacter(text[p]) || text[p] == '(' || text[p] == '['))
        return NoReference;
    // This also resets the sheet to -1, so a caller that knows the sheet sets it after this call.
    reference = FormulaReference();
    reference.wholeColumns = !first.hasRow;
    reference.wholeRows = !first.hasColumn;
    // The open direction is filled with the sheet's limits: A:C becomes rows 1 to 1048576 and
    // columns 0 to 2. The ends keep their written order, so B5:A1 has row1 5 and row2 1, and users
    // of the reference cannot assume that the first end is the smaller one.
    reference.row1 = reference.wholeColumns ? 1 : first.row;
    reference.row2 = reference.wholeColumns ? FormulaMaxRows : second.row;
    reference.column1 = reference.wholeRows ? 0 : first.column;
    reference.column2 = reference.wholeRows ? FormulaMaxColumns - 1 : second.column;
    reference.row1Absolute = first.rowAbsolute;
    reference.row2Absolute = second.rowAbsolute;
    reference.column1Absolute = first.columnAbsolute;
    reference.column2Absolute = second.columnAbsolute;
    reference.isRange = isRange;
    // The position is behind any sheet name and its "!", so the span leaves both out and they
    // survive when the span is replaced. The lengths fit 32 bits because both callers limit the
    // text to FormulaMaxLength.
    reference.spanBegin = std::uint32_t(position);
    reference.spanLength = std::uint32_t(p - position);
    return p;
}

// Each parse function starts at m_position, leaves it behind what it consumed and returns the
// index of the node it built. Operands are added before the node that uses them, so a node refers
// to lower indices only. Errors leave by exception, after which the parser is not used again. The
// text and the formula are held by view and reference and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, Formula &formula)
        : m_text(text)
        , m_formula(formula)
    {
    }

    void run()
    {
        // Checked before anything is parsed, since spans and node counts rely on this bound.
        if (m_text.size() > FormulaMaxLength)
            fail("it is longer than " + std::to_string(FormulaMaxLength) + " characters");
        skipSpaces();
        if (atEnd())
            fail("it is empty");
        m_formula.root = parseBinary();
        skipSpaces();
        // Catches what follows a complete expression: in "1 2" the expression ends after 1 and the
        // 2 is reported.
        if (!atEnd())
            unexpected();
    }

private:
    [[noreturn]] void fail(const std::string &reason) { throw FormulaError(std::string(m_text), reason); }

    [[noreturn]] void unexpected()
    {
        if (atEnd())
            fail("it ends too early");
        // Quotes at least one character and at most twelve, stopping at the first space after it;
        // the position in the message counts from 1.
        std::size_t end = m_position + 1;
        while (end < m_text.size() && end < m_position + 12 && !isSpace(m_text[end]))
            ++end;
        fail("it does not parse: unexpected '" + std::string(m_text.substr(m_position, end - m_position))
             + "' at character " + std::to_string(m_position + 1));
    }

    bool atEnd() const { return m_position >= m_text.size(); }
    // Past the end this gives a zero character, which matches none of the operators, brackets or
    // digits the callers test for, so they need no separate end check.
    char peek(std::size_t ahead = 0) const
    {
        return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
    }
    void skipSpaces()
    {
        while (!atEnd() && isSpace(m_text[m_position]))
            ++m_position;
    }

    std::uint32_t addNode(const FormulaNode &node, int depth)
    {
        // This limits the height of the tree, not just the brackets. A chain leans to the left and
        // grows by one level per operator, so 1+1+1 has depth 3 and a sum of 1001 numbers is
        // refused without a single parenthesis. The limit of 1000 also keeps the depth within its
        // 16-bit field.
        if (depth > FormulaMaxDepth)
            fail("it nests more deeply than this program computes");
        m_formula.nodes.push_back(node);
        m_formula.nodes.back().depth = std::uint16_t(depth);
        return std::uint32_t(m_formula.nodes.size() - 1);
    }

    int depthOf(std::uint32_t node) const { return m_formula.nodes[node].depth; }

    std::uint32_t addBinary(FormulaOperator op, std::uint32_t left, std::uint32_t right)
    {
        FormulaNode node;
        node.kind = FormulaNode::Kind::Binary;
        node.op = op;
        // Both operands are complete by now and have appended their own arguments, so the two
        // entries pushed next are adjacent, as first and count require.
        node.first = std::uint32_t(m_formula.arguments.size());
        node.count = 2;
        m_formula.arguments.push_back(left);
        m_formula.arguments.push_back(right);
        return addNode(node, 1 + std::max(depthOf(left), depthOf(right)));
    }

    std::uint32_t addUnary(FormulaNode::Kind kind, std::uint32_t operand)
    {
        FormulaNode node;
        node.kind = kind;
        // Here first is the operand's node itself, without the detour through the arguments array
        // that binary operators and calls take.
        node.first = operand;
        return addNode(node, 1 + depthOf(operand));
    }

    // The binary operators by precedence, loosest first: comparisons, &, + and -,
    // * and /, ^. All of them bind to the left (2^3^2 is 64).
    static constexpr int BinaryLevels = 5;

    // The binary operator of a level at the current position and its length in
    // characters; a length of 0 when none is there.
    std::pair<FormulaOperator, std::size_t> binaryOperator(int level) const
    {
        const char c = peek();
        switch (level) {
        case 0:
            if (c == '=')
                return {FormulaOperator::Equal, 1};
            // The two-character operators have to be tested before < and >, or "<=" would be read
            // as "<" with a stray "=" behind it.
            if (c == '<' && peek(1) == '>')
                return {FormulaOperator::NotEqual, 2};
            if (c == '<' && peek(1) == '=')
                return {FormulaOperator::LessOrEqual, 2};
            if (c == '>' && peek(1) == '=')
                return {FormulaOperator::GreaterOrEqual, 2};
            if (c == '<')
                return {FormulaOperator::Less, 1};
            if (c == '>')
                return {FormulaOperator::Greater, 1};
            break;
        case 1:
            if (c == '&')
                return {FormulaOperator::Join, 1};
            break;
        case 2:
            if (c == '+' || c == '-')
                return {c == '+' ? FormulaOperator::Add : FormulaOperator::Subtract, 1};
            break;
        case 3:
            if (c == '*' || c == '/')
                return {c == '*' ? FormulaOperator::Multiply : FormulaOperator::Divide, 1};
            break;
        default:
            if (c == '^')
                return {FormulaOperator::Power, 1};
            break;
        }
        // Only the length of 0 counts here; the operator is a filler.
        return {FormulaOperator::Equal, 0};
    }

    std::uint32_t parseBinary(int level = 0)
    {
        if (level == BinaryLevels)
            return parseUnary();
        // Operands come from the next tighter level, which is what gives precedence. For 1+2*3 the
        // + level reads 1, then asks the * level for its right side and gets 2*3 as one node. In
        // 1-2-3 the right side is just 2, and the loop makes 1-2 the left operand of the second
        // minus.
        std::uint32_t left = parseBinary(level + 1);
        for (;;) {
            skipSpaces();
            const auto [op, length] = binaryOperator(level);
            if (length == 0)
                return left;
            m_position += length;
            left = addBinary(op, left, parseBinary(level + 1));
        }
    }

    // A sign binds tighter than ^ (-2^2 is 4); a run of signs is read in a loop.
    std::uint32_t parseUnary()
    {
        // Plus signs leave no trace, while each minus becomes its own node: --A1 keeps two Negate
        // nodes rather than cancelling out. Since this is also where the right side of an operator
        // ends up, 2^-1 needs no parentheses.
        int negations = 0;
        for (;;) {
            skipSpaces();
            const char c = peek();
            if (c == '-')
                ++negations;
            else if (c != '+')
                break;
            ++m_position;
        }
        // The percent sign is read before the negations are applied, so -5% is the negation of 5%.
        std::uint32_t operand = parsePercent();
        for (int i = 0; i < negations; ++i)
            operand = addUnary(FormulaNode::Kind::Negate, operand);
        return operand;
    }

    std::uint32_t parsePercent()
    {
        std::uint32_t operand = parseOperand();
        for (;;) {
            skipSpaces();
            if (peek() != '%')
                return operand;
            ++m_position;
            // Each sign wraps the operand again: 5%% is a Percent node over a Percent node.
            operand = addUnary(FormulaNode::Kind::Percent, operand);
        }
    }

    std::uint32_t parseOperand()
    {
        skipSpaces();
        if (atEnd())
            unexpected();
        const char c = peek();
        if (c == '(') {
            // Counted before descending, so that the parser's own recursion stays bounded.
            // Parentheses make no node, so the depth check in addNode would not notice them. The
            // count is lowered only on success, because a failure ends the parse.
            enterNesting();
            ++m_position;
            const std::uint32_t inner = parseBinary();
            skipSpaces();
            if (peek() != ')')
                unexpected();
            ++m_position;
            --m_nesting;
            return inner;
        }
        if (c == '"')
            return parseString();
        if (c == '#')
            return parseErrorLiteral();
        if (c == '{')
            fail("it holds an array constant");
        if (c == '[')
            fail("it refers to another workbook");
        if (c == '\'')
            return parseQuotedSheetReference();
        if (isDigit(c) || c == '.') {
            // Rows come first because 1:3 would otherwise be read as the number 1 with ":3" left
            // over. For 1.5 there is no colon after the digit, so nothing is consumed and the
            // number is read.
            const std::uint32_t rows = tryReference(-1);
            if (rows != NoNode)
                return rows;
            return parseNumber();
        }
        if (isWordCharacter(c))
            return parseWord();
        unexpected();
    }

    void enterNesting()
    {
        if (++m_nesting > MaxNesting)
            fail("it nests more deeply than this program computes");
    }

    // The text between the quote at the current position and its closing one, a
    // doubled quote inside standing for one.
    std::string readQuoted(char quote, const char *unclosed)
    {
        std::string text;
        // Steps over the opening quote; on return the position is just behind the closing one.
        ++m_position;
        for (;;) {
            if (atEnd())
                fail(unclosed);
            const char c = m_text[m_position++];
            if (c == quote) {
                // The character after a quote decides: the same quote again is skipped and one is
                // kept, so "a""b" yields a"b, and anything else means the text has ended.
                if (peek() != quote)
                    return text;
                ++m_position;
            }
            text += c;
        }
    }

    std::uint32_t parseString()
    {
        std::string text = readQuoted('"', "it does not parse: a text in quotes is not closed");
        FormulaNode node;
        node.kind = FormulaNode::Kind::Text;
        node.first = std::uint32_t(m_formula.texts.size());
        m_formula.texts.push_back(std::move(text));
        return addNode(node, 1);
    }

    std::uint32_t parseErrorLiteral()
    {
        // Tries the longest candidate first, from 7 characters as in #DIV/0! down to 4 as in #N/A.
        // The text is upper-cased before the lookup, so its case does not matter.
        for (std::size_t length = 7; length >= 4; --length) {
            FormulaErrorValue error;
            if (m_position + length <= m_text.size()
                && parseErrorValue(upperAscii(m_text.substr(m_position, length)), error)) {
                m_position += length;
                FormulaNode node;
                node.kind = FormulaNode::Kind::Error;
                node.error = error;
                return addNode(node, 1);
            }
        }
        unexpected();
    }

    std::uint32_t parseNumber()
    {
        // The extent of the number is found by hand first, and from_chars must then consume
        // exactly that much. Forms such as 5. and .5 pass, while a lone point and an exponent
        // without digits are refused.
        const std::size_t begin = m_position;
        while (isDigit(peek()))
            ++m_position;
        if (peek() == '.') {
            ++m_position;
            while (isDigit(peek()))
                ++m_position;
        }
        if (m_position == begin + 1 && m_text[begin] == '.')
            unexpected();
        if (peek() == 'e' || peek() == 'E') {
            ++m_position;
            if (peek() == '+' || peek() == '-')
                ++m_position;
            if (!isDigit(peek()))
                unexpected();
            while (isDigit(peek()))
                ++m_position;
        }
        double value = 0;
        const auto result = std::from_chars(m_text.data() + begin, m_text.data() + m_position, value);
        // from_chars reports too large and too small numbers with the same code. Where
        // isBelowRange confirms that the number is too small it becomes 0; otherwise the formula
        // is refused.
        if (result.ec == std::errc::result_out_of_range) {
            if (!isBelowRange(m_text.substr(begin, m_position - begin)))
                fail("the number " + std::string(m_text.substr(begin, m_position - begin)) + " is out of range");
            value = 0;
        } else if (result.ec != std::errc() || result.ptr != m_text.data() + m_position) {
            unexpected();
        }
        // A number must not run into a word: this refuses 2x, and also 1.2.3, where the second
        // point is a word character.
        if (isWordCharacter(peek()))
            unexpected();
        FormulaNode node;
        node.kind = FormulaNode::Kind::Number;
        node.number = value;
        return addNode(node, 1);
    }

    std::uint32_t parseQuotedSheetReference()
    {
        const std::string name = readQuoted('\'', "it does not parse: a sheet name in quotes is not closed");
        // Both refusals come before the name is stored: '[Book]Sheet'!A1 names another workbook
        // and 'Jan:Dec'!A1 a range of sheets.
        if (!name.empty() && name.front() == '[')
            fail("it refers to another workbook");
        if (name.find(':') != std::string::npos)
            fail("it refers to a range of sheets");
        if (peek() != '!')
            unexpected();
        ++m_position;
        return parseSheetReference(name);
    }

    std::uint32_t parseSheetReference(const std::string &name)
    {
        if (name.empty())
            fail("it does not parse: a sheet name is empty");
        int sheet = -1;
        // Each spelling is stored once and its index shared by the references that use it. The
        // comparison is exact, so Data!A1 and data!A1 make two entries; matching names to real
        // sheets is left to the user of the formula.
        for (std::size_t i = 0; i < m_formula.sheetNames.size(); ++i) {
            if (m_formula.sheetNames[i] == name)
                sheet = int(i);
        }
        if (sheet < 0) {
            sheet = int(m_formula.sheetNames.size());
            m_formula.sheetNames.push_back(name);
        }
        // Sheet1!#REF! is what shiftedFormulaText writes when a reference with a sheet name leaves
        // the sheet, so it has to parse again. It becomes an error constant without a span, and
        // later shifts copy it unchanged.
        if (startsWithIgnoringCase(m_text.substr(m_position), "#REF!")) {
            m_position += 5;
            FormulaNode node;
            node.kind = FormulaNode::Kind::Error;
            node.error = FormulaErrorValue::Reference;
            return addNode(node, 1);
        }
        const std::uint32_t reference = tryReference(sheet);
        if (reference == NoNode)
            unexpected();
        return reference;
    }

    static constexpr std::uint32_t NoNode = ~std::uint32_t(0);

    // A cell, a range of cells, of whole columns or of whole rows at the current
    // position, or NoNode (nothing consumed) when the text there is none of these.
    std::uint32_t tryReference(int sheet)
    {
        FormulaNode node;
        node.kind = FormulaNode::Kind::Reference;
        const std::size_t end = readReference(m_text, m_position, node.reference);
        if (end == NoReference)
            return NoNode;
        // Has to follow readReference, which resets the whole reference including its sheet.
        node.reference.sheet = sheet;
        m_position = end;
        return addNode(node, 1);
    }

    std::uint32_t parseWord()
    {
        const std::size_t begin = m_position;
        std::size_t end = begin;
        while (end < m_text.size() && isWordCharacter(m_text[end]))
            ++end;
        const std::string_view word = m_text.substr(begin, end - begin);
        const char next = end < m_text.size() ? m_text[end] : '\0';
        // The character after the word is looked at before the word itself. In Q1!B2 the word Q1
        // is a sheet name, yet readReference would accept it as a cell, so trying references first
        // would misread it.
        if (next == '(') {
            m_position = end;
            return parseCall(word);
        }
        if (next == '!') {
            m_position = end + 1;
            return parseSheetReference(std::string(word));
        }
        if (next == '[')
            fail("it uses a reference to a table");
        // The position is still at the start of the word, and the reference may reach beyond it:
        // for A1:B2 the word is just A1.
        const std::uint32_t reference = tryReference(-1);
        if (reference != NoNode)
            return reference;
        if (next == ':') {
            // Looks ahead merely to give a better reason: Sheet1:Sheet3!A1 is refused as a range
            // of sheets instead of as an unknown name.
            std::size_t after = end + 1;
            while (after < m_text.size() && isWordCharacter(m_text[after]))
                ++after;
            if (after < m_text.size() && m_text[after] == '!')
                fail("it refers to a range of sheets");
        }
        const std::string upper = upperAscii(word);
        // Reached only without a parenthesis behind the word; TRUE() goes to parseCall, whose
        // table has no such function.
        if (upper == "TRUE" || upper == "FALSE") {
            m_position = end;
            FormulaNode node;
            node.kind = FormulaNode::Kind::Boolean;
            node.boolean = upper == "TRUE";
            return addNode(node, 1);
        }
        fail("it uses the name '" + std::string(word) + "', which this program does not look up");
    }

    std::uint32_t parseCall(std::string_view written)
    {
        std::string name = upperAscii(written);
        // Workbook files put this prefix before functions newer than the original format, so
        // _xlfn.CONCAT is looked up as CONCAT.
        if (name.starts_with("_XLFN."))
            name.erase(0, 6);
        const auto info = std::find_if(s_functions.begin(), s_functions.end(),
                                       [&](const FunctionInfo &f) { return f.name == name; });
        if (info == s_functions.end()) {
            const std::string shownName = written.starts_with("_xlfn.") ? std::string(written.substr(6))
                                                                         : std::string(written);
            fail("the function " + shownName + " is not one this program computes");
        }
        enterNesting();
        ++m_position; // (
        // The operands of nested calls stack up above those of this one.
        static thread_local std::vector<std::uint32_t> s_operands;
        // The stack is shared by the calls on this thread, and base marks where this call's part
        // begins. In SUM(1,MAX(2,3)) the outer call holds one operand, MAX starts at base 1,
        // pushes 2 and 3 and cuts the stack back to 1, and then SUM pushes the MAX node.
        const std::size_t base = s_operands.size();
        // Runs on a throw as well as on return. The vector outlives the parse, so a refused
        // formula would otherwise leave its operands in it.
        struct Unwind {
            std::size_t base;
            ~Unwind() { s_operands.resize(base); }
        } unwind{base};
        skipSpaces();
        // Empty parentheses mean no operands, not one missing operand. Each function in the table
        // needs at least one, so the count check below refuses them.
        if (peek() == ')') {
            ++m_position;
        } else {
            for (;;) {
                skipSpaces();
                // An omitted argument still takes its place: IF(A1,,2) has three operands with a
                // Missing node in the middle, and SUM(1,) has two. The separator is not consumed
                // here but by the tests that follow.
                if (peek() == ',' || peek() == ')') {
                    FormulaNode missing;
                    missing.kind = FormulaNode::Kind::Missing;
                    s_operands.push_back(addNode(missing, 1));
                } else {
                    s_operands.push_back(parseBinary());
                    skipSpaces();
                }
                if (peek() == ',') {
                    ++m_position;
                    continue;
                }
                if (peek() == ')') {
                    ++m_position;
                    break;
                }
                unexpected();
            }
        }
        --m_nesting;
        // Points into the shared stack, which stays valid because nothing is parsed or pushed
        // there from here on.
        const std::span<const std::uint32_t> operands(s_operands.data() + base, s_operands.size() - base);
        if (operands.size() < info->minArguments || operands.size() > info->maxArguments) {
            std::string allowed = std::to_string(info->minArguments);
            if (info->maxArguments != info->minArguments)
                allowed += info->maxArguments == 255 ? " or more" : " to " + std::to_string(info->maxArguments);
            fail("the function " + std::string(info->name) + " takes " + allowed + " arguments, not "
                 + std::to_string(operands.size()));
        }
        FormulaNode node;
        node.kind = FormulaNode::Kind::Call;
        node.function = info->function;
        // The operands are copied over only now. Nested calls and operators have appended their
        // own entries to the arguments while being parsed, so copying earlier would break up this
        // call's run.
        node.first = std::uint32_t(m_formula.arguments.size());
        node.count = std::uint32_t(operands.size());
        int depth = 0;
        for (const std::uint32_t operand : operands) {
            m_formula.arguments.push_back(operand);
            depth = std::max(depth, depthOf(operand));
        }
        return addNode(node, depth + 1);
    }

    std::string_view m_text;
    Formula &m_formula;
    std::size_t m_position = 0;
    // Parentheses and calls currently open, checked against MaxNesting.
    int m_nesting = 0;
};

void appendColumnLetters(int column, std::string &out)
{
    // Enough for columns on the sheet, which have at most three letters; the caller checks the
    // range first.
    char letters[4];
    int count = 0;
    // The inverse of the letter loop in readReferenceEnd, last letter first: column 27 starts as
    // 28, gives B and leaves 1, which gives A, and the loop below writes them reversed as AB.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters[count++] = char('A' + (c - 1) % 26);
    while (count > 0)
        out += letters[--count];
}

// Writes one reference moved by the offsets; false when a part leaves the sheet.
bool appendShiftedReference(const FormulaReference &reference, int rowOffset, int columnOffset, std::string &out)
{
    const auto row = [&](int value, bool absolute) { return absolute ? value : value + rowOffset; };
    const auto column = [&](int value, bool absolute) { return absolute ? value : value + columnOffset; };
    const int row1 = row(reference.row1, reference.row1Absolute);
    const int row2 = row(reference.row2, reference.row2Absolute);
    const int column1 = column(reference.column1, reference.column1Absolute);
    const int column2 = column(reference.column2, reference.column2Absolute);
    // Whole columns skip the row test. Their rows are 1 to 1048576 and not marked absolute, so
    // moving A:C down by one would push the last row off the sheet, although the reference does
    // not change.
    const bool rowsInside = reference.wholeColumns
        || (row1 >= 1 && row1 <= FormulaMaxRows && row2 >= 1 && row2 <= FormulaMaxRows);
    const bool columnsInside = reference.wholeRows
        || (column1 >= 0 && column1 < FormulaMaxColumns && column2 >= 0 && column2 < FormulaMaxColumns);
    // One end off the sheet invalidates the whole reference; nothing has been written to the
    // output yet.
    if (!rowsInside || !columnsInside)
        return false;
    const auto appendEnd = [&](int r, bool rowAbsolute, int c, bool columnAbsolute) {
        if (!reference.wholeRows) {
            if (columnAbsolute)
                out += '$';
            appendColumnLetters(c, out);
        }
        if (!reference.wholeColumns) {
            if (rowAbsolute)
                out += '$';
            out += std::to_string(r);
        }
    };
    appendEnd(row1, reference.row1Absolute, column1, reference.column1Absolute);
    // Goes by how the reference was written, not by comparing the ends, so A1:A1 keeps its colon.
    if (reference.isRange) {
        out += ':';
        appendEnd(row2, reference.row2Absolute, column2, reference.column2Absolute);
    }
    return true;
}

} // namespace

Formula parseFormula(std::string_view text)
{
    Formula formula;
    parseFormulaInto(text, formula);
    return formula;
}

void parseFormulaInto(std::string_view text, Formula &formula)
{
    // The text is stored first because the parser works on this copy: the spans in the nodes are
    // offsets into it, and the caller's text may go away afterwards.
    formula.text.assign(text);
    formula.nodes.clear();
    formula.arguments.clear();
    formula.texts.clear();
    formula.sheetNames.clear();
    formula.root = 0;
    Parser(formula.text, formula).run();
}

// Reference nodes are made as the parser meets their text, so they stand in
// text order.
std::string shiftedFormulaText(const Formula &formula, int rowOffset, int columnOffset)
{
    std::string out;
    std::size_t copied = 0;
    for (const FormulaNode &node : formula.nodes) {
        if (node.kind != FormulaNode::Kind::Reference)
            continue;
        const FormulaReference &reference = node.reference;
        // Copies what stands between the last reference and this one, such as operators, quoted
        // texts and sheet names, exactly as written. A1*$B$1 moved down by one row becomes A2,
        // then "*", then $B$1. This needs the spans in ascending order.
        out.append(formula.text, copied, reference.spanBegin - copied);
        std::string shifted;
        if (appendShiftedReference(reference, rowOffset, columnOffset, shifted))
            out += shifted;
        else
            out += "#REF!";
        copied = reference.spanBegin + reference.spanLength;
    }
    out.append(formula.text, copied);
    return out;
}

namespace {

// One reference of a relative key: R and C parts, each an absolute number or an
// offset in brackets, behind a mark no formula text outside quotes holds.
void appendReferenceKey(const FormulaReference &reference, int row, int column, std::string &out)
{
    // Four parts of at most "R[-1048575]" each, written into a buffer first: this
    // runs once for every reference of every formula cell.
    char buffer[64];
    char *end = buffer;
    // For C2 seen from D2 (row 2, column 3) the parts are R[0] and C[-1], and C3 seen from D3
    // gives the same. An absolute $C$2 becomes R2C2, with the column still 0-based. The origin
    // must use the reference's own numbering, rows from 1 and columns from 0.
    const auto appendPart = [&](char axis, int value, bool absolute, int origin) {
        *end++ = axis;
        if (absolute) {
            end = std::to_chars(end, buffer + sizeof buffer, value).ptr;
        } else {
            *end++ = '[';
            end = std::to_chars(end, buffer + sizeof buffer, value - origin).ptr;
            *end++ = ']';
        }
    };
    *end++ = '\x01';
    if (!reference.wholeColumns)
        appendPart('R', reference.row1, reference.row1Absolute, row);
    if (!reference.wholeRows)
        appendPart('C', reference.column1, reference.column1Absolute, column);
    // The colon keeps A1 and A1:A1 apart, as they are different formulas even though their ends
    // are equal.
    if (reference.isRange) {
        *end++ = ':';
        if (!reference.wholeColumns)
            appendPart('R', reference.row2, reference.row2Absolute, row);
        if (!reference.wholeRows)
            appendPart('C', reference.column2, reference.column2Absolute, column);
    }
    out.append(buffer, std::size_t(end - buffer));
}

} // namespace

void appendRelativeFormulaKey(const Formula &formula, int row, int column, std::string &out)
{
    std::size_t copied = 0;
    for (const FormulaNode &node : formula.nodes) {
        if (node.kind != FormulaNode::Kind::Reference)
            continue;
        const FormulaReference &reference = node.reference;
        // Text outside the references enters the key as written, so SUM(A1) and sum(A1) get
        // different keys although they parse to the same tree, while A1 and a1 give the same part.
        out.append(formula.text, copied, reference.spanBegin - copied);
        appendReferenceKey(reference, row, column, out);
        copied = reference.spanBegin + reference.spanLength;
    }
    out.append(formula.text, copied);
}

// References stand only where the parser reads an operand, and an operand starts
// after a character that no word holds; so every run of word characters outside
// quotes is either wholly a reference (with a range's second end), or a function
// or sheet name (followed by "(" or "!"), or something else that is no reference.
bool scanRelativeFormulaKey(std::string_view text, int row, int column, std::string &out)
{
    if (text.size() > FormulaMaxLength)
        return false;
    const char *const data = text.data();
    const std::size_t size = text.size();
    std::size_t copied = 0;
    std::size_t p = 0;
    while (p < size) {
        const char c = data[p];
        if (!isWordCharacter(c)) {
            if (c == '"' || c == '\'') {
                // A text or a quoted sheet name; a doubled quote stays inside.
                const char *close = data + p;
                for (;;) {
                    // Searches from behind the last quote seen. When that quote is the final
                    // character the length is 0, so nothing is found and the text counts as
                    // unclosed.
                    close = static_cast<const char *>(std::memchr(close + 1, c, std::size_t(data + size - close - 1)));
                    if (!close)
                        return false;
                    if (close + 1 < data + size && close[1] == c) {
                        ++close;
                        continue;
                    }
                    break;
                }
                // Just moves on; the quoted part is copied unchanged along with the text before
                // the next reference.
                p = std::size_t(close - data) + 1;
                continue;
            }
            // Outside quotes this byte could imitate the start of a reference key and make two
            // different formulas look alike. The parser accepts no such text either.
            if (c == '\x01')
                return false;
            ++p;
            continue;
        }
        std::size_t end = p + 1;
        while (end < size && isWordCharacter(data[end]))
            ++end;
        const char next = end < size ? data[end] : '\0';
        // A run that starts with a digit is a number, unless a range of whole rows
        // (1:3) follows; one followed by "(", "!" or "[" is a name.
        const bool isNumber = isDigit(c) && next != ':';
        const bool isName = next == '(' || next == '!' || next == '[';
        // Names have to be sorted out before readReference is asked, for the same reason as in
        // parseWord: it would take the sheet name in Q1!B2 for a cell.
        if (isNumber || (isName && !isDigit(c) && c != '.')) {
            p = end;
            continue;
        }
        FormulaReference reference;
        const std::size_t referenceEnd = readReference(text, p, reference);
        if (referenceEnd == NoReference) {
            // Skips the whole run, not one character; otherwise the A1 at the end of a name like
            // Rate_A1 would be found as a reference.
            p = end;
            continue;
        }
        out.append(data + copied, p - copied);
        appendReferenceKey(reference, row, column, out);
        // The end can lie beyond this run: for A1:B2 it is behind B2, which must not be read a
        // second time as a cell of its own.
        copied = p = referenceEnd;
    }
    out.append(data + copied, size - copied);
    return true;
}

} // namespace xlsx
