// Number texts and the row total: reading cell texts, writing totals, and the
// separator change while the program runs.
#include "numbertext.h"
#include "numericsymbols.h"
#include "settingsnotice.h"
#include "x87arithmetic.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

QString totalFor(const char *price, QChar separator)
{
    return RowTotalText(QString::fromUtf8(price), QStringLiteral("50"), separator);
}

std::string conversionMessage(const char *text)
{
    return std::string("'") + text + "' is not a valid floating point value";
}

struct TotalCase {
    const char *price;
    const char *total;
};

void PrintTo(const TotalCase &c, std::ostream *os)
{
    *os << '"' << c.price << '"';
}

class TotalWithFullStop : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalWithFullStop, IsPricePlusFiftyPercent)
{
    EXPECT_EQ(totalFor(GetParam().price, u'.'), QString::fromUtf8(GetParam().total));
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, TotalWithFullStop, testing::Values(
    TotalCase{"15", "22.5"},
    TotalCase{"18.75", "28.125"},
    TotalCase{"0.1", "0.15"},
    TotalCase{"-4", "-6"},
    TotalCase{"99.99", "149.985"},
    TotalCase{"1E14", "150000000000000"},     // fifteen digits: still plain
    TotalCase{"1E15", "1.5E15"},              // sixteen: scientific, no plus sign
    TotalCase{"1E20", "1.5E20"},
    TotalCase{"0.0001", "0.00015"},           // the smallest plain magnitude
    TotalCase{"0.00001", "1.5E-5"},
    TotalCase{"1e-7", "1.5E-7"},
    TotalCase{"0.333333333333333", "0.499999999999999"},
    TotalCase{"0.666666666666667", "1"},      // rounds up to a whole number
    TotalCase{"1.234567890123456789E19", "1.85185183518519E19"},
    TotalCase{" 12 ", "18"},                  // blanks around the number
    TotalCase{"+.5", "0.75"},
    TotalCase{"5.", "7.5"},
    TotalCase{"1e+2", "150"},
    TotalCase{"1E", "1.5"},                   // exponent without digits is 0
    TotalCase{"1E+", "1.5"},
    TotalCase{".", "0"},                      // the separator alone is zero
    TotalCase{"-0", "0"},                     // never "-0"
    TotalCase{"12.50", "18.75"},
    TotalCase{"100", "150"}));                // no separator without a fraction

INSTANTIATE_TEST_SUITE_P(Limits, TotalWithFullStop, testing::Values(
    TotalCase{"1E-400", "0"},                 // below the double range: zero, no error
    TotalCase{"1.7E308", "2.55E308"},         // beyond the double range, still written
    // 150000000000004.5 exactly: the 16th digit 5 rounds up, not to even.
    TotalCase{"100000000000003", "150000000000005"},
    TotalCase{"-100000000000003", "-150000000000005"},
    // Scaling to fifteen digits before rounding would round twice and end in 5.
    TotalCase{"603.3726596949297", "905.058989542394"},
    TotalCase{"666666666666666.25", "999999999999999"},  // 999999999999999.375
    TotalCase{"666666666666666.5", "1E15"},   // 999999999999999.75: carry out of d1
    TotalCase{"00000000000000000000000012.5", "18.75"},
    TotalCase{"0.000000000000000000000000000000000001", "1.5E-36"})); // 37 fraction digits

TEST(TotalWithComma, UsesTheCommaBothWays)
{
    EXPECT_EQ(totalFor("12,5", u','), QStringLiteral("18,75"));
    EXPECT_EQ(totalFor("1E20", u','), QStringLiteral("1,5E20"));
    EXPECT_EQ(totalFor("0,00001", u','), QStringLiteral("1,5E-5"));
    EXPECT_THAT([] { totalFor("12.5", u','); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("12.5"))));
}

class RejectedPrice : public testing::TestWithParam<const char *> {};

TEST_P(RejectedPrice, NamesTheTextAsGiven)
{
    EXPECT_THAT([] { totalFor(GetParam(), u'.'); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(NotANumber, RejectedPrice, testing::Values(
    "", "abc", "12,5", "$12", "€12", "12€", "1,200", "1,200.50", "- 12", "12%", "\t12", "12\t",
    "\u00a012", "12 -", "12-", "+-1", "-", "+", "E5", "e", "1..2", "1.2.3", "(12)", "0x10",
    "INF", "NAN", "1E5 0", "1E+-2", "12 5", "1\n"));

INSTANTIATE_TEST_SUITE_P(BeyondExtendedRange, RejectedPrice, testing::Values(
    "1E5000",   // the exponent stops taking digits at 500: the last 0 is left over
    "1E4933",
    "-1E4933",
    "1000E4930"));

TEST(RejectedPrice, KeepsBlanksAndNonAsciiInTheMessage)
{
    EXPECT_THAT([] { totalFor("  12 x ", u'.'); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("  12 x "))));
    EXPECT_THAT([] { totalFor("١٢", u'.'); },   // Arabic-Indic digits are not digits here
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("١٢"))));
}

