// The sheet and string scanner against expat: what expat refuses as not
// well-formed (with namespaces), the reader refuses too, however the part is cut
// into chunks, and what expat reads the reader never calls malformed XML (it may
// still refuse it for what it says, such as a bad cell reference). Malformed
// snippets come from a table; many more from seeded damage to a real sheet and
// a real string table.
//
// Well-formed XML that the reader refuses on purpose, and that the damage here
// never makes: a document type declaration (even one without entities), an
// encoding other than UTF-8 (expat also reads ISO-8859-1 and US-ASCII), elements
// nested deeper than 100,000 levels and a single tag longer than 4 MiB.
#include "memorypart.h"
#include "sharedstrings.h"
#include "sheetcells.h"
#include "ziparchive.h"

#include "readerror.h"

#include <QString>

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// Selects the reader that refusal() runs: SheetCells for Sheet, SharedStrings for Strings.
enum class Part { Sheet, Strings };

// The message the reader refuses the part with, or "" when it reads it.
std::string refusal(Part part, const std::string &xml, std::vector<std::size_t> cuts = {})
{
    // The cuts are byte offsets at which the part is split, so n cuts hand it over in n + 1 pieces
    // and an empty list leaves it whole.
    testpart::MemoryPart input(xml, std::size_t(-1), std::move(cuts), "xl/part.xml");
    try {
        // The result of the read is dropped; what counts is whether it throws. An exception of
        // another type than ReadError is not caught here and fails the test.
        if (part == Part::Sheet)
            xlsx::SheetCells::read(input);
        else
            xlsx::SharedStrings::read(input);
    } catch (const xlsx::ReadError &e) {
        // An empty string means that the part was read, so a refusal with an empty message needs a
        // text of its own or it would count as success.
        return e.message().empty() ? "(empty message)" : e.message();
    }
    return {};
}

// Refusals for what a well-formed part says rather than for its XML.
bool isContentRefusal(const std::string &message)
{
    // Fragments searched for anywhere in a message. The list has to follow the wording of the
    // reader: a content message missing here fails DamagedPart as a false XML error, while a
    // fragment so broad that it matches an XML error fails MalformedPart and hides wrong refusals
    // in DamagedPart.
    static const char *const contentProblems[] = {
        "it is not a worksheet",        "it is not a shared-string table", "the cell reference",
        "outside the sheet's limits",   "holds more rows than",           "a cell has the unknown type",
        "is not a number",              "which is not a",                 "opens inside another",
        "a string item closes that never opened", "holds more cells or text", "holds more text",
        "nests elements deeper"};
    return std::any_of(std::begin(contentProblems), std::end(contentProblems),
                       [&](const char *problem) { return message.find(problem) != std::string::npos; });
}

// Expat's verdict with namespace processing, as the small parts are read.
bool expatAccepts(const std::string &xml)
{
    // The NS variant makes expat check prefixes too, so an undeclared prefix, or two prefixes of
    // one namespace giving the same attribute twice, counts as an error. The '|' would separate
    // namespace and local name in handler calls; no handler is set, as just the verdict is wanted.
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    // XML_TRUE says that this is the last piece. Without it expat would wait for more data and
    // accept a part with open elements or no root.
    const bool accepted = XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return accepted;
}

// Non-printing bytes as \xHH, so that a failing part can be read in the log.
std::string printable(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        // Through unsigned char, because a plain char may be signed: 0xC3 would then be negative,
        // fail the range test for the wrong reason and print as FFFFFFC3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // A backslash, an x, two hex digits and the closing zero take five bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// Every way of cutting the part that the tests use: whole, byte by byte, at
// every single place (for short parts) and at random places.
std::vector<std::vector<std::size_t>> cuttings(std::size_t size, std::mt19937 &random)
{
    // The first entry is the empty list, the part in one piece. Offsets run from 1 to size - 1,
    // since a cut at 0 or at the end would make an empty piece. For 3 bytes the result starts {},
    // {1, 2}, {1}, {2}, followed by ten random lists; the offsets in each list ascend.
    std::vector<std::vector<std::size_t>> all{{}};
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < size; ++i)
        bytes.push_back(i);
    all.push_back(bytes);
    // Each list costs the caller one full read of the part, so the work for single cuts grows with
    // the square of the size. At 400 bytes they add 399 lists, 411 in all.
    if (size <= 400)
        for (std::size_t i = 1; i < size; ++i)
            all.push_back({i});
    for (int round = 0; round < 10; ++round) {
        std::vector<std::size_t> cuts;
        // One offset in seven on average, which gives pieces of about seven bytes: short enough to
        // split tags and names, long enough to hold a few characters together.
        for (std::size_t i = 1; i < size; ++i)
            if (random() % 7 == 0)
                cuts.push_back(i);
        all.push_back(cuts);
    }
    return all;
}

