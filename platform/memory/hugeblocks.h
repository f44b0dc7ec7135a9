// Memory for large tables in 2 MiB blocks, asked for as transparent
// huge pages where the system offers them; small tables stay on the heap. On the machines the program runs on a
// fresh 4 KiB page costs microseconds to fault in, so a million-row sheet would
// otherwise spend most of its load time in page faults.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace memory {

inline constexpr std::size_t HugeBlockBytes = std::size_t(2) << 20;

// The mappings under HugeBlock and HugeAllocator: hugeMappingSize rounds a size up
// to whole 2 MiB blocks (bad_alloc past what a mapping can be), mapHuge maps that
// many bytes zero-filled on a 2 MiB line, unmapHuge gives them back.
std::size_t hugeMappingSize(std::size_t bytes);
void *mapHuge(std::size_t size);
void unmapHuge(void *data, std::size_t size);

// One zero-filled block of at least the given size: below 2 MiB from the ordinary
// heap, otherwise a 2 MiB aligned mapping; bad_alloc when the system refuses.
class HugeBlock {
public:
    explicit HugeBlock(std::size_t bytes);
    ~HugeBlock();
    HugeBlock(HugeBlock &&other) noexcept;
    HugeBlock &operator=(HugeBlock &&other) noexcept;
    HugeBlock(const HugeBlock &) = delete;
    HugeBlock &operator=(const HugeBlock &) = delete;

    void *data() const { return m_data; }
    // Has a 2 MiB-aligned block faulted in by the helper thread (see prefault.h)
    // while the caller fills the blocks before it; a heap block stays as it is.
    void prefaultAhead();

private:
    void *m_data = nullptr;
    std::size_t m_size = 0;
    bool m_onHeap = false;
};

// 2 MiB blocks for a table that fills many of them, one after another: while on,
// each block handed out is being faulted in by the helper thread (prefault.h),
// and a spare for the next one too, so that the filling seldom waits for fresh
// pages. Off, it holds nothing.
class HugeBlockSupply {
public:
    bool isOn() const { return m_isOn; }
    // Has the first block faulted in at once; bad_alloc when there is none.
    void turnOn()
    {
        if (!m_spare)
            m_spare = aheadBlock();
        m_isOn = true;
    }
    // Gives back the spare.
    void turnOff()
    {
        m_isOn = false;
        m_spare.reset();
    }
    // While on: the spare, or a new block; bad_alloc when there is none.
    HugeBlock next()
    {
        HugeBlock block = m_spare ? std::move(*m_spare) : aheadBlock();
        m_spare.reset();
        try {
            m_spare = aheadBlock();
        } catch (const std::bad_alloc &) {
            // Without a spare the next block is made when it is needed.
        }
        return block;
    }

private:
    // A new block, which the helper begins to fault in ahead of the writes.
    static HugeBlock aheadBlock()
    {
        HugeBlock block(HugeBlockBytes);
        block.prefaultAhead();
        return block;
    }

    bool m_isOn = false;
    std::optional<HugeBlock> m_spare;
};

// An allocator for containers that may grow large, a vector of a million items
// say: storage of 2 MiB or more is a huge-page mapping of its own, anything less
// comes from the ordinary heap.
template <class T> struct HugeAllocator {
    using value_type = T;
    HugeAllocator() = default;
    template <class U> HugeAllocator(const HugeAllocator<U> &) noexcept {}

    T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        if (count * sizeof(T) < HugeBlockBytes)
            return std::allocator<T>().allocate(count);
        return static_cast<T *>(mapHuge(hugeMappingSize(count * sizeof(T))));
    }
    void deallocate(T *data, std::size_t count) noexcept
    {
        if (count * sizeof(T) < HugeBlockBytes)
            std::allocator<T>().deallocate(data, count);
        else
            unmapHuge(data, hugeMappingSize(count * sizeof(T)));
    }
    friend bool operator==(const HugeAllocator &, const HugeAllocator &) { return true; }
};

