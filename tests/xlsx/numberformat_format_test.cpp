// Number format codes applied to numbers: each family of codes with the cases
// where spreadsheets are known to surprise.
#include "numberformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

std::string shown(double value, std::string_view code, xlsx::Separators separators = {}, bool date1904 = false)
{
    std::string out;
    xlsx::NumberFormat::compile(code).format(value, separators, date1904, out);
    return out;
}

struct Case {
    double value;
    const char *code;
    const char *text;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.value << " with " << c.code;
}

class FormattedText : public testing::TestWithParam<Case> {};

TEST_P(FormattedText, ShowsAsASpreadsheetDoes)
{
    EXPECT_EQ(shown(GetParam().value, GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Fixed, FormattedText, testing::Values(
    Case{1.005, "0.00", "1.01"},           // binary 1.00499… reads 1.005 at 15 digits
    Case{2.675, "0.00", "2.68"},
    Case{2.5, "0", "3"},                   // half away from zero, not to even
    Case{-2.5, "0", "-3"},
    Case{0.5, "#", "1"},
    Case{0, "#", ""},                      // '#' shows no lone zero
    Case{0.5, "#.00", ".50"},
    Case{1.5, ".00", "1.50"},              // the whole part shows without a placeholder
    Case{5, "0.", "5."},
    Case{1234567.891, "#,##0.00", "1,234,567.89"},
    Case{-1234.5, "#,##0.00", "-1,234.50"},
    Case{5, "0,000", "0,005"},             // padded zeros are grouped too
    Case{0, "#,##0", "0"},
    Case{123, "00000", "00123"},
    Case{1.5, "0.0#", "1.5"},
    Case{1.25, "0.0#", "1.25"},
    Case{1.5, "0.??", "1.5 "},             // '?' keeps the place as a space
    Case{12, "??0", " 12"},
    Case{1234567, "0,", "1235"},           // trailing comma: thousands
    Case{1234567, "#,##0.0,,", "1.2"},     // two: millions
    Case{1234567, "#,##0,\"K\"", "1,235K"},
    Case{0.125, "0%", "13%"},              // a percent of a fraction, rounded
    Case{0.125, "0.0%", "12.5%"},
    Case{0.00125, "0.00%", "0.13%"},
    Case{5551234, "000-0000", "555-1234"}, // literals between digits
    Case{5551234567, "(###) ###-####", "(555) 123-4567"},
    Case{1E-300, "0.00", "0.00"},
    Case{-0.001, "0.00", "-0.00"},         // the sign stays on a number rounded to zero
    Case{1234.5, "\"$\"#,##0.00", "$1,234.50"},
    Case{-5, "\"$\"0", "-$5"},             // the minus goes before everything
    Case{5, "0.00\\ \"kg\"", "5.00 kg"},
    Case{5, "$0-(+):!^&'~{}<>= ", "$5-(+):!^&'~{}<>= "},
    Case{5, "0_)", "5 "},
    Case{1234.567, "#,##0.00_)", "1,234.57 "}, // '_x' leaves one blank, wherever it stands
    Case{5, "_(0_)", " 5 "},
    Case{5, "_-0_-_-", " 5  "},
    Case{5, "0_\xE2\x82\xAC", "5 "},   // the width of any character, however many bytes
    Case{5, "*-0", "5"},                   // fill characters are dropped
    Case{5, "[Red]0", "5"},
    Case{5, "[$-409]0", "5"},
    Case{5, "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 5.00"},
    Case{5, "[$USD] 0", "USD 5"},
    Case{5, "\"Total\"", "Total"},
    Case{-5, "\"Total\"", "-Total"}));

INSTANTIATE_TEST_SUITE_P(Sections, FormattedText, testing::Values(
    Case{-5, "0;(0)", "(5)"},              // the negative section adds no minus
    Case{-5, "0;-0", "-5"},
    Case{0, "0;-0;\"zero\"", "zero"},
    Case{0, "0;-0", "0"},                  // two sections: zero goes with the positives
    Case{-5, "0;;0", ""},                  // an empty section hides the number
    Case{0, "0;-0;", ""},
    Case{5, ";;;", ""},
    Case{5, "0.00;@", "5.00"},
    Case{5, "@", "5"},                     // a text format shows numbers in General
    Case{5, "0;0;0;\"text\"@", "5"},
    Case{-5, "[Red]0;[Blue]0", "5"},
    Case{150, "[>=100]0.0;0", "150.0"},
    Case{50, "[>=100]0.0;0", "50"},
    Case{-50, "[>=100]0.0;0", "-50"},     // the last section takes the rest, sign included
    Case{-5, "[<0]\"minus \"0;0", "minus 5"},
    Case{5, "[<=100]\"low\";[>100]\"high\"", "low"},
    Case{500, "[<=100]\"low\";[>100]\"high\"", "high"},
    Case{5, "[>100]0;[<-100]0", "5"},     // no condition met: General
    Case{1500000, "[>=1000000]0.0,,\"M\";[>=1000]0,\"K\";0", "1.5M"},
    Case{1500, "[>=1000000]0.0,,\"M\";[>=1000]0,\"K\";0", "2K"},
    Case{15, "[>=1000000]0.0,,\"M\";[>=1000]0,\"K\";0", "15"},
    Case{-5, "General", "-5"},
    Case{-5, "General;(General)", "(5)"},
    Case{1.5, "\"x\"General", "x1.5"},
    Case{-1234, "#,##0_);[Red](#,##0)", "(1,234)"},
    Case{1234, "#,##0_);[Red](#,##0)", "1,234 "},
    Case{0, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", " -   "}, // a blank for each '_x' and '?'
    Case{0.5, "0.0E+0_)", "5.0E-1 "},
    Case{0.5, "# ?/?_)", " 1/2 "},
    Case{0.5, "h:mm_)", "12:00 "},
    Case{0.5, "General_)", "0.5 "}));

INSTANTIATE_TEST_SUITE_P(Scientific, FormattedText, testing::Values(
    Case{12345, "0.00E+00", "1.23E+04"},
    Case{0.00012345, "0.00E+00", "1.23E-04"},
    Case{0, "0.00E+00", "0.00E+00"},
    Case{12345, "0.00E-00", "1.23E04"},    // E- shows only a minus
    Case{9.996, "0.00E+00", "1.00E+01"},   // rounding carries into the exponent
    Case{12345, "##0.0E+0", "12.3E+3"},    // exponent in steps of three
    Case{123456, "##0.0E+0", "123.5E+3"},
    Case{0.0012345, "##0.0E+0", "1.2E-3"},
    Case{12345, "00.00E+00", "12.35E+03"},
    Case{1E100, "0.0E+00", "1.0E+100"},
    Case{-12345, "0.00E+00", "-1.23E+04"}));

INSTANTIATE_TEST_SUITE_P(Fractions, FormattedText, testing::Values(
    Case{1.5, "# ?/?", "1 1/2"},
    Case{0.5, "# ?/?", " 1/2"},
    Case{1, "# ?/?", "1    "},            // no fraction: its places stay blank
    Case{0, "# ?/?", "0    "},
    Case{3.14159265, "# ?/?", "3 1/7"},
    Case{3.14159265, "# ?\?/??", "3 14/99"},
    Case{3.14159265, "# ??\?/???", "3  16/113"},
    Case{0.3, "# ?\?/??", "  3/10"},
    Case{1.5, "?/?", "3/2"},               // without a whole part: improper
    Case{0.9999, "# ?/?", "1    "},        // rounds up into the whole part
    Case{1.3, "# ?\?/16", "1  5/16"},
    Case{1.5, "# ?/8", "1 4/8"},
    Case{-1.5, "# ?/?", "-1 1/2"},
    Case{2.75, "0 ?/4 \"in\"", "2 3/4 in"}));

INSTANTIATE_TEST_SUITE_P(Dates, FormattedText, testing::Values(
    Case{45306, "yyyy-mm-dd", "2024-01-15"},
    Case{45306, "m/d/yy", "1/15/24"},
    Case{45306, "dddd, mmmm d, yyyy", "Monday, January 15, 2024"},
    Case{45306, "ddd mmm dd", "Mon Jan 15"},
    Case{45306, "mmmmm", "J"},
    Case{45306, "[$-F800]", "Monday, January 15, 2024"},
    Case{60, "yyyy-mm-dd", "1900-02-29"},  // the 1900 system's false leap day
    Case{59, "yyyy-mm-dd dddd", "1900-02-28 Tuesday"},
    Case{61, "yyyy-mm-dd dddd", "1900-03-01 Thursday"},
    Case{0, "yyyy-mm-dd", "1900-01-00"},
    Case{1, "d/m/yyyy", "1/1/1900"},
    Case{2958465, "yyyy-mm-dd", "9999-12-31"},
    Case{2958466, "yyyy-mm-dd", "########"}, // past 9999-12-31: the cell is filled with '#'
    Case{2958465.999999999, "yyyy-mm-dd", "########"}, // rounds past 9999-12-31
    Case{-1, "yyyy-mm-dd", "########"},      // no date before the 1900 system's day 0
    Case{-0.25, "[h]:mm", "########"},       // nor a negative time
    Case{-1, "0;yyyy-mm-dd", "1900-01-01"},
    Case{0.4375, "h:mm", "10:30"},
    Case{0.4375, "hh:mm:ss", "10:30:00"},
    Case{0.4375, "h:mm AM/PM", "10:30 AM"},
    Case{0.75, "h:mm AM/PM", "6:00 PM"},
    Case{0, "h AM/PM", "12 AM"},
    Case{0.5, "h a/p", "12 p"},
    Case{0.75, "h:mm am/pm", "6:00 pm"},
    Case{45306.75, "m/d/yyyy h:mm", "1/15/2024 18:00"},
    Case{45306.5, "h:mm mm/dd", "12:00 01/15"}, // m after h is a minute, mm before / is a month
    Case{0.000694444444444444, "mm:ss", "01:00"}, // m before s is a minute
    Case{1.5, "[h]:mm:ss", "36:00:00"},     // elapsed hours run past 24
    Case{1.5, "[mm]:ss", "2160:00"},
    Case{0.5, "[s]", "43200"},
    Case{0.99999999, "h:mm:ss", "0:00:00"}, // rounds up into the next day
    Case{0.99999999, "yyyy-mm-dd hh:mm", "1900-01-01 00:00"},
    Case{0.0000123, "mm:ss.00", "00:01.06"},
    Case{0.0000123, "mmss.0", "0001.1"},
    Case{0.5, "h:mm:ss.000", "12:00:00.000"},
    Case{45306, "YYYY-MM-DD", "2024-01-15"}));

INSTANTIATE_TEST_SUITE_P(Unreadable, FormattedText, testing::Values(
    Case{1.5, "\"open", "1.5"},            // each falls back to General
    Case{1.5, "[Red", "1.5"},
    Case{1.5, "0\\", "1.5"},
    Case{1.5, "0;0;0;0;0", "1.5"},
    Case{1.5, "[>abc]0", "1.5"},
    Case{1.5, "yyyy 0", "1.5"},
    Case{1.5, "0 @", "1.5"},
    Case{1.5, "# ?/??????????", "1.5"}));

TEST(FormattedText, CompilingGeneralGivesGeneral)
{
    EXPECT_TRUE(xlsx::NumberFormat::compile("General").isGeneral());
    EXPECT_TRUE(xlsx::NumberFormat::compile("GENERAL").isGeneral());
    EXPECT_TRUE(xlsx::NumberFormat::compile("").isGeneral());
    EXPECT_TRUE(xlsx::NumberFormat::compile("\"open").isGeneral());
    EXPECT_FALSE(xlsx::NumberFormat::compile("0.00").isGeneral());
}

TEST(FormattedText, TooLongCodeGivesGeneral)
{
    EXPECT_TRUE(xlsx::NumberFormat::compile(std::string(256, '%')).isGeneral());
    EXPECT_FALSE(xlsx::NumberFormat::compile(std::string(255, '0')).isGeneral());
}

TEST(FormattedText, HugeNumbersShowEveryWholeDigit)
{
    // From the 15-digit form, padded with zeros.
    EXPECT_EQ(shown(1E308, "0.00"), "1" + std::string(308, '0') + ".00");
    EXPECT_EQ(shown(1.7976931348623157E308, "0"), "179769313486232" + std::string(294, '0'));
    EXPECT_EQ(shown(-1E300, "#,##0").size(), 1 + 301 + 100u);
    EXPECT_EQ(shown(1E300, "0%").size(), 303 + 1u);
}

// Percent signs scale a fraction by a power of ten for each; past the double range
// the number shows in General rather than as a fraction of nothing.
TEST(FormattedText, FractionScaledBeyondTheDoubleRangeShowsGeneral)
{
    EXPECT_EQ(shown(1E300, "# ?/?" + std::string(150, '%')), "1E+300");
    EXPECT_EQ(shown(0.5, "# ?/?%"), "50    %");
}

TEST(FormattedText, NonFiniteShowsTheNumberError)
{
    EXPECT_EQ(shown(std::numeric_limits<double>::quiet_NaN(), "0.00"), "#NUM!");
    EXPECT_EQ(shown(std::numeric_limits<double>::infinity(), "yyyy"), "#NUM!");
}

TEST(FormattedText, UsesTheUsersSeparators)
{
    const xlsx::Separators comma{u',', u'.'};
    EXPECT_EQ(shown(1234567.891, "#,##0.00", comma), "1.234.567,89");
    EXPECT_EQ(shown(12345, "0.00E+00", comma), "1,23E+04");
    EXPECT_EQ(shown(0.5, "0.0%", comma), "50,0%");
    EXPECT_EQ(shown(0.5, "General", comma), "0,5");
    EXPECT_EQ(shown(0.0000123, "ss.00", comma), "01,06");
    EXPECT_EQ(shown(1234.5, "#,##0.0", {u'.', u'\u00A0'}), "1\u00A0234.5");
}

TEST(FormattedText, Uses1904DatesWhenTheWorkbookSaysSo)
{
    EXPECT_EQ(shown(0, "yyyy-mm-dd dddd", {}, true), "1904-01-01 Friday");
    EXPECT_EQ(shown(43844, "yyyy-mm-dd", {}, true), "2024-01-15");
    EXPECT_EQ(shown(2957003, "yyyy-mm-dd", {}, true), "9999-12-31");
    EXPECT_EQ(shown(2957004, "yyyy-mm-dd", {}, true), "########");
}

// The 1904 system shows a negative date or time: the minus, then the date or
// time of the magnitude; a negative section shows it without the minus.
TEST(FormattedText, Shows1904NegativeDatesWithTheirSign)
{
    EXPECT_EQ(shown(-0.25, "[h]:mm", {}, true), "-6:00");
    EXPECT_EQ(shown(-1.5, "h:mm", {}, true), "-12:00");
    EXPECT_EQ(shown(-1, "yyyy-mm-dd", {}, true), "-1904-01-02");
    EXPECT_EQ(shown(-1, "0;yyyy-mm-dd", {}, true), "1904-01-02");
    EXPECT_EQ(shown(-2957004, "yyyy-mm-dd", {}, true), "########");
}

struct TextCase {
    const char *code;
    const char *text;
    const char *shown;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.text << " with " << c.code;
}

class FormattedString : public testing::TestWithParam<TextCase> {};

TEST_P(FormattedString, ShowsAsASpreadsheetDoes)
{
    std::string out;
    xlsx::NumberFormat::compile(GetParam().code).formatText(GetParam().text, out);
    EXPECT_EQ(out, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(TextSections, FormattedString, testing::Values(
    TextCase{"0.00;(0.00);\"zero\";\"text: \"@", "abc", "text: abc"}, // the fourth section is for text
    TextCase{"@\" each\"", "Box", "Box each"},              // so is a lone section holding '@'
    TextCase{"0;-0;0;\\<@\\>", "abc", "<abc>"},           // escapes around the text
    TextCase{"0.00;\"t: \"@", "abc", "t: abc"},             // a last section holding '@' is one too
    TextCase{"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", "abc", " abc "},
    TextCase{"0;-0;0;\"n/a\"", "abc", "n/a"},               // without '@' only its literals
    TextCase{"0;-0;0;", "abc", ""},                          // an empty fourth section hides the text
    TextCase{";;;", "abc", ""},
    TextCase{"@", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    TextCase{"0.00", "abc", "abc"},                          // no text section: the text as it is
    TextCase{"0.00;(0.00);\"zero\"", "abc", "abc"},
    TextCase{"yyyy-mm-dd", "abc", "abc"},
    TextCase{"General", "abc", "abc"},
    TextCase{"0 @", "abc", "abc"}));                         // unreadable: General

struct BuiltinCase {
    int id;
    double value;
    const char *text;
};

class BuiltinText : public testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinText, ShowsTheEnUsForm)
{
    std::string out;
    xlsx::NumberFormat::builtin(GetParam().id).format(GetParam().value, {}, false, out);
    EXPECT_EQ(out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Ids, BuiltinText, testing::Values(
    BuiltinCase{0, 1234.5, "1234.5"},
    BuiltinCase{1, 1234.5, "1235"},
    BuiltinCase{2, 1234.5, "1234.50"},
    BuiltinCase{3, 1234.5, "1,235"},
    BuiltinCase{4, 1234.5, "1,234.50"},
    BuiltinCase{5, -1234.5, "($1,235)"},
    BuiltinCase{8, 1234.5, "$1,234.50 "},
    BuiltinCase{9, 0.5, "50%"},
    BuiltinCase{10, 0.5, "50.00%"},
    BuiltinCase{11, 1234.5, "1.23E+03"},
    BuiltinCase{12, 1.25, "1 1/4"},
    BuiltinCase{13, 1.25, "1  1/4 "},
    BuiltinCase{14, 45306, "1/15/2024"},
    BuiltinCase{15, 45306, "15-Jan-24"},
    BuiltinCase{16, 45306, "15-Jan"},
    BuiltinCase{17, 45306, "Jan-24"},
    BuiltinCase{18, 0.75, "6:00 PM"},
    BuiltinCase{19, 0.75, "6:00:00 PM"},
    BuiltinCase{20, 0.75, "18:00"},
    BuiltinCase{21, 0.75, "18:00:00"},
    BuiltinCase{22, 45306.75, "1/15/2024 18:00"},
    BuiltinCase{37, -1234, "(1,234)"},
    BuiltinCase{38, 1234, "1,234 "},
    BuiltinCase{39, 1234, "1,234.00"},
    BuiltinCase{40, -1234, "(1,234.00)"},
    BuiltinCase{41, 0, " - "},
    BuiltinCase{43, 1234.5, " 1,234.50 "},
    BuiltinCase{44, -1234.5, " $(1,234.50)"},
    BuiltinCase{45, 0.0006944444444444, "01:00"},
    BuiltinCase{46, 1.5, "36:00:00"},
    BuiltinCase{47, 0.0006944444444444, "01:00.0"},
    BuiltinCase{48, 12345, "12.3E+3"},
    BuiltinCase{49, 12345, "12345"},
    BuiltinCase{30, 12345, "12345"},       // ids without a code: General
    BuiltinCase{50, 12345, "12345"},
    BuiltinCase{-1, 12345, "12345"}));

TEST(BuiltinText, CodesAreTheWrittenOnes)
{
    EXPECT_EQ(xlsx::NumberFormat::builtinCode(4), "#,##0.00");
    EXPECT_EQ(xlsx::NumberFormat::builtinCode(49), "@");
    EXPECT_EQ(xlsx::NumberFormat::builtinCode(23), "");
    EXPECT_EQ(xlsx::NumberFormat::builtinCode(50), "");
    EXPECT_TRUE(xlsx::NumberFormat::builtin(0).isGeneral());
}

} // namespace

namespace {

// Codes made of the characters that mean something in a format, in random
// order: none may crash, hang or give an unbounded text.
TEST(FormattedText, SurvivesScrambledCodes)
{
    static constexpr std::string_view pieces[] = {
        "0", "#", "?", ".", ",", "%", "E+", "e-", "/", "@", ";", "\"", "\\", "_", "*", "[", "]", "[h]", "[>=5]",
        "[$\xE2\x82\xAC-407]", "[Red]", "y", "m", "d", "h", "s", "AM/PM", "A/P", "General", " ", "1", "6", "-", "\xC3"};
    static constexpr double values[] = {0, -0.0, 1.5, -2.5, 0.999999, 1E15, -1E308, 4.9E-324, 2958465.99999, 45306.75, 1E-7};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string code;
        for (int i = length(random); i > 0; --i)
            code += pieces[piece(random)];
        const auto format = xlsx::NumberFormat::compile(code);
        for (const double value : values) {
            std::string out;
            format.format(value, {u',', u'.'}, round % 2 == 1, out);
            ASSERT_LT(out.size(), 2000u) << code;
        }
    }
}

} // namespace
