// A streaming scanner for the large parts of a workbook (the sheet and the shared
// strings), made for their small vocabulary: elements, attributes, text, the five
// entities, character references, comments, CDATA and processing instructions.
// Document type declarations are refused. Input arrives in inflate chunks; a tag
// or an entity cut by a chunk boundary is carried over to the next chunk.
#pragma once

#include "ziparchive.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class XmlScanner {
public:
    struct Attribute {
        std::string_view name;
        std::string_view rawValue; // entities not yet decoded
    };

    explicit XmlScanner(PartInput &input);

    // Feeds the whole part to the handler, which provides
    //   bool wantsText() const;
    //   void text(std::string_view decoded);          // may come in pieces
    //   void start(std::string_view localName, std::span<const Attribute>, bool selfClosing);
    //   void end(std::string_view localName);
    // and may provide
    //   std::size_t takeMarkup(const char *from, const char *end);
    // which is offered the buffered input at each '<' and returns how many bytes
    // it has handled itself, or 0 to leave them to the scanner. It must do with
    // them exactly what the calls above would.
    // Raises a ReadError naming the file and the part for XML it cannot read.
    template <class Handler> void run(Handler &handler);

    // Raises "the part '…' is malformed (<problem>)".
    [[noreturn]] void fail(std::string_view problem) const;
    // Decodes entities and character references; fails on a bad one.
    void decode(std::string_view raw, std::string &out) const;
    // The attribute of that name, or null.
    static const Attribute *find(std::span<const Attribute> attributes, std::string_view name);

private:
    enum class Markup { Done, Incomplete };

    bool fill();
    template <class Handler> Markup scanMarkup(Handler &handler);
    template <class Handler> void deliver(Handler &handler, std::size_t from, std::size_t to);

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // True for the characters that end a tag or attribute name: blanks, '=', '/'
    // and '>'. One table look-up instead of five comparisons per character.
    static bool endsName(char c) { return s_nameEnds[static_cast<unsigned char>(c)]; }
    static constexpr std::array<bool, 256> s_nameEnds = [] {
        std::array<bool, 256> ends{};
        for (const char c : {'\t', '\n', '\r', ' ', '/', '=', '>'})
            ends[static_cast<unsigned char>(c)] = true;
        return ends;
    }();
    static std::string_view localName(std::string_view name)
    {
        const std::size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    PartInput &m_input;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    std::vector<Attribute> m_attributes;
    std::string m_decoded;
};

template <class Handler> void XmlScanner::deliver(Handler &handler, std::size_t from, std::size_t to)
{
    const std::string_view raw(m_buffer.get() + from, to - from);
    if (raw.find('&') == std::string_view::npos) {
        handler.text(raw);
        return;
    }
    m_decoded.clear();
    decode(raw, m_decoded);
    handler.text(m_decoded);
}

template <class Handler> void XmlScanner::run(Handler &handler)
{
    for (;;) {
        if (m_position == m_end && !fill())
            return;
        const char *buffer = m_buffer.get();
        if (buffer[m_position] != '<') {
            const void *found = std::memchr(buffer + m_position, '<', m_end - m_position);
            if (found) {
                const std::size_t stop = std::size_t(static_cast<const char *>(found) - buffer);
                if (handler.wantsText())
                    deliver(handler, m_position, stop);
                m_position = stop;
                continue;
            }
            // The text runs on into the next chunk: hand over what is complete and
            // keep a trailing entity that may be cut.
            std::size_t stop = m_end;
            if (handler.wantsText()) {
                const std::size_t from = m_end - m_position > 16 ? m_end - 16 : m_position;
                const std::string_view tail(buffer + from, m_end - from);
                const std::size_t ampersand = tail.rfind('&');
                if (ampersand != std::string_view::npos && tail.find(';', ampersand) == std::string_view::npos)
                    stop = from + ampersand;
                if (stop > m_position)
                    deliver(handler, m_position, stop);
            }
            m_position = stop;
            if (!fill()) {
                if (m_position != m_end)
                    fail("it ends inside an entity");
                return;
            }
            continue;
        }
        if constexpr (requires { handler.takeMarkup(buffer, buffer); }) {
            // The handler may take markup of a form it knows whole, in one step.
            if (const std::size_t taken = handler.takeMarkup(buffer + m_position, buffer + m_end)) {
                m_position += taken;
                continue;
            }
        }
        if (scanMarkup(handler) == Markup::Incomplete && !fill())
            fail("it ends inside a tag");
    }
}

