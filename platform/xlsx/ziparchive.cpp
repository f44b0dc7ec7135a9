// The zip container: end-of-central-directory record (ZIP64 included), central
// directory entries, local headers, and stored data, or raw-deflate data through
// ISA-L's inflater, summed with CRC-32 as it comes out.
#include "ziparchive.h"

#include "checksum.h"
#include "readerror.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xlsx {

namespace {

// The cap is applied to the stated size when a stream is opened and again to the running total
// while inflating. The 64-bit type matters: 2 << 30 does not fit a signed 32-bit int.
constexpr std::uint64_t MaxPartSize = std::uint64_t(2) << 30;
// Up to 8 MiB of output the ratio is ignored, so a small but very repetitive part still passes.
constexpr std::uint64_t RatioCheckFrom = std::uint64_t(8) << 20;
constexpr std::uint64_t MaxRatio = 1000;
constexpr std::size_t InputChunk = 64 * 1024;

std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24 as a plain int,
// would reach the sign bit.
std::uint32_t le32(const unsigned char *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::uint64_t le64(const unsigned char *p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// Reads exactly size bytes at offset; false on a short read or an error.
bool readAt(int descriptor, std::uint64_t offset, void *buffer, std::size_t size)
{
    // A size of 0 succeeds without touching the buffer, which an empty directory relies on.
    auto *out = static_cast<char *>(buffer);
    while (size > 0) {
        // pread takes its offset as an argument and leaves the descriptor's file position alone,
        // so streams sharing one descriptor do not disturb one another.
        const ssize_t got = ::pread(descriptor, out, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes were read, which counts as a failure just as
        // an error does.
        if (got <= 0)
            return false;
        out += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

// Folds A to Z and nothing else, whatever the locale; bytes outside ASCII must match exactly.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Orders by the same folding that sameName uses. refuseTwinParts depends on that: names equal
// under one must become neighbours under the other.
bool namesBefore(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

} // namespace

ZipArchive::ZipArchive(std::string path) : m_path(std::move(path))
{
    m_descriptor = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0) {
        // ENOTDIR means that a component in the middle of the path is not a directory, so the file
        // cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            raiseReadError(m_path, "no such file");
        raiseReadError(m_path, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    }
    struct stat status {};
    // Opening a directory for reading succeeds, so the file type has to be checked separately.
    if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_descriptor);
        raiseReadError(m_path, "it is not a file");
    }
    m_fileSize = std::uint64_t(status.st_size);
    // When a constructor throws, the destructor does not run, so the descriptor has to be closed
    // here before the error travels on.
    try {
        readDirectory();
    } catch (...) {
        ::close(m_descriptor);
        throw;
    }
}

ZipArchive::~ZipArchive() { ::close(m_descriptor); }

void ZipArchive::readDirectory()
{
    unsigned char head[8] = {};
    const bool hasHead = m_fileSize >= 8 && readAt(m_descriptor, 0, head, 8);
    // Office wraps a password-protected workbook in an OLE compound file instead of a zip. Testing
    // for it first gives the user that reason rather than the message for a file that is no zip.
    static const unsigned char oleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (hasHead && std::memcmp(head, oleSignature, 8) == 0)
        raiseReadError(m_path, "the workbook is encrypted (password-protected)");
    // Decides nothing but the wording: a file starting with PK is reported as a damaged package,
    // another one as no workbook.
    const bool looksLikeZip = hasHead && head[0] == 'P' && head[1] == 'K';
    const auto corrupt = [&] { raiseReadError(m_path, "the zip package is truncated or corrupt"); };
    const auto notZip = [&] {
        if (looksLikeZip)
            corrupt();
        raiseReadError(m_path, "it is not an .xlsx workbook (not a zip package)");
    };

    // The end record sits in the last 22 + 65535 bytes.
    constexpr std::size_t EndRecord = 22;
    if (m_fileSize < EndRecord)
        notZip();
    // The comment after the record has a 16-bit length, so the record cannot start earlier than
    // this. A file shorter than 65557 bytes is read whole.
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(m_fileSize, EndRecord + 65535));
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(m_descriptor, m_fileSize - tailSize, tail.data(), tailSize))
        corrupt();
    std::size_t end = std::string::npos;
    // Searches from the back. The decrement happens in the condition, so a tail of 100 bytes is
    // tried first at 78, the last place where 22 bytes fit, and finally at 0.
    for (std::size_t i = tailSize - EndRecord + 1; i-- > 0;) {
        // The signature could also occur by chance inside a comment or in data. Requiring the
        // record and its stated comment to fit into the tail rejects many such matches.
        if (le32(&tail[i]) == 0x06054b50 && i + EndRecord + le16(&tail[i + 20]) <= tailSize) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos)
        notZip();
    const unsigned char *record = &tail[end];
    std::uint64_t entryCount = le16(record + 10);
    std::uint64_t directorySize = le32(record + 12);
    std::uint64_t directoryOffset = le32(record + 16);
    // Turns the index in the tail into a file offset: with 100000 bytes, a tail of 65557 and end
    // at 65535, this is 34443 + 65535 = 99978.
    const std::uint64_t endOffset = m_fileSize - tailSize + end;

    // One saturated field is enough to need the 64-bit record, from which all three values are
    // then taken.
    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        // ZIP64: a locator just before the end record points at the 64-bit record.
        unsigned char locator[20];
        // The test for 20 comes first because the unsigned subtraction would otherwise wrap
        // around.
        if (endOffset < 20 || !readAt(m_descriptor, endOffset - 20, locator, 20) || le32(locator) != 0x07064b50)
            corrupt();
        const std::uint64_t record64Offset = le64(locator + 8);
        unsigned char record64[56];
        if (record64Offset > m_fileSize || !readAt(m_descriptor, record64Offset, record64, 56)
            || le32(record64) != 0x06064b50)
            corrupt();
        entryCount = le64(record64 + 32);
        directorySize = le64(record64 + 40);
        directoryOffset = le64(record64 + 48);
    }
    // Written as a subtraction because the sum of two 64-bit values from the file could wrap. It
    // also bounds the allocation below by the size of the file.
    if (directoryOffset > m_fileSize || directorySize > m_fileSize - directoryOffset)
        corrupt();
    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    if (!readAt(m_descriptor, directoryOffset, directory.data(), directory.size()))
        corrupt();

    std::size_t at = 0;
    // Stops at the first position without an entry signature or without room for the fixed 46
    // bytes. A stop that comes too early shows up later in the comparison with entryCount.
    while (at + 46 <= directory.size() && le32(&directory[at]) == 0x02014b50) {
        const unsigned char *header = &directory[at];
        const std::size_t nameLength = le16(header + 28);
        const std::size_t extraLength = le16(header + 30);
        const std::size_t commentLength = le16(header + 32);
        if (at + 46 + nameLength + extraLength + commentLength > directory.size())
            corrupt();
        Entry entry;
        entry.flags = le16(header + 8);
        entry.method = le16(header + 10);
        // The local header holds 0 here when a data descriptor follows the data.
        entry.crc = le32(header + 16);
        entry.compressedSize = le32(header + 20);
        entry.size = le32(header + 24);
        entry.localHeaderOffset = le32(header + 42);
        entry.name.assign(reinterpret_cast<const char *>(header + 46), nameLength);
        // ZIP64 extra field: the 64-bit values, in order, for each field that is saturated.
        const unsigned char *extra = header + 46 + nameLength;
        // The extra data is a chain of records, each with a 2-byte id, a 2-byte length and that
        // many bytes. A record reaching past the end stops the walk without rejecting the entry.
        for (std::size_t e = 0; e + 4 <= extraLength;) {
            const std::size_t id = le16(extra + e), length = le16(extra + e + 2);
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const unsigned char *value = extra + e + 4;
                std::size_t left = length;
                // A field that is not saturated takes nothing from the record. With size and
                // localHeaderOffset saturated, size gets bytes 0 to 7 and localHeaderOffset bytes
                // 8 to 15, while compressedSize keeps its 32-bit value.
                const auto take = [&](std::uint64_t &field) {
                    if (field != 0xFFFFFFFF)
                        return;
                    if (left < 8)
                        corrupt();
                    field = le64(value);
                    value += 8;
                    left -= 8;
                };
                // The order of these three calls is the order of the values in the ZIP64 field;
                // swapping them would assign the values to the wrong fields.
                take(entry.size);
                take(entry.compressedSize);
                take(entry.localHeaderOffset);
            }
            e += 4 + length;
        }
        m_entries.push_back(std::move(entry));
        at += 46 + nameLength + extraLength + commentLength;
    }
    // Catches a walk that ended early: a directory stating 12 entries but yielding 11 is refused.
    if (m_entries.size() != entryCount && entryCount != 0xFFFF)
        corrupt();
    refuseTwinParts();
}

