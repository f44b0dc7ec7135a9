// The item list of the drop-down list: a list model over one compact store, so that
// a list of a million items fills, opens, scrolls and searches without delay.
// Appending only stores the text; the views hear of new rows in one batch.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include "hugeblocks.h"

#include <memory>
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
    void append(const QString &text);

    // Items stored, whether the views know of them yet or not.
    int count() const { return int(m_spans.size()); }
    // The item's text; throws std::out_of_range for an index outside the list.
    QString text(int index) const;

    // Tells the views of every item appended since the last publish, with one
    // insertion of rows. Does nothing when there are none.
    void publish();
    bool hasUnpublished() const { return m_published < count(); }

    // The first item from the top whose text begins with prefix, ignoring case;
    // -1 when none does or the prefix is empty. Searches unpublished items too.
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
    // and never re-copies the store. A chunk holds the texts as given and the same
    // characters case-folded one by one, so a prefix search compares raw memory.
    // A text longer than a chunk gets a chunk of its own.
    // Each chunk is one block of huge pages: a million items would otherwise spend
    // much of the start-up faulting in fresh 4 KiB pages.
    struct Chunk {
        memory::HugeBlock block; // capacity units of text, then capacity units folded
        qsizetype capacity = 0;
        qsizetype used = 0;
        char16_t *text() const { return static_cast<char16_t *>(block.data()); }
        char16_t *folded() const { return text() + capacity; }
    };
    static constexpr qsizetype ChunkUnits = qsizetype(1) << 19; // with its folded copy, one 2 MiB block
    // An item is one 64-bit word: chunk (21 bits), offset in it (19), length (24).
    static constexpr int OffsetBits = 19;
    static constexpr int LengthBits = 24;
    struct Span {
        size_t chunk;
        qsizetype offset;
        qsizetype length;
    };
    static Span unpack(quint64 packed)
    {
        return {size_t(packed >> (OffsetBits + LengthBits)),
                qsizetype((packed >> LengthBits) & ((quint64(1) << OffsetBits) - 1)),
                qsizetype(packed & ((quint64(1) << LengthBits) - 1))};
    }

    std::vector<Chunk> m_chunks;
    std::vector<quint64> m_spans;
    int m_published = 0;
    bool m_publishQueued = false;
};
