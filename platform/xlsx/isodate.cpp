// Reading the ISO 8601 texts of date cells: a strict reading of the forms
// writers store, digit by digit, with every field checked against the calendar.
#include "isodate.h"

#include "datetimeformat.h"

#include <cmath>

namespace xlsx {
namespace {

// Days from 1899-12-31 to 1904-01-01: the 1904 system's day 0.
constexpr double DaysTo1904 = 1461;
// The 1900 system counts a 29 February 1900 as day 60: later dates are a day further on.
constexpr double FirstDayAfterFalseLeapDay = 60;

// A reading position that moves only over characters it accepts. Past the end peek gives '\0',
// which matches neither a digit nor a mark the readers ask for, so they need no length checks. It
// holds a view, so the text must outlive it.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_at == m_text.size(); }
    char peek(std::size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    bool digit(int &value)
    {
        const char c = peek();
        if (c < '0' || c > '9')
            return false;
        value = c - '0';
        ++m_at;
        return true;
    }

    // Exactly count digits.
    bool number(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            int d = 0;
            if (!digit(d))
                return false;
            value = value * 10 + d;
        }
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// hh:mm[:ss[.f…]] as a fraction of a day.
bool readTime(Cursor &cursor, double &fraction)
{
    int hour = 0, minute = 0, second = 0;
    if (!cursor.number(2, hour) || !cursor.take(':') || !cursor.number(2, minute))
        return false;
    double partOfSecond = 0;
    if (cursor.take(':')) {
        if (!cursor.number(2, second))
            return false;
        if (cursor.take('.')) {
            // Digits past the ninth cannot change a time shown to the millisecond.
            int count = 0;
            double weight = 0.1;
            // Digits after the ninth are still consumed, or they would be left over and make the
            // whole text refused.
            for (int d = 0; cursor.digit(d); ++count) {
                if (count < 9) {
                    partOfSecond += d * weight;
                    weight /= 10;
                }
            }
            if (count == 0)
                return false;
        }
    }
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // 18:00 gives 64800 / 86400 = 0.75. The limits checked above keep the result below 1, so it
    // never spills into the next day.
    fraction = (hour * 3600 + minute * 60 + second + partOfSecond) / 86400;
    return true;
}

} // namespace

IsoReading readIsoMoment(std::string_view text, double &days)
{
    Cursor cursor(text);
    double fraction = 0;
    double day = 0;
    // A date has a digit in third place, so a colon there marks a time alone.
    if (cursor.peek(2) == ':') {
        if (!readTime(cursor, fraction))
            return IsoReading::NotADate;
    } else {
        int year = 0, month = 0, dayOfMonth = 0;
        if (!cursor.number(4, year) || !cursor.take('-') || !cursor.number(2, month) || !cursor.take('-')
            || !cursor.number(2, dayOfMonth))
            return IsoReading::NotADate;
        // The month is tested first because daysInMonth relies on it; 2023-02-29 then fails
        // against 28.
        if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > daysInMonth(year, month))
            return IsoReading::NotADate;
        if (cursor.take('T') && !readTime(cursor, fraction))
            return IsoReading::NotADate;
        // Checked after the time, so an early date with a malformed time is NotADate, not
        // Before1900.
        if (year < 1900)
            return IsoReading::Before1900;
        // Counting from 1899-12-31 makes 1900-01-01 day 1 and leaves day 0 free to mean a time
        // alone.
        day = double(daysFromCivil(year, unsigned(month), unsigned(dayOfMonth)) - daysFromCivil(1899, 12, 31));
    }
    // The mark is optional, so the result is not looked at; an offset such as "+01:00" remains and
    // fails the next check.
    cursor.take('Z');
    if (!cursor.atEnd())
        return IsoReading::NotADate;
    days = day + fraction;
    return IsoReading::Moment;
}

bool serialOfIsoMoment(double days, bool date1904, double &serial)
{
    const double day = std::floor(days);
    // A time has no date to shift, so its serial is the same in both systems.
    if (day == 0) { // a time alone
        serial = days;
        return true;
    }
    if (date1904) {
        // 1904-01-01 is day 1461 and becomes serial 0. The serial is written even when false is
        // returned, and is then negative.
        serial = days - DaysTo1904;
        return day >= DaysTo1904;
    }
    // 1900-02-28 is day 59 and stays 59; 1900-03-01 is day 60 and becomes 61, so no date read here
    // gets serial 60.
    serial = day < FirstDayAfterFalseLeapDay ? days : days + 1;
    return true;
}

} // namespace xlsx
