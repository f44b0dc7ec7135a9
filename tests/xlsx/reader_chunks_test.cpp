// The sheet and string scanners take the common forms of cells, rows and string
// items whole when the buffer holds them, and go tag by tag otherwise. These tests
// feed the same XML in one piece, in tiny pieces (which keep most forms cut) and
// with every element prefixed (which no whole form matches), and expect the same
// cells, strings or error each way; and they check the thread that inflates
// ahead of the sheet scanner.
#include "memorypart.h"
#include "readahead.h"
#include "sharedstrings.h"
#include "sheetcells.h"

#include "readerror.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

using TextInput = testpart::MemoryPart;

// The "error: " at the start tells a failed read from a listing: withoutPrefixes and the tests on
// broken input look for it, while a sheet that reads well starts with "rows ".
std::string errorText(const xlsx::ReadError &e) { return "error: " + e.message(); }

// Everything the sheet holds, or the error reading it raises.
std::string sheetOutcome(xlsx::PartInput &input)
{
    // Turns a sheet into one text, so that two ways of reading can be compared with a single
    // string comparison. Cells are taken by position, so their order counts as well as their
    // content, and the formulas follow in the order the sheet keeps them.
    std::string out;
    try {
        // Every formula is kept, as for a workbook that asks for all of them to be computed.
        const xlsx::SheetCells cells = xlsx::SheetCells::read(input, true);
        out = "rows " + std::to_string(cells.firstRow()) + "-" + std::to_string(cells.lastRow()) + "\n";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const xlsx::Cell &cell = cells.at(i);
            out += std::to_string(cell.row()) + "," + std::to_string(cell.column()) + " s"
                   + std::to_string(cell.style()) + " k" + std::to_string(int(cell.kind())) + " ";
            // Numbers are listed by their bits. std::to_string on the double would print six
            // decimals, so 0.1234567 and 0.1234568 could look too close to tell a rounding slip,
            // and a last-bit difference would be lost.
            if (cell.kind() == xlsx::Cell::Kind::Number) {
                std::uint64_t bits;
                const double number = cell.number();
                std::memcpy(&bits, &number, sizeof bits);
                out += std::to_string(bits);
            } else if (cell.kind() == xlsx::Cell::Kind::Text) {
                // The text itself is listed, since what two readings must agree on is the content
                // behind the index. The remaining kinds are listed by the index alone.
                out += std::string(cells.text(cell.index()));
            } else {
                out += std::to_string(cell.index());
            }
            out += "\n";
        }
        const auto &formulas = cells.formulas();
        for (std::size_t i = 0; i < formulas.size(); ++i) {
            const xlsx::SheetFormula &formula = formulas[i];
            // Besides position and text, this shows the shared-formula group and whether the
            // result is still to be computed, so a formula whose stored value was missed on one
            // path makes the outcomes differ.
            out += "formula " + std::to_string(formula.row) + "," + std::to_string(formula.column) + " k"
                   + std::to_string(int(formula.kind)) + " g" + std::to_string(formula.group)
                   + (formula.needsComputing ? " computed " : " stored ") + std::string(cells.formulaText(formula))
                   + "\n";
        }
    } catch (const xlsx::ReadError &e) {
        // Assigned, not appended: whatever was listed before the error is dropped, and the outcome
        // is the message alone.
        out = errorText(e);
    }
    return out;
}

std::string sheetOutcome(const std::string &xml, std::size_t piece)
{
    // Each call makes a fresh input, so every reading starts at the first byte. The input is local
    // and is used up by the one read.
    TextInput input(xml, piece);
    return sheetOutcome(input);
}

std::string stringsOutcome(const std::string &xml, std::size_t piece)
{
    TextInput input(xml, piece);
    std::string out;
    try {
        const xlsx::SharedStrings strings = xlsx::SharedStrings::read(input);
        // The brackets keep the borders between strings visible: an empty string shows as "[]",
        // and "ab" cannot be taken for "a" followed by "b".
        for (std::size_t i = 0; i < strings.size(); ++i)
            out.append("[").append(strings.at(i)).append("]"); // not "[" + string: a false -Wrestrict in GCC 12
    } catch (const xlsx::ReadError &e) {
        out = errorText(e);
    }
    return out;
}

