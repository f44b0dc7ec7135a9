// The software extended type against the x87 unit over ten million seeded random
// cases: texts of every form the grammar takes, row totals, the operations and
// the written forms. Prints the time per case; the last line is
// "extended mismatches=M cases=N".
#include "x87sweep.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const std::uint64_t cases = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const auto start = std::chrono::steady_clock::now();
    const SweepResult result = sweepAgainstX87(20240612, cases);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.mismatches != 0)
        std::fprintf(stderr, "first mismatch: %s\n", result.firstMismatch.c_str());
    std::printf("%llu cases in %.1f s, %.2f us each\n", static_cast<unsigned long long>(result.cases), seconds,
                seconds * 1e6 / double(result.cases));
    std::printf("extended mismatches=%llu cases=%llu\n", static_cast<unsigned long long>(result.mismatches),
                static_cast<unsigned long long>(result.cases));
    return result.mismatches == 0 ? 0 : 1;
}
