// Dates and times from a serial number: days since the workbook's epoch with
// the time of day as the fraction.
#pragma once

#include "formatcode.h"
#include "numberformat.h"

#include <string>

namespace xlsx {

// The first serial past 9999-12-31 in the 1900 system.
constexpr double FirstSerialPastYear9999 = 2958466;

// Appends a non-negative serial as a date or time section shows it. Returns
// false, appending nothing, for a serial before the epoch or after 9999-12-31.
bool formatDateTime(const Section &section, double serial, bool date1904, const Separators &separators, std::string &out);

} // namespace xlsx