std::string worksheet(const std::string &sheetData)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           + sheetData + "</worksheet>";
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The same XML with every element prefixed ("<x:c …></x:c>") and the default
// namespace declared for the prefix instead: no form is taken whole then, each
// tag goes through the scanner's events.
std::string prefixed(const std::string &xml)
{
    // Copies the text character by character and adds "x:" after each '<' or "</" that opens a
    // plain name. "<c r=\"A1\"/></row>" becomes "<x:c r=\"A1\"/></x:row>"; attributes stay as they
    // are.
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        // Only the default declaration matches, as the '=' must follow at once; " xmlns:s=" is
        // left alone. The match is seven characters long: six are skipped here and the loop's own
        // step takes the seventh.
        if (xml.compare(i, 7, " xmlns=") == 0) {
            out += " xmlns:x=";
            i += 6;
            continue;
        }
        out += xml[i];
        if (xml[i] != '<')
            continue;
        // The slash of an end tag is copied before the prefix goes in, and i moves onto it, so
        // that i + 1 is the start of the name for both kinds of tag below.
        if (i + 1 < xml.size() && xml[i + 1] == '/') {
            out += xml[++i];
        }
        const std::size_t nameEnd = xml.find_first_of(" />", i + 1);
        // The letter test leaves "<?xml" and damaged tags alone, and a name that already has a
        // colon, such as "s:si", gets no second prefix. When no end of the name is found, nameEnd
        // is npos and substr simply runs to the end of the text.
        if (i + 1 < xml.size() && isLetter(xml[i + 1])
            && xml.substr(i + 1, nameEnd - i - 1).find(':') == std::string::npos)
            out += "x:";
    }
    return out;
}

// True when a damaged tag name runs into another '<' ("<c<v>", "</v</c>"):
// prefixing then changes where the damage is found first, and the prefixed
// form is no fair comparison.
bool hasNameWithMarkup(const std::string &xml)
{
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] != '<')
            continue;
        // Walks over each tag's name. Blanks and '>' end it, and so does '/' in a start tag, where
        // it may close an empty element. In an end tag the slash at the front is stepped over by
        // adding the bool as 0 or 1. A name cut off by the end of the text gives no match.
        std::size_t at = i + 1;
        const bool isEndTag = at < xml.size() && xml[at] == '/';
        at += isEndTag;
        for (; at < xml.size() && xml[at] != '>' && xml[at] != ' ' && xml[at] != '\t' && xml[at] != '\n'
               && xml[at] != '\r' && (isEndTag || xml[at] != '/');
             ++at)
            if (xml[at] == '<')
                return true;
    }
    return false;
}

// Messages may quote damaged text that the prefixing changed (and cut it at
// another place): they are compared up to the quotation.
std::string withoutPrefixes(std::string text)
{
    // Only error texts are cut, and the opening quote goes too. Without "is malformed" the inner
    // find gives npos, the outer one then finds nothing, and the message stays whole.
    if (text.starts_with("error: ")) {
        const std::size_t quote = text.find('\'', text.find("is malformed"));
        if (quote != std::string::npos)
            text.resize(quote);
    }
    // Removes every "x:", wherever it stands, so both sides of a comparison must pass through
    // here: damaged input can hold an "x:" of its own. The search starts afresh each time, so a
    // pair that a removal brings together goes as well: "xx::" ends up empty.
    for (std::size_t at; (at = text.find("x:")) != std::string::npos;)
        text.erase(at, 2);
    return text;
}

struct FormCase {
    const char *why;
    // Placed directly inside the worksheet element. It need not be well formed, nor start with
    // sheetData: one case wraps that in many other elements.
    const char *sheetData;
};

class SheetForms : public testing::TestWithParam<FormCase> {};

