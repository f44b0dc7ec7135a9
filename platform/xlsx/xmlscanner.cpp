// The well-formedness rules of the streaming scanner: characters, names,
// references, tags and their nesting, namespace scopes, the XML declaration.
#include "xmlscanner.h"

#include "readahead.h"
#include "readerror.h"
#include "utf8.h"

#include <algorithm>
#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xlsx {

namespace {

// Sizes the buffer for input that does not come from a read-ahead ring. From 256 KiB, four
// doublings in fill lead to the 4 MiB of MaxMarkup.
constexpr std::size_t ChunkSize = 256 * 1024;
// A single tag, comment or CDATA section may not be longer than this.
constexpr std::size_t MaxMarkup = 4 * 1024 * 1024;
// Workbooks nest a dozen levels; a part nesting deeper is hostile, and each level
// costs the scanner memory.
constexpr std::size_t MaxDepth = 100000;

// An element in either of these namespaces is reported with its local name, and an element in
// another namespace with an empty one; openElement makes that choice.
constexpr std::string_view SpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view StrictSpreadsheetNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Applied to raw bytes and to numeric references alike, so a character that may not stand in a
// part cannot be written as a reference either: a reference to code 1 is refused just as the byte
// 0x01 is.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// The ASCII characters of names: letters and '_' may start one, digits, '-' and
// '.' may follow; ':' separates a prefix.
enum NameKind : std::uint8_t { NotName, NameStart, NameInner, NameColon };
// Indexed by ASCII codes, so a caller must first make sure that the byte is below 0x80. Entries
// not set below stay NotName, the enumerator with value 0.
constexpr std::array<NameKind, 128> s_nameKinds = [] {
    std::array<NameKind, 128> kinds{};
    for (int c = 'a'; c <= 'z'; ++c)
        kinds[std::size_t(c)] = kinds[std::size_t(c - 32)] = NameStart;
    kinds['_'] = NameStart;
    for (int c = '0'; c <= '9'; ++c)
        kinds[std::size_t(c)] = NameInner;
    kinds['-'] = kinds['.'] = NameInner;
    kinds[':'] = NameColon;
    return kinds;
}();

// Names beyond ASCII take the letters, digits and marks of the older XML 1.0
// character classes, as expat does, so that both parsers take the same names.
// Nothing beyond U+FFFF is a name character then.
struct Range {
    // Both ends belong to the range.
    char32_t first;
    char32_t last;
};
// isIn searches this table by bisection, so the ranges must stay in ascending order and must not
// overlap. The same holds for s_nameInners.
constexpr Range s_nameStarts[] = {
    {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x131}, {0x134, 0x13E}, {0x141, 0x148}, {0x14A, 0x17E}, {0x180, 0x1C3},
    {0x1CD, 0x1F0}, {0x1F4, 0x1F5}, {0x1FA, 0x217}, {0x250, 0x2A8}, {0x2BB, 0x2C1}, {0x386, 0x386}, {0x388, 0x38A},
    {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3CE}, {0x3D0, 0x3D6}, {0x3DA, 0x3DA}, {0x3DC, 0x3DC}, {0x3DE, 0x3DE},
    {0x3E0, 0x3E0}, {0x3E2, 0x3F3}, {0x401, 0x40C}, {0x40E, 0x44F}, {0x451, 0x45C}, {0x45E, 0x481}, {0x490, 0x4C4},
    {0x4C7, 0x4C8}, {0x4CB, 0x4CC}, {0x4D0, 0x4EB}, {0x4EE, 0x4F5}, {0x4F8, 0x4F9}, {0x531, 0x556}, {0x559, 0x559},
    {0x561, 0x586}, {0x5D0, 0x5EA}, {0x5F0, 0x5F2}, {0x621, 0x63A}, {0x641, 0x64A}, {0x671, 0x6B7}, {0x6BA, 0x6BE},
    {0x6C0, 0x6CE}, {0x6D0, 0x6D3}, {0x6D5, 0x6D5}, {0x6E5, 0x6E6}, {0x905, 0x939}, {0x93D, 0x93D}, {0x958, 0x961},
    {0x985, 0x98C}, {0x98F, 0x990}, {0x993, 0x9A8}, {0x9AA, 0x9B0}, {0x9B2, 0x9B2}, {0x9B6, 0x9B9}, {0x9DC, 0x9DD},
    {0x9DF, 0x9E1}, {0x9F0, 0x9F1}, {0xA05, 0xA0A}, {0xA0F, 0xA10}, {0xA13, 0xA28}, {0xA2A, 0xA30}, {0xA32, 0xA33},
    {0xA35, 0xA36}, {0xA38, 0xA39}, {0xA59, 0xA5C}, {0xA5E, 0xA5E}, {0xA72, 0xA74}, {0xA85, 0xA8B}, {0xA8D, 0xA8D},
    {0xA8F, 0xA91}, {0xA93, 0xAA8}, {0xAAA, 0xAB0}, {0xAB2, 0xAB3}, {0xAB5, 0xAB9}, {0xABD, 0xABD}, {0xAE0, 0xAE0},
    {0xB05, 0xB0C}, {0xB0F, 0xB10}, {0xB13, 0xB28}, {0xB2A, 0xB30}, {0xB32, 0xB33}, {0xB36, 0xB39}, {0xB3D, 0xB3D},
    {0xB5C, 0xB5D}, {0xB5F, 0xB61}, {0xB85, 0xB8A}, {0xB8E, 0xB90}, {0xB92, 0xB95}, {0xB99, 0xB9A}, {0xB9C, 0xB9C},
    {0xB9E, 0xB9F}, {0xBA3, 0xBA4}, {0xBA8, 0xBAA}, {0xBAE, 0xBB5}, {0xBB7, 0xBB9}, {0xC05, 0xC0C}, {0xC0E, 0xC10},
    {0xC12, 0xC28}, {0xC2A, 0xC33}, {0xC35, 0xC39}, {0xC60, 0xC61}, {0xC85, 0xC8C}, {0xC8E, 0xC90}, {0xC92, 0xCA8},
    {0xCAA, 0xCB3}, {0xCB5, 0xCB9}, {0xCDE, 0xCDE}, {0xCE0, 0xCE1}, {0xD05, 0xD0C}, {0xD0E, 0xD10}, {0xD12, 0xD28},
    {0xD2A, 0xD39}, {0xD60, 0xD61}, {0xE01, 0xE2E}, {0xE30, 0xE30}, {0xE32, 0xE33}, {0xE40, 0xE45}, {0xE81, 0xE82},
    {0xE84, 0xE84}, {0xE87, 0xE88}, {0xE8A, 0xE8A}, {0xE8D, 0xE8D}, {0xE94, 0xE97}, {0xE99, 0xE9F}, {0xEA1, 0xEA3},
    {0xEA5, 0xEA5}, {0xEA7, 0xEA7}, {0xEAA, 0xEAB}, {0xEAD, 0xEAE}, {0xEB0, 0xEB0}, {0xEB2, 0xEB3}, {0xEBD, 0xEBD},
    {0xEC0, 0xEC4}, {0xF40, 0xF47}, {0xF49, 0xF69}, {0x10A0, 0x10C5}, {0x10D0, 0x10F6}, {0x1100, 0x1100},
    {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109}, {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C},
    {0x113E, 0x113E}, {0x1140, 0x1140}, {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155},
    {0x1159, 0x1159}, {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8}, {0x11AB, 0x11AB},
    {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2}, {0x11EB, 0x11EB}, {0x11F0, 0x11F0},
    {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45},
    {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D},
    {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B},
    {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094}, {0x30A1, 0x30FA},
    {0x3105, 0x312C}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}};
