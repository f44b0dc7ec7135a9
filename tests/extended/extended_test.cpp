// The software extended type against values worked out on the x87 unit once and
// written down here, so that the same expectations hold on processors without
// one (the cross test runs this file on ARM64): reading texts, the arithmetic
// at the edges of the range, the written forms and whole row totals.
#include "decimaltext.h"
#include "extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

// Checks a software 80-bit float by comparing results bit for bit with fixed constants. Tables of
// cases feed parameterized GoogleTest fixtures, while single tests hold what does not fit a table.
// Small helpers pass texts through the UTF-16 reader and writer, and the row totals chain reading,
// double conversion, arithmetic and writing in one go. The PrintTo overloads make a failure show
// sign, exponent and significand or the case's text. GoogleTest finds them by argument-dependent
// lookup, so each stands in the namespace of its type, this one outside the unnamed namespace.
void PrintTo(const Extended &value, std::ostream *os)
{
    char text[40];
    std::snprintf(text, sizeof text, "{0x%04x, 0x%016llx}", unsigned(value.signAndExponent()),
                  static_cast<unsigned long long>(value.significand()));
    *os << text;
}

namespace {

// The top significand bit is stored explicitly, unlike in a double. A normal value is significand
// * 2^(exponent - 16383 - 63), so exponent 0x3fff with just this bit set is 1.
constexpr std::uint64_t IntegerBit = std::uint64_t(1) << 63;
constexpr Extended s_one = Extended::fromBits(0x3fff, IntegerBit);
// 0x7ffe is the highest finite exponent; 0x7fff is taken by infinities and NaNs.
constexpr Extended s_largest = Extended::fromBits(0x7ffe, 0xffffffffffffffff);
constexpr Extended s_smallestNormal = Extended::fromBits(0x0001, IntegerBit);
// Exponent field 0 scales like field 1, so one unit here is 2^(1 - 16383 - 63) = 2^-16445.
constexpr Extended s_smallestSubnormal = Extended::fromBits(0x0000, 1);

// Widens char by char without decoding, which is right for ASCII texts such as the ones used here.
std::u16string utf16(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

std::string narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// Names SoftwareArithmetic explicitly, so the software path is tested on every processor. The
// decimal separator is fixed to a point, which is why "12,5" is expected to be refused.
std::optional<Extended> read(const std::string &text)
{
    return readNumberText<SoftwareArithmetic>(utf16(text), u'.');
}

// narrow copies the characters within the same expression, while the object returned by
// writeNumberText, which the view may point into, is still alive.
std::string written(Extended value)
{
    return narrow(writeNumberText<SoftwareArithmetic>(value, u'.').view());
}

// The row total as the program forms it: both operands rounded to doubles, then
// price * percent / 100 + price in extended.
std::string totalFor(const char *price, const char *percent)
{
    const std::optional<Extended> priceValue = read(price);
    const std::optional<Extended> percentValue = read(percent);
    if (!priceValue || !percentValue)
        return "refused";
    // This is a second rounding: the text has already been rounded to 64 significant bits and now
    // goes to 53. An input such as 1E-400 is nonzero as an extended but becomes 0 here.
    const double priceDouble = toDouble(*priceValue);
    const double percentDouble = toDouble(*percentValue);
    // 1E400 is a finite extended but an infinite double, so the range check has to follow the
    // conversion; reading alone accepts it.
    if (std::isinf(priceDouble) || std::isinf(percentDouble))
        return "overflow";
    const Extended p = Extended::fromDouble(priceDouble);
    // Multiplying before dividing keeps the rounding steps in the order the expected texts depend
    // on. For 15 at 50: 750, then 7.5, then 22.5. For 1.7E308 the product 8.5E309 exceeds the
    // double range, yet fits the extended one.
    return written((p * Extended::fromDouble(percentDouble)) / Extended::fromUnsigned(100) + p);
}

struct ReadCase {
    const char *text;
    Extended value;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class ReadText : public testing::TestWithParam<ReadCase> {};

// The optional is compared with a plain value, so a refused text fails the test instead of being
// dereferenced.
TEST_P(ReadText, GivesTheNearestExtended)
{
    EXPECT_EQ(read(GetParam().text), GetParam().value);
}

// As a worked case, 0.1 is 1.6 * 2^-4, giving exponent 0x3fff - 4 = 0x3ffb; the significand
// 0xcccc... goes on past 64 bits with another c, more than half, so the last digit rounds up to d.
// 1E27 is exact because 5^27 fits in 64 bits, and 5^28 does not. Near the bottom, 6.5E-4951 is
// about 1.78 units and becomes 2.
INSTANTIATE_TEST_SUITE_P(Texts, ReadText, testing::Values(
    ReadCase{"0.1", Extended::fromBits(0x3ffb, 0xcccccccccccccccd)},
    ReadCase{"99.99", Extended::fromBits(0x4005, 0xc7fae147ae147ae1)},
    ReadCase{"4.9E-10", Extended::fromBits(0x3fe0, 0x86b0af45078812eb)},
    ReadCase{"1E27", Extended::fromBits(0x4058, 0xcecb8f27f4200f3a)},   // the last exact power of ten
    ReadCase{"1E28", Extended::fromBits(0x405c, 0x813f3978f8940984)},   // the first one rounded
    ReadCase{"1E-28", Extended::fromBits(0x3fa1, 0xfd87b5f28300ca0e)},
    ReadCase{"123456789012345678901234567890", Extended::fromBits(0x405f, 0xc77487fb61b9f077)},
    // 2^64 + 1 and 2^64 + 3 are ties between neighbours two apart: to even; a
    // digit far behind decides the first one upwards.
    ReadCase{"18446744073709551617", Extended::fromBits(0x403f, IntegerBit)},
    ReadCase{"18446744073709551619", Extended::fromBits(0x403f, 0x8000000000000002)},
    ReadCase{"18446744073709551617.0000000000000000000001", Extended::fromBits(0x403f, 0x8000000000000001)},
    ReadCase{"1.18973149535723176502E4932", s_largest},
    ReadCase{"3.3621031431120935063E-4932", s_smallestNormal},
    ReadCase{"1E-4940", Extended::fromBits(0x0000, 0x0000000663278e62)},  // subnormal
    ReadCase{"3.6E-4951", s_smallestSubnormal},
    ReadCase{"6.5E-4951", Extended::fromBits(0x0000, 2)},
    // Half the smallest subnormal is 1.82259976594123730...E-4951.
    ReadCase{"1.8225997659412373E-4951", Extended()},
    ReadCase{"1.8225997659412374E-4951", s_smallestSubnormal},
    ReadCase{"1E-4951", Extended()},
    ReadCase{"-0", -Extended()}));

// A plain TEST, so GetParam is not available. The table cases run under the name Texts/ReadText,
// so a filter of ReadText.* selects these tests but not those.
TEST(ReadText, RefusesWhatRoundsBeyondTheLargestOrIsNoNumber)
{
    // The largest plus half its last place is 1.18973149535723176508575...E4932.
    EXPECT_EQ(read("1.189731495357231765085E4932"), std::nullopt);
    EXPECT_EQ(read("1E4933"), std::nullopt);
    // 10^5000 lies above the extended range and 10^-4990 below it, though their product is 10^10.
    // Scaling the digits in extended arithmetic would therefore fail; digits and exponent must be
    // combined first.
    EXPECT_EQ(read("1" + std::string(5000, '0') + "E-4990"), read("1E10"));   // long texts: exact all the same
    EXPECT_EQ(read("12,5"), std::nullopt);
    EXPECT_EQ(read("1E5000"), std::nullopt);   // the exponent stops taking digits at 500
}

// The zeros must leave the tie a tie, to even, while a single nonzero digit after 15000 of them
// must still push the result up. A reader that cuts off long texts has to remember whether the
// part it dropped was nonzero.
TEST(ReadText, DecidesATieByADigitPastTheDigitsReadInFull)
{
    const std::string tie = "18446744073709551617." + std::string(15000, '0');   // 2^64 + 1
    EXPECT_EQ(read(tie), Extended::fromBits(0x403f, IntegerBit));
    EXPECT_EQ(read(tie + "1"), Extended::fromBits(0x403f, 0x8000000000000001));
}

// There is no subtraction sign: differences are written as '+' with a negated second operand.
struct OperationCase {
    Extended a;
    char operation;
    Extended b;
    Extended result;
};

void PrintTo(const OperationCase &c, std::ostream *os)
{
    PrintTo(c.a, os);
    *os << ' ' << c.operation << ' ';
    PrintTo(c.b, os);
}

class Operation : public testing::TestWithParam<OperationCase> {};

TEST_P(Operation, RoundsAsTheX87UnitDoes)
{
    const OperationCase &c = GetParam();
    // Any character other than '+' and '*' divides, so a new operation needs its own branch here
    // or its cases would silently test division.
    const Extended result = c.operation == '+' ? c.a + c.b : c.operation == '*' ? c.a * c.b : c.a / c.b;
    EXPECT_EQ(result, c.result);
}

constexpr Extended s_two = Extended::fromBits(0x4000, IntegerBit);
constexpr Extended s_three = Extended::fromBits(0x4000, 0xc000000000000000);

// Spacing decides the ties. Above 1 neighbours are 2^-63 apart, so adding 2^-64 is a tie; just
// below 1 they are 2^-64 apart, so there the tie is at 2^-65. Among the subnormals, one unit times
// 1.5 rounds to 2 and times 0.75 to 1. Opposite equal operands add up to positive zero, while two
// negative zeros keep their sign.
INSTANTIATE_TEST_SUITE_P(Cases, Operation, testing::Values(
    OperationCase{s_one, '/', s_three, Extended::fromBits(0x3ffd, 0xaaaaaaaaaaaaaaab)},
    OperationCase{s_two, '/', s_three, Extended::fromBits(0x3ffe, 0xaaaaaaaaaaaaaaab)},
    OperationCase{s_one, '/', Extended::fromBits(0x4002, 0xa000000000000000), Extended::fromBits(0x3ffb, 0xcccccccccccccccd)},
    OperationCase{-s_one, '/', Extended(), Extended::infinity(true)},
    OperationCase{s_smallestNormal, '/', s_two, Extended::fromBits(0x0000, 0x4000000000000000)},   // into the subnormals
    OperationCase{s_smallestSubnormal, '/', s_two, Extended()},                        // the tie goes to even zero
    OperationCase{Extended::fromBits(0x0000, 3), '/', s_two, Extended::fromBits(0x0000, 2)}, // 1.5 units: to 2
    OperationCase{s_largest, '/', Extended::fromBits(0x3ffe, IntegerBit), Extended::infinity(false)},
    OperationCase{s_smallestSubnormal, '*', Extended::fromBits(0x3fff, 0xc000000000000000), Extended::fromBits(0x0000, 2)},
    OperationCase{s_smallestSubnormal, '*', Extended::fromBits(0x3ffe, 0xc000000000000000), s_smallestSubnormal},
    OperationCase{s_largest, '*', s_two, Extended::infinity(false)},
    OperationCase{-Extended(), '*', Extended::fromBits(0x4001, 0xa000000000000000), -Extended()},
    OperationCase{Extended::fromBits(0x3fff, 0x8000000000000001), '*', Extended::fromBits(0x3fff, 0x8000000000000001),
                  Extended::fromBits(0x3fff, 0x8000000000000002)},
    OperationCase{s_one, '+', Extended::fromBits(0x3fbf, IntegerBit), s_one},          // 1 + 2^-64: tie to even
    OperationCase{s_one, '+', Extended::fromBits(0x3fbf, 0xc000000000000000), Extended::fromBits(0x3fff, 0x8000000000000001)},
    OperationCase{s_one, '+', Extended::fromBits(0xbfbe, IntegerBit), s_one},          // 1 - 2^-65: tie to even
    OperationCase{Extended::fromBits(0x3fff, 0x8000000000000001), '+', -s_one, Extended::fromBits(0x3fc0, IntegerBit)},
    OperationCase{s_smallestNormal, '+', -s_smallestSubnormal, Extended::fromBits(0x0000, 0x7fffffffffffffff)},
    OperationCase{s_largest, '+', s_largest, Extended::infinity(false)},
    OperationCase{-Extended(), '+', -Extended(), -Extended()},
    OperationCase{Extended::fromBits(0x4000, 0xa000000000000000), '+', Extended::fromBits(0xc000, 0xa000000000000000), Extended()},
    OperationCase{Extended::fromBits(0x403e, IntegerBit), '+', Extended::fromBits(0x3fff, 0xc000000000000000),
                  Extended::fromBits(0x403e, 0x8000000000000002)}));   // 2^63 + 1.5: to even

TEST(Operation, GivesTheDefaultNaNWhereNothingIsRight)
{
    // The sign bit is set and the NaN is quiet. These comparisons need an equality on Extended
    // that accepts identical NaNs; under the IEEE rule, where a NaN differs from itself, they
    // would all fail.
    const Extended defaultNaN = Extended::fromBits(0xffff, 0xc000000000000000);
    EXPECT_EQ(Extended() / Extended(), defaultNaN);
    EXPECT_EQ(Extended::infinity(false) + Extended::infinity(true), defaultNaN);
    EXPECT_EQ(Extended() * Extended::infinity(true), defaultNaN);
    EXPECT_EQ(Extended::infinity(false) / Extended::infinity(false), defaultNaN);
}

TEST(DoubleConversion, RoundsAtTheEdgesOfTheDoubleRange)
{
    const std::uint16_t exponent1023 = 16383 + 1023;
    // A double keeps 53 of the 64 bits, so the low 11 are rounded off and 0x400 is half. Here they
    // are 0x3ff, just below half, and the value rounds down to the largest double.
    EXPECT_EQ(toDouble(Extended::fromBits(exponent1023, 0xfffffffffffffbff)), std::numeric_limits<double>::max());
    // Now the low 11 bits are exactly 0x400. The kept part is odd, so the tie goes up and carries
    // to 2^1024, which is infinity.
    EXPECT_TRUE(std::isinf(toDouble(Extended::fromBits(exponent1023, 0xfffffffffffffc00))));
    EXPECT_EQ(toDouble(Extended::fromBits(16383 - 1075, IntegerBit)), 0.0);   // half the smallest: to even zero
    EXPECT_EQ(toDouble(Extended::fromBits(16383 - 1075, 0x8000000000000001)), std::numeric_limits<double>::denorm_min());
    // Multiplying by 8 changes just the exponent of the double 0.1, so the expected value is exact
    // and has the same significand as 0.1.
    EXPECT_EQ(toDouble(Extended::fromBits(16383 - 1, 0xcccccccccccccccd)), 0.1 * 8);
    // The round trip is compared as bits because -0.0 == 0.0 would hide a lost sign. Two of the
    // values are subnormal doubles, which become normal numbers in the wider exponent range.
    for (const double value : {0.1, -2.5e-310, 1.7976931348623157e308, 4.9e-324, -0.0})
        EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(Extended::fromDouble(value))), std::bit_cast<std::uint64_t>(value));
}

struct WrittenCase {
    Extended value;
    const char *text;
};

void PrintTo(const WrittenCase &c, std::ostream *os)
{
    *os << c.text;
}

class WrittenText : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenText, HasFifteenSignificantDigits)
{
    EXPECT_EQ(written(GetParam().value), GetParam().text);
}

