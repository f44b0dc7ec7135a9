// The workbook's shared-string table: every string once, in one arena, found by
// its index. Cells refer to strings by index and never copy them.
#pragma once

#include "hugeblocks.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class PartInput;

class SharedStrings {
public:
    static constexpr std::size_t MaxStrings = std::size_t(64) * 1024 * 1024;
    std::size_t size() const { return m_places.size(); }
    // The string at index (checked by the caller against size()).
    std::string_view at(std::size_t index) const
    {
        const std::uint64_t place = m_places[index];
        const auto *block = static_cast<const char *>(m_arena[std::size_t(place >> 53)].data());
        return std::string_view(block + ((place >> 32) & 0x1FFFFF), std::size_t(place & 0xFFFFFFFF));
    }

    // Reads the shared-strings part: rich-text runs joined, phonetic runs left
    // out, _xHHHH_ escapes decoded, each string cut to 32,767 characters. Raises a
    // ReadError naming the file and the part for malformed XML or
    // invalid UTF-8.
    static SharedStrings read(PartInput &input);

private:
    void append(std::string_view text);

    // Strings never straddle blocks (none is longer than the largest block); each place
    // holds the block (high 11 bits), the offset in it (21 bits) and the length.
    std::vector<memory::HugeBlock> m_arena;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0; // of the last block
    memory::ChunkedArray<std::uint64_t> m_places;
};

} // namespace xlsx