void ZipArchive::refuseTwinParts() const
{
    // Readers disagree on which of two entries of one name counts, so a package
    // holding two cannot be read one right way.
    std::vector<const Entry *> byName;
    // The pointers refer into m_entries, which must not grow while they are in use.
    byName.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        byName.push_back(&entry);
    // A stable sort leaves names that compare equal in directory order, so the message names the
    // earlier entry first.
    std::stable_sort(byName.begin(), byName.end(),
                     [](const Entry *a, const Entry *b) { return namesBefore(a->name, b->name); });
    // After sorting, twins stand next to each other, so comparing neighbours is enough. Starting
    // at 1 also covers an empty package.
    for (std::size_t i = 1; i < byName.size(); ++i) {
        const std::string &first = byName[i - 1]->name, &second = byName[i]->name;
        if (!sameName(first, second))
            continue;
        if (first == second)
            raisePartError(m_path, first, "is stored twice in the package");
        raisePartError(m_path, first, "is stored twice in the package (also as '" + second + "')");
    }
}

const ZipArchive::Entry *ZipArchive::find(std::string_view name) const
{
    // The first match is the sole one, since the constructor has refused twins. The pointer stays
    // valid as long as the archive does.
    for (const auto &entry : m_entries)
        if (sameName(entry.name, name))
            return &entry;
    return nullptr;
}