constexpr Range s_nameInners[] = { // characters that may follow in a name but not start one
    {0xB7, 0xB7}, {0x2D0, 0x2D1}, {0x300, 0x345}, {0x360, 0x361}, {0x387, 0x387}, {0x483, 0x486}, {0x591, 0x5A1},
    {0x5A3, 0x5B9}, {0x5BB, 0x5BD}, {0x5BF, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C4}, {0x640, 0x640}, {0x64B, 0x652},
    {0x660, 0x669}, {0x670, 0x670}, {0x6D6, 0x6E4}, {0x6E7, 0x6E8}, {0x6EA, 0x6ED}, {0x6F0, 0x6F9}, {0x901, 0x903},
    {0x93C, 0x93C}, {0x93E, 0x94D}, {0x951, 0x954}, {0x962, 0x963}, {0x966, 0x96F}, {0x981, 0x983}, {0x9BC, 0x9BC},
    {0x9BE, 0x9C4}, {0x9C7, 0x9C8}, {0x9CB, 0x9CD}, {0x9D7, 0x9D7}, {0x9E2, 0x9E3}, {0x9E6, 0x9EF}, {0xA02, 0xA02},
    {0xA3C, 0xA3C}, {0xA3E, 0xA42}, {0xA47, 0xA48}, {0xA4B, 0xA4D}, {0xA66, 0xA71}, {0xA81, 0xA83}, {0xABC, 0xABC},
    {0xABE, 0xAC5}, {0xAC7, 0xAC9}, {0xACB, 0xACD}, {0xAE6, 0xAEF}, {0xB01, 0xB03}, {0xB3C, 0xB3C}, {0xB3E, 0xB43},
    {0xB47, 0xB48}, {0xB4B, 0xB4D}, {0xB56, 0xB57}, {0xB66, 0xB6F}, {0xB82, 0xB83}, {0xBBE, 0xBC2}, {0xBC6, 0xBC8},
    {0xBCA, 0xBCD}, {0xBD7, 0xBD7}, {0xBE7, 0xBEF}, {0xC01, 0xC03}, {0xC3E, 0xC44}, {0xC46, 0xC48}, {0xC4A, 0xC4D},
    {0xC55, 0xC56}, {0xC66, 0xC6F}, {0xC82, 0xC83}, {0xCBE, 0xCC4}, {0xCC6, 0xCC8}, {0xCCA, 0xCCD}, {0xCD5, 0xCD6},
    {0xCE6, 0xCEF}, {0xD02, 0xD03}, {0xD3E, 0xD43}, {0xD46, 0xD48}, {0xD4A, 0xD4D}, {0xD57, 0xD57}, {0xD66, 0xD6F},
    {0xE31, 0xE31}, {0xE34, 0xE3A}, {0xE46, 0xE4E}, {0xE50, 0xE59}, {0xEB1, 0xEB1}, {0xEB4, 0xEB9}, {0xEBB, 0xEBC},
    {0xEC6, 0xEC6}, {0xEC8, 0xECD}, {0xED0, 0xED9}, {0xF18, 0xF19}, {0xF20, 0xF29}, {0xF35, 0xF35}, {0xF37, 0xF37},
    {0xF39, 0xF39}, {0xF3E, 0xF3F}, {0xF71, 0xF84}, {0xF86, 0xF8B}, {0xF90, 0xF95}, {0xF97, 0xF97}, {0xF99, 0xFAD},
    {0xFB1, 0xFB7}, {0xFB9, 0xFB9}, {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x3005, 0x3005}, {0x302A, 0x302F},
    {0x3031, 0x3035}, {0x3099, 0x309A}, {0x309D, 0x309E}, {0x30FC, 0x30FE}};

// Finds the first range that starts beyond c; the one before it is then the only range that can
// hold c. For 0xD7 in s_nameStarts that is 0xC0 to 0xD6, which ends too early, so the answer is
// false. A c below the first range has no range before it.
bool isIn(std::span<const Range> ranges, char32_t c)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](char32_t value, const Range &range) { return value < range.first; });
    return after != ranges.begin() && c <= (after - 1)->last;
}

bool isNameStart(char32_t c) { return isIn(s_nameStarts, c); }

// Covers just the characters that cannot start a name; a caller that wants every character allowed
// inside one must ask isNameStart too, as scanName does.
bool isNameInner(char32_t c) { return isIn(s_nameInners, c); }

// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte that
// starts none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could start only overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    // Lead bytes above 0xF4 would encode values beyond U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Decodes a sequence of that length; U+FFFFFFFF when it is ill-formed.
char32_t decodeSequence(const unsigned char *bytes, std::size_t length)
{
    // Strips the length marker from the lead byte; each further byte then adds six bits. For C3
    // A9, 0xC3 gives 3, and 3 shifted by six with 0x29 added gives 0xE9. The length must be 2 to
    // 4, so ASCII has to be handled by the caller.
    char32_t c = length == 2 ? bytes[0] & 0x1F : length == 3 ? bytes[0] & 0x0F : bytes[0] & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0xFFFFFFFF;
        c = c << 6 | (bytes[i] & 0x3F);
    }
    // Indexed by length, the smallest value that needs that many bytes. It exposes overlong forms:
    // E0 80 80 decodes to 0, which is below 0x800.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0xFFFFFFFF;
    return c;
}

// Folds ASCII letters in text alone, so the second argument has to be lower case already.
bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

std::string quoted(std::string_view name) { return "'" + std::string(name.substr(0, 40)) + "'"; }

} // namespace

// Two kinds of input are served. A read-ahead input works with buffers of one fixed size, which
// fill can exchange for the next filled one; for other input the buffer is sized from the part's
// stated size and refilled in place.
XmlScanner::XmlScanner(PartInput &input)
    : m_input(input), m_readAhead(dynamic_cast<ReadAhead *>(&input))
{
    if (m_readAhead) {
        m_buffer = ReadAhead::newBuffer();
        m_capacity = ReadAhead::BufferBytes;
    } else {
        m_capacity = roomForPart(input.statedSize(), ChunkSize);
        m_buffer.reset(new char[m_capacity]);
    }
}

// Does not return, because raisePartError throws. Callers rely on that: parseMarkup ends in a call
// to fail without returning a value, and checks elsewhere go on as if the failed condition could
// not hold.
void XmlScanner::fail(std::string_view problem) const
{
    std::string text = "is malformed (";
    text += problem;
    text += ')';
    raisePartError(m_input.path(), m_input.partName(), text);
}

// Turns a buffer offset into a position in the part, counted from 1. With 1000 bytes discarded,
// offset 4 is reported as byte 1005.
void XmlScanner::failAt(std::string_view problem, std::size_t position) const
{
    fail(std::string(problem) + " at byte " + std::to_string(m_discarded + position + 1));
}

// Brings in more bytes while keeping those not consumed, and returns false at the end of the part.
// The offsets keep the order m_position, m_end, m_filled: bytes up to m_end are checked, and those
// from m_end to m_filled are the start of a character that the chunk cut. The kept bytes may move
// to another place or another buffer, so views and pointers into the old contents must not be used
// afterwards.
bool XmlScanner::fill()
{
    if (m_atEnd)
        return false;
    // What is not consumed yet (cut markup, a cut reference or character) is kept.
    const std::size_t kept = m_filled - m_position;
    // From a read-ahead ring, the next chunk takes the buffer's place with the
    // kept bytes put before it, unless they are many (a long tag) or the ring's
    // first bytes are still to come, where the buffer keeps its start.
    if (m_readAhead && kept <= ReadAhead::Headroom && m_capacity == ReadAhead::BufferBytes
        && m_discarded + m_position >= ReadAhead::Headroom && m_readAhead->canSwap()) {
        const std::size_t got = m_readAhead->swap(m_buffer, m_buffer.get() + m_position, kept);
        if (got == 0) {
            m_atEnd = true;
            // Bytes left between m_end and m_filled belong to a character that no further chunk
            // can complete.
            if (m_end != m_filled)
                failAt("it is not valid UTF-8", m_end);
            return false;
        }
        const std::size_t begin = ReadAhead::Headroom - kept;
        // Keeps m_discarded plus an offset equal to the position in the part. If Headroom were 100
        // and 10 bytes were kept from offset 500, they would now begin at 90; m_discarded grows by
        // 410, and 410 + 90 is 500 again. The test on Headroom above keeps the sum from going
        // below zero when m_position is smaller than begin.
        m_discarded += m_position - begin;
        m_end = begin + (m_end - m_position);
        m_position = begin;
        m_filled = ReadAhead::Headroom + got;
        m_end = checkCharacters(m_end, m_filled);
        return true;
    }
    // Otherwise they go to the front.
    if (kept > 0 && m_position > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + m_position, kept);
    // m_end and m_discarded are adjusted with the old m_position, so this has to happen before it
    // is reset to 0.
    m_end -= m_position;
    m_discarded += m_position;
    m_filled = kept;
    m_position = 0;
    // A full buffer means that a single unfinished item takes up all of it. Reading with no room
    // left would return 0 bytes and look like the end of the part, so the buffer has to grow
    // first. A read-ahead buffer that has grown no longer has the size BufferBytes, and later
    // fills then take this path instead of the swap.
    if (m_filled == m_capacity) {
        if (m_capacity >= MaxMarkup)
            fail("it holds a tag longer than 4 MiB");
        std::unique_ptr<char[]> larger(new char[m_capacity * 2]);
        std::memcpy(larger.get(), m_buffer.get(), m_filled);
        m_buffer = std::move(larger);
        m_capacity *= 2;
    }
    const std::size_t got = m_input.read(m_buffer.get() + m_filled, m_capacity - m_filled);
    if (got == 0) {
        m_atEnd = true;
        if (m_end != m_filled)
            failAt("it is not valid UTF-8", m_end);
        return false;
    }
    m_filled += got;
    // Starts at the old m_end, so a character cut by the previous chunk is checked again, now with
    // its remaining bytes.
    m_end = checkCharacters(m_end, m_filled);
    return true;
}

