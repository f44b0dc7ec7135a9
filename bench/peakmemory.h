// The process's peak resident memory, as the benchmarks and the programs they
// launch report it.
#pragma once

#include <fstream>
#include <string>

namespace bench {

// The peak resident memory so far (VmHWM) in kilobytes, -1 when it cannot be read.
inline long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace bench