// Defined here so that the header needs no ISA-L types. This is also why the destructor is
// defaulted in this file: unique_ptr needs the complete type to delete it.
struct EntryStream::Inflater {
    inflate_state state;
    unsigned char input[InputChunk];
};

// Keeps references to both arguments, so the archive, which owns the entry, must outlive the
// stream. All checks that need no part data happen here, before the first read.
EntryStream::EntryStream(const ZipArchive &archive, const ZipArchive::Entry &entry)
    : m_archive(archive), m_entry(entry)
{
    const auto fail = [&](std::string_view problem) { raisePartError(archive.path(), entry.name, problem); };
    if (entry.flags & 0x0001)
        raiseReadError(archive.path(), "the workbook is encrypted (password-protected)");
    if (entry.method != 0 && entry.method != 8)
        fail("uses a compression method this reader does not know");
    unsigned char header[30];
    // The largest offset that leaves room for the 30-byte header, 970 in a file of 1000 bytes. The
    // min keeps the subtraction from wrapping in a file shorter than 30.
    if (entry.localHeaderOffset > archive.fileSize() - std::min<std::uint64_t>(archive.fileSize(), 30)
        || !readAt(archive.descriptor(), entry.localHeaderOffset, header, 30) || le32(header) != 0x04034b50)
        fail("is truncated or corrupt (bad local header)");
    // The name and extra lengths must come from the local header, as its extra data may differ in
    // length from the directory's. A header at 0 with a 19-byte name and no extra data puts the
    // data at 49.
    m_dataOffset = entry.localHeaderOffset + 30 + le16(header + 26) + le16(header + 28);
    if (m_dataOffset > archive.fileSize() || entry.compressedSize > archive.fileSize() - m_dataOffset)
        fail("is truncated or corrupt");
    // readStored goes by size while the bounds check above used compressedSize, so the two have to
    // agree.
    if (entry.method == 0 && entry.compressedSize != entry.size)
        fail("is corrupt (stored sizes differ)");
    if (entry.size > MaxPartSize)
        fail("is larger than 2 GiB");
    if (entry.method == 8) {
        m_inflater.reset(new Inflater); // the input buffer is filled before use: no zeroing
        // The init call also resets crc_flag, so the flag has to be set after it. It leaves no
        // input pending, which makes the first read refill the buffer.
        isal_inflate_init(&m_inflater->state);
        m_inflater->state.crc_flag = ISAL_GZIP_NO_HDR; // raw deflate, summed as gzip and zip sum it
    }
}

EntryStream::~EntryStream() = default;

std::size_t EntryStream::read(char *buffer, std::size_t capacity)
{
    if (m_finished || capacity == 0)
        return 0;
    return m_inflater ? readDeflated(buffer, capacity) : readStored(buffer, capacity);
}

void PartInput::readToEnd()
{
    char rest[16 * 1024];
    while (read(rest, sizeof rest) > 0) {
    }
}

void EntryStream::checkSum() const
{
    if (m_crc != m_entry.crc)
        raisePartError(path(), partName(), "is damaged (its checksum does not match)");
}

