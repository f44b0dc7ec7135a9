/*
 * Measures how long opening a workbook and inflating its sheet and shared strings takes when
 * nothing is done with the text. Both floors go through timeParts, which opens the archive, looks
 * up the two parts and hands each entry to an inflating function. The inflaters find the data
 * behind the local header, read it piece by piece into static buffers and overwrite the output
 * each time, so two threads must not run the same inflater at once. Any failure ends the process
 * with code 1, so a returned time always covers both parts in full.
 */
#include "benchsupport.h"

#include "checksum.h"
#include "ziparchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace bench {

namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters: 50 4b 03 04 gives
// 0x04034b50. Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a
// shifted int.
std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

[[noreturn]] void giveUp(const std::string &path, const char *why)
{
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why);
    std::exit(1);
}

// Where a deflated entry's data begins, after its local header.
std::uint64_t deflatedDataOffset(const xlsx::ZipArchive &archive, const xlsx::ZipArchive::Entry &entry)
{
    unsigned char header[30];
    if (::pread(archive.descriptor(), header, 30, off_t(entry.localHeaderOffset)) != 30 || le32(header) != 0x04034b50
        || entry.method != 8)
        giveUp(archive.path(), "not a deflated entry");
    // The name and the extra field follow the 30 fixed bytes, their lengths little-endian at 26
    // and 28. A header at 100 with a 24-byte name and no extra field puts the data at 154.
    return entry.localHeaderOffset + 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
}

// The bytes one entry inflates to; the reader's own checks stay out of the floor.
std::size_t inflateEntry(const xlsx::ZipArchive &archive, const xlsx::ZipArchive::Entry &entry, Checksum checksum)
{
    static unsigned char input[64 * 1024];
    static unsigned char output[64 * 1024];
    std::uint64_t offset = deflatedDataOffset(archive, entry);
    std::uint64_t left = entry.compressedSize;
    z_stream stream{};
    // Negative window bits select raw deflate data: a zip entry has no zlib header or trailer
    // around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        giveUp(archive.path(), "inflateInit2");
    std::uint32_t crc = 0;
    std::size_t total = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            // Input is refilled only once used up. An entry of 100,000 bytes is read as 65,536 and
            // then 34,464; if the stream still wants more, size is 0 and the run ends here instead
            // of looping forever.
            const std::size_t size = std::size_t(std::min<std::uint64_t>(sizeof input, left));
            if (size == 0 || ::pread(archive.descriptor(), input, size, off_t(offset)) != ssize_t(size))
                giveUp(archive.path(), "compressed data ends early");
            offset += size;
            left -= size;
            stream.next_in = input;
            stream.avail_in = unsigned(size);
        }
        stream.next_out = output;
        stream.avail_out = sizeof output;
        result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that a call could make no progress, so the loop goes on with fresh
        // buffers.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            giveUp(archive.path(), "damaged compressed data");
        const std::size_t piece = sizeof output - stream.avail_out;
        if (checksum == Checksum::Reader)
            crc = xlsx::updateChecksum(crc, output, piece);
        else if (checksum == Checksum::Zlib)
            crc = std::uint32_t(crc32_z(crc, output, piece));
        total += piece;
    }
    inflateEnd(&stream);
    if (checksum != Checksum::None && crc != entry.crc)
        giveUp(archive.path(), "checksum does not match");
    return total;
}

std::size_t isalInflateEntry(const xlsx::ZipArchive &archive, const xlsx::ZipArchive::Entry &entry)
{
    static unsigned char input[64 * 1024];
    static unsigned char output[256 * 1024];
    std::uint64_t offset = deflatedDataOffset(archive, entry);
    std::uint64_t left = entry.compressedSize;
    inflate_state state;
    isal_inflate_init(&state);
    // Set after isal_inflate_init, which resets the flag. The data is then taken without a gzip
    // header while state.crc gathers the CRC-32 compared at the end.
    state.crc_flag = ISAL_GZIP_NO_HDR;
    std::size_t total = 0;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && left > 0) {
            const std::size_t size = std::size_t(std::min<std::uint64_t>(sizeof input, left));
            if (::pread(archive.descriptor(), input, size, off_t(offset)) != ssize_t(size))
                giveUp(archive.path(), "compressed data ends early");
            offset += size;
            left -= size;
            state.next_in = input;
            state.avail_in = std::uint32_t(size);
        }
        state.next_out = output;
        state.avail_out = sizeof output;
        if (isal_inflate(&state) < 0)
            giveUp(archive.path(), "damaged compressed data");
        const std::size_t piece = sizeof output - state.avail_out;
        // Running out of input is no error by itself, since the inflater may still hold output to
        // hand over. Only a call that yields nothing with all input used means a cut-off entry.
        if (piece == 0 && state.avail_in == 0 && left == 0 && state.block_state != ISAL_BLOCK_FINISH)
            giveUp(archive.path(), "compressed data ends early");
        total += piece;
    }
    if (state.crc != entry.crc)
        giveUp(archive.path(), "checksum does not match");
    return total;
}

// Seconds to open the archive and inflate its sheet and string parts one way.
template <class Inflate> double timeParts(const std::string &path, Inflate inflate)
{
    // The clock starts before the archive is opened, so reading its directory counts towards the
    // floor.
    const auto start = std::chrono::steady_clock::now();
    const xlsx::ZipArchive archive(path);
    std::size_t total = 0;
    for (const char *part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        const auto *entry = archive.find(part);
        if (!entry)
            giveUp(path, "a part is missing");
        total += inflate(archive, *entry);
    }
    if (total == 0)
        std::exit(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

double isalFloorSeconds(const std::string &path) { return timeParts(path, isalInflateEntry); }

double inflateFloorSeconds(const std::string &path, Checksum checksum)
{
    return timeParts(path, [&](const xlsx::ZipArchive &archive, const xlsx::ZipArchive::Entry &entry) {
        return inflateEntry(archive, entry, checksum);
    });
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper of the middle two: 4, 1, 3, 2 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