// A growing array of trivially copyable records. A small array lives on the
// ordinary heap, doubling up to SmallBytes, so that a small workbook costs no
// mappings and no page-table work; past that it moves once into the first 2 MiB
// block and goes on in further blocks, where growing never moves what is stored.
// Addresses of records therefore stay fixed only once the array holds more than
// SmallBytes, and shrinkToFit moves the last block; no user keeps one across
// either. bad_alloc when memory runs out.
template <class T> class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t PerBlock = HugeBlockBytes / sizeof(T);
    static constexpr std::size_t SmallBytes = std::size_t(256) << 10;
    static constexpr std::size_t SmallRecords = SmallBytes / sizeof(T);
    static_assert(SmallRecords <= PerBlock);

    ChunkedArray() = default;
    ChunkedArray(ChunkedArray &&other) noexcept { *this = std::move(other); }
    ChunkedArray &operator=(ChunkedArray &&other) noexcept
    {
        std::swap(m_small, other.m_small);
        std::swap(m_tail, other.m_tail);
        std::swap(m_hugeBlocks, other.m_hugeBlocks);
        std::swap(m_blocks, other.m_blocks);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_supply, other.m_supply);
        return *this;
    }
    ChunkedArray(const ChunkedArray &) = delete;
    ChunkedArray &operator=(const ChunkedArray &) = delete;

    // Says that the array will likely hold several 2 MiB blocks (its source is
    // large): it skips the heap, and each block comes faulted in by the helper
    // thread while the one before fills. A hint only; shrinkToFit ends it.
    void expectMany() { m_supply.turnOn(); }

    std::size_t size() const { return m_size; }
    T &operator[](std::size_t index) { return m_blocks[index / PerBlock][index % PerBlock]; }
    const T &operator[](std::size_t index) const { return m_blocks[index / PerBlock][index % PerBlock]; }
    void push_back(const T &value)
    {
        if (m_size == m_capacity)
            grow();
        m_blocks[m_size / PerBlock][m_size % PerBlock] = value;
        ++m_size;
    }
    void resize(std::size_t size) // shrinking only
    {
        if (size < m_size)
            m_size = size;
    }
    // Gives back the room the array does not use once it is complete: a heap
    // block is cut to its records, and a last 2 MiB block that is at most half
    // full moves to the heap at its exact size (touched once, a huge page is
    // resident whole). Growing again afterwards works as before.
    void shrinkToFit()
    {
        m_supply.turnOff();
        if (m_hugeBlocks.empty()) {
            if (m_size == m_capacity)
                return;
            std::unique_ptr<T[]> small;
            if (m_size > 0) {
                small = std::make_unique_for_overwrite<T[]>(m_size);
                std::memcpy(static_cast<void *>(small.get()), m_small.get(), m_size * sizeof(T));
            }
            m_small = std::move(small);
            m_blocks.clear();
            if (m_small)
                m_blocks.push_back(m_small.get());
            m_capacity = m_size;
            return;
        }
        if (m_tail || m_hugeBlocks.size() != m_blocks.size())
            return;
        const std::size_t before = (m_blocks.size() - 1) * PerBlock;
        if (m_size < before || m_size - before > PerBlock / 2)
            return; // cut by resize below the last block, or filled enough to keep
        const std::size_t inLast = m_size - before;
        std::unique_ptr<T[]> tail;
        if (inLast > 0) {
            tail = std::make_unique_for_overwrite<T[]>(inLast);
            std::memcpy(static_cast<void *>(tail.get()), m_blocks.back(), inLast * sizeof(T));
        }
        m_hugeBlocks.pop_back();
        m_blocks.pop_back();
        if (tail) {
            m_blocks.push_back(tail.get());
            m_tail = std::move(tail);
        }
        m_capacity = m_size;
    }

private:
    void grow()
    {
        if (m_tail) {
            // Trimmed before: the heap tail goes back into a block of full size.
            HugeBlock &block = m_hugeBlocks.emplace_back(nextBlock());
            const std::size_t inLast = m_size - (m_blocks.size() - 1) * PerBlock;
            std::memcpy(block.data(), m_tail.get(), inLast * sizeof(T));
            m_blocks.back() = static_cast<T *>(block.data());
            m_tail.reset();
            m_capacity = m_blocks.size() * PerBlock;
            return;
        }
        if (m_capacity < SmallRecords && !m_supply.isOn()) {
            // Doubling on the heap; the first block is the only one, so every
            // index still maps to block 0.
            const std::size_t capacity = m_capacity == 0 ? std::min<std::size_t>(64, SmallRecords)
                                                         : std::min(m_capacity * 2, SmallRecords);
            if (m_blocks.empty())
                m_blocks.push_back(nullptr);
            auto small = std::make_unique_for_overwrite<T[]>(capacity);
            if (m_size > 0)
                std::memcpy(static_cast<void *>(small.get()), m_small.get(), m_size * sizeof(T));
            m_small = std::move(small);
            m_blocks[0] = m_small.get();
            m_capacity = capacity;
            return;
        }
        m_blocks.reserve(m_blocks.size() + 1);
        m_hugeBlocks.emplace_back(nextBlock());
        T *block = static_cast<T *>(m_hugeBlocks.back().data());
        if (m_small) {
            // The one move: the heap block's records into the first huge block.
            std::memcpy(static_cast<void *>(block), m_small.get(), m_size * sizeof(T));
            m_blocks[0] = block;
            m_small.reset();
            m_capacity = PerBlock;
            return;
        }
        m_blocks.push_back(block);
        m_capacity += PerBlock;
    }

    HugeBlock nextBlock() { return m_supply.isOn() ? m_supply.next() : HugeBlock(HugeBlockBytes); }

    std::unique_ptr<T[]> m_small;          // the first block while the array is small
    std::unique_ptr<T[]> m_tail;           // the last block once trimmed, when it is not the first
    std::vector<HugeBlock> m_hugeBlocks;   // the blocks once it is not
    std::vector<T *> m_blocks;             // where each block's records start
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    HugeBlockSupply m_supply;
};

} // namespace memory
