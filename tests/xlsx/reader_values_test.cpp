// Cell values and whole-number attributes read by their schema grammars: what a
// conforming reader accepts opens, anything else is refused naming the cell.
#include "schemavalues.h"
#include "workbooktext.h"
#include "zipwriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using testsupport::buildZip;
using testsupport::cellText;
using testsupport::openError;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::writeFile;

namespace {

// Puts the given sheetData into a package whose other content is the same in each test, writes it
// as name + ".xlsx" and returns the path to open. The XML goes in as it stands, so a case can hold
// values no valid sheet has.
std::string sheetPath(const std::string &name, const std::string &sheetData)
{
    PackageParts parts;
    // Two strings, so that a cell's index can be told from zero: a cell of type s holding +1 has
    // to show "second", while an index lost on the way would show "first".
    parts.sharedStrings = {"<t>first</t>", "<t>second</t>"};
    parts.sheetData = sheetData;
    return writeFile(name + ".xlsx", buildZip(packageEntries(parts)));
}

// A number as a cell spells it and the double it has to become, compared bit for bit.
struct DoubleCase {
    const char *text;
    double value;
};

class SchemaDouble : public testing::TestWithParam<DoubleCase> {};

TEST_P(SchemaDouble, ReadsTheValueToTheBit)
{
    // No case expects 12345, so a parse that reports success without storing a result fails the
    // comparison.
    double value = 12345;
    ASSERT_TRUE(xlsx::parseSchemaDouble(GetParam().text, value)) << GetParam().text;
    // Comparing doubles with == takes -0.0 and 0.0 as equal; their bit patterns differ in the sign
    // bit, so this form also catches a lost sign in "-0" and "-1e-400".
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(GetParam().value))
        << GetParam().text << " read as " << value;
}

// Doubles near 133.8 lie about 2.8e-14 apart, so 133.80000000000001 and the literal 133.8 are one
// and the same double. A result below the range is accepted as a zero that keeps its sign, whereas
// one above the range is refused in the suite below.
INSTANTIATE_TEST_SUITE_P(
    Valid, SchemaDouble,
    testing::Values(DoubleCase{"3", 3}, DoubleCase{"+3", 3},      // a plus sign is part of the grammar
                    DoubleCase{"-1.25", -1.25}, DoubleCase{".5", 0.5}, DoubleCase{"5.", 5},
                    DoubleCase{"-.5", -0.5}, DoubleCase{"+.5e1", 5}, DoubleCase{"1E3", 1000},
                    DoubleCase{"1e+3", 1000}, DoubleCase{"25e-1", 2.5}, DoubleCase{"007.50", 7.5},
                    DoubleCase{"-0", -0.0},                       // the sign of zero is kept
                    DoubleCase{"0.1", 0.1}, DoubleCase{"133.80000000000001", 133.8},
                    DoubleCase{"1.7976931348623157e308", std::numeric_limits<double>::max()},
                    DoubleCase{"12345678901234567890", 12345678901234567890.0}, // past the short path
                    DoubleCase{"1e-400", 0}, DoubleCase{"-1e-400", -0.0}, // below the range: zero
                    DoubleCase{"0.0000e999999999999", 0}));               // zero whatever the exponent

class NotASchemaDouble : public testing::TestWithParam<const char *> {};

TEST_P(NotASchemaDouble, IsRefused)
{
    double value = 0;
    // Just the returned flag is checked; the tests promise nothing about what value holds after a
    // refusal.
    EXPECT_FALSE(xlsx::parseSchemaDouble(GetParam(), value)) << GetParam();
}

// Near misses of the grammar: a sign, a point or an exponent with no digits beside it, a second
// sign or point, and forms other number parsers take, such as hex. INF and NaN are refused
// although the schema type double has them. -1.8e308 lies just past the largest double, about
// 1.797e308.
INSTANTIATE_TEST_SUITE_P(
    Invalid, NotASchemaDouble,
    testing::Values("", "+", "-", ".", "+.", "e5", ".e5", "1e", "1e+", "1.5.2", "1,5", "++1", "+-1", "1 2",
                    "0x10", "1d5", "INF", "-INF", "+INF", "NaN", "inf", "nan", "infinity",
                    "1e309", "-1.8e308", "1e99999999999999999999")); // beyond the double range

// The second argument is an inclusive limit: 4294967295 equals 0xFFFFFFFF and is read, 4294967296
// is one more and is refused. "-0" passes because its value is not negative, "-1" does not. The
// longest text exceeds 64 bits, so a sum that wrapped around could slip under the limit.
TEST(SchemaWhole, TakesASignAndRefusesWhatIsNoWholeNumber)
{
    std::uint64_t value = 99;
    for (const char *text : {"0", "+7", "-0", "007", "4294967295"}) {
        EXPECT_TRUE(xlsx::parseSchemaWhole(text, 0xFFFFFFFFu, value)) << text;
    }
    // Each successful parse overwrites value, so this checks the last text of the loop; the
    // earlier ones are checked for acceptance alone.
    EXPECT_EQ(value, 4294967295u);
    for (const char *text : {"", "+", "-1", "1.0", "1e3", "0x1", " 1", "4294967296", "99999999999999999999999"})
        EXPECT_FALSE(xlsx::parseSchemaWhole(text, 0xFFFFFFFFu, value)) << text;
}

// The why text goes into the failure output, since the test names carry just the index of the
// case.
struct CellCase {
    const char *why;
    const char *sheetData;
    const char *a1; // the text of A1
};

