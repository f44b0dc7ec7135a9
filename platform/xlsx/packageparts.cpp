// Small parts through expat with namespace processing: element and attribute
// names arrive as "namespace|local", so any prefix a writer chose works, and
// elements are matched by namespace and local name as the sheet scanner does.
#include "packageparts.h"

#include "readerror.h"
#include "schemavalues.h"

#include <expat.h>

#include <charconv>
#include <exception>
#include <functional>
#include <limits>
#include <span>

namespace xlsx {

namespace {

// More entries than a workbook may hold are ignored (cells using them show General).
constexpr std::size_t MaxStyles = 65536;
// Also caps the sheet list in readWorkbookPart. Elements past the cap are skipped silently, before
// their attributes are checked, so they raise no error.
constexpr std::size_t MaxRelationships = 1 << 20;

constexpr std::string_view PackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// Two URIs name the same vocabulary, because Office Open XML has a transitional and a strict form;
// a match on either counts.
constexpr std::string_view RelationshipsNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships"};
constexpr std::string_view SpreadsheetNamespaces[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                                       "http://purl.oclc.org/ooxml/spreadsheetml/main"};

// The local name of "namespace|local" when the namespace is one of those given,
// else empty: an element of another vocabulary (an extension, a name without a
// namespace) is never taken for one of ours, whatever its prefix.
std::string_view localNameIn(std::string_view name, std::span<const std::string_view> namespaces)
{
    // Splits at the last bar, since an XML name cannot hold one while the URI in front of it
    // might: "a|b|sheet" gives "a|b" and "sheet".
    const std::size_t bar = name.rfind('|');
    if (bar == std::string_view::npos)
        return {};
    for (const std::string_view uri : namespaces)
        if (name.substr(0, bar) == uri)
            return name.substr(bar + 1);
    return {};
}

using StartHandler = std::function<void(std::string_view name, const XML_Char **attributes)>;

// Carries one parse. Expat's callbacks hold a pointer to it, so it must outlive parsePart, and the
// arrays behind the namespaces span must live as long. The parser pointer is valid only while
// parsePart runs.
struct ParseState {
    XML_Parser parser = nullptr;
    // Tells a stop made by refuse from an ordinary syntax error, since expat itself would only
    // report that parsing was aborted.
    bool refused = false;
    std::exception_ptr failure; // exceptions must not unwind through expat's C frames
    std::span<const std::string_view> namespaces; // of the elements handed to start and end
    StartHandler start;
    std::function<void(std::string_view name)> end;
};

// XML_FALSE makes the stop final rather than a pause, so the XML_ParseBuffer call in progress
// returns an error and parsePart picks the message from the refused flag.
void refuse(void *data)
{
    auto *state = static_cast<ParseState *>(data);
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
}

// Feeds the whole part through expat, calling state.start and state.end as elements go by. It
// returns normally only once the document has ended properly; every other outcome leaves as an
// exception, including one thrown by a handler.
void parsePart(const ZipArchive &archive, const ZipArchive::Entry &entry, ParseState &state)
{
    // Frees the parser on every way out, including the exceptions thrown from the read loop.
    struct ParserHandle {
        XML_Parser parser;
        ~ParserHandle() { XML_ParserFree(parser); }
    } handle{XML_ParserCreateNS(nullptr, '|')};
    if (!handle.parser)
        throw std::bad_alloc();
    state.parser = handle.parser;
    XML_SetUserData(handle.parser, &state);
    // Entities can only be declared inside a document type, so the parse stops where that begins,
    // before a declared entity can be expanded in the content.
    XML_SetStartDoctypeDeclHandler(handle.parser, [](void *data, const XML_Char *, const XML_Char *,
                                                     const XML_Char *, int) { refuse(data); });
    XML_SetEntityDeclHandler(handle.parser, [](void *data, const XML_Char *, int, const XML_Char *, int,
                                               const XML_Char *, const XML_Char *, const XML_Char *,
                                               const XML_Char *) { refuse(data); });
    XML_SetElementHandler(
        handle.parser,
        [](void *data, const XML_Char *name, const XML_Char **attributes) {
            auto *s = static_cast<ParseState *>(data);
            try {
                // The handler is called for foreign elements too, with an empty name. Handlers
                // that count depth, as in readStylesPart, rely on seeing every start and every
                // end.
                if (s->start)
                    s->start(localNameIn(name, s->namespaces), attributes);
            } catch (...) {
                // The exception is parked here and the parser stopped; parsePart rethrows it with
                // its original type once expat has returned.
                s->failure = std::current_exception();
                XML_StopParser(s->parser, XML_FALSE);
            }
        },
        [](void *data, const XML_Char *name) {
            auto *s = static_cast<ParseState *>(data);
            try {
                if (s->end)
                    s->end(localNameIn(name, s->namespaces));
            } catch (...) {
                s->failure = std::current_exception();
                XML_StopParser(s->parser, XML_FALSE);
            }
        });

    EntryStream input(archive, entry);
    // Read straight into the parser's buffer, in chunks no larger than a small part.
    const int chunk = int(roomForPart(entry.size, 64 * 1024));
    for (;;) {
        void *buffer = XML_GetBuffer(handle.parser, chunk);
        if (!buffer)
            throw std::bad_alloc();
        // A read of zero bytes marks the end of the part. That empty buffer is still passed on
        // with the final flag set, which is how expat notices a document whose elements are still
        // open.
        const std::size_t got = input.read(static_cast<char *>(buffer), std::size_t(chunk));
        const bool last = got == 0;
        if (XML_ParseBuffer(handle.parser, int(got), last) != XML_STATUS_OK) {
            // The order matters: a handler's exception and a refusal both reach this point as a
            // plain abort, so they are tested before expat's own error text is used.
            if (state.failure)
                std::rethrow_exception(state.failure);
            if (state.refused)
                raisePartError(archive.path(), entry.name,
                               "is malformed (it declares a document type or entities, which a workbook never needs)");
            std::string problem = "is malformed (line " + std::to_string(XML_GetCurrentLineNumber(handle.parser))
                                  + ": " + XML_ErrorString(XML_GetErrorCode(handle.parser)) + ")";
            raisePartError(archive.path(), entry.name, problem);
        }
        if (last)
            return;
    }
}

// Expat passes names and values alternately, ended by a null, hence the step of two. An unprefixed
// attribute has no namespace and arrives as its bare name, so "Id" matches directly, whereas r:id
// arrives with its URI and is not found by "id". The returned pointer belongs to expat and must be
// copied before the handler returns.
const XML_Char *attribute(const XML_Char **attributes, std::string_view name)
{
    for (int i = 0; attributes[i]; i += 2)
        if (std::string_view(attributes[i]) == name)
            return attributes[i + 1];
    return nullptr;
}

// Keeps the trailing slash so a relative target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a folder gives an empty string.
std::string folderOf(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name of the package itself gives
// "_rels/.rels".
std::string relationshipsPartOf(std::string_view sourcePart)
{
    const std::size_t slash = sourcePart.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(sourcePart) + ".rels";
    return std::string(sourcePart.substr(0, slash + 1)) + "_rels/" + std::string(sourcePart.substr(slash + 1)) + ".rels";
}

} // namespace

// From "xl/worksheets/sheet1.xml", the target "../sharedStrings.xml" joins to
// "xl/worksheets/../sharedStrings.xml"; the ".." removes "worksheets", leaving
// "xl/sharedStrings.xml".
std::string resolveTarget(std::string_view sourcePart, std::string_view target)
{
    std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                  : folderOf(sourcePart) + std::string(target);
    // Drop "." and resolve ".." segments.
    std::vector<std::string> segments;
    std::size_t at = 0;
    // The position may equal the size, after a trailing slash or for an empty string; substr then
    // yields an empty segment, which is skipped. The last segment sets the position to size + 1,
    // which ends the loop.
    while (at <= joined.size()) {
        std::size_t slash = joined.find('/', at);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string segment = joined.substr(at, slash - at);
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so a target cannot climb above the
            // package root: "../../a.xml" seen from "xl/workbook.xml" gives "a.xml".
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = slash + 1;
    }
    std::string result;
    for (const auto &segment : segments) {
        if (!result.empty())
            result += '/';
        result += segment;
    }
    return result;
}

std::vector<Relationship> readRelationships(const ZipArchive &archive, std::string_view sourcePart)
{
    const std::string partName = relationshipsPartOf(sourcePart);
    std::vector<Relationship> relationships;
    const ZipArchive::Entry *entry = archive.find(partName);
    if (!entry)
        return relationships;
    ParseState state;
    state.namespaces = std::span(&PackageRelationshipsNamespace, 1);
    state.start = [&](std::string_view name, const XML_Char **attributes) {
        if (name != "Relationship" || relationships.size() >= MaxRelationships)
            return;
        Relationship relationship;
        const XML_Char *id = attribute(attributes, "Id");
        const XML_Char *type = attribute(attributes, "Type");
        const XML_Char *target = attribute(attributes, "Target");
        const XML_Char *mode = attribute(attributes, "TargetMode");
        // Thrown inside an expat callback, so it reaches the caller by way of state.failure.
        if (!id || !type || !target)
            raisePartError(archive.path(), partName, "is malformed (a relationship lacks its Id, Type or Target)");
        relationship.id = id;
        relationship.type = type;
        relationship.isExternal = mode && std::string_view(mode) == "External";
        // An external target is not a part name, so it is kept as written. A missing TargetMode
        // counts as internal.
        relationship.target = relationship.isExternal ? std::string(target) : resolveTarget(sourcePart, target);
        relationships.push_back(std::move(relationship));
    };
    parsePart(archive, *entry, state);
    return relationships;
}

// The first match in the part's order wins. The pointer refers into the caller's vector and is
// valid only while that vector is alive and unchanged.
const Relationship *findRelationship(const std::vector<Relationship> &relationships, std::string_view kind)
{
    for (const auto &relationship : relationships) {
        const std::string_view type(relationship.type);
        // The size test keeps the index of the preceding character in range. The slash test
        // demands a whole last segment: the kind "sheet" does not match a type ending in
        // "/worksheet", where the character before it is 'k'.
        if (type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/')
            return &relationship;
    }
    return nullptr;
}

WorkbookPart readWorkbookPart(const ZipArchive &archive, const ZipArchive::Entry &entry)
{
    WorkbookPart workbook;
    ParseState state;
    state.namespaces = SpreadsheetNamespaces;
    // Called only when the attribute is present, so an absent one leaves the field at its default.
    // The message quotes at most 20 bytes of the value.
    const auto readBoolean = [&](const XML_Char *value, std::string_view name, bool &truth) {
        if (!parseSchemaBoolean(collapsedBlanks(value), truth))
            raisePartError(archive.path(), entry.name,
                           "is malformed (" + std::string(name) + " '"
                               + std::string(std::string_view(value).substr(0, 20)) + "' is not a boolean)");
    };
    state.start = [&](std::string_view name, const XML_Char **attributes) {
        if (name == "workbookPr") {
            if (const XML_Char *value = attribute(attributes, "date1904"))
                readBoolean(value, "date1904", workbook.date1904);
        } else if (name == "calcPr") {
            if (const XML_Char *value = attribute(attributes, "fullCalcOnLoad"))
                readBoolean(value, "fullCalcOnLoad", workbook.fullCalculationOnLoad);
        } else if (name == "sheet" && workbook.sheets.size() < MaxRelationships) {
            WorkbookSheet sheet;
            // The relationship id is r:id whatever prefix the writer gave its namespace.
            for (int i = 0; attributes[i]; i += 2)
                if (localNameIn(attributes[i], RelationshipsNamespaces) == "id")
                    sheet.relationship = attributes[i + 1];
            if (const XML_Char *sheetName = attribute(attributes, "name"))
                sheet.name = sheetName;
            // Only the first sheet must have a relationship id; later ones may be stored with an
            // empty one. The copies are taken before the sheet is moved into the list, which would
            // leave its strings unspecified.
            if (workbook.sheets.empty()) {
                if (sheet.relationship.empty())
                    raisePartError(archive.path(), entry.name, "is malformed (its first sheet has no relationship id)");
                workbook.firstSheetRelationship = sheet.relationship;
                workbook.firstSheetName = sheet.name;
            }
            workbook.sheets.push_back(std::move(sheet));
        }
    };
    parsePart(archive, entry, state);
    return workbook;
}

StylesPart readStylesPart(const ZipArchive &archive, const ZipArchive::Entry &entry)
{
    StylesPart styles;
    bool inCellFormats = false;
    int depth = 0;
    // -1 means no cellXfs has been met. It is never set back, so a second cellXfs is ignored and
    // cannot shift the positions in cellFormatIds.
    int cellFormatsDepth = -1;
    // A missing id counts as 0, so an xf without numFmtId still takes its place in the list. The
    // upper limit makes the cast to int lossless.
    const auto formatId = [&](const XML_Char *value) {
        std::uint64_t id = 0;
        const std::string_view text(value ? value : "0");
        if (!parseSchemaWhole(collapsedBlanks(text), std::numeric_limits<int>::max(), id))
            raisePartError(archive.path(), entry.name,
                           "is malformed (the number format id '" + std::string(text.substr(0, 20)) + "' is not valid)");
        return int(id);
    };
    ParseState state;
    state.namespaces = SpreadsheetNamespaces;
    state.start = [&](std::string_view name, const XML_Char **attributes) {
        // Counted before any test, so an element's own depth is known: with the root at 1 and
        // cellXfs at 2, only an xf at depth 3 is taken. This leaves out an xf nested deeper, or
        // one in another list such as cellStyleXfs.
        ++depth;
        if (name == "cellXfs" && cellFormatsDepth < 0) {
            inCellFormats = true;
            cellFormatsDepth = depth;
        } else if (inCellFormats && name == "xf" && depth == cellFormatsDepth + 1) {
            if (styles.cellFormatIds.size() < MaxStyles)
                styles.cellFormatIds.push_back(formatId(attribute(attributes, "numFmtId")));
        } else if (name == "numFmt" && styles.customFormats.size() < MaxStyles) {
            const XML_Char *code = attribute(attributes, "formatCode");
            // When an id is repeated, the later code replaces the earlier one, as long as the map
            // is below its cap.
            styles.customFormats[formatId(attribute(attributes, "numFmtId"))] = code ? code : "";
        }
    };
    state.end = [&](std::string_view name) {
        // Compared before the decrement, while depth still has the value the matching start
        // recorded.
        if (name == "cellXfs" && depth == cellFormatsDepth)
            inCellFormats = false;
        --depth;
    };
    parsePart(archive, entry, state);
    return styles;
}

} // namespace xlsx