// Compares the readings with each other, not with stated cells. A case for broken input therefore
// needs no expected message, only the same outcome each way; values that must come out exactly are
// checked in tests of their own.
TEST_P(SheetForms, ReadAlikeWholeAndCut)
{
    const std::string xml = worksheet(GetParam().sheetData);
    // A piece as long as the XML hands it over uncut; this reading is the reference for the
    // others.
    const std::string whole = sheetOutcome(xml, xml.size());
    EXPECT_EQ(sheetOutcome(xml, 1), whole);
    EXPECT_EQ(sheetOutcome(xml, 5), whole);
    // Pieces a little longer than a plain cell: the cuts fall anywhere in one.
    EXPECT_EQ(sheetOutcome(xml, 67), whole);
    // Both sides are stripped, as the unprefixed reading may also quote text or hold an "x:",
    // which would otherwise be removed from one side only.
    EXPECT_EQ(withoutPrefixes(sheetOutcome(prefixed(xml), xml.size())), withoutPrefixes(whole));
}

// The tests are named by index because the descriptions hold blanks and commas, which GoogleTest
// does not accept in a name. A case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cells, SheetForms,
    testing::Values(
        FormCase{"the usual forms",
                 "<sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c>"
                 "<c r=\"C1\" s=\"3\"/></row><row r=\"2\"><c r=\"A2\" s=\"1\" t=\"b\"><v>1</v></c></row></sheetData>"},
        FormCase{"attributes in another order and quoted otherwise",
                 "<sheetData><row r='4'><c t=\"s\" s=\"2\" r=\"C4\"><v>7</v></c><c r='D4' t='e'><v>#N/A</v></c>"
                 "</row></sheetData>"},
        FormCase{"an attribute twice", "<sheetData><row r=\"1\"><c r=\"A1\" r=\"B1\"><v>1</v></c></row></sheetData>"},
        FormCase{"row numbers after other attributes, and twice",
                 "<sheetData><row spans=\"1:2\" r=\"5\"><c><v>1</v></c></row><row ht=\"15\" r=\"7\" r=\"9\">"
                 "<c><v>2</v></c></row><row x14ac:dyDescent=\"0.25\"><c><v>3</v></c></row></sheetData>"},
        FormCase{"blanks other than single spaces",
                 "<sheetData><row\tr=\"2\" ><c  r=\"A2\"\n><v> 3 </v></c ><c r=\"B2\" /></row></sheetData>"},
        FormCase{"prefixed elements",
                 "<x:sheetData xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:row r=\"1\">"
                 "<x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData>"},
        FormCase{"entities in values and attributes",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>1&#48;</v></c><c r=\"B1\" t=\"&#115;\"><v>0</v></c></row>"
                 "</sheetData>"},
        FormCase{"an empty value and a cell without one",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v></v></c><c r=\"B1\"></c><c r=\"C1\" s=\"1\"><v></v></c>"
                 "</row></sheetData>"},
        FormCase{"a formula without a value after an error value",
                 "<sheetData><row><c t=\"b\"><v>1</v></c><c r=\"B3\" t=\"e\"><v>#N/A</v></c><c r=\"C3\"><f>1</f></c>"
                 "</row></sheetData>"},
        FormCase{"formulas and inline strings",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>in</t>"
                 "</is></c><c r=\"C1\" t=\"str\"><v>x</v></c></row></sheetData>"},
        FormCase{"formulas as libxlsxwriter writes them and in other forms",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><f>ROUND(C1*1.19,2)</f><v>0</v></c><c r=\"B1\" s=\"2\">"
                 "<f>A1&amp;\"x\"</f></c><c r=\"C1\"><f>'Pr\u00e9'!A1</f><v>1</v></c><c r=\"D1\" t=\"str\"><f>"
                 "A1</f><v></v></c><c r=\"E1\"><f t=\"shared\" ref=\"E1:E2\" si=\"0\">A1+1</f><v>1</v></c>"
                 "</row><row r=\"2\"><c r=\"E2\"><f t=\"shared\" si=\"0\"/></c></row></sheetData>"},
        FormCase{"cells and rows without references",
                 "<sheetData><row><c><v>1</v></c><c t=\"s\"><v>2</v></c></row><row/><row><c s=\"1\"/></row>"
                 "</sheetData>"},
        FormCase{"rows and cells out of order",
                 "<sheetData><row r=\"9\"><c r=\"B9\"><v>1</v></c><c r=\"A9\"><v>2</v></c></row><row r=\"3\">"
                 "<c r=\"A3\"><v>3</v></c></row></sheetData>"},
        FormCase{"tags that only look like rows or cells",
                 "<sheetData><rows/><row r=\"1\"><col r=\"A1\"/><c r=\"A1\"><v>1</v></c><cx/></row><rowBreaks/>"
                 "</sheetData>"},
        FormCase{"numbers in every form",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\"><v>-0</v></c><c r=\"C1\"><v>133.8</v>"
                 "</c><c r=\"D1\"><v>999999999999999</v></c><c r=\"E1\"><v>9007199254740993</v></c><c r=\"F1\">"
                 "<v>1e22</v></c><c r=\"G1\"><v>4.9e-324</v></c><c r=\"H1\"><v>0.000000000000001</v></c>"
                 "<c r=\"I1\"><v>5.</v></c><c r=\"J1\"><v>.5</v></c><c r=\"K1\"><v>-12.25</v></c></row></sheetData>"},
        FormCase{"a value that is no number", "<sheetData><row r=\"1\"><c r=\"A1\"><v>+1</v></c></row></sheetData>"},
        FormCase{"a reference beyond the sheet",
                 "<sheetData><row r=\"1\"><c r=\"XFE1\" t=\"s\"><v>0</v></c></row></sheetData>"},
        FormCase{"a reference with a sign", "<sheetData><row r=\"1\"><c r=\"A-1\"><v>1</v></c></row></sheetData>"},
        FormCase{"a cell inside a cell",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><c r=\"B1\"><v>1</v></c></c></row></sheetData>"},
        FormCase{"the sheet data ends early", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"},
        FormCase{"row numbers and spans at the borders of their plain form",
                 "<sheetData><row r=\"01\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\" spans=\"1:2\" "
                 "ht=\"15\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\" spans=\"a\"/><row r=\"5\" spans=\"\">"
                 "</row><row r=\"1048576\"><c r=\"B1048576\"><v>2</v></c></row></sheetData>"},
        FormCase{"a row number beyond the sheet", "<sheetData><row r=\"1048577\" spans=\"1:2\"></row></sheetData>"},
        FormCase{"a row number of eight digits", "<sheetData><row r=\"00000012\"><c><v>1</v></c></row></sheetData>"},
        FormCase{"a row number 0", "<sheetData><row r=\"0\" spans=\"1:2\"></row></sheetData>"},
        FormCase{"spans twice", "<sheetData><row r=\"1\" spans=\"1:2\" spans=\"1:2\"></row></sheetData>"},
        FormCase{"a row inside a row and one left open",
                 "<sheetData><row r=\"1\"><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></row><row r=\"3\">"
                 "</sheetData>"},
        FormCase{"rows nested deeper than the fast path keeps them itself",
                 "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
                 "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"></sheetData></a></a></a></a>"
                 "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>"
                 "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>"
                 "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>"},
        FormCase{"references, styles and types at the borders of their plain form",
                 "<sheetData><row r=\"2\"><c r=\"A02\" s=\"9999\"><v>1</v></c><c r=\"b2\" s=\"10000\"><v>2</v></c>"
                 "<c r=\"C2\" s=\"65536\" t=\"n\"><v>3</v></c><c r=\"D2\" s=\"0032768\"><v>4</v></c>"
                 "<c r=\"E2\" t=\"s\" s=\"1\"><v>999999999</v></c><c r=\"F2\" t=\"s\"><v>4294967295</v></c>"
                 "<c r=\"XFD2\" t=\"s\"><v>00</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/>"
                 "</row></sheetData>"},
        FormCase{"a shared-string index beyond 32 bits",
                 "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>4294967296</v></c></row></sheetData>"},
        FormCase{"a reference of four letters", "<sheetData><row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row></sheetData>"},
        FormCase{"a reference to row 0", "<sheetData><row r=\"1\"><c r=\"A0\"><v>1</v></c></row></sheetData>"},
        FormCase{"numbers at the borders of what a record holds",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>268435455</v></c><c r=\"B1\"><v>268435456</v></c>"
                 "<c r=\"C1\"><v>-2684354.55</v></c><c r=\"D1\"><v>12.50</v></c><c r=\"E1\"><v>0.000001</v></c>"
                 "<c r=\"F1\"><v>0.1234567</v></c><c r=\"G1\"><v>-0.0</v></c><c r=\"H1\"><v>1234567890</v></c>"
                 "<c r=\"I1\" s=\"40000\"><v>1.5</v></c></row></sheetData>"},
        // The rows that follow keep these cells clear of the end of the part,
        // where the fast paths step aside.
        FormCase{"cell rows written as their row's and otherwise",
                 "<sheetData><row r=\"5\" spans=\"1:4\"><c r=\"A5\" t=\"s\"><v>1</v></c><c r=\"B50\"><v>2</v></c>"
                 "<c r=\"C5\"><v>3</v></c></row><row r=\"6\"><c r=\"A06\" s=\"2\"><v>4</v></c><c r=\"B7\"><v>5</v>"
                 "</c><c r=\"C6\"><v>6</v></c></row><row r=\"07\"><c r=\"D7\" t=\"n\"><v>7</v></c></row>"
                 "<row r=\"1048576\"><c r=\"A1048576\" t=\"s\"><v>8</v></c><c r=\"B104857\"><v>9</v></c>"
                 "<c r=\"XFD1048576\" s=\"9999\" t=\"n\"><v>-10.5</v></c></row><row r=\"9\"><c r=\"A9\"><v>1</v>"
                 "</c><c r=\"B9\"><v>2</v></c></row><row r=\"10\"><c r=\"A10\"><v>3</v></c></row></sheetData>"},
        FormCase{"values of eight, nine and more digits",
                 "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>12345678</v></c><c r=\"B1\" t=\"s\">"
                 "<v>123456789</v></c><c r=\"C1\" t=\"s\"><v>1234567890</v></c><c r=\"D1\"><v>12345678</v></c>"
                 "<c r=\"E1\"><v>12345678.9</v></c><c r=\"F1\"><v>-1234567.89</v></c><c r=\"G1\"><v>0.12345678</v>"
                 "</c><c r=\"H1\"><v>1234567890123456789</v></c><c r=\"I1\"><v>99999999.</v></c><c r=\"J1\">"
                 "<v>00000000012</v></c><c r=\"K1\" t=\"s\"><v>00000001</v></c></row><row r=\"2\"><c r=\"A2\">"
                 "<v>1</v></c><c r=\"B2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row></sheetData>"},
        FormCase{"a cell row beyond the sheet after rows in the plain form",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A1048577\"><v>2</v>"
                 "</c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"
                 "</sheetData>"}),
    [](const testing::TestParamInfo<FormCase> &info) { return "Case" + std::to_string(info.index); });