std::size_t EntryStream::readStored(char *buffer, std::size_t capacity)
{
    // The minimum is taken in 64 bits before narrowing, and it keeps the read from running into
    // whatever follows the part.
    const std::size_t size = std::size_t(std::min<std::uint64_t>(capacity, m_entry.size - m_produced));
    if (size == 0) {
        m_finished = true;
        checkSum(); // an empty part has read no bytes to check on
        return 0;
    }
    if (!readAt(m_archive.descriptor(), m_dataOffset + m_produced, buffer, size))
        raisePartError(path(), partName(), "is truncated or corrupt");
    m_crc = updateChecksum(m_crc, reinterpret_cast<const unsigned char *>(buffer), size);
    m_produced += size;
    // The last bytes go to the reader only once they are known to be right.
    if (m_produced == m_entry.size)
        checkSum();
    return size;
}

std::size_t roomForPart(std::uint64_t statedSize, std::size_t largest)
{
    if (statedSize == 0 || statedSize >= largest)
        return largest;
    // The added byte moves exact powers of two up: 4096 gives 8192, while 4095 gives 4096. A size
    // of 5000 gives 8192, and 100 is raised from 128 to 4096.
    return std::max<std::size_t>(std::bit_ceil(statedSize + 1), 4096);
}

// Overwrites the whole input buffer, so it may run only when the inflater has used up avail_in.
void EntryStream::refillInput()
{
    const std::size_t size = std::size_t(std::min<std::uint64_t>(InputChunk, m_entry.compressedSize - m_consumed));
    if (size == 0)
        raisePartError(path(), partName(), "is truncated or corrupt (compressed data ends early)");
    if (!readAt(m_archive.descriptor(), m_dataOffset + m_consumed, m_inflater->input, size))
        raisePartError(path(), partName(), "is truncated or corrupt");
    m_consumed += size;
    m_inflater->state.next_in = m_inflater->input;
    m_inflater->state.avail_in = std::uint32_t(size);
}

void EntryStream::checkOutput(std::uint64_t total)
{
    if (total > m_entry.size)
        raisePartError(path(), partName(), "is corrupt (it inflates beyond its declared size)");
    if (total > MaxPartSize)
        raisePartError(path(), partName(), "is larger than 2 GiB");
    // Integer division: at 10485760 bytes produced the left side is 10485, so 10484 compressed
    // bytes are refused and 10485 pass. The max keeps the bound at 1 for an entry stating no
    // compressed bytes.
    if (total > RatioCheckFrom && total / MaxRatio > std::max<std::uint64_t>(m_entry.compressedSize, 1))
        raisePartError(path(), partName(), "expands more than 1000 times its compressed size");
}

std::size_t EntryStream::readDeflated(char *buffer, std::size_t capacity)
{
    inflate_state &state = m_inflater->state;
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    // ISA-L counts output room in 32 bits, so one call hands out at most 1 GiB and a larger buffer
    // is simply not filled.
    const std::size_t wanted = std::min<std::size_t>(capacity, 1u << 30);
    std::size_t produced = 0;
    while (produced < wanted) {
        // The inflater may still hold bits and output of input already read: with
        // none left to read, it gets a call without input before the data counts
        // as ending early.
        if (state.avail_in == 0 && m_consumed < m_entry.compressedSize)
            refillInput();
        // Taken after the refill, so that the check for progress below sees just what the inflater
        // itself consumed.
        const std::uint32_t inputBefore = state.avail_in;
        state.next_out = out + produced;
        state.avail_out = std::uint32_t(wanted - produced);
        const int result = isal_inflate(&state);
        const std::size_t piece = wanted - produced - state.avail_out;
        produced += piece;
        // Negative results are errors. Others, such as running out of input, let the loop go on
        // and refill.
        if (result < 0)
            raisePartError(path(), partName(), "is corrupt (its compressed data is damaged)");
        if (state.block_state == ISAL_BLOCK_FINISH) {
            m_finished = true;
            break;
        }
        // A call that neither used input nor gave output would repeat forever. With all compressed
        // bytes used up the data is too short; with input left over it is damaged.
        if (piece == 0 && state.avail_in == inputBefore) {
            if (m_consumed == m_entry.compressedSize && state.avail_in == 0)
                raisePartError(path(), partName(), "is truncated or corrupt (compressed data ends early)");
            raisePartError(path(), partName(), "is corrupt (its compressed data is damaged)");
        }
    }
    m_crc = state.crc;
    m_produced += produced;
    // Runs before the bytes are returned, and before the equality check below, which is then left
    // with the case of a part that came out too short.
    checkOutput(m_produced);
    if (m_finished && m_produced != m_entry.size)
        raisePartError(path(), partName(), "is corrupt (its size differs from the declared size)");
    if (m_finished)
        checkSum();
    return produced;
}

} // namespace xlsx
