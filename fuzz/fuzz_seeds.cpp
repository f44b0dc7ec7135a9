// Writes the seed corpora of the fuzz targets: real workbooks from libxlsxwriter
// and from the reader tests' zip writer, and the parts, format codes and number
// texts the other targets take. Run at build time; nothing it writes is kept in git.
//
// Usage: fuzz_seeds DIRECTORY   (writes DIRECTORY/fuzz_package/... and so on)
#include "storedzip.h"
#include "workbookinput.h"
#include "zipwriter.h"

#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The output directory from the command line. It must be set before the first writer runs, since
// writeSeed and writeLibraryWorkbook both build their paths on it.
fs::path s_root;

// Puts one seed under the directory named after its fuzz target, which is made on first use. An
// existing seed of the same name is replaced, so running again does not add copies. A file that
// cannot be opened leaves the stream failed, so the one test after the write covers the opening
// too.
void writeSeed(const char *target, const std::string &name, const std::string &bytes)
{
    const fs::path directory = s_root / target;
    fs::create_directories(directory);
    // Binary mode matters because seeds hold zips, raw doubles and UTF-16 text, where translating
    // a line end would change the input.
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (directory / name).c_str());
        std::exit(1);
    }
}

// Workbooks by a real writer: shared strings, or inline strings in constant-memory mode.
void writeLibraryWorkbook(const std::string &name, bool constantMemory)
{
    const fs::path path = s_root / "fuzz_package" / name;
    // The library opens the file itself and bypasses writeSeed, so the folder has to exist before
    // workbook_new_opt is given the path.
    fs::create_directories(path.parent_path());
    lxw_workbook_options options{};
    // In constant-memory mode the library flushes a row once a later one is begun. The writes
    // below therefore go down the sheet in ascending row order, and a new cell has to be added at
    // its own row's place.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Items");
    lxw_format *money = workbook_add_format(book);
    // The second section takes negative values without their sign, so its own minus supplies it:
    // -1234.5 shows as -1,234.50 in red.
    format_set_num_format(money, "#,##0.00 \"EUR\";[Red]-#,##0.00");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy hh:mm:ss");
    lxw_format *percent = workbook_add_format(book);
    format_set_num_format_index(percent, 10);
    lxw_format *fraction = workbook_add_format(book);
    // The literal is split because two question marks followed by a slash form a trigraph for a
    // backslash where trigraphs are enabled. Joining happens after that replacement, so the code
    // stays intact.
    format_set_num_format(fraction, "# ??" "/??");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);

    worksheet_write_string(sheet, 0, 0, "Apples (1 kg)", nullptr);
    worksheet_write_number(sheet, 0, 1, 2.49, money);
    // The escaped bytes are one four-byte UTF-8 character, which takes a surrogate pair in UTF-16;
    // the other accented letters and signs need two or three bytes.
    worksheet_write_string(sheet, 1, 0, "Crème brûlée – ½ € \xF0\x9F\x8D\xB0", nullptr);
    worksheet_write_number(sheet, 1, 1, -1234.5, money);
    // A leap day with a fraction of a second. The library stores it as a serial number, about
    // 45351.5733: 45351 days, and 49530.5 of the day's 86400 seconds.
    lxw_datetime when = {2024, 2, 29, 13, 45, 30.5};
    worksheet_write_string(sheet, 2, 0, "Delivered", nullptr);
    worksheet_write_datetime(sheet, 2, 1, &when, date);
    worksheet_write_string(sheet, 3, 0, "Discount", nullptr);
    worksheet_write_number(sheet, 3, 1, 0.075, percent);
    worksheet_write_string(sheet, 4, 0, "Share", nullptr);
    worksheet_write_number(sheet, 4, 1, 3.14159, fraction);
    // The library does not calculate, so each stored result is given by hand. Here a formula that
    // yields text carries the number 0, so stored and computed results differ in type. The next
    // one agrees with its cells: 2.49 - 1234.5 = -1232.01.
    worksheet_write_formula_num(sheet, 5, 0, "=\"Sum\"&\"\"", nullptr, 0);
    worksheet_write_formula_num(sheet, 5, 1, "=B1+B2", money, -1232.01);
    worksheet_write_formula_str(sheet, 6, 0, "=A1", nullptr, "Apples (1 kg)");
    worksheet_write_boolean(sheet, 6, 1, 1, nullptr);
    // Only the shared-strings workbook gets the rich string; in the other one A8 is absent and row
    // 8 begins at B8.
    if (!constantMemory) {
        lxw_rich_string_tuple plain = {nullptr, const_cast<char *>("Rich ")};
        lxw_rich_string_tuple strong = {bold, const_cast<char *>("bold")};
        // The library finds the end of the runs by the null pointer, so it must stay last. A run
        // with a null format takes the cell's default font.
        lxw_rich_string_tuple *runs[] = {&plain, &strong, nullptr};
        worksheet_write_rich_string(sheet, 7, 0, runs, nullptr);
    }
    // A number with spaces around it, stored as text. The next write skips row 9 altogether, which
    // leaves a gap in the row numbers.
    worksheet_write_string(sheet, 7, 1, "  12.5  ", nullptr);
    worksheet_write_number(sheet, 9, 1, 1e-7, nullptr);
    // The format is needed here: the library drops a blank cell that has none.
    worksheet_write_blank(sheet, 10, 0, bold);
    // Closing is what assembles and writes the file, so a bad path shows up only here. It also
    // frees the workbook with its sheet and formats, and none of those pointers may be used
    // afterwards.
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Workbooks no library writes this way, deflated by the test zip writer.
void writeHandmadeWorkbooks()
{
    testsupport::PackageParts inlineStrings;
    // A1 holds its text directly, while A3 splits it into two runs that join as "Two runs";
    // xml:space keeps the blank that starts the second. Row 2 is missing and B3 holds an error
    // value.
    inlineStrings.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Inline</t></is></c>"
                              "<c r=\"B1\"><v>1.5</v></c></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><r><t>Two"
                              "</t></r><r><t xml:space=\"preserve\"> runs</t></r></is></c><c r=\"B3\" t=\"e\"><v>#DIV/0!"
                              "</v></c></row></sheetData>";
    writeSeed("fuzz_package", "inline-strings.xlsx", testsupport::buildZip(testsupport::packageEntries(inlineStrings)));

    testsupport::PackageParts phonetic;
    phonetic.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                         "</row></sheetData>";
    // The order matters, as the cells above refer to these strings by the indexes 0 and 1. In the
    // first, the rPh reading is a pronunciation guide and not part of the cell's text. The second
    // mixes _xHHHH_ escapes for a line break with XML entities, in two runs.
    phonetic.sharedStrings = {"<t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/>",
                              "<r><t>Line_x000D__x000A_break</t></r><r><rPr><i/></rPr><t>&lt;&amp;&gt;&#x20AC;&#65;</t></r>"};
    writeSeed("fuzz_package", "phonetic-runs.xlsx", testsupport::buildZip(testsupport::packageEntries(phonetic)));

    // Every part with the main namespace under the prefix x:.
    auto prefixed = testsupport::packageEntries({});
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    testsupport::setEntry(prefixed, "xl/workbook.xml",
                          "<?xml version=\"1.0\"?><x:workbook xmlns:x=\"" + main
                              + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<x:workbookPr date1904=\"1\"/><x:sheets><x:sheet name=\"S\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></x:sheets></x:workbook>");
    // B2 names style 1, the second xf of the styles part below, whose format 15 is a built-in
    // date. With date1904 set in the workbook part, 1000 counts from 1 January 1904 and means 27
    // September 1906; in the 1900 system it would be 26 September 1902.
    testsupport::setEntry(prefixed, "xl/worksheets/sheet1.xml",
                          "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + main
                              + "\"><x:sheetData><x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>Prefixed"
                                "</x:t></x:is></x:c><x:c r=\"B2\" s=\"1\"><x:v>1000</x:v></x:c></x:row></x:sheetData>"
                                "</x:worksheet>");
    testsupport::setEntry(prefixed, "xl/styles.xml",
                          "<?xml version=\"1.0\"?><x:styleSheet xmlns:x=\"" + main
                              + "\"><x:cellXfs count=\"2\"><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"15\"/></x:cellXfs>"
                                "</x:styleSheet>");
    // rId1 has to match the r:id of the sheet in the workbook part. The sheet's target is relative
    // to xl/ while the styles' target starts at the package root, so both ways of resolving a
    // target are taken. No shared strings are related, and the sheet's text is inline.
    testsupport::setEntry(prefixed, "xl/_rels/workbook.xml.rels",
                          "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                          "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                          "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                          "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships/styles\" Target=\"/xl/styles.xml\"/></Relationships>");
    writeSeed("fuzz_package", "prefixed-1904.xlsx", testsupport::buildZip(prefixed));

    // The fixed parts of the part targets, stored: the smallest complete workbook.
    writeSeed("fuzz_package", "stored-fixed-parts.xlsx",
              fuzzing::storedZip(fuzzing::workbookEntries(fuzzing::FixedSheet, fuzzing::FixedStrings,
                                                          fuzzing::FixedStyles)));
}

