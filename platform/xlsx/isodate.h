// Cells of type "d" hold an ISO 8601 date or time text instead of a serial
// number. The text is read while the sheet is read, before the workbook's date
// system may be known, into a day count of its own; the serial in the 1900 or
// 1904 system is taken from that once both are known.
#pragma once

#include <cstdint>
#include <string_view>

namespace xlsx {

enum class IsoReading : std::uint8_t { Moment, NotADate, Before1900 };

// Reads "YYYY-MM-DD", "YYYY-MM-DDThh:mm[:ss[.f…]]" or a time alone
// "hh:mm[:ss[.f…]]", each optionally ending in "Z", into days since 1899-12-31
// on the Gregorian calendar with the time of day as the fraction; a time alone
// is day 0. "Z" is taken as written: a workbook has no time zone and shows the
// time the writer stored. An offset ("+01:00") is refused rather than moved into
// some zone or dropped, so no cell shows a time its writer did not mean. Any
// other text, an impossible date or time (2023-02-29, 24:00, 12:60) gives
// NotADate; a date before 1900-01-01, which no date system holds, Before1900.
IsoReading readIsoMoment(std::string_view text, double &days);

// The serial of such a day count in the workbook's date system. False when the
// system cannot hold it: a date before 1904-01-01 in the 1904 system.
bool serialOfIsoMoment(double days, bool date1904, double &serial);

} // namespace xlsx
