// The item list of the drop-down list: a list model over one compact store, so that
// a list of a million items fills, opens, scrolls and searches without delay.
// Appending only stores the text; the views hear of new rows in one batch.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include "hugeblocks.h"

#include <stdexcept>
#include <vector>

struct EOutOfResources : std::runtime_error { using runtime_error::runtime_error; };

class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ItemListModel(QObject *parent = nullptr);

    // Appends one item; an empty text is an empty item, duplicates are kept. The
    // new row reaches the views at the next publish(), at the latest on the next
    // turn of the event loop. Throws EOutOfResources("Unable to insert a line")
    // when the store cannot grow, the list holds INT_MAX items or the text is
    // 16,777,216 UTF-16 units or longer; the list is then unchanged.
    void append(QStringView text);

    // Makes room in the index for this many items in all, so that filling a list
    // of known length never moves the index; for many items, the memory of the
    // index and texts is faulted in ahead by a helper thread while the list fills,
    // until the next publish(). A hint only: it never throws, and a count the list
    // already holds, or one the system refuses, changes nothing.
    void reserve(int items);

    // Items stored, whether the views know of them yet or not.
    int count() const { return int(m_spans.size()); }
    // The item's text; throws std::out_of_range for an index outside the list.
    QString text(int index) const;

    // Tells the views of every item appended since the last publish, with one
    // insertion of rows. Does nothing when there are none.
    void publish();
    bool hasUnpublished() const { return m_published < count(); }

    // The first item from the top whose text begins with prefix, ignoring case
    // (simple case folding, character by character); -1 when none does or the
    // prefix is empty. Searches unpublished items too.
    int findPrefix(QStringView prefix) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    bool holds(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && index.column() == 0 && index.row() < m_published;
    }

    // Texts live in chunks that never move, so appending copies each text once
    // and never re-copies the store. A text whose characters are all Latin-1 (most
    // names) is kept in one byte per character, any other in UTF-16, aligned to two
    // bytes. Chunks start small on the heap and double up to 2 MiB, which come as
    // huge pages: a short list takes little memory, and a million items do not
    // spend the start-up faulting in fresh 4 KiB pages. A text longer than a chunk
    // gets a chunk of its own.
    struct Chunk {
        memory::HugeBlock block;
        qsizetype capacity = 0; // bytes
        qsizetype used = 0;
        const char *bytes() const { return static_cast<const char *>(block.data()); }
        char *bytes() { return static_cast<char *>(block.data()); }
    };
    static constexpr qsizetype FirstChunkBytes = qsizetype(16) << 10;
    static constexpr qsizetype ChunkBytes = qsizetype(memory::HugeBlockBytes);

    // An item is one 64-bit word: Latin-1 flag (1 bit), chunk (18), byte offset in
    // it (21), length in characters (24).
    static constexpr int LengthBits = 24;
    static constexpr int OffsetBits = 21;
    static constexpr int ChunkBits = 18;
    static_assert(1 + ChunkBits + OffsetBits + LengthBits == 64);
    static_assert(ChunkBytes <= qsizetype(1) << OffsetBits);
    static constexpr quint64 Latin1Flag = quint64(1) << 63;
    struct Span {
        size_t chunk;
        qsizetype offset;
        qsizetype length;
        bool isLatin1;
    };
    static Span unpack(quint64 packed)
    {
        return {size_t((packed >> (OffsetBits + LengthBits)) & ((quint64(1) << ChunkBits) - 1)),
                qsizetype((packed >> LengthBits) & ((quint64(1) << OffsetBits) - 1)),
                qsizetype(packed & ((quint64(1) << LengthBits) - 1)), (packed & Latin1Flag) != 0};
    }
    // Room for bytes more, aligned to two bytes when asked: in the last chunk or in a new one.
    Chunk &chunkWithRoom(qsizetype bytes, bool aligned);

    std::vector<Chunk> m_chunks;
    std::vector<const char *> m_chunkBytes; // where each chunk starts, for the search's loop
    std::vector<quint64, memory::HugeAllocator<quint64>> m_spans;
    // On while a list reserved for many items fills: its chunks then come faulted
    // in ahead, the first a whole one, and the index a slice ahead with each.
    memory::HugeBlockSupply m_supply;
    size_t m_spansAhead = 0; // index entries asked to be faulted in
    void prefaultSpansSlice();
    int m_published = 0;
    bool m_publishQueued = false;
};