// Every byte of the part passes here once, as it arrives: ASCII runs without
// control characters go sixteen bytes at a time, the rest one character at a
// time. Returns where a character cut by the end of the bytes begins.
std::size_t XmlScanner::checkCharacters(std::size_t from, std::size_t to) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_buffer.get());
    std::size_t at = from;
    while (at < to) {
#ifdef __SSE2__
        // Bytes of 0x80 and above are negative as signed bytes: one comparison
        // finds them together with the control characters.
        const __m128i limit = _mm_set1_epi8(0x20);
        // Four blocks at a time while all pass, as nearly all do; the block that
        // holds a stop is then found one at a time.
        while (at + 64 <= to) {
            const auto *block = reinterpret_cast<const __m128i *>(bytes + at);
            // The four results are merged into one mask, which tells that a stop exists but not in
            // which block. The sixteen-byte loop below then narrows it down.
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi8(_mm_loadu_si128(block), limit),
                             _mm_cmplt_epi8(_mm_loadu_si128(block + 1), limit)),
                _mm_or_si128(_mm_cmplt_epi8(_mm_loadu_si128(block + 2), limit),
                             _mm_cmplt_epi8(_mm_loadu_si128(block + 3), limit)));
            if (_mm_movemask_epi8(stops) != 0)
                break;
            at += 64;
        }
        while (at + 16 <= to) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            if (_mm_movemask_epi8(_mm_cmplt_epi8(chunk, limit)) != 0)
                break;
            at += 16;
        }
#else
        // The same test on eight bytes of plain integer arithmetic. Subtracting 0x20 from each
        // byte sets the top bit of those below 0x20, and OR-ing in the word itself adds those from
        // 0x80 up. A borrow may mark a neighbouring byte too, but only in a word that holds a real
        // stop, and the code below looks at each byte anyway.
        while (at + 8 <= to) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if ((word | ((word - 0x2020202020202020ull) & ~word)) & 0x8080808080808080ull)
                break;
            at += 8;
        }
#endif
        if (at >= to)
            break;
        const unsigned char lead = bytes[at];
        // Reached for ordinary bytes ahead of a stop within a block, and for a tail shorter than a
        // block.
        if (lead >= 0x20 && lead < 0x80) {
            ++at;
            continue;
        }
        if (lead < 0x80) {
            if (lead != '\t' && lead != '\n' && lead != '\r')
                failAt("it holds a control character, which XML does not allow,", at);
            ++at;
            continue;
        }
        const std::size_t length = sequenceLength(lead);
        if (length == 0)
            failAt("it is not valid UTF-8", at);
        // Not an error yet: if a chunk ends after the C3 of C3 A9, the offset of C3 is returned,
        // and fill keeps that byte for the next round.
        if (at + length > to)
            return at;
        const char32_t c = decodeSequence(bytes + at, length);
        if (c == 0xFFFFFFFF)
            failAt("it is not valid UTF-8", at);
        if (!isXmlCharacter(c))
            failAt("it holds a character that XML does not allow,", at);
        at += length;
    }
    return to;
}

// The start of the part: a byte order mark and the XML declaration, both optional.
void XmlScanner::readProlog()
{
    // Nine bytes are enough to decide: three for the byte order mark, five for the opening of the
    // declaration and one for the white space after it. A shorter part ends the loop when fill
    // returns false.
    while (m_end - m_position < 9 && fill()) {
    }
    const std::string_view start(m_buffer.get(), m_end);
    // Offset 3 is right only because nothing has been consumed yet, so this must run before any
    // other scanning.
    if (start.starts_with("\xEF\xBB\xBF"))
        m_position = 3;
    for (;;) {
        // Taken anew in each round, since fill may have moved the bytes or replaced the buffer.
        const std::string_view rest(m_buffer.get() + m_position, m_end - m_position);
        // The white space tells the declaration from an instruction whose name merely begins with
        // the same letters, such as xml-stylesheet; that one is left to parseInstruction.
        if (rest.size() < 6 || !rest.starts_with("<?xml") || !isSpace(rest[5]))
            return;
        const std::size_t close = rest.find("?>");
        if (close != std::string_view::npos) {
            // The text is passed with its leading white space, which readDeclaration requires.
            readDeclaration(rest.substr(5, close - 5));
            m_position += close + 2;
            return;
        }
        if (!fill())
            fail("it ends inside the XML declaration");
    }
}

// The text between "<?xml" and "?>": version, then encoding and standalone,
// each optional, each after white space.
void XmlScanner::readDeclaration(std::string_view declaration) const
{
    std::size_t at = 0;
    const auto skipSpace = [&] {
        const std::size_t from = at;
        while (at < declaration.size() && isSpace(declaration[at]))
            ++at;
        return at > from;
    };
    // Returns false, with nothing consumed, when another name comes next, so that an optional item
    // can be skipped. Once the name has matched, a missing '=' or quote is an error.
    const auto pseudoAttribute = [&](std::string_view name, std::string_view &value) {
        if (!declaration.substr(at).starts_with(name))
            return false;
        at += name.size();
        skipSpace();
        if (at >= declaration.size() || declaration[at] != '=')
            fail("the XML declaration is not well-formed");
        ++at;
        skipSpace();
        // At the end of the text the zero character stands in for the quote; it matches neither
        // kind, so the check on close fails it.
        const char quote = at < declaration.size() ? declaration[at] : '\0';
        const std::size_t close =
            quote == '"' || quote == '\'' ? declaration.find(quote, at + 1) : std::string_view::npos;
        if (close == std::string_view::npos)
            fail("the XML declaration is not well-formed");
        value = declaration.substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    };
    // Expat takes any version of these characters, even an empty one.
    const auto isPlain = [](std::string_view text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80 || s_nameKinds[std::size_t(c)] == NotName || c == ':')
                return false;
        return true;
    };
    std::string_view version, encoding, standalone;
    bool spaced = skipSpace();
    if (!spaced || !pseudoAttribute("version", version) || !isPlain(version))
        fail("the XML declaration is not well-formed");
    spaced = skipSpace();
    if (spaced && pseudoAttribute("encoding", encoding)) {
        // Setting bit 0x20 folds the letter to lower case ('U' becomes 'u'), so one range test
        // covers both cases. An empty encoding gives zero and is refused.
        const char first = encoding.empty() ? '\0' : char(encoding[0] | 0x20);
        if (!isPlain(encoding) || first < 'a' || first > 'z')
            fail("the XML declaration is not well-formed");
        if (!equalsIgnoringCase(encoding, "utf-8"))
            raisePartError(m_input.path(), m_input.partName(),
                           "declares the encoding " + quoted(encoding) + "; this reader reads only UTF-8");
        spaced = skipSpace();
    }
    // If there was an encoding, spaced now describes the white space after it; if not, it still
    // describes that after the version. Either way standalone needs white space before it.
    if (spaced && pseudoAttribute("standalone", standalone)) {
        if (standalone != "yes" && standalone != "no")
            fail("the XML declaration is not well-formed");
        skipSpace();
    }
    // Catches whatever the steps above left unread, such as an unknown item, a wrong order, or an
    // encoding that follows the version's closing quote without white space.
    if (at != declaration.size())
        fail("the XML declaration is not well-formed");
}

