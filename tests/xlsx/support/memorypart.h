// A part held in memory, for reading sheets and string tables without a package.
// Each read hands out at most `piece` bytes and stops at every cut point, so a
// test can make the reader meet a text in any pieces it likes.
#pragma once

#include "ziparchive.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testpart {

class MemoryPart : public xlsx::PartInput {
public:
    explicit MemoryPart(std::string text, std::size_t piece = std::size_t(-1), std::vector<std::size_t> cuts = {},
                        std::string partName = "xl/worksheets/sheet1.xml")
        : m_text(std::move(text)), m_piece(piece), m_cuts(std::move(cuts)), m_name(std::move(partName))
    {
        std::sort(m_cuts.begin(), m_cuts.end());
    }
    std::size_t read(char *buffer, std::size_t capacity) override
    {
        while (m_next < m_cuts.size() && m_cuts[m_next] <= m_at)
            ++m_next;
        const std::size_t stop = m_next < m_cuts.size() ? std::min(m_cuts[m_next], m_text.size()) : m_text.size();
        const std::size_t size = std::min({capacity, m_piece, stop - m_at});
        std::memcpy(buffer, m_text.data() + m_at, size);
        m_at += size;
        return size;
    }
    const std::string &partName() const override { return m_name; }
    const std::string &path() const override { return m_path; }

private:
    std::string m_text;
    std::size_t m_piece;
    std::vector<std::size_t> m_cuts;
    std::size_t m_next = 0;
    std::size_t m_at = 0;
    std::string m_name;
    std::string m_path = "book.xlsx";
};

} // namespace testpart
