// Read-only access to the zip container of a workbook: a small central-directory
// reader and an inflating stream per entry. The file is opened for reading only and is
// never locked; every size the file states is checked against the file itself,
// and every part read is checked against the checksum the directory gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class ZipArchive {
public:
    struct Entry {
        std::string name;
        std::uint64_t localHeaderOffset = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0; // CRC-32 of the inflated data, from the central directory
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
    };

    // Opens the package. A missing file, a file that is no zip, a truncated or
    // corrupt directory, an encrypted workbook (an OLE compound file) and two
    // entries of one part name (compared without regard to ASCII case) raise a
    // ReadError naming the file and the problem.
    explicit ZipArchive(std::string path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    const std::string &path() const { return m_path; }
    // The entry of that part name (compared without regard to ASCII case, as
    // package part names are), or null.
    const Entry *find(std::string_view name) const;

    int descriptor() const { return m_descriptor; }
    std::uint64_t fileSize() const { return m_fileSize; }

private:
    void readDirectory();
    void refuseTwinParts() const;

    std::string m_path;
    int m_descriptor = -1;
    std::uint64_t m_fileSize = 0;
    std::vector<Entry> m_entries;
};

// The bytes of one part as the scanners take them, piece by piece.
class PartInput {
public:
    virtual ~PartInput() = default;
    // Fills up to capacity bytes; returns how many, 0 only at the end of the part.
    // Failures raise a ReadError naming the file and the part.
    virtual std::size_t read(char *buffer, std::size_t capacity) = 0;
    // Reads and drops whatever is left, so that the checks made at the end of the
    // part (its checksum above all) run even for a reader that stopped early.
    void readToEnd();
    virtual const std::string &partName() const = 0;
    virtual const std::string &path() const = 0;
    // The size the package states for the part, 0 when none is known: a hint
    // for sizing tables, never trusted as the size (the stream checks it).
    virtual std::uint64_t statedSize() const { return 0; }
};

// The room to read a part into: for a part that states a size under `largest`,
// a power of two that holds it whole and one byte more (so that its end shows in
// the same read), at least 4 KiB; otherwise `largest`. Small parts then touch
// no memory they do not fill; a wrong size costs only more reads or growing.
std::size_t roomForPart(std::uint64_t statedSize, std::size_t largest);

// Inflates one entry piece by piece. Safe to use from several threads at once on
// one archive (each stream reads with its own offsets). Raises a ReadError naming
// the file and the part for an encrypted entry, an unknown compression method,
// corrupt or truncated data, output beyond the declared size, the 2 GiB cap or a
// 1000:1 ratio once past 8 MiB, and, with the last bytes, for data whose CRC-32
// differs from the directory's.
class EntryStream : public PartInput {
public:
    EntryStream(const ZipArchive &archive, const ZipArchive::Entry &entry);
    ~EntryStream() override;
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    std::size_t read(char *buffer, std::size_t capacity) override;
    const std::string &partName() const override { return m_entry.name; }
    const std::string &path() const override { return m_archive.path(); }
    std::uint64_t statedSize() const override { return m_entry.size; }

private:
    std::size_t readStored(char *buffer, std::size_t capacity);
    std::size_t readDeflated(char *buffer, std::size_t capacity);
    void refillInput();
    void checkOutput(std::uint64_t total);
    void checkSum() const;

    const ZipArchive &m_archive;
    const ZipArchive::Entry &m_entry;
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_consumed = 0; // compressed bytes read from the file
    std::uint64_t m_produced = 0;
    std::uint32_t m_crc = 0; // of the bytes produced so far
    bool m_finished = false;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
};

} // namespace xlsx
