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
        const std::uint32_t place = m_places[index];
        const std::uint32_t block = place >> OffsetBits;
        const std::uint32_t begin = place & OffsetMask;
        // A string ends where the next one in its block begins, the last one where
        // the block's text does.
        std::uint32_t end = m_blockEnds[block];
        if (index + 1 < m_places.size() && m_places[index + 1] >> OffsetBits == block)
            end = m_places[index + 1] & OffsetMask;
        return std::string_view(static_cast<const char *>(m_arena[block].data()) + begin, end - begin);
    }

    // Reads the shared-strings part: rich-text runs joined, phonetic runs left
    // out, _xHHHH_ escapes decoded, each string cut to 32,767 characters. Raises a
    // ReadError naming the file and the part for malformed XML or
    // invalid UTF-8.
    static SharedStrings read(PartInput &input);

private:
    void append(std::string_view text);
    void finish();

    // Strings never straddle blocks (none is longer than the largest block) and
    // follow each other in them; each place holds the block (high 11 bits) and
    // where the string begins in it (21 bits).
    static constexpr std::uint32_t OffsetBits = 21;
    static constexpr std::uint32_t OffsetMask = (1u << OffsetBits) - 1;
    std::vector<memory::HugeBlock> m_arena;
    std::vector<std::uint32_t> m_blockEnds; // the bytes of text in each block
    std::size_t m_used = 0;
    std::size_t m_capacity = 0; // of the last block
    std::size_t m_firstCapacity = std::size_t(64) * 1024;
    memory::ChunkedArray<std::uint32_t> m_places;
    memory::HugeBlockSupply m_supply; // on while a large part is read
};

} // namespace xlsx
