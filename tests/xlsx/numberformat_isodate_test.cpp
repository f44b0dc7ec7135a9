// ISO date and time texts of date cells read into serial numbers of the 1900
// and the 1904 date system, and the texts refused.
#include "isodate.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr double Refused = -1;

struct Case {
    const char *text;
    double serial1900; // Refused when that system cannot hold it
    double serial1904;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << "'" << c.text << "'";
}

class IsoMoment : public testing::TestWithParam<Case> {};

TEST_P(IsoMoment, GivesTheSerialOfEachDateSystem)
{
    double days = 0;
    ASSERT_EQ(xlsx::readIsoMoment(GetParam().text, days), xlsx::IsoReading::Moment);
    const double expected[] = {GetParam().serial1900, GetParam().serial1904};
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        double serial = 0;
        const bool held = xlsx::serialOfIsoMoment(days, date1904, serial);
        EXPECT_EQ(held, expected[date1904] != Refused);
        if (held) {
            EXPECT_NEAR(serial, expected[date1904], 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IsoMoment, testing::Values(
    Case{"2024-01-15", 45306, 43844},
    Case{"2024-01-15T00:00:00", 45306, 43844},
    Case{"2024-01-15T18:00", 45306.75, 43844.75},             // seconds may be left out
    Case{"2024-01-15T18:00:00.5", 45306.75 + 0.5 / 86400, 43844.75 + 0.5 / 86400},
    Case{"2024-01-15T18:00:00.000Z", 45306.75, 43844.75},     // as script writers store UTC: taken as written
    Case{"2024-01-15T18:00:00.1234567890123", 45306.75 + 0.123456789 / 86400, 43844.75 + 0.123456789 / 86400},
    Case{"12:00:00", 0.5, 0.5},                               // a time alone is a fraction of day 0
    Case{"06:00", 0.25, 0.25},
    Case{"23:59:59.999", 86399.999 / 86400, 86399.999 / 86400},
    Case{"2024-02-29", 45351, 43889},                         // a leap day
    Case{"1900-01-01", 1, Refused},                           // before the 1904 system's first day
    Case{"1900-02-28", 59, Refused},
    Case{"1900-03-01", 61, Refused},                          // the 1900 system's false 29 February lies between
    Case{"1903-12-31", 1461, Refused},
    Case{"1904-01-01", 1462, 0},
    Case{"9999-12-31T23:59:59", 2958465 + 86399.0 / 86400, 2957003 + 86399.0 / 86400}));

struct RefusedCase {
    const char *text;
    xlsx::IsoReading reading;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << "'" << c.text << "'";
}

class IsoText : public testing::TestWithParam<RefusedCase> {};

TEST_P(IsoText, IsRefused)
{
    double days = 0;
    EXPECT_EQ(xlsx::readIsoMoment(GetParam().text, days), GetParam().reading);
}

constexpr auto NotADate = xlsx::IsoReading::NotADate;

INSTANTIATE_TEST_SUITE_P(Texts, IsoText, testing::Values(
    RefusedCase{"2023-02-29", NotADate},                     // no leap day that year
    RefusedCase{"1900-02-29", NotADate},                     // nor in 1900, whatever the 1900 system counts
    RefusedCase{"2024-13-01", NotADate},
    RefusedCase{"2024-00-10", NotADate},
    RefusedCase{"2024-04-31", NotADate},
    RefusedCase{"2024-1-5", NotADate},                       // two digits each
    RefusedCase{"24-01-15", NotADate},
    RefusedCase{"+2024-01-15", NotADate},
    RefusedCase{"2024-01-15T24:00:00", NotADate},            // midnight is 00:00 of the next day
    RefusedCase{"2024-01-15T12:60", NotADate},
    RefusedCase{"2024-01-15T12:00:60", NotADate},            // no leap seconds
    RefusedCase{"2024-01-15T12:00:00+01:00", NotADate},      // an offset: no zone to show it in
    RefusedCase{"2024-01-15T12:00:00-05:00", NotADate},
    RefusedCase{"2024-01-15 12:00:00", NotADate},
    RefusedCase{"2024-01-15T", NotADate},
    RefusedCase{"2024-01-15T12", NotADate},
    RefusedCase{"12:00:00.", NotADate},
    RefusedCase{"2024-01-15ZZ", NotADate},
    RefusedCase{"45306", NotADate},                          // a serial is not an ISO text
    RefusedCase{"", NotADate},
    RefusedCase{"1899-12-31", xlsx::IsoReading::Before1900},
    RefusedCase{"0001-01-01T12:00", xlsx::IsoReading::Before1900}));

} // namespace