// An XML declaration may stand only at the very start of a document, so this always comes first in
// a seed that uses it.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Makes the main namespace the default one, so it suits elements without a prefix; the seed with
// x: elements declares its own.
const std::string MainNamespace = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// These seeds are bare sheet parts and not zips. Their string and style indexes mean something
// only beside the strings and styles they are read with.
void writeSheets()
{
    writeSeed("fuzz_sheet", "fixed.xml", fuzzing::FixedSheet);
    // Row 3 is missing, and in row 4 B4 comes before A4 and has a style but no value. A2 and B1
    // look like ordinary writer output, with 2.49 in its 17-digit form. TODAY() carries a stored
    // 45000 that a recalculation would not give, and the shared formula spans A4:A5 although only
    // A4 exists.
    writeSeed("fuzz_sheet", "writer-layout.xml",
              Declaration + "<worksheet " + MainNamespace
                  + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                    "<dimension ref=\"A1:B4\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                    "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"1\" "
                    "width=\"30\" customWidth=\"1\"/></cols><sheetData>"
                    "<row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>2.4900000000000002"
                    "</v></c></row><row r=\"2\" spans=\"1:2\" ht=\"20\" customHeight=\"1\"><c r=\"A2\" t=\"s\"><v>1"
                    "</v></c><c r=\"B2\" s=\"2\"><f>TODAY()</f><v>45000</v></c></row>"
                    "<row r=\"4\"><c r=\"B4\" s=\"3\"/><c r=\"A4\" t=\"str\"><f t=\"shared\" ref=\"A4:A5\" si=\"0\">"
                    "A1&amp;\"x\"</f><v>Applesx</v></c></row></sheetData><pageMargins left=\"0.7\" right=\"0.7\" "
                    "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>");
    // Neither rows nor cells carry a reference, so their places follow from order alone: 7 lands
    // in B1, the boolean in A2 and -0.00125 in B2.
    writeSeed("fuzz_sheet", "without-references.xml",
              "<worksheet " + MainNamespace
                  + "><sheetData><row><c t=\"inlineStr\"><is><t>No reference</t></is></c><c><v>7</v></c></row>"
                    "<row><c t=\"b\"><v>0</v></c><c t=\"n\"><v>-1.25E-3</v></c></row></sheetData></worksheet>");
    // Only the last row: a seed spanning rows 1 to 1048576 would make every input
    // grown from it read two million cells, and the fuzzer crawl.
    writeSeed("fuzz_sheet", "far-corner.xml",
              "<worksheet " + MainNamespace
                  + "><sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c>"
                    "<c r=\"a1048576\" t=\"str\"><v>out of order &#x263A; _x0041_</v></c></row></sheetData>"
                    "</worksheet>");
}

