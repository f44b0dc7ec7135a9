// Hand-written UTF-8 handling: these loops run once per string of the workbook
// and once per "Text" call, so they avoid any per-character library call.
#include "utf8.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xlsx {

namespace {

// Decodes one sequence at text[i]; returns its length, or 0 when ill-formed.
std::size_t decodeOne(std::string_view text, std::size_t i, char32_t &codePoint) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Callers pass an index inside the text, so at least the lead byte exists. Each branch checks
    // this count before it reads further bytes, so a sequence cut off by the end is ill-formed and
    // not read past.
    const std::size_t left = text.size() - i;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Leads 0x80 to 0xC1 match no branch and end as ill-formed: up to 0xBF they are continuation
    // bytes, and 0xC0 and 0xC1 could only spell values below 0x80 in overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || (byte(i + 1) & 0xC0) != 0x80)
            return 0;
        codePoint = char32_t(lead & 0x1F) << 6 | (byte(i + 1) & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || (byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80)
            return 0;
        const char32_t c = char32_t(lead & 0x0F) << 12 | char32_t(byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
        // The bit pattern alone admits overlong forms and surrogates: ED A0 80 decodes to 0xD800
        // and is refused here.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        codePoint = c;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || (byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80 || (byte(i + 3) & 0xC0) != 0x80)
            return 0;
        const char32_t c = char32_t(lead & 0x07) << 18 | char32_t(byte(i + 1) & 0x3F) << 12
                           | char32_t(byte(i + 2) & 0x3F) << 6 | (byte(i + 3) & 0x3F);
        // F4 90 80 80 gives 0x110000, one past the last code point, so the lead's range does not
        // make this check redundant.
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
        codePoint = c;
        return 4;
    }
    return 0;
}

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of an _xHHHH_ escape at text[i], or -1.
int escapeAt(std::string_view text, std::size_t i) noexcept
{
    // The length test comes first because the fixed offsets up to i + 6 depend on it. An index
    // equal to the size is allowed and gives -1.
    if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = hexValue(text[k]);
        if (digit < 0)
            return -1;
        // Four digits give 0 to 0xFFFF, so no value can be mistaken for the -1 of a failure:
        // _x000D_ gives 13.
        value = value << 4 | digit;
    }
    return value;
}

} // namespace

bool isValidUtf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // Runs of ASCII go eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word;
            __builtin_memcpy(&word, text.data() + i, 8);
            // The mask picks the top bit of each byte, set only outside ASCII, so byte order does
            // not matter. On a hit the index stays put and decodeOne steps on from there.
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        char32_t codePoint;
        const std::size_t length = decodeOne(text, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// No step writes more units than it consumes bytes: one for sequences of one to three bytes, two
// for four bytes, one for an ill-formed byte. The write position therefore never overtakes the
// read index, which is what keeps the wide stores below inside a buffer of utf8.size() units.
char16_t *writeUtf16Lossy(std::string_view utf8, char16_t *out) noexcept
{
    const char *const bytes = utf8.data();
    const std::size_t size = utf8.size();
    char16_t *write = out;
    std::size_t i = 0;
    while (i < size) {
#ifdef __SSE2__
        // Runs of ASCII widen sixteen bytes at a time, then eight: nearly every
        // name is ASCII, and most are shorter than sixteen bytes.
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            // Interleaving with zero puts each byte in the low half of a little-endian unit: 0x41
            // becomes 0x0041.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(write), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(write + 8), _mm_unpackhi_epi8(chunk, zero));
            write += 16;
            i += 16;
        }
        if (i + 8 <= size) {
            const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + i));
            if (_mm_movemask_epi8(chunk) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(write), _mm_unpacklo_epi8(chunk, zero));
                write += 8;
                i += 8;
            }
        }
        // A short tail after ASCII only: when the last eight bytes are ASCII,
        // they widen at once, those already written again to the same units.
        if (i < size && size - i < 8 && size >= 8 && std::size_t(write - out) == i) {
            // Equal counts mean each byte so far gave one unit, so byte k belongs at unit k. With
            // 11 bytes, the first eight are done and bytes 3 to 10 are loaded here, filling units
            // 3 to 10.
            const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + size - 8));
            if (_mm_movemask_epi8(chunk) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 8), _mm_unpacklo_epi8(chunk, zero));
                return out + size;
            }
        }
        if (i >= size)
            break;
