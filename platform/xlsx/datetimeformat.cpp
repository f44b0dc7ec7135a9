// Serial numbers to calendar dates and clock times. The 1900 system counts
// 1900-01-01 as day 1 and keeps the spreadsheet's 29 February 1900 as day 60;
// the 1904 system counts 1904-01-01 as day 0.
#include "datetimeformat.h"

#include "decimalform.h"

#include <cmath>
#include <cstdint>

namespace xlsx {

// Works in years that begin in March, so a leap day is the last day of its year and the month sum
// needs no leap case. Traced for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306,
// dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    // Division truncates toward zero, so 399 is taken off a negative year first to round down:
    // year -1 belongs to era -1, which keeps yearOfEra within 0..399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    // From March on, (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31 for
    // April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

namespace {

constexpr std::string_view MonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                           "August", "September", "October", "November", "December"};
constexpr std::string_view DayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct CivilDate {
    int year;
    int month;
    int day;
};

// Back from days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days passed so far so that 365 divides evenly. On the era's last day,
    // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    // January and February were counted at the end of the year before, so they get one year back.
    return {int(std::int64_t(yearOfEra) + era * 400 + (month <= 2)), month, day};
}

struct Moment {
    CivilDate date;
    int weekday; // 0 = Sunday
    std::int64_t totalTicks; // since the serial's day 0, in ticks
    std::int64_t ticksPerSecond;
};

Moment momentOf(double serial, bool date1904, int subSecondDigits)
{
    static constexpr std::int64_t powers[] = {1, 10, 100, 1000};
    const std::int64_t ticksPerSecond = powers[subSecondDigits];
    const std::int64_t ticksPerDay = 86400 * ticksPerSecond;
    auto days = std::int64_t(std::floor(serial));
    // Round to the shown fraction of a second, half away from zero; a time that
    // rounds up to midnight belongs to the next day.
    std::int64_t ticks = std::llround((serial - double(days)) * double(ticksPerDay));
    if (ticks >= ticksPerDay) {
        ++days;
        ticks -= ticksPerDay;
    }
    Moment moment{};
    moment.totalTicks = days * ticksPerDay + ticks;
    moment.ticksPerSecond = ticksPerSecond;
    if (date1904) {
        moment.date = civilFromDays(daysFromCivil(1904, 1, 1) + days);
        moment.weekday = int((days + 5) % 7); // 1904-01-01 was a Friday
        return moment;
    }
    // Day 1 is taken for a Sunday, as the 1900 system counts its false leap day.
    moment.weekday = int((days + 6) % 7);
    // Serial 0 has no calendar date and shows as day 0 of January 1900. The false day 60 shifts
    // what follows, hence two bases: day 1 is 1899-12-31 plus 1, day 61 is 1899-12-30 plus 61, 1
    // March.
    if (days == 0)
        moment.date = {1900, 1, 0};
    else if (days == 60)
        moment.date = {1900, 2, 29};
    else
        moment.date = civilFromDays(daysFromCivil(1899, 12, days < 60 ? 31 : 30) + days);
    return moment;
}

// Collects digits from the right, then writes them reversed. The width is a minimum: 5 at width 2
// gives "05", 123 keeps its three digits. The number must not be negative, since the remainders
// would then be no digits.
void appendNumber(std::int64_t number, int width, std::string &out)
{
    char buffer[24];
    int length = 0;
    do {
        buffer[length++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (int i = length; i < width; ++i)
        out += '0';
    while (length > 0)
        out += buffer[--length];
}

} // namespace

bool formatDateTime(const Section &section, double serial, bool date1904, const Separators &separators, std::string &out)
{
    // 1904-01-01 is serial 1462 in the 1900 system, so the same last day comes 1462 earlier here.
    // The negated test below also turns away NaN.
    const double limit = date1904 ? FirstSerialPastYear9999 - 1462 : FirstSerialPastYear9999;
    if (!(serial >= 0 && serial < limit))
        return false;
    const Moment moment = momentOf(serial, date1904, section.subSecondDigits);
    if (moment.date.year > 9999)
        return false; // the last second of 9999-12-31 rounded up into the next day
    // The ticks are already rounded, so plain truncation is right here and a second can't show as
    // 60.
    const std::int64_t totalSeconds = moment.totalTicks / moment.ticksPerSecond;
    const int hour = int(totalSeconds / 3600 % 24);
    const int minute = int(totalSeconds / 60 % 60);
    const int second = int(totalSeconds % 60);
    for (const Token &token : section.tokens) {
        switch (token.part) {
        case Part::Year:
            if (token.count <= 2)
                appendNumber(moment.date.year % 100, 2, out);
            else
                appendNumber(moment.date.year, 4, out);
            break;
        case Part::Month:
            if (token.count <= 2)
                appendNumber(moment.date.month, token.count, out);
            else if (token.count == 3)
                out += MonthNames[moment.date.month - 1].substr(0, 3);
            else if (token.count == 5)
                out += MonthNames[moment.date.month - 1].substr(0, 1);
            else
                out += MonthNames[moment.date.month - 1];
            break;
        case Part::Day:
            if (token.count <= 2)
                appendNumber(moment.date.day, token.count, out);
            else if (token.count == 3)
                out += DayNames[moment.weekday].substr(0, 3);
            else
                out += DayNames[moment.weekday];
            break;
        case Part::Hour:
            // On the twelve-hour clock both 0 and 12 show as 12, and 13 shows as 1.
            appendNumber(section.twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour, std::min(token.count, 2), out);
            break;
        case Part::Minute: appendNumber(minute, std::min(token.count, 2), out); break;
        case Part::Second: appendNumber(second, std::min(token.count, 2), out); break;
        case Part::SubSecond:
            appendUtf8(separators.decimal, out);
            // Padded on the left to the token's width: 50 ticks of 1000 show as "050".
            appendNumber(moment.totalTicks % moment.ticksPerSecond, token.count, out);
            break;
        case Part::AmPm: {
            const bool morning = hour < 12;
            // Five characters are the am/pm form, with its halves at 0 and 3; otherwise it is a/p,
            // with letters at 0 and 2. Cutting from the token's text keeps the case the code was
            // written in.
            if (token.text.size() == 5)
                out += std::string_view(token.text).substr(morning ? 0 : 3, 2);
            else
                out += token.text[morning ? 0 : 2];
            break;
        }
        // Elapsed parts use the whole total without wrapping at a day or an hour: serial 1.5 shows
        // 36 hours or 2160 minutes.
        case Part::ElapsedHours: appendNumber(totalSeconds / 3600, token.count, out); break;
        case Part::ElapsedMinutes: appendNumber(totalSeconds / 60, token.count, out); break;
        case Part::ElapsedSeconds: appendNumber(totalSeconds, token.count, out); break;
        case Part::Literal: out += token.text; break;
        default: break;
        }
    }
    return true;
}

} // namespace xlsx
