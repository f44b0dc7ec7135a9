// Aligned anonymous mappings with a hint for transparent huge pages.
#include "hugeblocks.h"
#include "prefault.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace memory {

HugeBlock::HugeBlock(std::size_t bytes)
{
    if (bytes < HugeBlockBytes) {
        // Small: the ordinary heap, with no mapping or page-table work at all.
        m_data = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (!m_data)
            throw std::bad_alloc();
        m_onHeap = true;
        return;
    }
    m_size = hugeMappingSize(bytes);
    m_data = mapHuge(m_size);
}

std::size_t hugeMappingSize(std::size_t bytes)
{
    if (bytes > std::size_t(-1) - 2 * HugeBlockBytes)
        throw std::bad_alloc();
    return (bytes + HugeBlockBytes - 1) / HugeBlockBytes * HugeBlockBytes;
}

void *mapHuge(std::size_t size)
{
    // Map one block more than needed and trim, so the block starts on a 2 MiB line.
    void *raw = ::mmap(nullptr, size + HugeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HugeBlockBytes - 1) & ~(std::uintptr_t(HugeBlockBytes) - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + size + HugeBlockBytes - (aligned + size);
    if (tail > 0)
        ::munmap(reinterpret_cast<void *>(aligned + size), tail);
    void *const data = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(data, size, MADV_HUGEPAGE); // a hint only: without it the block still works
#endif
    return data;
}

void unmapHuge(void *data, std::size_t size)
{
    withdrawPrefault(data, size);
    ::munmap(data, size);
}

void HugeBlock::prefaultAhead()
{
    if (!m_onHeap && m_data)
        prefault(m_data, m_size);
}

HugeBlock::~HugeBlock()
{
    if (m_onHeap)
        std::free(m_data);
    else if (m_data)
        unmapHuge(m_data, m_size);
}

HugeBlock::HugeBlock(HugeBlock &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_onHeap(std::exchange(other.m_onHeap, false))
{
}

HugeBlock &HugeBlock::operator=(HugeBlock &&other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_onHeap, other.m_onHeap);
    return *this;
}

} // namespace memory
