// Buffer handling and entity decoding of the streaming scanner.
#include "xmlscanner.h"

#include "readerror.h"
#include "utf8.h"

#include <charconv>

namespace xlsx {

namespace {

constexpr std::size_t ChunkSize = 256 * 1024;
// A single tag, comment or CDATA section may not be longer than this.
constexpr std::size_t MaxMarkup = 4 * 1024 * 1024;

bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

XmlScanner::XmlScanner(PartInput &input)
    : m_input(input), m_buffer(new char[ChunkSize]), m_capacity(ChunkSize)
{
}

void XmlScanner::fail(std::string_view problem) const
{
    std::string text = "is malformed (";
    text += problem;
    text += ')';
    raisePartError(m_input.path(), m_input.partName(), text);
}

bool XmlScanner::fill()
{
    if (m_atEnd)
        return false;
    // Keep what is not consumed yet (a cut tag or entity) at the front.
    const std::size_t kept = m_end - m_position;
    if (kept > 0 && m_position > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + m_position, kept);
    m_position = 0;
    m_end = kept;
    if (m_end == m_capacity) {
        if (m_capacity >= MaxMarkup)
            fail("it holds a tag longer than 4 MiB");
        std::unique_ptr<char[]> larger(new char[m_capacity * 2]);
        std::memcpy(larger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(larger);
        m_capacity *= 2;
    }
    const std::size_t got = m_input.read(m_buffer.get() + m_end, m_capacity - m_end);
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    m_end += got;
    return true;
}

void XmlScanner::decode(std::string_view raw, std::string &out) const
{
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t ampersand = raw.find('&', at);
        if (ampersand == std::string_view::npos) {
            out.append(raw.substr(at));
            return;
        }
        out.append(raw.substr(at, ampersand - at));
        const std::size_t semicolon = raw.find(';', ampersand);
        if (semicolon == std::string_view::npos || semicolon - ampersand > 12)
            fail("a '&' starts no entity");
        const std::string_view entity = raw.substr(ampersand + 1, semicolon - ampersand - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()
                || !isXmlCharacter(value))
                fail("it holds an invalid character reference");
            appendCodePoint(value, out);
        } else {
            fail("it uses an entity that is not declared");
        }
        at = semicolon + 1;
    }
}

const XmlScanner::Attribute *XmlScanner::find(std::span<const Attribute> attributes, std::string_view name)
{
    for (const auto &attribute : attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

} // namespace xlsx
