// Cell names as a spreadsheet writes them ("B12"), for the reader's and the
// formula evaluator's messages.
#pragma once

#include <cstdint>
#include <string>

namespace xlsx {

// The letters of a 0-based column: 0 is "A", 26 is "AA".
inline std::string columnName(std::uint32_t column)
{
    std::string letters;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters;
}

// A 1-based row and 0-based column as "B12".
inline std::string cellName(std::uint32_t row, std::uint32_t column)
{
    return columnName(column) + std::to_string(row);
}

} // namespace xlsx
