// A streaming parser for the large parts of a workbook (the sheet and the shared
// strings). It refuses anything that is not well-formed XML with namespaces, as
// expat does, and hands its handler the elements of the SpreadsheetML namespace by
// local name. Document type declarations are refused. Input arrives in inflate
// chunks; markup, a reference or a character cut by a chunk boundary is carried
// over to the next chunk.
#pragma once

#include "ziparchive.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class ReadAhead;

class XmlScanner {
public:
    struct Attribute {
        std::string_view name;     // as written, with its prefix
        std::string_view rawValue; // references checked but not yet decoded
    };

    explicit XmlScanner(PartInput &input);

    // Feeds the whole part to the handler, which provides
    //   bool wantsText() const;
    //   void text(std::string_view decoded);          // may come in pieces
    //   void start(std::string_view name, std::span<const Attribute>, bool selfClosing);
    //   void end(std::string_view name);
    // where name is the local name of an element in the SpreadsheetML namespace
    // and empty for an element in any other namespace, and may provide
    //   std::size_t takeMarkup(const char *from, const char *end);
    // which is offered the buffered input at each '<' and returns how many bytes
    // it has handled itself, or 0 to leave them to the scanner. It must do with
    // them exactly what the calls above would, refuse (by returning 0) whatever
    // the scanner refuses, and keep the open elements with pushElement and
    // popElement.
    // Raises a ReadError naming the file and the part for XML that is not
    // well-formed, for a prefix that is not declared and for an encoding other
    // than UTF-8.
    template <class Handler> void run(Handler &handler);

    // Raises "the part '…' is malformed (<problem>)".
    [[noreturn]] void fail(std::string_view problem) const;
    // Decodes entities and character references; fails on a bad one.
    void decode(std::string_view raw, std::string &out) const;
    // The attribute of that name, or null.
    static const Attribute *find(std::span<const Attribute> attributes, std::string_view name);

    // For the handler's fast paths. An unprefixed element is in the SpreadsheetML
    // namespace when this is true.
    bool isDefaultSpreadsheet() const { return m_defaultIsSpreadsheet; }
    bool isInsideRoot() const { return !m_elements.empty(); }
    std::size_t depth() const { return m_elements.size(); }
    // True when the prefix is declared in the current scope.
    bool isBound(std::string_view prefix) const;
    // A start tag taken whole: an unprefixed name that declares no namespace.
    void pushElement(std::string_view name);
    // An end tag taken whole; false (and nothing changes) when the open element
    // has another name.
    bool popElement(std::string_view name);

private:
    enum class Markup { Done, Incomplete };
    enum class Event { None, Start, End, Text };

    struct Element {
        std::uint32_t nameEnd;      // in m_names
        std::uint32_t bindingCount; // bindings in scope before this element's own
        bool isSpreadsheet;         // the element's namespace
        bool defaultWasSpreadsheet; // m_defaultIsSpreadsheet outside the element
    };
    struct Binding {
        std::string prefix; // empty for the default namespace
        std::string uri;
        bool isSpreadsheet;
    };

    // Fails naming the byte of the part at that place of the buffer.
    [[noreturn]] void failAt(std::string_view problem, std::size_t position) const;
    bool fill();
    std::size_t checkCharacters(std::size_t from, std::size_t to) const;
    void readProlog();
    void readDeclaration(std::string_view declaration) const;
    std::size_t textEnd(std::size_t from) const;
    void checkText(std::size_t from, std::size_t to) const;
    std::size_t checkReference(std::string_view text, std::size_t ampersand) const;
    const char *scanName(const char *at, const char *end, const char *&colon) const;
    Markup parseMarkup();
    Markup parseStartTag();
    Markup parseEndTag();
    Markup parseInstruction();
    void openElement(std::string_view name, const char *colon, bool selfClosing);
    void closeElement();
    [[noreturn]] void raiseTooDeep() const;
    const Binding *binding(std::string_view prefix) const;
    void finishDocument() const;
    template <class Handler> void deliver(Handler &handler, std::size_t from, std::size_t to);

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    PartInput &m_input;
    ReadAhead *m_readAhead; // the input, when it can hand over its chunks instead of copying them
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_position = 0;
    std::size_t m_end = 0;    // bytes checked as characters, ready to parse
    std::size_t m_filled = 0; // bytes in the buffer; past m_end only a cut character
    std::size_t m_discarded = 0; // bytes of the part before the buffer
    bool m_atEnd = false;
    bool m_sawRoot = false;
    bool m_defaultIsSpreadsheet = false;

    std::string m_names; // the open elements' qualified names, end to end
    std::vector<Element> m_elements;
    std::vector<Binding> m_bindings;
    std::vector<Attribute> m_attributes;
    std::string m_decoded;

    // What the last parseMarkup found, for run to hand on.
    Event m_event = Event::None;
    std::string_view m_eventName;
    bool m_eventSelfClosing = false;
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
    readProlog();
    for (;;) {
        if (m_position == m_end) {
            if (!fill())
                break;
            continue;
        }
        const char *buffer = m_buffer.get();
        if (buffer[m_position] != '<') {
            const void *found = std::memchr(buffer + m_position, '<', m_end - m_position);
            // Text running on into the next chunk is handed over up to a reference
            // or "]]" that may be cut.
            const std::size_t stop =
                found ? std::size_t(static_cast<const char *>(found) - buffer) : textEnd(m_position);
            checkText(m_position, stop);
            if (stop > m_position && handler.wantsText())
                deliver(handler, m_position, stop);
            m_position = stop;
            if (!found && !fill()) {
                if (m_position != m_end)
                    fail("it ends inside a reference");
                break;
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
        if (parseMarkup() == Markup::Incomplete) {
            if (fill())
                continue;
            // Once the input is known to end, the markup is looked at once more:
            // a short "<!" form is told apart only by what follows it.
            if (parseMarkup() == Markup::Incomplete)
                fail("it ends inside a tag");
        }
        switch (m_event) {
        case Event::Start:
            handler.start(m_eventName, std::span<const Attribute>(m_attributes), m_eventSelfClosing);
            break;
        case Event::End:
            handler.end(m_eventName);
            break;
        case Event::Text:
            if (handler.wantsText())
                handler.text(m_eventName);
            break;
        case Event::None:
            break;
        }
    }
    finishDocument();
}

} // namespace xlsx