// The end of text that runs to the end of the buffer, short of a reference or of
// "]]" that the next chunk may complete.
std::size_t XmlScanner::textEnd(std::size_t from) const
{
    const std::string_view text(m_buffer.get() + from, m_end - from);
    // Only the last '&' can begin a reference that the buffer's end cuts; the earlier ones are
    // left to checkText.
    const std::size_t ampersand = text.rfind('&');
    if (ampersand != std::string_view::npos && text.find(';', ampersand) == std::string_view::npos) {
        // Holds the text back only while what follows '&' could still become a reference. "5 &am"
        // stops at offset 2 and waits for more, while in "a & b" the space rules a reference out,
        // so the text is passed on and checkText can refuse it.
        bool plausible = true;
        for (std::size_t i = ampersand + 1; i < text.size() && plausible; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            plausible = c >= 0x80 || s_nameKinds[c] != NotName || c == '#';
        }
        if (plausible)
            return from + ampersand;
    }
    // Holds back at most two closing brackets: "a]" and "a]]" both stop at 1, and "a]]]" stops at
    // 2. Otherwise a forbidden "]]>" spread over two chunks would be split between two texts and
    // go unnoticed.
    std::size_t stop = text.size();
    while (stop > 0 && text.size() - stop < 2 && text[stop - 1] == ']')
        --stop;
    return from + stop;
}

// Outside the root element nothing but white space is accepted, so even a reference to a space
// fails there. Inside, references and the forbidden "]]>" are checked, but the text is not
// changed; decode does that separately.
void XmlScanner::checkText(std::size_t from, std::size_t to) const
{
    const std::string_view text(m_buffer.get() + from, to - from);
    if (m_elements.empty()) {
        for (const char c : text)
            if (!isSpace(c))
                fail(m_sawRoot ? "it holds text after the root element" : "it holds text before the root element");
        return;
    }
    // checkReference returns the offset behind the ';', and the search goes on from there.
    for (std::size_t ampersand = text.find('&'); ampersand != std::string_view::npos;
         ampersand = text.find('&', ampersand))
        ampersand = checkReference(text, ampersand);
    if (text.find("]]>") != std::string_view::npos)
        fail("a text holds ']]>'");
}

// Checks the reference at text[ampersand] and returns where it ends.
std::size_t XmlScanner::checkReference(std::string_view text, std::size_t ampersand) const
{
    std::size_t at = ampersand + 1;
    if (at < text.size() && text[at] == '#') {
        // The increment steps past '#', and the next line past 'x'. Only a lower-case 'x' marks
        // hexadecimal; after an upper-case one no digit is found, and the reference is refused.
        const bool hex = ++at < text.size() && text[at] == 'x';
        at += hex;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (; at < text.size(); ++at, ++digits) {
            const char c = text[at];
            int digit = c >= '0' && c <= '9' ? c - '0' : -1;
            if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + std::uint32_t(digit);
            // Tested after each digit, so a long row of digits cannot overflow: the value is at
            // most 0x10FFFF before a step, and sixteen times that plus 15 still fits in 32 bits.
            if (value > 0x10FFFF)
                fail("it holds an invalid character reference");
        }
        if (digits == 0 || at >= text.size() || text[at] != ';' || !isXmlCharacter(value))
            fail("it holds an invalid character reference");
        return at + 1;
    }
    // A '&' at the end of the text reads as code 0, which is NotName and so fails here. Bytes from
    // 0x80 up are left for scanName to judge.
    const auto first = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    if (first < 0x80 && s_nameKinds[first] != NameStart)
        fail("a '&' starts no reference");
    const char *colon;
    const char *nameEnd = scanName(text.data() + at, text.data() + text.size(), colon);
    // A null result means that the name ran to the end of the text without a ';'.
    if (!nameEnd || *nameEnd != ';')
        fail("a '&' starts no reference");
    const std::string_view name(text.data() + at, std::size_t(nameEnd - text.data()) - at);
    // These five names are built into XML. No others can exist here, because parseMarkup refuses
    // the document type declaration that could define them.
    if (name != "lt" && name != "gt" && name != "amp" && name != "quot" && name != "apos")
        fail("it uses an entity that is not declared");
    return std::size_t(nameEnd - text.data()) + 1;
}

