// Memory for large tables in 2 MiB blocks, asked for as transparent
// huge pages where the system offers them. On the machines the program runs on a
// fresh 4 KiB page costs microseconds to fault in, so a million-row sheet would
// otherwise spend most of its load time in page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace memory {

inline constexpr std::size_t HugeBlockBytes = std::size_t(2) << 20;

// One zero-filled block of at least the given size, 2 MiB aligned; bad_alloc when
// the system refuses.
class HugeBlock {
public:
    explicit HugeBlock(std::size_t bytes);
    ~HugeBlock();
    HugeBlock(HugeBlock &&other) noexcept;
    HugeBlock &operator=(HugeBlock &&other) noexcept;
    HugeBlock(const HugeBlock &) = delete;
    HugeBlock &operator=(const HugeBlock &) = delete;

    void *data() const { return m_data; }

private:
    void *m_data = nullptr;
    std::size_t m_size = 0;
};

// A growing array of trivially copyable records kept in 2 MiB blocks: growing
// never moves what is stored, and each record has a fixed place.
template <class T> class ChunkedArray {
public:
    static constexpr std::size_t PerBlock = HugeBlockBytes / sizeof(T);

    std::size_t size() const { return m_size; }
    T &operator[](std::size_t index) { return block(index / PerBlock)[index % PerBlock]; }
    const T &operator[](std::size_t index) const { return block(index / PerBlock)[index % PerBlock]; }
    void push_back(const T &value)
    {
        if (m_size % PerBlock == 0)
            m_blocks.emplace_back(HugeBlockBytes);
        (*this)[m_size] = value;
        ++m_size;
    }
    void resize(std::size_t size) // shrinking only
    {
        if (size < m_size)
            m_size = size;
    }

private:
    T *block(std::size_t index) const { return static_cast<T *>(m_blocks[index].data()); }

    std::vector<HugeBlock> m_blocks;
    std::size_t m_size = 0;
};

} // namespace memory
