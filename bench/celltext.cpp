// Rendering a column of a million cell texts: prices with "#,##0.00" and
// numbers in General, each timed beside snprintf of the same values in the same
// run. Prints the ratios; the last line is the summary.
#include "numberformat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Cells = 1'000'000;
constexpr int Rounds = 5;

// Other processes can only lengthen a round, so the shortest one is kept. The work is repeated as
// it stands and must therefore start afresh each time, which renderAll does by clearing the arena.
template<typename Render>
double fastestSeconds(Render render)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        render();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Each text goes into one growing buffer, as a reader keeps them in an arena.
template<typename Append>
std::size_t renderAll(const std::vector<double> &values, std::string &arena, Append append)
{
    arena.clear();
    for (const double value : values)
        append(value, arena);
    return arena.size();
}

} // namespace

int main()
{
    // One generator with a fixed seed feeds both columns in turn, so another draw before the
    // numbers would change them all.
    std::mt19937_64 random(20240115);
    std::vector<double> prices(Cells);
    std::uniform_int_distribution<long> cents(1, 99'999'999);
    for (double &price : prices)
        price = double(cents(random)) / 100; // 0.01 … 999,999.99, binary noise included
    std::vector<double> numbers(Cells);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-6, 14);
    // Values run from 0.000001 to just under 1e15 and so cover both General forms: %.10G writes
    // 1234567890 plainly but 15000000000 as 1.5E+10.
    for (double &number : numbers)
        number = mantissa(random) * std::pow(10.0, exponent(random));

    const xlsx::Separators separators;
    const auto fixed = xlsx::NumberFormat::compile("#,##0.00");
    std::string arena;
    // Room for 24 bytes a cell is made before any timing; the longest price, 999,999.99, takes 10,
    // so growing the buffer stays out of the price rounds.
    arena.reserve(std::size_t(Cells) * 24);
    // Adds up the text lengths of every round and is printed, so the rendering cannot be dropped
    // as unused work.
    std::size_t checksum = 0;

    const auto snprintfInto = [](const char *pattern) {
        // The pattern pointer is captured by value because this inner function outlives the call
        // that makes it.
        return [pattern](double value, std::string &out) {
            char buffer[64];
            const int length = std::snprintf(buffer, sizeof buffer, pattern, value);
            out.append(buffer, std::size_t(length));
        };
    };
    const double fixedBaseline = fastestSeconds([&] { checksum += renderAll(prices, arena, snprintfInto("%'.2f")); });
    const double fixedOurs = fastestSeconds([&] {
        checksum += renderAll(prices, arena, [&](double v, std::string &out) { fixed.format(v, separators, false, out); });
    });
    const double generalBaseline = fastestSeconds([&] { checksum += renderAll(numbers, arena, snprintfInto("%.10G")); });
    const double generalOurs = fastestSeconds([&] {
        checksum += renderAll(numbers, arena, [&](double v, std::string &out) { xlsx::formatGeneral(v, separators, out); });
    });

    std::printf("cells=%d rounds=%d (fastest round) checksum=%zu\n", Cells, Rounds, checksum);
    std::printf("#,##0.00: ours %.3f s, snprintf %%'.2f %.3f s\n", fixedOurs, fixedBaseline);
    std::printf("General:  ours %.3f s, snprintf %%.10G %.3f s\n", generalOurs, generalBaseline);
    // Each ratio is our time over snprintf's: 0.05 s against 0.20 s prints 0.25, and below 1 ours
    // is the faster.
    std::printf("celltext fixed_ratio=%.2f general_ratio=%.2f\n", fixedOurs / fixedBaseline, generalOurs / generalBaseline);
    return 0;
}
