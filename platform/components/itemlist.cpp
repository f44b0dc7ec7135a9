// The compact item store and its list model.
#include "itemlist.h"

#include "prefault.h"

#include <QChar>
#include <QVarLengthArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <new>
#include <string>


namespace {

// Simple case folding of one UTF-16 unit that is not part of a surrogate pair, as
// QString's case-insensitive comparison does it. A character whose folded form
// would leave its plane (there is none in Unicode today) is kept as it is, so that
// folding never changes the length of a text.
inline char16_t foldUnit(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    const char32_t folded = QChar::toCaseFolded(char32_t(unit));
    return QChar::requiresSurrogates(folded) ? unit : char16_t(folded);
}

// The same for a surrogate pair, written to out[0] and out[1].
inline void foldPair(char16_t high, char16_t low, char16_t *out)
{
    const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(high, low));
    const bool staysInPlane = QChar::requiresSurrogates(folded);
    out[0] = staysInPlane ? QChar::highSurrogate(folded) : high;
    out[1] = staysInPlane ? QChar::lowSurrogate(folded) : low;
}

// The text folded code point by code point, written to out (as many units as
// text has).
void fold(QStringView text, char16_t *out)
{
    const qsizetype size = text.size();
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        if (QChar::isHighSurrogate(in[i]) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            foldPair(in[i], in[i + 1], out + i);
            ++i;
        } else {
            out[i] = foldUnit(in[i]);
        }
    }
}

// Every Latin-1 character folded; taken from the same rules once, so that the
// one-byte texts fold exactly as their UTF-16 form would (µ folds to Greek mu).
struct Latin1Folding {
    char16_t unit[256];
};

const Latin1Folding &latin1Folding()
{
    static const Latin1Folding s_folding = [] {
        Latin1Folding folding{};
        for (int c = 0; c < 256; ++c)
            folding.unit[c] = foldUnit(char16_t(c));
        return folding;
    }();
    return s_folding;
}

// Whether text begins with the folded units, folding the text as it is read. A
// surrogate pair folds as a whole even where the prefix ends between its halves,
// as it does when the whole text is folded. folded holds at most length units.
bool beginsWithFolded(const char16_t *text, qsizetype length, const char16_t *folded, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text[i + 1])) {
            char16_t pair[2];
            foldPair(unit, text[i + 1], pair);
            if (pair[0] != folded[i] || (i + 1 < size && pair[1] != folded[i + 1]))
                return false;
            ++i;
        } else if (foldUnit(unit) != folded[i]) {
            return false;
        }
    }
    return true;
}

// Whether every unit is below 0x100.
bool isAllLatin1(const char16_t *units, qsizetype length)
{
    char16_t all = 0;
    for (qsizetype i = 0; i < length; ++i)
        all |= units[i];
    return all < 0x100;
}

// Writes the low byte of each unit to out (length bytes) and says whether every
// unit was below 0x100, that is whether the bytes are the text in Latin-1.
bool narrowLatin1(const char16_t *units, qsizetype length, char *out)
{
    qsizetype i = 0;
#ifdef __SSE2__
    if (length >= 8) {
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        __m128i all = _mm_setzero_si128();
        const auto narrowEight = [&](qsizetype at) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at));
            all = _mm_or_si128(all, eight);
            const __m128i low = _mm_and_si128(eight, lowBytes);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(low, low));
        };
        for (; i + 8 <= length; i += 8)
            narrowEight(i);
        // The last few units go with the ones before them, narrowed again in place.
        if (i < length)
            narrowEight(length - 8);
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_andnot_si128(lowBytes, all), _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    char16_t all = 0;
    for (; i < length; ++i) {
        all |= units[i];
        out[i] = char(units[i]);
    }
    return all < 0x100;
}

} // namespace

ItemListModel::ItemListModel(QObject *parent) : QAbstractListModel(parent) {}

ItemListModel::Chunk &ItemListModel::chunkWithRoom(qsizetype bytes, bool aligned)
{
    if (!m_chunks.empty()) {
        Chunk &last = m_chunks.back();
        const qsizetype start = aligned ? (last.used + 1) & ~qsizetype(1) : last.used;
        if (last.capacity - start >= bytes)
            return last;
    }
    if (m_chunks.size() >= (size_t(1) << ChunkBits))
        throw EOutOfResources("Unable to insert a line");
    // Doubling from a small first chunk: a short list never asks for a 2 MiB block
    // whose pages the system would have to clear. A list reserved for many items
    // takes whole chunks from the start, faulted in ahead.
    const qsizetype previous = m_chunks.empty() ? (m_supply.isOn() ? ChunkBytes : 0) : m_chunks.back().capacity;
    const qsizetype capacity = std::max(std::clamp(previous * 2, FirstChunkBytes, ChunkBytes), bytes);
    m_chunkBytes.reserve(m_chunks.size() + 1);
    m_chunks.reserve(m_chunks.size() + 1);
    if (capacity == ChunkBytes && m_supply.isOn()) {
        m_chunks.push_back({m_supply.next(), capacity, 0});
        prefaultSpansSlice();
    } else {
        m_chunks.push_back({memory::HugeBlock(size_t(capacity)), capacity, 0});
    }
    m_chunkBytes.push_back(m_chunks.back().bytes());
    return m_chunks.back();
}

