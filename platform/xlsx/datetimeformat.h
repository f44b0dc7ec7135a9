// Dates and times from a serial number: days since the workbook's epoch with
// the time of day as the fraction.
#pragma once

#include "formatcode.h"
#include "numberformat.h"

#include <cstdint>
#include <string>

namespace xlsx {

// The first serial past 9999-12-31 in the 1900 system.
constexpr double FirstSerialPastYear9999 = 2958466;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// Appends a non-negative serial as a date or time section shows it. Returns
// false, appending nothing, for a serial before the epoch or one that is, or
// rounds to, a moment after 9999-12-31.
bool formatDateTime(const Section &section, double serial, bool date1904, const Separators &separators, std::string &out);

} // namespace xlsx