class ValueForm : public testing::TestWithParam<CellCase> {};

TEST_P(ValueForm, OpensAndShowsTheValue)
{
    // Opens a whole package instead of calling the parser, so blanks, references and the cell type
    // are handled on the way to the shown text: " 1.5E1 " in the sheet comes out as "15".
    const auto workbook = xlsx::WorkbookFile::open(sheetPath("value-form", GetParam().sheetData));
    EXPECT_EQ(cellText(*workbook, 1, 1), GetParam().a1) << GetParam().why;
}

// "second" appears when the type is understood as s and the value as index 1. In the reference
// case &#49; stands for 1 and &#115; for s, so the attributes have to be decoded before they are
// compared or parsed.
INSTANTIATE_TEST_SUITE_P(
    Cells, ValueForm,
    testing::Values(
        CellCase{"plus sign", "<sheetData><row r=\"1\"><c r=\"A1\"><v>+3</v></c></row></sheetData>", "3"},
        CellCase{"fraction alone", "<sheetData><row r=\"1\"><c r=\"A1\"><v>.25</v></c></row></sheetData>", "0.25"},
        CellCase{"blanks around the value",
                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>\n\t 1.5E1 \r\n</v></c></row></sheetData>", "15"},
        CellCase{"blanks around whole numbers",
                 "<sheetData><row r=\" 1 \"><c r=\"A1\" s=\" 0\" t=\" s \"><v> +1 </v></c></row></sheetData>",
                 "second"},
        CellCase{"a reference in an attribute",
                 "<sheetData><row r=\"&#49;\"><c r=\"A&#49;\" t=\"&#115;\"><v>1</v></c></row></sheetData>",
                 "second"},
        CellCase{"boolean words", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"b\"><v> true </v></c></row></sheetData>",
                 "TRUE"}),
    [](const testing::TestParamInfo<CellCase> &info) { return "Case" + std::to_string(info.index); });

// The problem is the end of the message, after the part name; the test puts the common beginning
// in front.
struct RefusedCase {
    const char *why;
    const char *sheetData;
    const char *problem;
};

class RefusedValue : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValue, NamesTheCell)
{
    const std::string path = sheetPath("refused-value", GetParam().sheetData);
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': the part 'xl/worksheets/sheet1.xml' "
                                   + GetParam().problem)
        << GetParam().why;
}

// The cells differ (A1, B1, C2), so a message with a fixed cell name would fail. Style, row number
// and customFormat errors quote the attribute's text instead of a cell name. "1.0" would do as a
// number but is refused as a string index.
INSTANTIATE_TEST_SUITE_P(
    Cells, RefusedValue,
    testing::Values(
        RefusedCase{"infinity", "<sheetData><row r=\"1\"><c r=\"A1\"><v>INF</v></c></row></sheetData>",
                    "is malformed (the cell A1 holds 'INF', which is not a number)"},
        RefusedCase{"not a number", "<sheetData><row r=\"1\"><c r=\"B1\"><v>-NaN</v></c></row></sheetData>",
                    "is malformed (the cell B1 holds '-NaN', which is not a number)"},
        RefusedCase{"a decimal comma", "<sheetData><row r=\"2\"><c r=\"C2\"><v>1,5</v></c></row></sheetData>",
                    "is malformed (the cell C2 holds '1,5', which is not a number)"},
        RefusedCase{"a blank inside", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1 000</v></c></row></sheetData>",
                    "is malformed (the cell A1 holds '1 000', which is not a number)"},
        RefusedCase{"a fractional string index",
                    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1.0</v></c></row></sheetData>",
                    "is malformed (the cell A1 holds '1.0', which is not a shared-string index)"},
        RefusedCase{"a negative style", "<sheetData><row r=\"1\"><c r=\"A1\" s=\"-1\"><v>1</v></c></row></sheetData>",
                    "is malformed (a cell's style '-1' is not a number)"},
        RefusedCase{"a row number with a point", "<sheetData><row r=\"1.5\"><c><v>1</v></c></row></sheetData>",
                    "is malformed (a row number '1.5' is not a number)"},
        RefusedCase{"a row format that is no boolean",
                    "<sheetData><row r=\"1\" s=\"1\" customFormat=\"yes\"><c><v>1</v></c></row></sheetData>",
                    "is malformed (a row's customFormat 'yes' is not a boolean)"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return "Case" + std::to_string(info.index); });

TEST(ReaderValues, CutsAnInlineStringAtAWholeCharacter)
{
    // Two-byte characters far past the cell limit: the reader's byte cut falls inside
    // one of them, and the text is still shown, cut at the limit.
    std::string text;
    // 120,000 characters of two bytes each make 240,000 bytes.
    for (int i = 0; i < 120000; ++i)
        text += "\xC3\xA9";
    std::string expected;
    // The limit counts characters, not bytes: 32,767 of them are 65,534 bytes here.
    for (int i = 0; i < 32767; ++i)
        expected += "\xC3\xA9";
    const auto inlineCell = xlsx::WorkbookFile::open(sheetPath(
        "long-inline", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>"
                       "</sheetData>"));
    EXPECT_EQ(cellText(*inlineCell, 1, 1), expected);
    // The same text as a formula's string result, which sits in v instead of is and t; it has to
    // be cut at the same place.
    const auto formulaString = xlsx::WorkbookFile::open(sheetPath(
        "long-str", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>" + text + "</v></c></row></sheetData>"));
    EXPECT_EQ(cellText(*formulaString, 1, 1), expected);
}

} // namespace