TEST(RejectedPrice, LeavesThePercentageUnread)
{
    EXPECT_THAT([] { RowTotalText(QStringLiteral("x"), QStringLiteral("y"), u'.'); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("x"))));
    EXPECT_THAT([] { RowTotalText(QStringLiteral("1E500"), QStringLiteral("y"), u'.'); },
                ThrowsMessage<EOverflow>(StrEq("Floating point overflow")));
    EXPECT_THAT([] { RowTotalText(QStringLiteral("10"), QStringLiteral("5%"), u'.'); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("5%"))));
}

class OverflowingPrice : public testing::TestWithParam<const char *> {};

TEST_P(OverflowingPrice, ExceedsTheDoubleRange)
{
    EXPECT_THAT([] { totalFor(GetParam(), u'.'); },
                ThrowsMessage<EOverflow>(StrEq("Floating point overflow")));
}

INSTANTIATE_TEST_SUITE_P(Texts, OverflowingPrice, testing::Values(
    "1.8E308", "-1.8E308", "1E500", "1E0500", "1E4932"));

TEST(OverflowingPercentage, ExceedsTheDoubleRange)
{
    EXPECT_THAT([] { RowTotalText(QStringLiteral("10"), QStringLiteral("1E400"), u'.'); },
                ThrowsMessage<EOverflow>(StrEq("Floating point overflow")));
}