// Trailing zeros are dropped, a positive exponent carries no plus sign, and negative zero loses
// its sign in writing although reading "-0" keeps it.
INSTANTIATE_TEST_SUITE_P(Values, WrittenText, testing::Values(
    WrittenCase{s_smallestSubnormal, "3.64519953188247E-4951"},
    WrittenCase{s_smallestNormal, "3.36210314311209E-4932"},
    WrittenCase{s_largest, "1.18973149535723E4932"},
    WrittenCase{-s_largest, "-1.18973149535723E4932"},
    WrittenCase{Extended::fromBits(0x3ffb, 0xcccccccccccccccd), "0.1"},
    WrittenCase{Extended::fromBits(0x403f, IntegerBit), "1.84467440737096E19"},
    WrittenCase{-Extended(), "0"},
    WrittenCase{Extended::infinity(true), "-INF"}));

struct TotalCase {
    const char *price;
    const char *percent;
    const char *total;
};

void PrintTo(const TotalCase &c, std::ostream *os)
{
    *os << '"' << c.price << "\" at \"" << c.percent << '"';
}

// Runs the whole chain through totalFor, so a failure here with the other tests passing points to
// how the steps are combined.
class RowTotal : public testing::TestWithParam<TotalCase> {};

TEST_P(RowTotal, IsTheTextTheProgramShows)
{
    EXPECT_EQ(totalFor(GetParam().price, GetParam().percent), GetParam().total);
}

