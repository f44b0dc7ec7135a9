// The General format and the 15-digit decimal form it rests on.
#include "decimalform.h"
#include "numberformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::string general(double value, xlsx::Separators separators = {})
{
    std::string out;
    xlsx::formatGeneral(value, separators, out);
    return out;
}

struct Case {
    double value;
    const char *text;
};

class GeneralText : public testing::TestWithParam<Case> {};

TEST_P(GeneralText, ShowsAsASpreadsheetDoes)
{
    EXPECT_EQ(general(GetParam().value), GetParam().text) << "value " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Forms, GeneralText, testing::Values(
    Case{0.1 + 0.2, "0.3"},                      // binary noise vanishes at 15 digits
    Case{133.80000000000001, "133.8"},
    Case{0.3333333333333333, "0.333333333"},     // -4 <= E <= -1: nine decimals
    Case{1234567890.5, "1234567891"},            // ten significant digits, half up
    Case{99.999999999, "100"},                   // rounding carries, trailing zeros go
    Case{123456789012, "1.23457E+11"},
    Case{1.23456789E-07, "1.23457E-07"},         // too many decimals for plain
    Case{1E-10, "1E-10"},
    Case{1E15, "1E+15"},
    Case{1.7976931348623157E308, "1.7977E+308"}, // three exponent digits: five significant
    Case{1234567.891, "1234567.891"},
    Case{12345678901.0, "12345678901"},          // E = 10: eleven digits
    Case{12345678901.5, "12345678902"},
    Case{99999999999.5, "1E+11"},                // carries into twelve digits
    Case{9999999999.5, "10000000000"},           // ten digits carry into eleven
    Case{0.00001234, "0.00001234"},              // E = -5 with few decimals stays plain
    Case{0.000000001, "0.000000001"},
    Case{0.0000000012, "1.2E-09"},
    Case{0.0009999999999, "0.001"},              // nine decimals carry into E = -3
    Case{0.00009999999999, "1E-04"},             // E = -5 with too many decimals: scientific, rounded
    Case{-1.5, "-1.5"},
    Case{-123456789012, "-1.23457E+11"},
    Case{0.0, "0"},
    Case{-0.0, "0"},
    Case{4.9E-324, "0"},                         // subnormal
    Case{2.2250738585072014E-308, "2.2251E-308"}, // the smallest normal number
    Case{1E100, "1E+100"},
    Case{9.999996E99, "1E+100"},                 // six digits carry into a three-digit exponent
    Case{1.23456E-100, "1.2346E-100"},
    Case{42, "42"},
    Case{1E10, "10000000000"},
    Case{1E11, "1E+11"}));

TEST(GeneralText, NonFiniteShowsTheNumberError)
{
    EXPECT_EQ(general(std::numeric_limits<double>::quiet_NaN()), "#NUM!");
    EXPECT_EQ(general(std::numeric_limits<double>::infinity()), "#NUM!");
    EXPECT_EQ(general(-std::numeric_limits<double>::infinity()), "#NUM!");
}

TEST(GeneralText, UsesTheGivenDecimalSeparator)
{
    EXPECT_EQ(general(1234.5, {u',', u'.'}), "1234,5");        // General never groups thousands
    EXPECT_EQ(general(1.5E20, {u',', u'.'}), "1,5E+20");
    EXPECT_EQ(general(0.25, {u'\u066B', u'\u066C'}), "0\u066B25"); // a separator beyond ASCII
}

TEST(GeneralText, Appends)
{
    std::string out = "x";
    xlsx::formatGeneral(2, {}, out);
    EXPECT_EQ(out, "x2");
}

struct FormCase {
    double value;
    const char *digits;
    int exponent;
};

class FifteenDigits : public testing::TestWithParam<FormCase> {};

TEST_P(FifteenDigits, RoundsHalfAwayFromZero)
{
    const auto form = xlsx::decimalForm(GetParam().value);
    EXPECT_EQ(std::string(form.digits.data(), std::size_t(form.count)), GetParam().digits);
    EXPECT_EQ(form.exponent, GetParam().exponent);
}

INSTANTIATE_TEST_SUITE_P(Values, FifteenDigits, testing::Values(
    FormCase{2.675, "2675", 0},                      // binary 2.67499999… reads 2.675
    FormCase{1000000000000005.0, "100000000000001", 15}, // an exact tie at digit 16 goes up
    FormCase{1000000000000015.0, "100000000000002", 15},
    FormCase{1000000000000004.0, "1", 15},
    FormCase{9999999999999999.0, "1", 16},           // the carry moves the exponent
    FormCase{0.30000000000000004, "3", -1},
    FormCase{-0.1, "1", -1}));

} // namespace
