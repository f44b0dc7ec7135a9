// Inflating a part on a thread of its own, a few chunks ahead of the scanner that
// reads it, so that inflating and scanning a large sheet overlap on two cores.
#pragma once

#include "ziparchive.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace xlsx {

class ReadAhead : public PartInput {
public:
    // Starts inflating at once. The source must outlive this object.
    explicit ReadAhead(PartInput &source);
    // Stops the inflating thread, also when the reader gave up half-way.
    ~ReadAhead() override;
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The source's bytes in order; a failure of the source (damaged data, a part
    // inflating too far) is raised here, in the reader's thread, when its turn comes.
    std::size_t read(char *buffer, std::size_t capacity) override;

    // A chunk's buffer: room for a reader's unconsumed bytes, then the chunk.
    static constexpr std::size_t Headroom = 4096;
    static constexpr std::size_t ChunkBytes = 256 * 1024;
    static constexpr std::size_t BufferBytes = Headroom + ChunkBytes;
    static std::unique_ptr<char[]> newBuffer() { return std::unique_ptr<char[]>(new char[BufferBytes]); }

    // The next chunk without copying it, for a reader whose buffer was made by
    // newBuffer, while canSwap (read has not taken part of the chunk): the chunk
    // takes the buffer's place and the buffer goes to the ring. The `kept`
    // bytes from `keep` (at most Headroom of them; they may lie in the buffer)
    // are put just before the chunk's bytes, which begin at Headroom. Returns
    // the chunk's size, 0 at the end; raises as read does.
    bool canSwap() const { return m_readOffset == 0; }
    std::size_t swap(std::unique_ptr<char[]> &buffer, const char *keep, std::size_t kept);

    const std::string &partName() const override { return m_source.partName(); }
    const std::string &path() const override { return m_source.path(); }
    std::uint64_t statedSize() const override { return m_source.statedSize(); }

private:
    static constexpr std::size_t ChunkCount = 4;

    struct Chunk {
        std::unique_ptr<char[]> bytes; // BufferBytes, the chunk's own from Headroom on
        std::size_t size = 0;
    };

    void inflateAll();

    PartInput &m_source;
    Chunk m_chunks[ChunkCount];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Chunks are filled and taken round the ring: m_filled counts the chunks
    // handed over, m_taken those given back; at most ChunkCount are in between.
    std::size_t m_filled = 0;
    std::size_t m_taken = 0;
    bool m_sourceDone = false; // no chunk will follow m_filled
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::size_t m_readOffset = 0; // in the chunk m_taken, reader's side only
    std::thread m_thread;
};

} // namespace xlsx
