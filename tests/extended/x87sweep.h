// A seeded random sweep that runs the number-text rules and the row-total
// arithmetic through the software type and through the x87 unit side by side,
// for the difference test and bench_extended. x86 only.
#pragma once

#include "x87arithmetic.h"

#include <cstdint>
#include <string>

struct SweepResult {
    std::uint64_t cases = 0;
    std::uint64_t mismatches = 0;
    std::string firstMismatch; // what was compared, and both answers
};

// The case forms take turns; the same seed gives the same cases.
SweepResult sweepAgainstX87(std::uint64_t seed, std::uint64_t cases);

// One text through both: the value read (bits), its written text and the total
// at 50 percent. Empty when they agree, else a description of the difference.
std::string differenceForText(std::u16string_view text, char16_t separator);