#endif
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            *write++ = lead;
            ++i;
            continue;
        }
        char32_t codePoint;
        const std::size_t length = decodeOne(utf8, i, codePoint);
        // Only one byte is skipped, so a truncated E2 82 yields two U+FFFD, and a valid character
        // right after a bad byte is still found.
        if (length == 0) {
            *write++ = u'\xFFFD';
            ++i;
        } else if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten 0x200 give D83D DE00.
            codePoint -= 0x10000;
            *write++ = char16_t(0xD800 + (codePoint >> 10));
            *write++ = char16_t(0xDC00 + (codePoint & 0x3FF));
            i += length;
        } else {
            *write++ = char16_t(codePoint);
            i += length;
        }
    }
    return write;
}

void appendUtf16Lossy(std::string_view utf8, std::u16string &out)
{
    const std::size_t start = out.size();
    // Grown to the upper bound first, then trimmed to what was written. The data pointer is taken
    // only after this, since growing may move the buffer.
    out.resize(start + utf8.size());
    char16_t *const end = writeUtf16Lossy(utf8, out.data() + start);
    out.resize(std::size_t(end - out.data()));
}

bool appendCodePoint(char32_t c, std::string &out)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return false;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return true;
}

void dropCutSequence(std::string &text)
{
    std::size_t continuations = 0;
    std::size_t end = text.size();
    while (end > 0 && continuations < 3 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
        ++continuations;
    }
    // Nothing but continuation bytes, or an empty text: there is no lead to judge by, so the text
    // stays as it is.
    if (end == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[end - 1]);
    // For "a" E2 82 the lead asks for three bytes and two are there, so both go and "a" remains.
    // With E2 82 AC nothing is cut.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && continuations + 1 < length)
        text.resize(end - 1);
}

void decodeEscapesAndCap(std::string &text)
{
    // Fast path: no escape and short enough that no cut can be needed.
    if (text.find("_x") == std::string::npos && text.size() <= MaxTextLength)
        return;
    std::string out;
    out.reserve(text.size() < MaxTextLength * 4 ? text.size() : MaxTextLength * 4);
    std::size_t units = 0;
    std::size_t i = 0;
    const std::string_view view(text);
    while (i < view.size() && units < MaxTextLength) {
        // Decoded output is not scanned again, so _x005F_x000D_ becomes the literal text _x000D_:
        // the first escape gives the underscore, and the rest no longer starts with one.
        const int unit = escapeAt(view, i);
        if (unit >= 0) {
            char32_t codePoint = char32_t(unit);
            i += 7;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = escapeAt(view, i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // _xD83D__xDE00_ gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
                    codePoint = 0x10000 + (char32_t(unit - 0xD800) << 10) + char32_t(low - 0xDC00);
                    i += 7;
                } else {
                    // The index stays just after the lone high surrogate, so whatever follows,
                    // even another escape, is handled in the next round.
                    codePoint = 0xFFFD;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                codePoint = 0xFFFD;
            }
            const std::size_t needed = codePoint >= 0x10000 ? 2 : 1;
            // A pair is never split: with 32766 units used, a character needing two ends the text
            // one unit short of the cap.
            if (units + needed > MaxTextLength)
                break;
            appendCodePoint(codePoint, out);
            units += needed;
            continue;
        }
        char32_t codePoint = 0xFFFD;
        std::size_t length = decodeOne(view, i, codePoint);
        if (length == 0)
            length = 1; // callers pass valid UTF-8; stay safe regardless
        const std::size_t needed = codePoint >= 0x10000 ? 2 : 1;
        if (units + needed > MaxTextLength)
            break;
        out.append(view.substr(i, length));
        units += needed;
        i += length;
    }
    // The view reads from this string, so it is replaced only once the loop is done.
    text = std::move(out);
}

} // namespace xlsx