// Appends the text to out, which is not cleared first, with its references replaced. For
// "a&#x41;b" the '&' is at 1 and checkReference returns 7, so entity is "#x41", the value is 0x41
// and "aAb" is appended.
void XmlScanner::decode(std::string_view raw, std::string &out) const
{
    std::size_t at = 0;
    for (;;) {
        const std::size_t ampersand = raw.find('&', at);
        if (ampersand == std::string_view::npos) {
            out.append(raw.substr(at));
            return;
        }
        out.append(raw.substr(at, ampersand - at));
        at = checkReference(raw, ampersand);
        const std::string_view entity = raw.substr(ampersand + 1, at - ampersand - 2);
        if (entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            std::uint32_t value = 0;
            // The digits need no checking because checkReference has already accepted them; the
            // same holds for the range of the value.
            for (const char c : entity.substr(hex ? 2 : 1))
                value = value * (hex ? 16 : 10)
                        + std::uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            appendCodePoint(value, out);
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else {
            // Whatever checkReference accepted and the branches above did not match can only be
            // "apos".
            out += '\'';
        }
    }
}

// Returns the end of the name at `at`, or null when it runs to `end`; colon is
// set to its ':' (one at most, between two parts) or null. Fails on a name that
// starts with a character no name starts with.
const char *XmlScanner::scanName(const char *at, const char *end, const char *&colon) const
{
    colon = nullptr;
    bool atStart = true; // of the name or of the part after ':'
    while (at < end) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x80) {
            const NameKind kind = s_nameKinds[byte];
            if (kind == NameColon) {
                // Refuses an empty prefix, an empty middle part and a second colon, as in ":a",
                // "a::b" and "a:b:c".
                if (atStart || colon)
                    fail("a name holds a ':' out of place");
                colon = at++;
                // The part after the colon must again begin with a character that may start a
                // name, so "a:1" fails, as does "a:" followed by '='.
                atStart = true;
                continue;
            }
            if (kind == NotName || (atStart && kind == NameInner)) {
                if (atStart)
                    fail("a tag, attribute or reference has no valid name");
                return at;
            }
            atStart = false;
            ++at;
            continue;
        }
        // Characters before m_end are whole and valid.
        const std::size_t length = sequenceLength(byte);
        const char32_t c = decodeSequence(reinterpret_cast<const unsigned char *>(at), length);
        if (!isNameStart(c) && (atStart || !isNameInner(c))) {
            if (atStart)
                fail("a tag, attribute or reference has no valid name");
            return at;
        }
        atStart = false;
        at += length;
    }
    // The name touches the end of the available bytes, so its remainder may be in the next chunk.
    // Parsers answer this with Incomplete instead of accepting a shortened name.
    return nullptr;
}

// Parses the markup whose '<' is at m_position. Incomplete leaves m_position where it was, so the
// whole markup can be parsed again from its '<' once fill has brought more bytes. Done moves past
// it; m_event then stays None for a comment or an instruction, which are checked and skipped.
XmlScanner::Markup XmlScanner::parseMarkup()
{
    m_event = Event::None;
    if (m_position + 1 >= m_end)
        return Markup::Incomplete;
    switch (m_buffer[m_position + 1]) {
    case '/':
        return parseEndTag();
    case '?':
        return parseInstruction();
    case '!':
        break;
    default:
        return parseStartTag();
    }
    const std::string_view rest(m_buffer.get() + m_position, m_end - m_position);
    // A beginning such as "<!DOC" may still grow into one of these forms, so it waits for more
    // bytes. One that fits none of them falls through to the last failure below.
    for (const std::string_view form : {"<!--", "<![CDATA[", "<!DOCTYPE"})
        if (rest.size() < form.size() && form.starts_with(rest))
            return Markup::Incomplete;
    if (rest.starts_with("<!--")) {
        // The search starts behind the opening, so its own two dashes cannot also serve as the
        // closing ones.
        const std::size_t dashes = rest.find("--", 4);
        // The byte after the dashes decides between the comment's end and an error, so it must
        // have arrived too.
        if (dashes == std::string_view::npos || dashes + 2 >= rest.size())
            return Markup::Incomplete;
        if (rest[dashes + 2] != '>')
            fail("a comment holds '--'");
        m_position += dashes + 3;
        return Markup::Done;
    }
    if (rest.starts_with("<![CDATA[")) {
        if (m_elements.empty())
            fail("it holds a CDATA section outside the root element");
        const std::size_t close = rest.find("]]>", 9);
        if (close == std::string_view::npos)
            return Markup::Incomplete;
        m_event = Event::Text;
        // For a CDATA section the name field carries the text itself. References are not checked,
        // since '&' is an ordinary character there.
        m_eventName = rest.substr(9, close - 9);
        m_position += close + 3;
        return Markup::Done;
    }
    if (rest.starts_with("<!DOCTYPE"))
        fail("it declares a document type or entities, which a workbook never needs");
    fail("a '<!' starts no comment or CDATA section");
}

XmlScanner::Markup XmlScanner::parseInstruction()
{
    const char *const buffer = m_buffer.get();
    const char *const end = buffer + m_end;
    const char *const target = buffer + m_position + 2;
    const char *colon;
    const char *const targetEnd = scanName(target, end, colon);
    if (!targetEnd)
        return Markup::Incomplete;
    if (colon)
        fail("a processing instruction's name holds a ':'");
    // A proper declaration at the start has already been consumed by readProlog, so one met here
    // stands in the wrong place. The name is reserved in upper and lower case alike.
    if (equalsIgnoringCase(std::string_view(target, std::size_t(targetEnd - target)), "xml"))
        fail("an XML declaration stands elsewhere than at the start");
    // An instruction without content, where the closing "?>" directly follows the name.
    if (*targetEnd == '?') {
        if (targetEnd + 1 >= end)
            return Markup::Incomplete;
        if (targetEnd[1] != '>')
            fail("a processing instruction is not closed properly");
        m_position = std::size_t(targetEnd + 2 - buffer);
        return Markup::Done;
    }
    if (!isSpace(*targetEnd))
        fail("a processing instruction is not closed properly");
    const std::string_view rest(targetEnd, std::size_t(end - targetEnd));
    const std::size_t close = rest.find("?>");
    if (close == std::string_view::npos)
        return Markup::Incomplete;
    // close was counted from the end of the name, so that offset has to be added back.
    m_position = std::size_t(targetEnd - buffer) + close + 2;
    return Markup::Done;
}