TEST(RoundToDouble, OverflowsOnlyWhereRoundingReachesInfinity)
{
    // Extended values at 2^1023: the largest double is 53 ones, the midpoint to
    // 2^1024 one more one after them.
    const std::uint16_t exponent1023 = 16383 + 1023;
    const Extended largest = Extended::fromBits(exponent1023, 0xfffffffffffff800);
    const Extended midpoint = Extended::fromBits(exponent1023, 0xfffffffffffffc00);
    EXPECT_EQ(roundToDouble(largest), std::numeric_limits<double>::max());
    // One extended step below the midpoint still rounds down.
    EXPECT_EQ(roundToDouble(Extended::fromBits(exponent1023, 0xfffffffffffffbff)), std::numeric_limits<double>::max());
    EXPECT_THROW(roundToDouble(midpoint), EOverflow);   // the tie goes to 2^1024
    EXPECT_THROW(roundToDouble(-midpoint), EOverflow);
    EXPECT_THROW(roundToDouble(Extended::infinity(false)), EOverflow);
    EXPECT_EQ(roundToDouble(TextToNumber(QStringLiteral("0.1"), u'.')), 0.1);
    EXPECT_EQ(roundToDouble(Extended::fromBits(16383 - 1080, std::uint64_t(1) << 63)), 0.0);   // below the subnormals
    EXPECT_EQ(roundToDouble(Extended::fromBits(16383 - 1074, std::uint64_t(1) << 63)),
              std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(std::signbit(roundToDouble(-Extended::fromBits(16383 - 1080, std::uint64_t(1) << 63))));
}

Extended number(const char *text)
{
    return TextToNumber(QString::fromLatin1(text), u'.');
}

#if ORDERGRID_HAS_X87
// The value read is the extended value nearest to the decimal number; where the
// C library's long double is the x87 format it rounds correctly, so it serves
// as the reference.
class ReadValue : public testing::TestWithParam<const char *> {};

TEST_P(ReadValue, IsTheNearestExtended)
{
    EXPECT_EQ(number(GetParam()), fromLongDouble(std::strtold(GetParam(), nullptr))) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadValue, testing::Values(
    "0.1", "99.99", "603.3726596949297", "1234567890123456789", "9999999999999999999",
    "1.234567890123456789E19", "1E27", "1E-27", "123456789.123456789E-18", "4.9E-10",
    "12345678901234567890123", // more than 19 digits
    "1E300", "1E-300", "1E4932", "1.18973149535723176502E4932", "3.6E-4951"));
#endif

TEST(ReadValue, KeepsTheSignOfZero)
{
    EXPECT_EQ(number("-0"), -Extended());
    EXPECT_EQ(number("-0.000E-4999"), -Extended());
    EXPECT_EQ(number("0E4999"), Extended());   // zero stays zero at any scale
    EXPECT_EQ(number("1E-4999"), Extended());  // below the range: no error
}

TEST(ReadValue, TakesExponentDigitsUpTo500)
{
    EXPECT_EQ(number("1E0500"), number("1E500"));
    EXPECT_EQ(number("1E-0499"), number("1E-499"));
    EXPECT_EQ(number("1E-4999"), Extended());
    EXPECT_THROW(TextToNumber(QStringLiteral("1E-5000"), u'.'), EConvertError);
}

TEST(ReadValue, SurvivesVeryLongTexts)
{
    const QString manyZeros(100000, u'0');
    EXPECT_EQ(TextToNumber(QStringLiteral("0.") + manyZeros + QStringLiteral("1E4999"), u'.'), Extended());
    EXPECT_EQ(TextToNumber(QStringLiteral("1") + manyZeros.left(20) + QStringLiteral("E-20"), u'.'),
              Extended::fromUnsigned(1));
    EXPECT_THROW(TextToNumber(QStringLiteral("1") + manyZeros, u'.'), EConvertError);
}

// Each value is read from a text that is exact in extended.
struct TextCase {
    const char *value;
    const char *text;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.value;
}

class WrittenNumber : public testing::TestWithParam<TextCase> {};

TEST_P(WrittenNumber, HasFifteenSignificantDigits)
{
    EXPECT_EQ(NumberToText(number(GetParam().value), u'.'), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Values, WrittenNumber, testing::Values(
    TextCase{"0", "0"},
    TextCase{"-0", "0"},
    TextCase{"100", "100"},
    TextCase{"-2.5", "-2.5"},
    TextCase{"123456789012345", "123456789012345"},
    TextCase{"1234567890123456", "1.23456789012346E15"},
    TextCase{"999999999999999", "999999999999999"},
    TextCase{"999999999999999.5", "1E15"},          // d16 carries out of d1
    TextCase{"-999999999999999.5", "-1E15"},
    TextCase{"999999999999999.4375", "999999999999999"},
    TextCase{"0.0001", "0.0001"},
    TextCase{"0.00009999999999999999", "0.0001"},    // rounding lifts it into plain form
    TextCase{"0.00001", "1E-5"},
    // 1000000000000004995 exactly: ties to even at 18 digits gives ...500, then d16 = 5
    // rounds up; rounding the exact value to 15 digits would give 1E18.
    TextCase{"1000000000000004995", "1.00000000000001E18"},
    TextCase{"1000000000000004994", "1E18"},
    TextCase{"1E4000", "1E4000"},
    TextCase{"3.6E-4951", "3.64519953188247E-4951"},                  // the smallest subnormal
    TextCase{"1.18973149535723176502E4932", "1.18973149535723E4932"})); // the largest finite value

TEST(WrittenNumber, NamesWhatIsNotAFiniteNumber)
{
    EXPECT_EQ(NumberToText(Extended::infinity(false), u'.'), QStringLiteral("INF"));
    EXPECT_EQ(NumberToText(Extended::infinity(true), u'.'), QStringLiteral("-INF"));
    EXPECT_EQ(NumberToText(Extended::infinity(false) - Extended::infinity(false), u'.'), QStringLiteral("NAN"));
}

TEST(WrittenNumber, UsesTheSeparatorOnlyBeforeAFraction)
{
    EXPECT_EQ(NumberToText(Extended::fromDouble(2.5), u','), QStringLiteral("2,5"));
    EXPECT_EQ(NumberToText(Extended::fromDouble(1.5e20), u','), QStringLiteral("1,5E20"));
    EXPECT_EQ(NumberToText(Extended::fromDouble(0.00015), u','), QStringLiteral("0,00015"));
    EXPECT_EQ(NumberToText(Extended::fromDouble(3e20), u','), QStringLiteral("3E20"));
    EXPECT_EQ(NumberToText(Extended::fromDouble(1500), u','), QStringLiteral("1500"));
}

// The separator changes while the program runs: the notice re-reads it, the next
// total is written with it, and the other separator is rejected.
class SeparatorChange : public testing::Test {
protected:
    void SetUp() override { watchSettingsChanges(QCoreApplication::instance()); }
    void TearDown() override
    {
        setUserLocaleReader({});
        setenv("LC_ALL", "C", 1);
        announceSettingsChange();
    }
};

TEST_F(SeparatorChange, TakesEffectAtTheNextTotal)
{
    setUserLocaleReader([] { return NumericSymbols{QStringLiteral("."), QStringLiteral(",")}; });
    announceSettingsChange();
    ASSERT_EQ(decimalSeparator(), u'.');
    EXPECT_EQ(totalFor("12.5", decimalSeparator()), QStringLiteral("18.75"));

    setUserLocaleReader([] { return NumericSymbols{QStringLiteral(","), QStringLiteral(".")}; });
    announceSettingsChange();
    EXPECT_EQ(totalFor("12,5", decimalSeparator()), QStringLiteral("18,75"));
    EXPECT_THAT([] { totalFor("12.5", decimalSeparator()); },
                ThrowsMessage<EConvertError>(StrEq(conversionMessage("12.5"))));
}

} // namespace
