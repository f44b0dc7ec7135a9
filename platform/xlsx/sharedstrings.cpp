// Scanning of the shared-strings part into the arena.
#include "sharedstrings.h"

#include "readerror.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include "xmlscanner.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xlsx {

namespace {

// The first byte from `at` on that is '<', '&', ']' or '_' (where an escape
// may start), or end; sixteen bytes at a time where the machine allows.
const char *findTextStop(const char *at, const char *end)
{
#ifdef __SSE2__
    const __m128i less = _mm_set1_epi8('<');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i underscore = _mm_set1_epi8('_');
    while (end - at >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, less), _mm_cmpeq_epi8(chunk, ampersand)),
                                           _mm_or_si128(_mm_cmpeq_epi8(chunk, bracket), _mm_cmpeq_epi8(chunk, underscore)));
        if (const int mask = _mm_movemask_epi8(stops))
            return at + std::countr_zero(unsigned(mask));
        at += 16;
    }
#endif
    while (at < end && *at != '<' && *at != '&' && *at != ']' && *at != '_')
        ++at;
    return at;
}

// Bytes kept of one string while reading: enough for MaxTextLength code units
// even when every one is written as a seven-byte _xHHHH_ escape.
constexpr std::size_t MaxStringBytes = 7 * MaxTextLength + 8;

class StringsHandler {
public:
    StringsHandler(XmlScanner &scanner, SharedStrings &strings, void (SharedStrings::*append)(std::string_view))
        : m_scanner(scanner), m_strings(strings), m_append(append)
    {
    }

    bool wantsText() const { return m_collecting; }
    void text(std::string_view piece)
    {
        if (m_current.size() + piece.size() <= MaxStringBytes) {
            m_current.append(piece);
        } else if (m_current.size() < MaxStringBytes) {
            m_current.append(piece.substr(0, MaxStringBytes - m_current.size()));
            dropCutSequence(m_current);
            m_current.resize(std::min(m_current.size(), MaxStringBytes));
        }
    }
    void start(std::string_view name, std::span<const XmlScanner::Attribute>, bool selfClosing)
    {
        if (name == "si") {
            if (m_inString)
                m_scanner.fail("a string item <si> opens inside another");
            m_inString = true;
            m_current.clear();
            if (selfClosing)
                finishString();
        } else if (name == "t") {
            m_collecting = m_inString && m_phonetic == 0 && !selfClosing;
        } else if (name == "rPh") {
            if (m_inString && !selfClosing)
                ++m_phonetic;
        } else if (name == "sst") {
            m_sawRoot = true;
        }
    }
    // Takes whole plain string items, <si><t>text</t></si> with no entity in
    // the text, one after the other: most tables hold nothing else. Anything
    // else is left to the scanner's events, which give the same result.
    std::size_t takeMarkup(const char *from, const char *end)
    {
        if (m_inString || !m_scanner.isInsideRoot() || !m_scanner.isDefaultSpreadsheet())
            return 0;
        const char *at = from;
        while (const std::size_t taken = takeItem(at, end))
            at += taken;
        return std::size_t(at - from);
    }

    std::size_t takeItem(const char *from, const char *end)
    {
        if (end - from < 7 || std::memcmp(from, "<si><t>", 7) != 0)
            return 0;
        const char *const begin = from + 7;
        const char *stop = findTextStop(begin, end);
        const bool mayHoldEscape = stop < end && *stop == '_';
        while (stop < end && *stop != '<' && *stop != '&' && *stop != ']')
            ++stop;
        if (end - stop < 9 || std::memcmp(stop, "</t></si>", 9) != 0)
            return 0;
        const std::size_t length = std::size_t(stop - begin);
        if (!mayHoldEscape && length <= MaxTextLength) {
            // Nothing to decode or cut: the text goes to the table as it stands.
            (m_strings.*m_append)(std::string_view(begin, length));
            return std::size_t(stop + 9 - from);
        }
        m_inString = true;
        m_current.clear();
        text(std::string_view(begin, length));
        finishString();
        return std::size_t(stop + 9 - from);
    }