void writeStrings()
{
    writeSeed("fuzz_strings", "fixed.xml", fuzzing::FixedStrings);
    // The four items cover plain text, two runs that join as "Bold and plain", a phonetic reading
    // that is not part of the text, and an item of two spaces that survives only through
    // xml:space.
    writeSeed("fuzz_strings", "rich-and-phonetic.xml",
              Declaration + "<sst " + MainNamespace
                  + " count=\"4\" uniqueCount=\"4\"><si><t>Plain</t></si><si><r><rPr><b/><sz val=\"11\"/><color "
                    "theme=\"1\"/><rFont val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></rPr><t>Bold"
                    "</t></r><r><rPr><sz val=\"11\"/></rPr><t xml:space=\"preserve\"> and plain</t></r></si><si><t>"
                    "漢字</t><rPh sb=\"0\" eb=\"2\"><t>カンジ</t></rPh><phoneticPr fontId=\"1\" type=\"noConversion\"/>"
                    "</si><si><t xml:space=\"preserve\">  </t></si></sst>");
    // _x005F_ stands for an underscore, so _x005F_x0041_ reads as the literal _x0041_ and not as
    // A. The pair _xD83D__xDE00_ gives the same character as &#x1F600; in the second item. The two
    // empty items still take indexes 2 and 3, which leaves the CDATA text at 4.
    writeSeed("fuzz_strings", "escapes.xml",
              "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:si><x:t>_x000D__x000A_"
              "_x005F_x0041_ _xD83D__xDE00_</x:t></x:si><x:si><x:t>&amp;&lt;&gt;&quot;&apos;&#10;&#x1F600;</x:t>"
              "</x:si><x:si><x:t/></x:si><x:si/><x:si><x:t><![CDATA[<raw>]]></x:t></x:si></x:sst>");
}