TEST(ReaderChunks, NumbersAreReadExactly)
{
    // Decimal texts that are easy to get wrong by one bit or by the sign. 9007199254740993, for
    // one, is 2^53 + 1, which no double holds, so it must round to 9007199254740992.
    const char *texts[] = {"0.1", "0.3", "133.8", "-0", "1234567890.12345", "999999999999999", "0.000000000000001",
                           "00000000000001.5", "9007199254740993", "2.2250738585072014E-308", "1.7976931348623157e308",
                           "123456789012345.6", "-98765.4321", "268435455", "268435456", "-2684354.55", "12.50",
                           "0.000001", "0.1234567", "-0.0", "99999.9999"};
    // The cells carry no references, so each takes the next column and the cell at position i
    // belongs to texts[i].
    std::string xml = "<sheetData><row r=\"1\">";
    for (const char *text : texts)
        xml += std::string("<c><v>") + text + "</v></c>";
    TextInput input(worksheet(xml + "</row></sheetData>"), std::size_t(-1));
    const xlsx::SheetCells cells = xlsx::SheetCells::read(input);
    ASSERT_EQ(cells.size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // std::from_chars gives the correctly rounded double to compare with. The comparison is by
        // bytes because == would take -0 and 0 for equal.
        double expected = 0;
        std::from_chars(texts[i], texts[i] + std::strlen(texts[i]), expected);
        const double number = cells.at(i).number();
        EXPECT_EQ(std::memcmp(&number, &expected, sizeof number), 0) << texts[i];
    }
}