    void end(std::string_view name)
    {
        if (name == "t") {
            m_collecting = false;
        } else if (name == "rPh") {
            if (m_phonetic > 0)
                --m_phonetic;
        } else if (name == "si") {
            if (!m_inString)
                m_scanner.fail("a string item closes that never opened");
            finishString();
        }
    }
    void finish() const
    {
        if (!m_sawRoot)
            m_scanner.fail("it is not a shared-string table");
        if (m_inString)
            m_scanner.fail("it ends inside a string item");
    }

private:
    void finishString()
    {
        // The scanner has checked every byte of the part as UTF-8 already.
        decodeEscapesAndCap(m_current);
        (m_strings.*m_append)(m_current);
        m_inString = false;
        m_collecting = false;
        m_phonetic = 0;
    }
    XmlScanner &m_scanner;
    SharedStrings &m_strings;
    void (SharedStrings::*m_append)(std::string_view);
    std::string m_current;
    bool m_inString = false;
    bool m_collecting = false;
    bool m_sawRoot = false;
    int m_phonetic = 0;
};

} // namespace

void SharedStrings::append(std::string_view text)
{
    static_assert(MaxStringBytes < memory::HugeBlockBytes);
    static_assert(memory::HugeBlockBytes - 1 == OffsetMask);
    // As many strings as a sheet may hold cells: an empty string costs the file a
    // few bytes but the table a place of eight.
    if (m_places.size() >= MaxStrings)
        throw std::length_error("too many shared strings");
    // A full block takes no more strings, not even empty ones: their offset would
    // not fit the place's offset bits.
    if (m_arena.empty() || m_used + text.size() > m_capacity || m_used == m_capacity) {
        if (m_arena.size() >= 2047)
            throw std::length_error("too much text");
        // A small table stays on the heap: blocks start at 64 KiB (less for a
        // part that states less) and double up to the huge-page size, so a short
        // price list maps no 2 MiB block. A large part starts with a whole block.
        std::size_t capacity = !m_arena.empty() ? m_capacity * 2
                             : m_supply.isOn()  ? memory::HugeBlockBytes
                                                : m_firstCapacity;
        while (capacity < text.size())
            capacity *= 2;
        m_capacity = std::min(capacity, memory::HugeBlockBytes);
        if (m_capacity == memory::HugeBlockBytes && m_supply.isOn())
            m_arena.push_back(m_supply.next());
        else
            m_arena.emplace_back(m_capacity);
        m_blockEnds.push_back(0);
        m_used = 0;
    }
    char *block = static_cast<char *>(m_arena.back().data());
    std::memcpy(block + m_used, text.data(), text.size());
    m_places.push_back(std::uint32_t(m_arena.size() - 1) << OffsetBits | std::uint32_t(m_used));
    m_used += text.size();
    m_blockEnds.back() = std::uint32_t(m_used);
}

// A last 2 MiB block that is at most half used moves to the heap at its size:
// touched once, a huge page is resident whole.
void SharedStrings::finish()
{
    m_supply.turnOff();
    m_places.shrinkToFit();
    if (m_arena.empty() || m_capacity < memory::HugeBlockBytes || m_used > memory::HugeBlockBytes / 2)
        return;
    memory::HugeBlock block(m_used);
    std::memcpy(block.data(), m_arena.back().data(), m_used);
    m_arena.back() = std::move(block);
    m_capacity = m_used;
}

SharedStrings SharedStrings::read(PartInput &input)
{
    SharedStrings strings;
    // A part this large holds megabytes of text and hundreds of thousands of strings.
    constexpr std::uint64_t ManyStringsFrom = std::uint64_t(8) << 20;
    if (input.statedSize() >= ManyStringsFrom) {
        strings.m_supply.turnOn();
        strings.m_places.expectMany();
    }
    // The text is never longer than the part that holds it: a small part's fits
    // a first block no larger than the part.
    strings.m_firstCapacity = roomForPart(input.statedSize(), strings.m_firstCapacity);
    XmlScanner scanner(input);
    StringsHandler handler(scanner, strings, &SharedStrings::append);
    try {
        scanner.run(handler);
    } catch (const std::length_error &) {
        raisePartError(input.path(), input.partName(), "holds more text than this reader supports");
    }
    handler.finish();
    strings.finish();
    return strings;
}

} // namespace xlsx