void writeStyles()
{
    writeSeed("fuzz_styles", "fixed.xml", fuzzing::FixedStyles);
    // A cell's style number is a position in cellXfs, not a format id: style 1 means format 164.
    // The xf in cellStyleXfs must not be counted, or each style would shift by one. Ids below 164
    // here are built in and have no numFmt entry.
    writeSeed("fuzz_styles", "writer-layout.xml",
              Declaration + "<styleSheet " + MainNamespace
                  + "><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"[$-409]d\\-mmm\\-yy;@\"/><numFmt "
                    "numFmtId=\"165\" formatCode=\"_-* #,##0.00\\ &quot;€&quot;_-;\\-* #,##0.00\\ &quot;€&quot;_-;"
                    "_-* &quot;-&quot;??\\ &quot;€&quot;_-;_-@_-\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/>"
                    "<name val=\"Calibri\"/></font></fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/>"
                    "</fill></fills><borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
                    "fontId=\"0\"/></cellStyleXfs><cellXfs count=\"9\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/>"
                    "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\"/><xf numFmtId=\"22\"/>"
                    "<xf numFmtId=\"13\"/><xf numFmtId=\"48\"/><xf numFmtId=\"21\"/><xf numFmtId=\"45\"/>"
                    "<xf numFmtId=\"49\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
                    "builtinId=\"0\"/></cellStyles></styleSheet>");
    // Conditions in brackets choose the section instead of the sign: 1500 meets the first and, its
    // trailing comma dividing by a thousand, shows as 1.5k, while -2.5 shows as (2.50). Styles 1
    // to 8 run through the four custom formats twice.
    writeSeed("fuzz_styles", "conditions.xml",
              "<styleSheet " + MainNamespace
                  + "><numFmts><numFmt numFmtId=\"200\" formatCode=\"[&gt;=1000]#,##0.0,&quot;k&quot;;[&lt;0]"
                    "(0.00);0\"/><numFmt numFmtId=\"201\" formatCode=\"[h]:mm:ss.000\"/><numFmt numFmtId=\"202\" "
                    "formatCode=\"0.00E+00\"/><numFmt numFmtId=\"203\" formatCode=\"@&quot; items&quot;\"/>"
                    "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"200\"/><xf numFmtId=\"201\"/>"
                    "<xf numFmtId=\"202\"/><xf numFmtId=\"203\"/><xf numFmtId=\"200\"/><xf numFmtId=\"201\"/>"
                    "<xf numFmtId=\"202\"/><xf numFmtId=\"203\"/></cellXfs></styleSheet>");
}