TEST(ReaderChunks, StringItemsReadAlikeWholeAndCut)
{
    // The items mix plain texts with entities, empty elements, rich-text runs, character escapes,
    // multi-byte characters and an item that has its own prefix, followed by a plain one that
    // shows the reader has found its way back.
    const std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                            "<si><t>plain</t></si><si><t>a &amp; b</t></si><si><t xml:space=\"preserve\"> x </t>"
                            "</si><si><t></t></si><si><t/></si><si><r><t>ri</t></r><r><t>ch</t></r></si>"
                            "<si><t>_x0041_\xC5\xBE</t></si><si><t>\xF0\x9F\x8D\x90</t></si>"
                            "<s:si xmlns:s=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                            "<s:t>p</s:t></s:si>"
                            // Stops and escapes past the first sixteen bytes of a text.
                            "<si><t>sixteen bytes on _x0042_ and more</t></si><si><t>snake_case_but_no_escape</t>"
                            "</si><si><t>sixteen bytes on ] and &lt;</t></si>"
                            "<si><t>tail</t></si></sst>";
    // The expected strings are spelled out, so a mistake made alike on each path is noticed too.
    // The two runs "ri" and "ch" become one string, "_x0041_" becomes "A", and both the empty and
    // the self-closed text element give an empty string.
    const std::string whole = stringsOutcome(xml, xml.size());
    EXPECT_EQ(whole, "[plain][a & b][ x ][][][rich][A\xC5\xBE][\xF0\x9F\x8D\x90][p][sixteen bytes on B and more]"
                     "[snake_case_but_no_escape][sixteen bytes on ] and <][tail]");
    EXPECT_EQ(stringsOutcome(xml, 1), whole);
    EXPECT_EQ(stringsOutcome(xml, 3), whole);
    // No stripping is needed here: these strings hold no "x:" and no error is expected. The item
    // with the prefix s keeps it.
    EXPECT_EQ(stringsOutcome(prefixed(xml), xml.size()), whole);
    // A text longer than a cell may hold is cut, however it is read.
    const std::string longText = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>"
                                 + std::string(40000, 'a') + "</t></si></sst>";
    // Of the 40000 letters the first 32767 remain. In pieces of seven bytes the limit must hold
    // across thousands of reads, not just within one.
    EXPECT_EQ(stringsOutcome(longText, longText.size()), "[" + std::string(32767, 'a') + "]");
    EXPECT_EQ(stringsOutcome(longText, 7), "[" + std::string(32767, 'a') + "]");
    // A two-byte character without its second byte, an item opened inside another, and a part that
    // ends within an end tag. All are shorter than 1000 bytes, so that piece size leaves them
    // whole.
    for (const char *broken : {"<sst><si><t>\xC5</t></si></sst>", "<sst><si><t>a</t><si><t>b</t></si></sst>",
                               "<sst><si><t>a</t></si"}) {
        const std::string outcome = stringsOutcome(broken, 1000);
        EXPECT_TRUE(outcome.starts_with("error: ")) << broken;
        EXPECT_EQ(stringsOutcome(broken, 1), outcome) << broken;
    }
}

