// The software type against the x87 unit: every text of the number-text tests,
// then a seeded random sweep, each required to give the same bits and the same
// texts both ways.
#include "x87sweep.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string utf16(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

// The prices, percentages and values of tests/grid/numbertext_test.cpp and
// tests/extended/extended_test.cpp.
const char *const s_texts[] = {
    "15", "18.75", "0.1", "-4", "99.99", "1E14", "1E15", "1E20", "0.0001", "0.00001", "1e-7",
    "0.333333333333333", "0.666666666666667", "1.234567890123456789E19", " 12 ", "+.5", "5.", "1e+2", "1E", "1E+",
    ".", "-0", "12.50", "100", "50", "1E-400", "1.7E308", "100000000000003", "-100000000000003",
    "603.3726596949297", "666666666666666.25", "666666666666666.5", "00000000000000000000000012.5",
    "0.000000000000000000000000000000000001", "", "abc", "12,5", "$12", "12€", "1,200", "1,200.50", "- 12", "12%",
    "\t12", "12\t", "12 -", "12-", "+-1", "-", "+", "E5", "e", "1..2", "1.2.3", "(12)", "0x10", "INF", "NAN",
    "1E5 0", "1E+-2", "12 5", "1\n", "1E5000", "1E4933", "-1E4933", "1000E4930", "  12 x ", "5%", "1.8E308",
    "-1.8E308", "1E500", "1E0500", "1E4932", "1E400", "1234567890123456789", "9999999999999999999", "1E27", "1E-27",
    "123456789.123456789E-18", "4.9E-10", "12345678901234567890123", "1E300", "1E-300", "1.18973149535723176502E4932",
    "3.6E-4951", "-0.000E-4999", "0E4999", "1E-4999", "1E-0499", "1E-499", "1E-5000", "0", "-2.5", "123456789012345",
    "1234567890123456", "999999999999999", "999999999999999.5", "-999999999999999.5", "999999999999999.4375",
    "0.00009999999999999999", "1000000000000004995", "1000000000000004994", "1E4000", "1E28", "1E-28",
    "123456789012345678901234567890", "18446744073709551617", "18446744073709551619",
    "18446744073709551617.0000000000000000000001", "3.3621031431120935063E-4932", "1E-4940", "6.5E-4951",
    "1.8225997659412373E-4951", "1.8225997659412374E-4951", "1E-4951", "1.189731495357231765085E4932",
};

TEST(SameAsX87, ForEveryTextOfTheNumberTextTests)
{
    for (const char *text : s_texts) {
        EXPECT_EQ(differenceForText(utf16(text), u'.'), "") << text;
        EXPECT_EQ(differenceForText(utf16(text), u','), "") << text;
    }
    EXPECT_EQ(differenceForText(u"0." + std::u16string(100000, u'0') + u"1E4999", u'.'), "");
    EXPECT_EQ(differenceForText(u"1" + std::u16string(20, u'0') + u"E-20", u'.'), "");
    EXPECT_EQ(differenceForText(u"1" + std::u16string(100000, u'0'), u'.'), "");
    EXPECT_EQ(differenceForText(u"1" + std::u16string(5000, u'0') + u"1E-4990", u'.'), "");
    // A tie between neighbours, then a nonzero digit past the 12,000 digits that
    // are read in full.
    const std::u16string tie = u"18446744073709551617.";
    EXPECT_EQ(differenceForText(tie + std::u16string(15000, u'0'), u'.'), "");
    EXPECT_EQ(differenceForText(tie + std::u16string(15000, u'0') + u"1", u'.'), "");
}

TEST(SameAsX87, ForASeededRandomSweep)
{
    const SweepResult result = sweepAgainstX87(20240611, 200000);
    EXPECT_EQ(result.mismatches, 0u) << result.firstMismatch;
    EXPECT_EQ(result.cases, 200000u);
}

} // namespace