// Reads the tag with its attributes and passes them to openElement. No element or namespace state
// changes before the closing '>' has been seen, which is what makes starting over after Incomplete
// possible; m_attributes is cleared on each attempt.
XmlScanner::Markup XmlScanner::parseStartTag()
{
    const char *const buffer = m_buffer.get();
    const char *const end = buffer + m_end;
    const char *at = buffer + m_position + 1;
    const char *colon;
    const char *const nameEnd = scanName(at, end, colon);
    if (!nameEnd)
        return Markup::Incomplete;
    const std::string_view name(at, std::size_t(nameEnd - at));
    m_attributes.clear();
    at = nameEnd;
    bool selfClosing = false;
    for (;;) {
        // Remembers where the white space would begin, so that the check further down can insist
        // on some before each attribute: in a="1"b="2" the b is refused.
        const char *const blank = at;
        while (at < end && isSpace(*at))
            ++at;
        if (at >= end)
            return Markup::Incomplete;
        if (*at == '>') {
            ++at;
            break;
        }
        if (*at == '/') {
            if (at + 1 >= end)
                return Markup::Incomplete;
            if (at[1] != '>')
                fail("a tag is not closed properly");
            selfClosing = true;
            at += 2;
            break;
        }
        if (at == blank)
            fail("a tag holds a character out of place");
        const char *attributeColon;
        const char *const attributeEnd = scanName(at, end, attributeColon);
        if (!attributeEnd)
            return Markup::Incomplete;
        const char *value = attributeEnd;
        while (value < end && isSpace(*value))
            ++value;
        if (value >= end)
            return Markup::Incomplete;
        if (*value != '=')
            fail("an attribute has no value");
        ++value;
        while (value < end && isSpace(*value))
            ++value;
        if (value >= end)
            return Markup::Incomplete;
        const char quote = *value;
        if (quote != '"' && quote != '\'')
            fail("an attribute value is not quoted");
        ++value;
        // Looks for the same kind of quote that opened the value. The other kind may occur inside,
        // and so may '>', which is why the end of a tag cannot be found by simply searching for
        // '>'.
        const auto *close = static_cast<const char *>(std::memchr(value, quote, std::size_t(end - value)));
        if (!close)
            return Markup::Incomplete;
        const std::string_view rawValue(value, std::size_t(close - value));
        if (rawValue.find('<') != std::string_view::npos)
            fail("an attribute value holds '<'");
        for (std::size_t ampersand = rawValue.find('&'); ampersand != std::string_view::npos;
             ampersand = rawValue.find('&', ampersand))
            ampersand = checkReference(rawValue, ampersand);
        // Name and value are views into the buffer, with references not yet replaced, so they hold
        // only until the buffer is next filled.
        m_attributes.push_back({std::string_view(at, std::size_t(attributeEnd - at)), rawValue});
        at = close + 1;
    }
    m_position = std::size_t(at - buffer);
    openElement(name, colon, selfClosing);
    return Markup::Done;
}

// Searches from the newest binding back, so an inner declaration hides an outer one of the same
// prefix. The empty prefix stands for the default namespace. The pointer may point into m_bindings
// and must not be kept across a change to it.
const XmlScanner::Binding *XmlScanner::binding(std::string_view prefix) const
{
    for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding)
        if (binding->prefix == prefix)
            return &*binding;
    // The prefix xml is bound without being declared.
    static const Binding xml{"xml", std::string(XmlNamespace), false};
    return prefix == "xml" ? &xml : nullptr;
}

bool XmlScanner::isBound(std::string_view prefix) const { return binding(prefix) != nullptr; }

// Checks the tag against the open elements and namespaces, then sets up the Start event.
// Attributes with the same spelling are caught first, then the declarations take effect, and only
// then are prefixes resolved, because a tag may use a prefix that it declares itself.
void XmlScanner::openElement(std::string_view name, const char *colon, bool selfClosing)
{
    if (m_elements.empty()) {
        // No element is open although a root was seen, so the root has been closed already.
        if (m_sawRoot)
            fail("it holds a second root element");
        m_sawRoot = true;
    }
    const std::size_t count = m_attributes.size();
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (m_attributes[i].name == m_attributes[j].name)
                fail("the attribute " + quoted(m_attributes[i].name) + " appears twice in a tag");

    // Declarations first: they hold for the element's own name and attributes.
    const std::size_t bindingCount = m_bindings.size();
    // Saved together with bindingCount, so that closing the element can undo its declarations.
    const bool defaultWasSpreadsheet = m_defaultIsSpreadsheet;
    bool hasPrefixedAttribute = false;
    for (const Attribute &attribute : m_attributes) {
        const bool isDefault = attribute.name == "xmlns";
        if (!isDefault && !attribute.name.starts_with("xmlns:")) {
            hasPrefixedAttribute = hasPrefixedAttribute || attribute.name.find(':') != std::string_view::npos;
            continue;
        }
        const std::string_view prefix = isDefault ? std::string_view() : attribute.name.substr(6);
        std::string uri;
        decode(attribute.rawValue, uri);
        // The prefix xml and its namespace belong together: declaring one without the other is
        // refused, while declaring the proper pair is allowed.
        if (prefix == "xmlns" || uri == XmlnsNamespace || (prefix == "xml") != (uri == XmlNamespace))
            fail("it declares a reserved namespace prefix or name");
        // An empty default namespace is allowed and puts unprefixed elements in no namespace; a
        // prefix has no such form.
        if (!isDefault && uri.empty())
            fail("it declares the prefix " + quoted(prefix) + " empty");
        // Worked out once per declaration, so that elements need to look at a flag and not compare
        // namespace names.
        const bool isSpreadsheet = uri == SpreadsheetNamespace || uri == StrictSpreadsheetNamespace;
        m_bindings.push_back({std::string(prefix), std::move(uri), isSpreadsheet});
        if (isDefault)
            m_defaultIsSpreadsheet = isSpreadsheet;
    }

    bool isSpreadsheet = m_defaultIsSpreadsheet;
    std::string_view localName = name;
    if (colon) {
        // colon points into the same bytes as name. For "x:row" the split is 1, which gives the
        // prefix "x" and the local name "row".
        const std::size_t split = std::size_t(colon - name.data());
        const Binding *found = binding(name.substr(0, split));
        if (!found)
            fail("it uses the namespace prefix " + quoted(name.substr(0, split)) + ", which is not declared");
        isSpreadsheet = found->isSpreadsheet;
        localName = name.substr(split + 1);
    }
    // Attributes without a prefix belong to no namespace, so a tag that has only those can skip
    // this. If a and b are bound to the same namespace, a:id and b:id are one attribute given
    // twice, though their spellings differ.
    if (hasPrefixedAttribute) {
        // Attributes are told apart by namespace and local name as well.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view first = m_attributes[i].name;
            const std::size_t split = first.find(':');
            if (split == std::string_view::npos || first.starts_with("xmlns:"))
                continue;
            const Binding *found = binding(first.substr(0, split));
            if (!found)
                fail("it uses the namespace prefix " + quoted(first.substr(0, split)) + ", which is not declared");
            for (std::size_t j = i + 1; j < count; ++j) {
                const std::string_view second = m_attributes[j].name;
                const std::size_t secondSplit = second.find(':');
                // Compares from the colon on, so ":id" is matched with ":id".
                if (secondSplit == std::string_view::npos || second.starts_with("xmlns:")
                    || second.substr(secondSplit) != first.substr(split))
                    continue;
                const Binding *other = binding(second.substr(0, secondSplit));
                // other may be null for an undeclared prefix; the outer loop reports that when it
                // reaches the attribute itself.
                if (other && other->uri == found->uri)
                    fail("the attribute " + quoted(first) + " appears twice in a tag");
            }
        }
    }

    // An element that closes itself is not pushed, so its declarations are dropped at once. The
    // Start event carries m_eventSelfClosing, since no end tag will follow.
    if (selfClosing) {
        m_bindings.resize(bindingCount);
        m_defaultIsSpreadsheet = defaultWasSpreadsheet;
    } else {
        if (m_elements.size() >= MaxDepth)
            raiseTooDeep();
        // The names of the open elements lie end to end in one string, each element storing where
        // its name ends: "sheet" holding "row" gives "sheetrow" with ends 5 and 8.
        m_names.append(name);
        m_elements.push_back(
            {std::uint32_t(m_names.size()), std::uint32_t(bindingCount), isSpreadsheet, defaultWasSpreadsheet});
    }
    m_event = Event::Start;
    // An element from another namespace gets an empty name, so it cannot be mistaken for a
    // spreadsheet element with the same local name.
    m_eventName = isSpreadsheet ? localName : std::string_view();
    m_eventSelfClosing = selfClosing;
}

