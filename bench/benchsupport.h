// Pieces the benchmark programs share, so that they measure the same floor the
// same way.
#pragma once

#include "peakmemory.h"

#include <string>
#include <vector>

namespace bench {

// The floor of a start-up: only inflating the workbook's sheet and shared-strings
// parts with zlib through one reused 64 KiB buffer, on one thread; with a
// checksum, each inflated piece is also summed with CRC-32, the reader's way or
// zlib's crc32_z alone. Exits on a workbook without them, or on a sum that does
// not match.
enum class Checksum { None, Reader, Zlib };
double inflateFloorSeconds(const std::string &path, Checksum checksum = Checksum::None);
// The same parts inflated with ISA-L, the reader's own inflater, summing as it
// goes: what the reader's inflating alone costs, for comparison.
double isalFloorSeconds(const std::string &path);

double median(std::vector<double> values);

} // namespace bench
