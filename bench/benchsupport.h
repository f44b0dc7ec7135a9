// Pieces the benchmark programs share, so that they measure the same floor the
// same way.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The floor of a start-up: only inflating the workbook's sheet and shared-strings
// parts through one reused 64 KiB buffer, on one thread. Exits on a workbook
// without them.
double inflateFloorSeconds(const std::string &path);

// The process's peak resident memory so far (VmHWM), -1 when it cannot be read.
long peakResidentKilobytes();

double median(std::vector<double> values);

} // namespace bench