// Matches the end tag with the innermost open element by the name as written, prefix included, and
// then closes that element.
XmlScanner::Markup XmlScanner::parseEndTag()
{
    const char *const buffer = m_buffer.get();
    const char *const end = buffer + m_end;
    const char *const at = buffer + m_position + 2;
    const char *colon;
    const char *const nameEnd = scanName(at, end, colon);
    if (!nameEnd)
        return Markup::Incomplete;
    const char *close = nameEnd;
    while (close < end && isSpace(*close))
        ++close;
    if (close >= end)
        return Markup::Incomplete;
    if (*close != '>')
        fail("an end tag is not closed properly");
    const std::string_view name(at, std::size_t(nameEnd - at));
    if (m_elements.empty())
        fail("the end tag " + quoted(name) + " closes no element");
    const Element &open = m_elements.back();
    // The name starts where that of the enclosing element ends, or at 0 for the root.
    const std::size_t begin = m_elements.size() > 1 ? m_elements[m_elements.size() - 2].nameEnd : 0;
    const std::string_view openName = std::string_view(m_names).substr(begin, open.nameEnd - begin);
    if (openName != name)
        fail("the end tag " + quoted(name) + " does not match the start tag " + quoted(openName));
    m_event = Event::End;
    // Has to come before closeElement, which removes the entry that open refers to.
    m_eventName = open.isSpreadsheet ? (colon ? name.substr(std::size_t(colon - at) + 1) : name) : std::string_view();
    closeElement();
    m_position = std::size_t(close + 1 - buffer);
    return Markup::Done;
}

// Puts namespaces and names back to what they were before the element opened. At least one element
// must be open. The fields of open are read before pop_back, after which the reference is dead,
// and m_names is cut back to the end of the new innermost name.
void XmlScanner::closeElement()
{
    const Element &open = m_elements.back();
    if (m_bindings.size() != open.bindingCount)
        m_bindings.resize(open.bindingCount);
    m_defaultIsSpreadsheet = open.defaultWasSpreadsheet;
    m_elements.pop_back();
    m_names.resize(m_elements.empty() ? 0 : m_elements.back().nameEnd);
}

void XmlScanner::raiseTooDeep() const
{
    raisePartError(m_input.path(), m_input.partName(), "nests elements deeper than this reader supports");
}

// Opens an element without going through openElement: no event is set, and neither the root rules
// nor attributes are looked at. It suits a name without a prefix in a tag without namespace
// declarations, since the element simply takes over the current default namespace and binding
// count.
void XmlScanner::pushElement(std::string_view name)
{
    if (m_elements.size() >= MaxDepth)
        raiseTooDeep();
    m_names.append(name);
    m_elements.push_back({std::uint32_t(m_names.size()), std::uint32_t(m_bindings.size()), m_defaultIsSpreadsheet,
                          m_defaultIsSpreadsheet});
}

// The counterpart of pushElement. If the innermost open element has another name, or none is open,
// it returns false and changes nothing, so the caller can still handle the end tag another way.
bool XmlScanner::popElement(std::string_view name)
{
    if (m_elements.empty())
        return false;
    const std::size_t begin = m_elements.size() > 1 ? m_elements[m_elements.size() - 2].nameEnd : 0;
    if (std::string_view(m_names).substr(begin) != name)
        return false;
    closeElement();
    return true;
}

// To be called once the input is used up: it catches a part without a root element and one that
// stops while elements are still open.
void XmlScanner::finishDocument() const
{
    if (!m_sawRoot)
        fail("it has no root element");
    if (!m_elements.empty()) {
        const std::size_t begin = m_elements.size() > 1 ? m_elements[m_elements.size() - 2].nameEnd : 0;
        fail("it ends inside the element " + quoted(std::string_view(m_names).substr(begin)));
    }
}

// Compares names as written, so a prefixed attribute has to be asked for with its prefix. The
// result points into the given span, or is null if there is no such attribute, and its value may
// still hold references for decode to replace.
const XmlScanner::Attribute *XmlScanner::find(std::span<const Attribute> attributes, std::string_view name)
{
    for (const auto &attribute : attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

} // namespace xlsx