void writeNumberFormats()
{
    // Several values sit on an edge: 60 is the 29 February 1900 that the 1900 date system counts
    // though it never existed, 0.99999999 rounds up past a full minute at one decimal, and 2958465
    // is the last day of 9999. A duration of 1.75 days under [h]:mm:ss is 42:00:00. The split
    // literal again keeps a trigraph from forming.
    static const struct {
        double value;
        const char *code;
    } cases[] = {
        {1234.5678, "General"},
        {1234.5678, "#,##0.00"},
        {-0.5, "0.00%;[Red]-0.00%;\"zero\""},
        {45123.759, "yyyy-mm-dd hh:mm:ss.00 AM/PM"},
        {45123.759, "[$-409]dddd, mmmm d, yyyy"},
        {1.75, "[h]:mm:ss"},
        {3.14159, "# ?/?"},
        {0.3333, "??" "/100"},
        {123456789, "0.0,,\"M\""},
        {1e-12, "0.00E+00"},
        {-42, "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)"},
        {1500, "[>=1000][Blue]#,##0;[<0]-0;0"},
        {60, "d-mmm-yy"},
        {0.99999999, "mm:ss.0"},
        {7, "\\A@\"text\"* 0"},
        {12.5, "#,##0.00\\ \"€\""},
        {2958465.9999, "yyyy-mm-dd"},
    };
    int index = 0;
    for (const auto &c : cases) {
        // The layout fuzz_numberformat reads: the eight bytes of the double, then the code up to
        // the end of the file with no terminator. For "General" that makes 15 bytes. The double is
        // copied in the machine's own byte order, just as the target copies it back.
        std::string bytes(sizeof c.value, '\0');
        std::memcpy(bytes.data(), &c.value, sizeof c.value);
        bytes += c.code;
        writeSeed("fuzz_numberformat", "format-" + std::to_string(++index), bytes);
    }
}

// The flag is a literal of its own so that it stands apart from the price; a line break starts the
// percentage, and without one the target takes 50. The UTF-16 entry needs its length, 1 flag byte
// and 10 of text, because a plain C string would end at the first zero byte. Its last "2" is split
// off so that \0 and 2 do not merge into one octal escape.
void writeNumberTexts()
{
    // Flag byte: bit 0 the comma separator, bit 1 raw UTF-16 texts; '0', '1' and '2' print.
    static const std::string texts[] = {
        "0" "15\n50",
        "1" "12,5\n-10",
        "0" " 1E15 ",
        "0" "-0",
        "0" "1.7976931348623157E308\n100",
        "0" "1E-4950",
        "1" "1,5e+3\n0,5",
        "0" "123456789012345678\n33.3333333333333",
        "0" ".5\n5.",
        std::string("2" "1\0.\0" "5\0\n\0" "2\0", 11), // "1.5" and "2" in UTF-16
    };
    // Seeds are named by their position in the table, so an entry put in the middle renames those
    // after it.
    int index = 0;
    for (const auto &text : texts)
        writeSeed("fuzz_numbertext", "text-" + std::to_string(++index), text);
}

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage exits with 2, a failed write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    s_root = argv[1];
    writeLibraryWorkbook("shared-strings.xlsx", false);
    writeLibraryWorkbook("inline-strings-constant-memory.xlsx", true);
    writeHandmadeWorkbooks();
    writeSheets();
    writeStrings();
    writeStyles();
    writeNumberFormats();
    writeNumberTexts();
    return 0;
}
