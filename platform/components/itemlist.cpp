// The compact item store and its list model.
#include "itemlist.h"

#include <QChar>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <new>
#include <string>

namespace {

// Simple case folding, code point by code point, as QString's case-insensitive
// comparison does it, written to out (as many units as text has). A code point
// whose folded form would leave its plane (there is none in Unicode today) is kept
// as it is, so the folded text is exactly as long as the original.
void fold(QStringView text, char16_t *out)
{
    const qsizetype size = text.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            out[i] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, in[i + 1]));
            const bool staysInPlane = QChar::requiresSurrogates(folded);
            out[i] = staysInPlane ? QChar::highSurrogate(folded) : unit;
            out[i + 1] = staysInPlane ? QChar::lowSurrogate(folded) : in[i + 1];
            ++i;
        } else {
            const char32_t folded = QChar::toCaseFolded(char32_t(unit));
            out[i] = QChar::requiresSurrogates(folded) ? unit : char16_t(folded);
        }
    }
}

} // namespace

ItemListModel::ItemListModel(QObject *parent) : QAbstractListModel(parent) {}

void ItemListModel::append(const QString &text)
{
    const qsizetype length = text.size();
    if (count() == INT_MAX || length >= (qsizetype(1) << LengthBits)
        || m_chunks.size() >= (size_t(1) << (64 - OffsetBits - LengthBits)) - 1)
        throw EOutOfResources("Unable to insert a line");
    try {
        if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < length) {
            const qsizetype capacity = qMax(ChunkUnits, length);
            m_chunks.push_back({memory::HugeBlock(size_t(capacity) * 2 * sizeof(char16_t)), capacity, 0});
        }
        Chunk &chunk = m_chunks.back();
        // A text longer than a chunk fills one of its own from 0, so an offset
        // always fits its bits; an empty text needs none.
        const qsizetype offset = length == 0 ? 0 : chunk.used;
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), length, chunk.text() + offset);
        fold(text, chunk.folded() + offset);
        // Only the new span makes the copied text part of the list.
        m_spans.push_back((quint64(m_chunks.size() - 1) << (OffsetBits + LengthBits))
                          | (quint64(offset) << LengthBits) | quint64(length));
        chunk.used += length;
    } catch (const std::bad_alloc &) {
        throw EOutOfResources("Unable to insert a line");
    }
    if (!m_publishQueued) {
        m_publishQueued = true;
        QMetaObject::invokeMethod(this, &ItemListModel::publish, Qt::QueuedConnection);
    }
}

QString ItemListModel::text(int index) const
{
    if (index < 0 || index >= count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    const Span span = unpack(m_spans[size_t(index)]);
    return QString(reinterpret_cast<const QChar *>(m_chunks[span.chunk].text() + span.offset), span.length);
}

void ItemListModel::publish()
{
    m_publishQueued = false;
    if (!hasUnpublished())
        return;
    beginInsertRows(QModelIndex(), m_published, count() - 1);
    m_published = count();
    endInsertRows();
}

int ItemListModel::findPrefix(QStringView prefix) const
{
    if (prefix.isEmpty())
        return -1;
    std::vector<char16_t> folded(size_t(prefix.size()));
    fold(prefix, folded.data());
    const qsizetype length = prefix.size();
    const size_t bytes = folded.size() * sizeof(char16_t);
    const char16_t first = folded.front();
    const int items = count();
    for (int i = 0; i < items; ++i) {
        const Span span = unpack(m_spans[size_t(i)]);
        if (span.length < length)
            continue;
        const char16_t *text = m_chunks[span.chunk].folded() + span.offset;
        if (text[0] == first && std::memcmp(text, folded.data(), bytes) == 0)
            return i;
    }
    return -1;
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_published;
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!holds(index))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return text(index.row());
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex &index) const
{
    if (!holds(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