void ItemListModel::append(QStringView text)
{
    const qsizetype length = text.size();
    if (count() == INT_MAX || length >= (qsizetype(1) << LengthBits))
        throw EOutOfResources("Unable to insert a line");
    const char16_t *units = text.utf16();
    try {
        bool isLatin1 = true;
        quint64 span = 0;
        qsizetype end = 0;
        Chunk *chunk = nullptr;
        if (length > 0) {
            // When the last chunk holds the text in either form, it is narrowed
            // there at once and checked as it goes: nearly every name is Latin-1.
            // A wider one is then copied over it as UTF-16.
            char *narrowed = nullptr;
            if (!m_chunks.empty() && m_chunks.back().capacity - m_chunks.back().used > 2 * length) {
                narrowed = m_chunks.back().bytes() + m_chunks.back().used;
                isLatin1 = narrowLatin1(units, length, narrowed);
            } else {
                isLatin1 = isAllLatin1(units, length);
            }
            if (narrowed && isLatin1)
                chunk = &m_chunks.back();
            else
                chunk = &chunkWithRoom(isLatin1 ? length : 2 * length, !isLatin1);
            // A text longer than a chunk fills one of its own from 0, so an offset
            // always fits its bits.
            const qsizetype offset = isLatin1 ? chunk->used : (chunk->used + 1) & ~qsizetype(1);
            char *out = chunk->bytes() + offset;
            if (!isLatin1)
                std::copy_n(units, length, reinterpret_cast<char16_t *>(out));
            else if (out != narrowed)
                narrowLatin1(units, length, out);
            span = (isLatin1 ? Latin1Flag : 0) | (quint64(m_chunks.size() - 1) << (OffsetBits + LengthBits))
                 | (quint64(offset) << LengthBits) | quint64(length);
            end = offset + (isLatin1 ? length : 2 * length);
        } else {
            span = Latin1Flag;
        }
        // Only the new span makes the copied text part of the list.
        m_spans.push_back(span);
        if (chunk)
            chunk->used = end;
    } catch (const std::bad_alloc &) {
        throw EOutOfResources("Unable to insert a line");
    }
    if (!m_publishQueued) {
        m_publishQueued = true;
        QMetaObject::invokeMethod(this, &ItemListModel::publish, Qt::QueuedConnection);
    }
}

void ItemListModel::reserve(int items)
{
    if (items <= count())
        return;
    try {
        // An index of 2 MiB or more is a huge-page mapping of its own.
        m_spans.reserve(size_t(items));
        // A list this long fills a few 2 MiB chunks: fresh pages would stop each
        // append that reaches one, so the helper faults them in meanwhile.
        constexpr int ManyItems = 100000;
        if (items - count() >= ManyItems) {
            m_supply.turnOn();
            m_spansAhead = m_spans.size();
            prefaultSpansSlice();
        }
    } catch (const std::bad_alloc &) {
        // Growing item by item still works, as far as memory lasts.
    }
}

// With names of eight characters or more, a chunk of text holds at most 262,144
// of them, whose index entries take 2 MiB: a slice that size with each chunk keeps
// the faulting ahead of the filling. Shorter names leave some of the index to be
// faulted in as it fills, as without the helper.
void ItemListModel::prefaultSpansSlice()
{
    const size_t slice = std::min(memory::HugeBlockBytes / sizeof(quint64), m_spans.capacity() - m_spansAhead);
    memory::prefault(m_spans.data() + m_spansAhead, slice * sizeof(quint64));
    m_spansAhead += slice;
}

QString ItemListModel::text(int index) const
{
    if (index < 0 || index >= count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    const Span span = unpack(m_spans[size_t(index)]);
    if (span.length == 0)
        return QString::fromLatin1("", 0);
    const char *bytes = m_chunkBytes[span.chunk] + span.offset;
    if (span.isLatin1)
        return QString::fromLatin1(bytes, span.length);
    return QString(reinterpret_cast<const QChar *>(bytes), span.length);
}

void ItemListModel::publish()
{
    m_publishQueued = false;
    m_supply.turnOff(); // the filling is over
    if (!hasUnpublished())
        return;
    beginInsertRows(QModelIndex(), m_published, count() - 1);
    m_published = count();
    endInsertRows();
}

int ItemListModel::findPrefix(QStringView prefix) const
{
    const qsizetype size = prefix.size();
    if (size == 0)
        return -1;
    QVarLengthArray<char16_t, 64> folded(size);
    fold(prefix, folded.data());
    const char16_t *const unit = latin1Folding().unit;
    // Which first bytes can begin a match, so that the common miss costs one
    // look-up in a small table.
    bool mayBegin[256];
    for (int c = 0; c < 256; ++c)
        mayBegin[c] = unit[c] == folded[0];
    const quint64 *const spans = m_spans.data();
    const int items = count();
    for (int i = 0; i < items; ++i) {
        const quint64 packed = spans[i];
        const Span span = unpack(packed);
        if (span.length < size)
            continue;
        const char *bytes = m_chunkBytes[span.chunk] + span.offset;
        if (span.isLatin1) {
            const auto *text = reinterpret_cast<const uchar *>(bytes);
            if (!mayBegin[text[0]])
                continue;
            qsizetype k = 1;
            while (k < size && unit[text[k]] == folded[k])
                ++k;
            if (k == size)
                return i;
        } else if (beginsWithFolded(reinterpret_cast<const char16_t *>(bytes), span.length, folded.data(), size)) {
            return i;
        }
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