// A table larger than several arena blocks: every string comes back whole, the
// empty ones and those that open or close a block included, and the last block
// (trimmed to its text when little of it is used) too.
TEST(ReaderChunks, StringTablesAcrossBlocksKeepEveryString)
{
    for (const std::size_t count : {std::size_t(60000), std::size_t(100000), std::size_t(200000)}) {
        std::vector<std::string> expected;
        std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // Seeded anew for each count, so the runs repeat and a smaller table equals the beginning
        // of a larger one. The lengths and letters depend on nothing but the index and this
        // sequence.
        std::mt19937 random(7);
        for (std::size_t i = 0; i < count; ++i) {
            // Mostly names, some empty, now and then a long one.
            const std::size_t length = i % 7 == 3 ? 0 : i % 5000 == 17 ? 30000 : 10 + random() % 30;
            // The index in front makes the non-empty strings differ, so one returned in another's
            // place shows. The empty case wins over the long one: index 17 fits both and is empty,
            // while 5017 is the first of 30000 characters. That length stays below the 32767 at
            // which a text is cut.
            std::string text = std::to_string(i) + ":";
            while (text.size() < length)
                text += char('a' + random() % 26);
            expected.push_back(length == 0 ? std::string() : text);
            xml += "<si><t>" + expected.back() + "</t></si>";
        }
        TextInput input(xml + "</sst>", std::size_t(-1));
        const xlsx::SharedStrings strings = xlsx::SharedStrings::read(input);
        ASSERT_EQ(strings.size(), count);
        // ASSERT ends the test at the first wrong string; a table that is shifted by one would
        // otherwise report nearly every entry.
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(strings.at(i), expected[i]) << i;
    }
}