// Has to stay above the tables and base parts built from it: objects at namespace scope in one
// source file are initialised in the order of their definition, and a string used before that
// would not exist yet.
const std::string Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The argument is inserted unescaped, so a snippet can break the XML at that place while the rest
// stays well-formed. sheet("") is a complete empty sheet, to which cases append text or a second
// root.
std::string sheet(const std::string &sheetData)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + Main + "\"><sheetData>" + sheetData
           + "</sheetData></worksheet>";
}

// The string table's counterpart of sheet(): the items go in unescaped. It too begins with an XML
// declaration, so putting a blank in front is enough to make the result malformed.
std::string strings(const std::string &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + Main + "\">" + items + "</sst>";
}

// The xml is a std::string because most entries are put together at run time from sheet(),
// strings() and Main.
struct Snippet {
    const char *why;
    Part part;
    std::string xml;
};

class MalformedPart : public testing::TestWithParam<Snippet> {};

TEST_P(MalformedPart, IsRefusedHoweverItIsCut)
{
    const Snippet &snippet = GetParam();
    // Guards the table itself: an entry that expat reads does not belong here, and the test says
    // so before it asks the reader.
    ASSERT_FALSE(expatAccepts(snippet.xml)) << "expat reads " << printable(snippet.xml);
    // A fixed seed makes the random cuts the same in each run. The standard fixes the output of
    // mt19937, and taking a remainder instead of using a distribution keeps the draws alike on
    // other platforms.
    std::mt19937 random(7);
    for (const auto &cuts : cuttings(snippet.xml.size(), random)) {
        // Refused for the XML, not for what it says; an encoding other than
        // UTF-8 has a message of its own.
        const std::string message = refusal(snippet.part, snippet.xml, cuts);
        // A content refusal counts as a failure too. It would mean that the reader went past the
        // broken XML and stumbled on a value by luck.
        ASSERT_TRUE(!message.empty() && !isContentRefusal(message))
            << snippet.why << ": " << printable(snippet.xml) << " in " << cuts.size() + 1 << " pieces gives '"
            << message << "'";
    }
}

