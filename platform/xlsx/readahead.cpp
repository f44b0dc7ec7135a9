// The ring of inflated chunks between the inflating thread and the scanner.
#include "readahead.h"

#include <algorithm>
#include <cstring>

namespace xlsx {

ReadAhead::ReadAhead(PartInput &source) : m_source(source)
{
    for (auto &chunk : m_chunks)
        chunk.bytes = newBuffer();
    m_thread = std::thread([this] { inflateAll(); });
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReadAhead::inflateAll()
{
    for (std::size_t next = 0;; ++next) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || next - m_taken < ChunkCount; });
            if (m_stopping)
                return;
        }
        // The chunk is the inflater's alone until it is handed over below.
        Chunk &chunk = m_chunks[next % ChunkCount];
        std::size_t size = 0;
        std::exception_ptr failure;
        try {
            while (size < ChunkBytes) {
                const std::size_t got = m_source.read(chunk.bytes.get() + Headroom + size, ChunkBytes - size);
                if (got == 0)
                    break;
                size += got;
            }
        } catch (...) {
            // The bytes before the failure still go first, as they would unbuffered.
            failure = std::current_exception();
        }
        chunk.size = size;
        const bool isLast = failure || size < ChunkBytes;
        {
            const std::lock_guard lock(m_mutex);
            if (size > 0)
                m_filled = next + 1;
            m_failure = failure;
            m_sourceDone = isLast;
        }
        m_changed.notify_all();
        if (isLast)
            return;
    }
}

std::size_t ReadAhead::read(char *buffer, std::size_t capacity)
{
    std::size_t copied = 0;
    while (copied < capacity) {
        {
            std::unique_lock lock(m_mutex);
            // Hand over what is copied rather than wait for the next chunk.
            if (copied > 0 && m_taken == m_filled && !m_sourceDone)
                return copied;
            m_changed.wait(lock, [&] { return m_taken < m_filled || m_sourceDone; });
            if (m_taken == m_filled) {
                // Everything handed over is read: the end, or the source failed.
                if (m_failure && copied == 0)
                    std::rethrow_exception(m_failure);
                return copied;
            }
        }
        const Chunk &chunk = m_chunks[m_taken % ChunkCount];
        const std::size_t size = std::min(capacity - copied, chunk.size - m_readOffset);
        std::memcpy(buffer + copied, chunk.bytes.get() + Headroom + m_readOffset, size);
        copied += size;
        m_readOffset += size;
        if (m_readOffset == chunk.size) {
            m_readOffset = 0;
            {
                const std::lock_guard lock(m_mutex);
                ++m_taken;
            }
            m_changed.notify_all();
        }
    }
    return copied;
}

std::size_t ReadAhead::swap(std::unique_ptr<char[]> &buffer, const char *keep, std::size_t kept)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_taken < m_filled || m_sourceDone; });
        if (m_taken == m_filled) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return 0;
        }
    }
    // The chunk is the reader's until m_taken passes it, as in read.
    Chunk &chunk = m_chunks[m_taken % ChunkCount];
    std::memcpy(chunk.bytes.get() + Headroom - kept, keep, kept);
    std::swap(chunk.bytes, buffer);
    const std::size_t size = chunk.size;
    {
        const std::lock_guard lock(m_mutex);
        ++m_taken;
    }
    m_changed.notify_all();
    return size;
}

} // namespace xlsx
