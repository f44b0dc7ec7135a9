// UTF-8 checks and conversions used where text crosses from the package into
// cells and from cells into the wide text of automation calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xlsx {

// Cells hold at most this many UTF-16 code units, as a spreadsheet does.
inline constexpr std::size_t MaxTextLength = 32767;

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// Appends well-formed UTF-8 as UTF-16. Ill-formed sequences become U+FFFD, so the
// function is safe on any input.
void appendUtf16Lossy(std::string_view utf8, std::u16string &out);
// The same into a buffer of at least utf8.size() units (never more are
// written); returns the end of what was written.
char16_t *writeUtf16Lossy(std::string_view utf8, char16_t *out) noexcept;

// Drops a multi-byte sequence left incomplete at the end of a text that was cut
// after a byte count; a complete last character stays.
void dropCutSequence(std::string &text);

// Appends a code point as UTF-8; surrogates and values beyond U+10FFFF are refused
// (returns false and appends nothing).
bool appendCodePoint(char32_t codePoint, std::string &out);

// Replaces the _xHHHH_ escapes that spreadsheet writers use for characters XML
// cannot carry (a pair of escaped surrogates makes one character, a lone one
// becomes U+FFFD) and cuts the text to MaxTextLength UTF-16 code units. The input
// must be valid UTF-8; so is the result.
void decodeEscapesAndCap(std::string &text);

} // namespace xlsx