// Some entries are malformed for a less visible reason. C0 AF is an overlong '/', ED A0 80 encodes
// the surrogate U+D800, and 0x110000 is one past the last code point. The document type entry
// fails in expat because sheet() starts with an XML declaration, which may stand only at the very
// beginning; a document type alone is well-formed and would fail the first assertion of the test.
const Snippet malformedSnippets[] = {
    {"a cell left open", Part::Sheet, sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></row>")},
    {"an end tag without its start", Part::Sheet, sheet("<row r=\"1\"></c></row>")},
    {"an end tag with more than a name", Part::Sheet, sheet("<row r=\"1\"></row x>")},
    {"a row left open", Part::Sheet, sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c>")},
    {"a cut end tag", Part::Sheet, sheet("<row r=\"1\"><c r=\"A1\"><v>1</v</c></row>")},
    {"two root elements", Part::Sheet, sheet("") + "<worksheet xmlns=\"" + Main + "\"/>"},
    {"text after the root", Part::Sheet, sheet("") + "x"},
    {"text before the root", Part::Strings, "x<sst xmlns=\"" + Main + "\"/>"},
    {"a reference outside the root", Part::Strings, "<sst xmlns=\"" + Main + "\"/>&amp;"},
    {"no root at all", Part::Strings, "<?xml version=\"1.0\"?><!-- nothing -->"},
    {"an attribute twice", Part::Sheet, sheet("<row r=\"1\" r=\"1\"/>")},
    {"an attribute twice under two prefixes of one namespace", Part::Sheet,
     sheet("<row xmlns:a=\"urn:a\" xmlns:b=\"urn:a\" a:x=\"1\" b:x=\"2\"/>")},
    {"attributes not separated", Part::Sheet, sheet("<row r=\"1\"spans=\"1:2\"/>")},
    {"a cell's attributes not separated", Part::Sheet, sheet("<row><c r=\"A1\"t=\"s\"><v>0</v></c></row>")},
    {"an unquoted attribute value", Part::Sheet, sheet("<row r=1/>")},
    {"'<' in an attribute value", Part::Sheet, sheet("<row><c r=\"A<1\"><v>0</v></c></row>")},
    {"'&' starting no reference in an attribute", Part::Sheet, sheet("<row><c r=\"A1&\"><v>0</v></c></row>")},
    {"an undeclared entity in a value", Part::Sheet, sheet("<row><c r=\"A1\"><v>&nbsp;</v></c></row>")},
    {"a bad reference in text nobody reads", Part::Sheet, sheet("<row><c r=\"A1\"><f>&bogus;</f></c></row>")},
    {"a bad reference between cells", Part::Sheet, sheet("<row>& <c r=\"A1\"/></row>")},
    {"a reference to character 0", Part::Strings, strings("<si><t>&#0;</t></si>")},
    {"a reference to a surrogate", Part::Strings, strings("<si><t>&#xD800;</t></si>")},
    {"a reference beyond Unicode", Part::Strings, strings("<si><t>&#x110000;</t></si>")},
    {"an upper-case X in a reference", Part::Strings, strings("<si><t>&#X41;</t></si>")},
    {"a reference without ';'", Part::Strings, strings("<si><t>&amp</t></si>")},
    {"a control character in text", Part::Strings, strings("<si><t>a\x01</t></si>")},
    {"a control character in skipped text", Part::Sheet, sheet("<row>\x01</row>")},
    {"a control character in an attribute", Part::Sheet, sheet("<row spans=\"\x1F\"/>")},
    {"a byte that starts no UTF-8 sequence", Part::Strings, strings("<si><t>\xFF</t></si>")},
    {"a cut UTF-8 sequence", Part::Strings, strings("<si><t>\xC3</t></si>")},
    {"an overlong UTF-8 sequence", Part::Strings, strings("<si><t>\xC0\xAF</t></si>")},
    {"an encoded surrogate", Part::Sheet, sheet("<row spans=\"\xED\xA0\x80\"/>")},
    {"U+FFFE", Part::Strings, strings("<si><t>\xEF\xBF\xBE</t></si>")},
    {"a name starting with a digit", Part::Sheet, sheet("<1row/>")},
    {"an attribute name starting with '-'", Part::Sheet, sheet("<row -r=\"1\"/>")},
    {"a name with a character no name holds", Part::Sheet, sheet("<ro\xC2\xA7w/>")},
    {"a name with two colons", Part::Sheet, sheet("<a:b:c xmlns:a=\"urn:a\"/>")},
    {"an undeclared element prefix", Part::Sheet, sheet("<x:row r=\"1\"/>")},
    {"an undeclared attribute prefix", Part::Sheet, sheet("<row x14ac:dyDescent=\"0.25\"/>")},
    {"an undeclared attribute prefix on a row taken whole", Part::Sheet,
     sheet("<row r=\"1\" x:y=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
    {"a prefix declared empty", Part::Sheet, sheet("<row xmlns:a=\"\"/>")},
    {"the xmlns prefix declared", Part::Sheet, sheet("<row xmlns:xmlns=\"urn:a\"/>")},
    {"the xml prefix bound elsewhere", Part::Sheet, sheet("<row xmlns:xml=\"urn:a\"/>")},
    {"a prefix out of scope", Part::Sheet, sheet("<row xmlns:a=\"urn:a\"/><a:row/>")},
    {"'--' in a comment", Part::Sheet, sheet("<!-- a -- b -->")},
    {"a comment ending in '-'", Part::Sheet, sheet("<!-- a --->")},
    {"']]>' in text", Part::Strings, strings("<si><t>a]]>b</t></si>")},
    {"']]>' in a cell value", Part::Sheet, sheet("<row><c r=\"A1\" t=\"str\"><v>]]></v></c></row>")},
    {"CDATA outside the root", Part::Strings, strings("") + "<![CDATA[x]]>"},
    {"a declaration after a blank", Part::Strings, " " + strings("")},
    {"a declaration in the middle", Part::Sheet, sheet("<?xml version=\"1.0\"?>")},
    {"a PI named XML in capitals", Part::Sheet, sheet("<?XmL x?>")},
    {"a declaration without a version", Part::Strings, "<?xml encoding=\"UTF-8\"?><sst xmlns=\"" + Main + "\"/>"},
    {"an encoding that is not UTF-8", Part::Strings,
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst xmlns=\"" + Main + "\"/>"},
    {"a declaration that is never closed", Part::Strings, "<?xml version=\"1.0\""},
    {"a document type", Part::Sheet, "<!DOCTYPE worksheet>" + sheet("")},
    {"'<!' starting nothing", Part::Sheet, sheet("<!x>")},
    {"a tag cut by the end", Part::Strings, strings("") + "<"},
    {"a string item left open", Part::Strings, strings("<si><t>a</t>")},
    {"a string item's text left open", Part::Strings, strings("<si><t>a</si>")},
    {"a fast-path string holding '&'", Part::Strings, strings("<si><t>a&b</t></si>")},
    {"a plain string item after the root", Part::Strings, strings("") + "<si><t>a</t></si>"},
    {"an end tag of another name for a row", Part::Sheet, sheet("<row r=\"1\"></rows>")},
};

INSTANTIATE_TEST_SUITE_P(Snippets, MalformedPart, testing::ValuesIn(malformedSnippets),
                         [](const testing::TestParamInfo<Snippet> &info) {
                             // Test names may hold just letters, digits and underscores, which
                             // rules out the why texts. The number is the position in the table
                             // counted from 0, so an entry added in the middle renames those after
                             // it.
                             return "Snippet" + std::to_string(info.index);
                         });

// Forms that are unusual but well-formed; expat reads them, and so must the reader.
TEST(WellFormedPart, UnusualFormsAreRead)
{
    // Forms that a simple scanner could get wrong. The CDATA section ends at the last "]]>", so
    // its text is <a>&amp;]] with the reference left as it is. In the row with a:x and x the two
    // attributes do not clash, because a default namespace does not apply to attributes. The cuts
    // also fall inside the three bytes of the byte order mark.
    const Snippet snippets[] = {
        {"blanks in end tags", Part::Sheet, sheet("<row r=\"1\" ><c r=\"A1\" ><v>1</v ></c\n></row\t>")},
        {"a byte order mark", Part::Strings, "\xEF\xBB\xBF" + strings("<si><t>a</t></si>")},
        {"a declaration in single quotes, lower-case encoding", Part::Strings,
         "<?xml version='1.0' encoding='utf-8' standalone='yes' ?><sst xmlns=\"" + Main + "\"/>"},
        {"no declaration", Part::Strings, "<sst xmlns=\"" + Main + "\"><si><t>a</t></si></sst>"},
        {"comments and instructions everywhere", Part::Sheet,
         "<!-- first --><?pi x?><worksheet xmlns=\"" + Main
             + "\"><sheetData><!----><?a?><row><!-- - --></row></sheetData></worksheet><!-- last -->\n"},
        {"CDATA holding markup", Part::Strings, strings("<si><t><![CDATA[<a>&amp;]]]]></t></si>")},
        {"references of every kind", Part::Strings,
         strings("<si><t>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x10FFFF;&#0000067;</t></si>")},
        {"a prefix declared where it is used", Part::Sheet,
         "<x:worksheet xmlns:x=\"" + Main + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
         "</x:sheetData></x:worksheet>"},
        {"the strict namespace", Part::Strings,
         "<sst xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><si><t>a</t></si></sst>"},
        {"a namespace declared again inside", Part::Sheet,
         sheet("<row xmlns=\"" + Main + "\" xmlns:a=\"urn:a\" a:x=\"1\" x=\"2\"><c r=\"A1\"><v>1</v></c></row>")},
        {"names beyond ASCII", Part::Sheet, sheet("<row \xC3\xA9t\xC3\xA9=\"1\"/><\xE6\x97\xA5\xE6\x9C\xAC/>")},
        {"the xml prefix without a declaration", Part::Strings, strings("<si><t xml:space=\"preserve\"> a</t></si>")},
    };
    // One generator serves all the snippets in turn, so adding or reordering entries changes the
    // random cuts of those that follow.
    std::mt19937 random(11);
    for (const Snippet &snippet : snippets) {
        ASSERT_TRUE(expatAccepts(snippet.xml)) << snippet.why;
        // Stricter than the test on damaged parts: these snippets hold valid content, so a content
        // refusal is a failure here as well.
        for (const auto &cuts : cuttings(snippet.xml.size(), random))
            ASSERT_EQ(refusal(snippet.part, snippet.xml, cuts), "")
                << snippet.why << ": " << printable(snippet.xml) << " in " << cuts.size() + 1 << " pieces";
    }
}

TEST(WellFormedPart, ElementsOfOtherNamespacesAreNotTakenForCells)
{
    // The extension's <c> and <v> would add a cell if matched by local name.
    const std::string xml =
        sheet("<row r=\"1\"><x:c xmlns:x=\"urn:extension\" r=\"B1\"><x:v>9</x:v></x:c><c r=\"A1\"><v>1</v></c>"
              "<c xmlns=\"urn:extension\" r=\"C1\"><v>7</v></c></row>");
    // B1 leaves the main namespace through a prefix and C1 through a new default namespace, so
    // both ways have to be resolved to the namespace before a name is compared.
    testpart::MemoryPart input(xml, std::size_t(-1), {}, "xl/part.xml");
    const xlsx::SheetCells cells = xlsx::SheetCells::read(input);
    ASSERT_EQ(cells.size(), 1u);
    // Columns count from 0, so 0 is column A. Together with the number 1 this shows that the one
    // cell kept is A1 and not the extension's 9 or 7.
    EXPECT_EQ(cells.at(0).column(), 0u);
    EXPECT_EQ(cells.at(0).number(), 1.0);

    // Without a namespace the root is no worksheet either.
    EXPECT_EQ(refusal(Part::Sheet, "<worksheet><sheetData/></worksheet>"),
              "Cannot read the workbook 'book.xlsx': the part 'xl/part.xml' is malformed (it is not a worksheet)");
}

TEST(WellFormedPart, DeepNestingIsRefusedPlainly)
{
    std::string rows;
    // With worksheet and sheetData around them, 100,001 open rows reach 100,003 levels, past the
    // limit of 100,000. The rows are not closed either, so the first end tag, </sheetData>, would
    // be a mismatch; the expected message shows that the depth is refused before that tag is
    // reached.
    for (int i = 0; i < 100001; ++i)
        rows += "<row>";
    EXPECT_EQ(refusal(Part::Sheet, sheet(rows)),
              "Cannot read the workbook 'book.xlsx': the part 'xl/part.xml' nests elements deeper than this reader "
              "supports");
}

// The parts the mutations start from: every form the scanner and its fast paths
// know, in both spellings of the namespace.
const std::string sheetBase =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + Main
    + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" mc:Ignorable=\"x14ac\">"
      "<dimension ref=\"A1:C3\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>"
      "<row r=\"1\" spans=\"1:3\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\">"
      "<v>2.5</v></c><c r=\"C1\" s=\"2\"/></row>\n<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>in &amp; out"
      "</t></is></c><c r=\"B2\"><f>B1*2</f><v>5</v></c><c r=\"C2\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "</row><!-- note --><row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"e\"><v>#N/A</v></c></row>"
      "</sheetData><mc:AlternateContent><mc:Choice Requires=\"x14ac\"><x14ac:list/></mc:Choice>"
      "</mc:AlternateContent><extLst><ext uri=\"{78C0D931}\" xmlns:x14=\"urn:x14\"><x14:rules/></ext></extLst>"
      "</worksheet>";

// Each element carries a prefix, there is no XML declaration, and the second row and its cell have
// no r attribute, so position has to come from order. The inline string &#x41;b reads as "Ab".
const std::string prefixedSheetBase =
    "<x:worksheet xmlns:x=\"" + Main
    + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\"><x:v>1.5</x:v></x:c>"
      "</x:row><x:row><x:c t=\"inlineStr\"><x:is><x:t>&#x41;b</x:t></x:is></x:c></x:row></x:sheetData>"
      "</x:worksheet>";

// Six items, as the counts say: plain text, two formatted runs, a text with a phonetic reading,
// references, an _x0041_ escape beside a two-byte character, and CDATA. Random damage thus has a
// chance to hit each of these forms.
const std::string stringsBase =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + Main
    + "\" count=\"6\" uniqueCount=\"6\"><si><t>plain</t></si><si><r><rPr><b/><sz val=\"11\"/></rPr><t>ri</t></r>"
      "<r><t xml:space=\"preserve\"> ch</t></r></si><si><t>\xE6\x97\xA5</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xB2"
      "</t></rPh><phoneticPr fontId=\"1\"/></si><si><t>a &lt; b &#x41;&#66;</t></si><si><t>_x0041_ \xC3\xA9</t>"
      "</si><si><t><![CDATA[x<y]]></t></si></sst>";

// Markup characters, references good and bad, blanks, a control byte and a
// byte that is no UTF-8; then namespace declarations and characters beyond ASCII
// (U+00B7 and U+200C are name characters in one edition of XML and not in the
// other: the reader takes names as expat does).
const std::vector<std::string> tokens = {
    "<", ">", "/", "\"", "'", "=", "&", "&amp;", "&#0;", "&#x41;", ":", "x:", " ", "--", "]]>", "<?xml ?>", "\x01",
    "\xFF", " xmlns=\"\"", " xmlns:x=\"urn:x\"", " xmlns:x=\"" + Main + "\"", "x:y=\"1\" ", "&#x10000;", "\xC3\xA9",
    "\xE6\x97\xA5", "\xC2\xB7", "\xE2\x80\x8C", "<![CDATA[", "<!--", "-->", "?>", "\t", "\r\n"};

// One to three kinds of damage: bytes deleted, a token inserted, a slice
// duplicated, two slices swapped. Returns the damaged part and what was done.
std::pair<std::string, std::string> damaged(const std::string &base, std::mt19937 &random)
{
    // Works on a copy; the steps build on one another, so an offset in the log refers to the part
    // as the steps before it left it.
    std::string xml = base;
    std::string done;
    // The number of steps, 1 to 3, is drawn once when the loop starts.
    for (int k = 0, count = 1 + int(random() % 3); k < count; ++k) {
        // Needs a part that is not empty, since the remainder by 0 is undefined. The bases are
        // hundreds of bytes long and three deletions take at most 12 bytes, so that holds here.
        const std::size_t at = random() % xml.size();
        switch (random() % 4) {
        case 0: {
            // Near the end erase removes what is left, so the log may name more bytes than were
            // deleted.
            const std::size_t length = 1 + random() % 4;
            done += "deleted " + std::to_string(length) + " at " + std::to_string(at) + "; ";
            xml.erase(at, length);
            break;
        }
        case 1: {
            const std::string &token = tokens[random() % tokens.size()];
            done += "inserted '" + printable(token) + "' at " + std::to_string(at) + "; ";
            // The token goes in before the byte at that offset, which may lie in a tag, a value or
            // the middle of a UTF-8 character. Nothing is ever appended after the last byte, as
            // the offset is below the size.
            xml.insert(at, token);
            break;
        }
        case 2: {
            const std::size_t length = 1 + random() % 12;
            // Up to 12 bytes, fewer at the end of the part. The slice is a copy taken before the
            // insertion, so it may land inside its own source.
            const std::string slice = xml.substr(at, length);
            const std::size_t to = random() % xml.size();
            done += "copied " + std::to_string(at) + "+" + std::to_string(length) + " to " + std::to_string(to) + "; ";
            xml.insert(to, slice);
            break;
        }
        default: {
            const std::size_t length = 1 + random() % 12;
            const std::size_t other = random() % xml.size();
            // Sorted, so that a single comparison can tell whether the slices overlap.
            const std::size_t first = std::min(at, other), second = std::max(at, other);
            // Slices that overlap or run past the end are left alone: with length 5, offsets 10
            // and 12 overlap because 12 < 15. The break leaves the switch, so this step does
            // nothing, and a part may come back undamaged with an empty log.
            if (second < first + length || second + length > xml.size())
                break;
            done += "swapped " + std::to_string(first) + " and " + std::to_string(second) + " (" +
                    std::to_string(length) + "); ";
            // Both slices are copied before either is written, since the first replace destroys
            // the bytes of the second slice. They have equal length, so the part keeps its size
            // and both offsets stay valid.
            const std::string a = xml.substr(first, length), b = xml.substr(second, length);
            xml.replace(second, length, a);
            xml.replace(first, length, b);
        }
        }
    }
    return {xml, done};
}

// The name becomes the test's name and so must consist of letters, digits and underscores. The xml
// points to one of the base strings above, which live as long as the program.
struct Base {
    const char *name;
    Part part;
    const std::string *xml;
};

class DamagedPart : public testing::TestWithParam<Base> {};

TEST_P(DamagedPart, IsRefusedWhereExpatRefusesIt)
{
    const Base &base = GetParam();
    // Both have to read the undamaged base; otherwise a refusal further down would say nothing
    // about the damage.
    ASSERT_TRUE(expatAccepts(*base.xml));
    ASSERT_EQ(refusal(base.part, *base.xml), "");
    // The seed makes a failure repeatable. This one generator draws the damage and the cuts, so an
    // extra draw, or a change to a base or to the token list, alters the rounds that follow.
    std::mt19937 random(20240611);
    int refused = 0;
    for (int round = 0; round < 1200; ++round) {
        const auto [xml, done] = damaged(*base.xml, random);
        const bool accepted = expatAccepts(xml);
        refused += !accepted;
        // Whole, and once cut at random places: a cut must change nothing.
        std::vector<std::size_t> cuts;
        // Drawn anew for each damaged part because its length varies; one offset in five gives
        // pieces of about five bytes.
        for (std::size_t i = 1; i < xml.size(); ++i)
            if (random() % 5 == 0)
                cuts.push_back(i);
        for (const auto &cutting : {std::vector<std::size_t>{}, cuts}) {
            const std::string message = refusal(base.part, xml, cutting);
            // The two directions differ. What expat refuses has to be refused, with whatever
            // message. What expat reads may still be refused for its content, since damage can
            // turn the reference A1 into A without breaking the XML; a complaint about the XML
            // itself would be wrong there.
            if (!accepted)
                ASSERT_NE(message, "") << "expat refuses, the reader reads " << done << "\n" << printable(xml);
            else
                ASSERT_TRUE(message.empty() || isContentRefusal(message))
                    << "expat reads, the reader says " << message << "\n"
                    << done << "\n"
                    << printable(xml);
        }
    }
    // The damage is no use unless much of it breaks the XML.
    EXPECT_GT(refused, 600);
}

// Passes the addresses of the base strings, not copies, and names the tests after the bases, so a
// failure shows at once which one was damaged.
INSTANTIATE_TEST_SUITE_P(Bases, DamagedPart,
                         testing::Values(Base{"Sheet", Part::Sheet, &sheetBase},
                                         Base{"PrefixedSheet", Part::Sheet, &prefixedSheetBase},
                                         Base{"Strings", Part::Strings, &stringsBase}),
                         [](const testing::TestParamInfo<Base> &info) { return std::string(info.param.name); });

} // namespace