// Several rows probe the fifteenth digit. 100000000000003 gives exactly 150000000000004.5, and the
// expected 5 shows that a decimal tie is written away from zero, not to even as in the binary
// arithmetic. 666666666666666.5 gives 999999999999999.75, which carries into a sixteenth digit and
// so switches to the exponent form, 1E15.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, RowTotal, testing::Values(
    TotalCase{"15", "50", "22.5"},
    TotalCase{"18.75", "50", "28.125"},
    TotalCase{"0.1", "50", "0.15"},
    TotalCase{"99.99", "50", "149.985"},
    TotalCase{"1E15", "50", "1.5E15"},
    TotalCase{"0.00001", "50", "1.5E-5"},
    TotalCase{"0.333333333333333", "50", "0.499999999999999"},
    TotalCase{"0.666666666666667", "50", "1"},
    TotalCase{"1.234567890123456789E19", "50", "1.85185183518519E19"},
    TotalCase{"100000000000003", "50", "150000000000005"},
    TotalCase{"603.3726596949297", "50", "905.058989542394"},
    TotalCase{"666666666666666.5", "50", "1E15"},
    TotalCase{"0.000000000000000000000000000000000001", "50", "1.5E-36"},
    TotalCase{"1E-400", "50", "0"},          // below the double range
    TotalCase{"1.7E308", "50", "2.55E308"},  // beyond the double range, still written
    TotalCase{"1.8E308", "50", "overflow"},
    TotalCase{"10", "1E400", "overflow"}));

} // namespace