// Damaged sheets give the same cells or the same error whether the scanner sees
// whole cells or pieces of them.
TEST(ReaderChunks, DamagedSheetsReadAlikeWholeAndCut)
{
    const std::string sheetData =
        "<sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>12</v></c><c r=\"B2\"><v>-2.25</v></c><c r=\"C2\" s=\"2\"/></row>"
        "<row><c t=\"b\"><v>1</v></c><c r=\"B3\" t=\"e\"><v>#N/A</v></c><c r=\"C3\"><f>1</f></c></row></sheetData>";
    // The characters that tags, references and numbers here are made of. Damage drawn from them
    // often leaves something close to valid, which gets further into the scanner than random bytes
    // would.
    const std::string symbols = "<>/=\"' &;#x:crvst0123456789.-E";
    // A fixed seed makes each run damage the sheets alike, and a failure prints the XML.
    // Remainders are used because the standard fixes the generator's sequence but not the results
    // of its distributions, which may differ between libraries.
    std::mt19937 random(20240315);
    for (int round = 0; round < 1500; ++round) {
        // The damage stays inside the sheet data: a damaged namespace declaration
        // on the root reads differently once every element is prefixed.
        std::string xml = sheetData;
        // The bound is drawn again before each pass. The first pass is certain; the second needs a
        // draw of 1 or 2 and the third a draw of 2, so a sheet gets one to three changes, two
        // being the likeliest.
        for (int k = 0; k < 1 + int(random() % 3); ++k) {
            const std::size_t at = random() % xml.size();
            switch (random() % 3) {
            case 0:
                xml[at] = symbols[random() % symbols.size()];
                break;
            case 1:
                // Near the end fewer characters may be left than asked for, and erase then takes
                // what there is. Three changes remove twelve at most, so the text cannot become
                // empty and the remainder by its size stays defined.
                xml.erase(at, 1 + random() % 4);
                break;
            default:
                xml.insert(at, 1, symbols[random() % symbols.size()]);
            }
        }
        xml = worksheet(xml);
        const std::string whole = sheetOutcome(xml, xml.size());
        EXPECT_EQ(sheetOutcome(xml, 1), whole) << xml;
        // Only the prefixed comparison is left out for such names; the byte-by-byte one above
        // holds for every damaged sheet.
        if (!hasNameWithMarkup(xml)) {
            EXPECT_EQ(withoutPrefixes(sheetOutcome(prefixed(xml), xml.size())), withoutPrefixes(whole)) << xml;
        }
    }
}

// A source that fails after some bytes, as damaged compressed data does.
class FailingInput : public TextInput {
public:
    FailingInput(std::string text, std::size_t piece) : TextInput(std::move(text), piece) {}
    std::size_t read(char *buffer, std::size_t capacity) override
    {
        const std::size_t got = TextInput::read(buffer, capacity);
        // The failure takes the place of the normal end: every byte is handed over first, and the
        // read that would return 0 throws instead.
        if (got == 0)
            throw xlsx::ReadError("book.xlsx", "", "", "damaged");
        return got;
    }
};