template <class Handler> XmlScanner::Markup XmlScanner::scanMarkup(Handler &handler)
{
    const char *buffer = m_buffer.get();
    const std::size_t end = m_end;
    std::size_t at = m_position + 1;
    if (at >= end)
        return Markup::Incomplete;
    const std::string_view rest(buffer + m_position, end - m_position);

    if (buffer[at] == '/') {
        const void *close = std::memchr(buffer + at, '>', end - at);
        if (!close)
            return Markup::Incomplete;
        const std::size_t stop = std::size_t(static_cast<const char *>(close) - buffer);
        std::size_t nameEnd = at + 1;
        while (nameEnd < stop && !isSpace(buffer[nameEnd]))
            ++nameEnd;
        if (nameEnd == at + 1)
            fail("an end tag has no name");
        m_position = stop + 1;
        handler.end(localName(std::string_view(buffer + at + 1, nameEnd - at - 1)));
        return Markup::Done;
    }
    if (buffer[at] == '?') {
        const std::size_t close = rest.find("?>", 2);
        if (close == std::string_view::npos)
            return Markup::Incomplete;
        m_position += close + 2;
        return Markup::Done;
    }
    if (buffer[at] == '!') {
        if (rest.size() < 9 && !m_atEnd)
            return Markup::Incomplete;
        if (rest.starts_with("<!--")) {
            const std::size_t close = rest.find("-->", 4);
            if (close == std::string_view::npos)
                return Markup::Incomplete;
            m_position += close + 3;
            return Markup::Done;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = rest.find("]]>", 9);
            if (close == std::string_view::npos)
                return Markup::Incomplete;
            if (handler.wantsText())
                handler.text(rest.substr(9, close - 9));
            m_position += close + 3;
            return Markup::Done;
        }
        fail("it declares a document type or entities, which a workbook never needs");
    }

    // A start tag: name, attributes, then '>' or '/>'.
    std::size_t nameEnd = at;
    while (nameEnd < end && (!endsName(buffer[nameEnd]) || buffer[nameEnd] == '='))
        ++nameEnd;
    if (nameEnd >= end)
        return Markup::Incomplete;
    if (nameEnd == at)
        fail("a tag has no name");
    const std::string_view name(buffer + at, nameEnd - at);
    m_attributes.clear();
    at = nameEnd;
    for (;;) {
        while (at < end && isSpace(buffer[at]))
            ++at;
        if (at >= end)
            return Markup::Incomplete;
        if (buffer[at] == '>') {
            m_position = at + 1;
            handler.start(localName(name), std::span<const Attribute>(m_attributes), false);
            return Markup::Done;
        }
        if (buffer[at] == '/') {
            if (at + 1 >= end)
                return Markup::Incomplete;
            if (buffer[at + 1] != '>')
                fail("a tag is not closed properly");
            m_position = at + 2;
            handler.start(localName(name), std::span<const Attribute>(m_attributes), true);
            return Markup::Done;
        }
        const std::size_t attributeStart = at;
        while (at < end && !endsName(buffer[at]))
            ++at;
        const std::size_t attributeEnd = at;
        while (at < end && isSpace(buffer[at]))
            ++at;
        if (at >= end)
            return Markup::Incomplete;
        if (buffer[at] != '=' || attributeEnd == attributeStart)
            fail("an attribute has no value");
        ++at;
        while (at < end && isSpace(buffer[at]))
            ++at;
        if (at >= end)
            return Markup::Incomplete;
        const char quote = buffer[at];
        if (quote != '"' && quote != '\'')
            fail("an attribute value is not quoted");
        const void *close = std::memchr(buffer + at + 1, quote, end - at - 1);
        if (!close)
            return Markup::Incomplete;
        const std::size_t valueEnd = std::size_t(static_cast<const char *>(close) - buffer);
        m_attributes.push_back({std::string_view(buffer + attributeStart, attributeEnd - attributeStart),
                                std::string_view(buffer + at + 1, valueEnd - at - 1)});
        at = valueEnd + 1;
    }
}

} // namespace xlsx