TEST(ReadAhead, HandsOverEveryByteInOrder)
{
    // The odd length makes the last piece and the last read partial. The bytes repeat every 251
    // positions (0, 138, 25 and so on), which no power of two is a multiple of, so a lost, doubled
    // or swapped chunk of such a size shows as a mismatch.
    std::string text(3 * 1024 * 1024 + 12345, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char(i * 7919 % 251);
    for (const std::size_t piece : {std::size_t(1000), std::size_t(300000), text.size()}) {
        // Declared before the ReadAhead that reads from it. Locals are destroyed in reverse order,
        // so the source outlives its user; the same order is kept in the tests below.
        TextInput source(text, piece);
        xlsx::ReadAhead ahead(source);
        std::string read;
        std::vector<char> buffer(77777);
        while (const std::size_t got = ahead.read(buffer.data(), buffer.size()))
            read.append(buffer.data(), got);
        // Compared as a bool, so a failure prints the piece size and not two texts of three
        // megabytes. After that, a read past the end must give 0 again.
        EXPECT_TRUE(read == text) << "pieces of " << piece;
        EXPECT_EQ(ahead.read(buffer.data(), buffer.size()), 0u);
    }
}

// The scanner takes the ring's chunks in place of copying them, with what it
// has not consumed put before each; a tag longer than the room there goes the
// copying way. Either way the sheet reads as it does straight from its part,
// damage included, at the same byte.
TEST(ReadAhead, SheetsReadAsStraightFromThePart)
{
    std::string rows;
    for (int row = 1; row <= 40000; ++row) {
        const std::string number = std::to_string(row);
        rows += "<row r=\"" + number + "\" spans=\"1:2\"><c r=\"A" + number + "\" t=\"s\"><v>" + number
                + "</v></c><c r=\"B" + number + "\" s=\"1\"><v>" + number + ".25</v></c></row>";
        // Each extra row takes the current number with a 9 appended: 1500 gives 15009, far ahead
        // of the row 1501 that follows. The sheet is therefore also out of order, and the
        // oversized tag and text grow from one such place to the next, cutting the chunks at
        // different points.
        if (row % 1500 == 0) // tags and texts longer than the room before a chunk
            rows += "<other long=\"" + std::string(3000 + row, 'x') + "\"/><row r=\"" + number + "9\"><c t=\"inlineStr\">"
                    + "<is><t>" + std::string(5000 + row, 'y') + "</t></is></c></row>";
    }
    const std::string xml = worksheet("<sheetData>" + rows + "</sheetData>");
    std::string damaged = xml;
    // XML 1.0 allows this control character nowhere, so the reading must fail wherever it lands.
    // Three quarters of the way in, many chunks have been read before it.
    damaged[damaged.size() * 3 / 4] = '\x01';
    // Pointers, so that the address tells below which text is the damaged one. The cast gives both
    // entries the same type, which the braced list needs for its type to be deduced.
    for (const std::string *text : {&xml, static_cast<const std::string *>(&damaged)}) {
        const std::string straight = sheetOutcome(*text, text->size());
        // Without this check, two readings that failed alike would pass on the intact sheet, and
        // so would two that both overlooked the damage.
        EXPECT_EQ(straight.find("error") == 0, text == &damaged) << straight.substr(0, 200);
        for (const std::size_t piece : {std::size_t(1000), text->size()}) {
            TextInput source(*text, piece);
            xlsx::ReadAhead ahead(source);
            EXPECT_EQ(sheetOutcome(ahead), straight) << "pieces of " << piece;
        }
    }
}

TEST(ReadAhead, RaisesTheSourcesFailureAfterTheBytesBeforeIt)
{
    // 600000 is no multiple of 4096: the last piece holds 1984 bytes, and the failure follows
    // right after this short one.
    FailingInput source(std::string(600000, 'a'), 4096);
    xlsx::ReadAhead ahead(source);
    std::vector<char> buffer(100000);
    std::size_t total = 0;
    // The exception is what ends the loop. The read that throws adds nothing, so total counts just
    // the bytes handed over before it; a failure raised too early would leave it below 600000.
    try {
        while (true)
            total += ahead.read(buffer.data(), buffer.size());
    } catch (const xlsx::ReadError &e) {
        EXPECT_EQ(e.problem(), "damaged");
    }
    EXPECT_EQ(total, 600000u);
}

TEST(ReadAhead, StopsWhenTheReaderGivesUpEarly)
{
    // Far more than the chunks kept ahead: the inflating thread must not wait
    // for a reader that has gone.
    TextInput source(std::string(8 * 1024 * 1024, 'a'), 65536);
    {
        // The inner block destroys this ReadAhead after ten bytes, with most of the source still
        // unread, and before the next one starts on the same source, so the two do not read it at
        // once.
        xlsx::ReadAhead ahead(source);
        char buffer[10];
        EXPECT_EQ(ahead.read(buffer, sizeof buffer), sizeof buffer);
    }
    // The other early end: destroyed without a single read. A destructor that waited for a reader
    // would show as a test that does not finish, not as a failed expectation.
    xlsx::ReadAhead unread(source);
}

} // namespace
