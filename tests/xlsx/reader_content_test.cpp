// What the reader makes of the cells of valid workbooks: one written by
// libxlsxwriter as a spreadsheet writer would, and small hand-made packages for
// the forms other writers use.
#include "workbooktext.h"
#include "zipwriter.h"

#include <xlsxwriter.h>

#include <gtest/gtest.h>

using testsupport::buildZip;
using testsupport::cellText;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::writeFile;
using xlsx::WorkbookFile;

namespace {

// The parts become zip entries, the entries zip bytes, the bytes a file, and that file is opened.
// The caller owns the workbook that comes back. Calls that leave out the name share "parts.xlsx",
// so a test that needs two files at once must name them apart.
std::unique_ptr<WorkbookFile> openParts(const PackageParts &parts, const std::string &name = "parts.xlsx")
{
    return WorkbookFile::open(writeFile(name, buildZip(packageEntries(parts))));
}

// Names in A and prices in B from row 3 on, with a duplicate, a styled blank,
// non-ASCII text and formatted numbers.
std::string writeItemsWorkbook()
{
    const std::string path = testsupport::temporaryDirectory() + "/items.xlsx";
    lxw_workbook *workbook = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Items");
    lxw_format *twoPlaces = workbook_add_format(workbook);
    format_set_num_format(twoPlaces, "0.00");
    lxw_format *grouped = workbook_add_format(workbook);
    format_set_num_format(grouped, "#,##0.00");
    // libxlsxwriter counts rows and columns from zero: row 2, column 0 is the cell A3, and the
    // last number below, at row 7, column 1, lands in B8.
    worksheet_write_string(sheet, 2, 0, "Apple", nullptr);
    worksheet_write_number(sheet, 2, 1, 1.5, nullptr);
    worksheet_write_string(sheet, 3, 0, "Pear", nullptr);
    worksheet_write_number(sheet, 3, 1, 2, twoPlaces);
    worksheet_write_string(sheet, 4, 0, "Apple", nullptr);
    worksheet_write_number(sheet, 4, 1, 133.8, nullptr);
    // libxlsxwriter drops a blank written without a format, so the format is what puts A6 into the
    // file at all.
    worksheet_write_blank(sheet, 5, 0, twoPlaces);
    worksheet_write_number(sheet, 5, 1, 1234567.891, grouped);
    // The pear sign lies beyond U+FFFF, so it takes four bytes in UTF-8 and a surrogate pair in
    // UTF-16.
    worksheet_write_string(sheet, 6, 0, "Žluťoučký kůň 🍐", nullptr);
    // In binary doubles 0.1 + 0.2 comes out slightly above 0.3; the test that reads this cell
    // expects plain 0.3 to be shown.
    worksheet_write_number(sheet, 7, 1, 0.1 + 0.2, nullptr);
    // Closing writes the file and frees the workbook with its sheets and formats, so none of those
    // pointers may be used afterwards. The check is EXPECT because gtest's fatal assertions need a
    // function that returns void.
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    return path;
}

} // namespace

TEST(ReaderContent, ReadsNamesPricesAndTheUsedRangeOfAWrittenWorkbook)
{
    const auto workbook = WorkbookFile::open(writeItemsWorkbook());
    EXPECT_EQ(workbook->firstRow(), 3u);
    // The used range runs from row 3 to row 8, which gives 8 - 3 + 1 = 6 rows; rows that lack a
    // name or a price are part of it.
    EXPECT_EQ(workbook->rowCount(), 6u);
    // Index 0 stands for sheet row 1. Rows 1, 2 and 9 lie outside the used range and must read as
    // empty text rather than fail.
    const std::string expected[][2] = {
        {"", ""}, {"", ""}, {"Apple", "1.5"}, {"Pear", "2.00"}, {"Apple", "133.8"},
        {"", "1,234,567.89"}, {"Žluťoučký kůň 🍐", ""}, {"", "0.3"}, {"", ""}};
    for (std::uint32_t row = 1; row <= std::size(expected); ++row) {
        EXPECT_EQ(cellText(*workbook, row, 1), expected[row - 1][0]) << "row " << row;
        EXPECT_EQ(cellText(*workbook, row, 2), expected[row - 1][1]) << "row " << row;
    }
    // The pair gives the decimal sign first and the group sign second. In the format code
    // "#,##0.00" the comma and the point keep their fixed roles; the pair changes just what is
    // shown.
    EXPECT_EQ(cellText(*workbook, 6, 2, {u',', u'.'}), "1.234.567,89");
    // XFD1048576 is the last cell a sheet can have. It lies far beyond the used range and still
    // reads as empty.
    EXPECT_EQ(cellText(*workbook, 1048576, 16384), "");
}

TEST(ReaderContent, FindsTheFirstSheetThroughRelationshipsWhateverItsPartName)
{
    auto entries = packageEntries({});
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
    // The order of the sheet elements decides which sheet is first, not the sheetId: "First" has 9
    // and "Second" has 1. The prefixes x and rel differ from the customary ones, so a reader that
    // looked for the literal text "r:id" would find nothing.
    testsupport::setEntry(entries, "xl/workbook.xml",
                          "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<x:sheets><x:sheet name=\"First\" sheetId=\"9\" rel:id=\"rId7\"/>"
                          "<x:sheet name=\"Second\" sheetId=\"1\" rel:id=\"rId1\"/></x:sheets></x:workbook>");
    // The target of rId7 starts with a slash and so counts from the root of the package, while
    // that of rId1 is relative to the folder of the workbook part, xl. A reader that assumed
    // sheet1.xml or took the lowest sheetId would miss "fourth".
    testsupport::setEntry(entries, "xl/_rels/workbook.xml.rels",
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"" + type + "\" Target=\"worksheets/sheet1.xml\"/>"
                          "<Relationship Id=\"rId7\" Type=\"" + type + "\" Target=\"/xl/worksheets/sheet4.xml\"/>"
                          "</Relationships>");
    testsupport::setEntry(entries, "xl/worksheets/sheet4.xml",
                          "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<x:sheetData><x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>fourth</x:t></x:is>"
                          "</x:c></x:row></x:sheetData></x:worksheet>");
    const auto workbook = WorkbookFile::open(writeFile("sheet4.xlsx", buildZip(entries)));
    EXPECT_EQ(cellText(*workbook, 2, 1), "fourth");
    EXPECT_EQ(workbook->firstRow(), 2u);
}

TEST(ReaderContent, JoinsRichTextRunsAndSkipsPhoneticRuns)
{
    PackageParts parts;
    // The second string has two runs, "bold " and "and more", which join to "bold and more"; the
    // space that ends the first run is kept even without xml:space. The rPh text tells how the
    // base text is pronounced and must stay out of the result.
    parts.sharedStrings = {"<t>plain</t>",
                           "<r><rPr><b/></rPr><t>bold </t></r><r><t xml:space=\"preserve\">and more</t></r>"
                           "<rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh><phoneticPr fontId=\"1\"/>",
                           "<t>a_x000D_b &amp; &lt;c&gt; &#x41;&#66; _x005F_x0041_ _xD83C__xDF50_</t>",
                           "<t/>"};
    // With t="s" the value is an index into the string table, counted from zero, so A1 to D1 take
    // the four strings in order.
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row></sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(cellText(*workbook, 1, 1), "plain");
    EXPECT_EQ(cellText(*workbook, 1, 2), "bold and more");
    // The third string mixes two kinds of escape. XML references give the &, <, >, A and B. Of the
    // _xHHHH_ forms, _x000D_ is a carriage return and _x005F_ an underscore, which leaves _x0041_
    // as plain text that must not be decoded again. _xD83C__xDF50_ are the two surrogate halves of
    // one pear sign, U+1F350.
    EXPECT_EQ(cellText(*workbook, 1, 3), "a\rb & <c> AB _x0041_ 🍐");
    EXPECT_EQ(cellText(*workbook, 1, 4), "");
}

// The string table fills 2 MiB blocks; an empty string right after a block filled
// to the last byte belongs to the next block.
TEST(ReaderContent, EmptyStringAfterAFullStringBlock)
{
    PackageParts parts;
    // The reader keeps at most 32,767 characters of a text, so these are stored whole. Longer ones
    // would be cut, and the sum that fills the block would no longer hold.
    for (int i = 0; i < 64; ++i)
        parts.sharedStrings.push_back("<t>" + std::string(32767, 'a') + "</t>");
    parts.sharedStrings.push_back("<t>" + std::string(64, 'b') + "</t>"); // 64 × 32,767 + 64 = 2 MiB
    parts.sharedStrings.push_back("<t/>");
    parts.sharedStrings.push_back("<t>after</t>");
    // Indices 0 to 63 are the long strings, 64 is the one that ends the block, 65 the empty one
    // and 66 the one after it. The cells ask for 65, 66 and 64, so both sides of the border are
    // read.
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>65</v></c>"
                      "<c r=\"B1\" t=\"s\"><v>66</v></c><c r=\"C1\" t=\"s\"><v>64</v></c></row></sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(cellText(*workbook, 1, 1), "");
    EXPECT_EQ(cellText(*workbook, 1, 2), "after");
    EXPECT_EQ(cellText(*workbook, 1, 3), std::string(64, 'b'));
}

TEST(ReaderContent, NumbersBelowTheDoubleRangeAreZero)
{
    PackageParts parts;
    // The smallest positive double is about 4.9e-324, so both values underflow. They count as
    // zero, and the negative one shows no sign. Overflow is treated differently: 1e400 is refused
    // as not a number.
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1e-400</v></c><c r=\"B1\"><v>-2.5E-999</v></c>"
                      "</row></sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(cellText(*workbook, 1, 1), "0");
    EXPECT_EQ(cellText(*workbook, 1, 2), "0");
}

TEST(ReaderContent, ShowsEachKindOfValueAsASpreadsheetDoes)
{
    PackageParts parts;
    // The t attribute decides how a cell is read: b is a boolean, e an error, str the text a
    // formula gave, inlineStr a text held in the cell itself, d an ISO date, and no t a number.
    parts.sheetData = "<sheetData><row r=\"1\">"
                      "<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>"
                      "<c r=\"C1\" t=\"e\"><v>#N/A</v></c>"
                      "<c r=\"D1\"><f>1/0</f></c>"                          // formula without a cached value: computed
                      "<c r=\"E1\" t=\"str\"><f>A1&amp;\"x\"</f><v>TRUEx</v></c>"
                      "<c r=\"F1\"><f>2*3</f><v>6</v></c>"
                      "<c r=\"G1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                      "<c r=\"H1\" t=\"d\"><v>2024-02-29T00:00:00</v></c>"
                      "<c r=\"I1\"><v>-1.25E-3</v></c>"
                      "</row></sheetData>";
    const auto workbook = openParts(parts);
    // H1 has no style, so its date shows as a day number: 29 February 2024 is day 45351. I1 is
    // written with an exponent and shown without one.
    const char *expected[] = {"TRUE", "FALSE", "#N/A", "#DIV/0!", "TRUEx", "6", "inline", "45351", "-0.00125"};
    for (std::uint32_t column = 1; column <= std::size(expected); ++column)
        EXPECT_EQ(cellText(*workbook, 1, column), expected[column - 1]) << "column " << column;
}

TEST(ReaderContent, NumbersTakeTheFormatOfTheirStyle)
{
    PackageParts parts;
    // The declared counts lie far above the entries present, so nothing may be sized by them. The
    // s of a cell counts the xf entries of cellXfs alone, from zero. Were the one in cellStyleXfs
    // counted too, s="1" would meet numFmtId 0, and A1 would show 2.5 instead of 2.500.
    parts.stylesXml = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                      "<numFmts count=\"4294967295\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
                      "<numFmt numFmtId=\"165\" formatCode=\"General\"/></numFmts>"
                      "<cellStyleXfs count=\"1\"><xf numFmtId=\"10\"/></cellStyleXfs>"
                      "<cellXfs count=\"99999999\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"2\"/>"
                      "<xf numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    // s="1" leads to format 164, "0.000", so 2.5 shows as 2.500. s="2" leads to the built-in
    // format 2 with two decimals, s="3" to a custom code that says General, and s="4" to the
    // built-in date format 14, which turns 45351 into 2/29/2024.
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>2.5</v></c><c r=\"B1\" s=\"2\"><v>7</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>133.8</v></c><c r=\"D1\" s=\"4\"><v>45351</v></c>"
                      "<c r=\"E1\" s=\"77\"><v>3.25</v></c></row></sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(cellText(*workbook, 1, 1), "2.500");
    EXPECT_EQ(cellText(*workbook, 1, 2), "7.00");
    EXPECT_EQ(cellText(*workbook, 1, 3), "133.8");
    EXPECT_EQ(cellText(*workbook, 1, 4), "2/29/2024");
    EXPECT_EQ(cellText(*workbook, 1, 5), "3.25"); // a style the table lacks shows General
}

struct RangeCase {
    const char *why;
    const char *sheetData;
    // Counted from 1, as in the sheet. A sheet without any cells is expected to give 1 here and 1
    // for the count.
    std::uint32_t firstRow;
    // The last used row minus the first plus 1, gaps included: rows 3 and 10 give 8.
    std::uint32_t rowCount;
};

class UsedRange : public testing::TestWithParam<RangeCase> {};

TEST_P(UsedRange, ComesFromTheCellsTheSheetHolds)
{
    PackageParts parts;
    // The cases with t="s" refer to index 0. Without this string they would be refused for
    // pointing past the table.
    parts.sharedStrings = {"<t>x</t>"};
    parts.sheetData = GetParam().sheetData;
    const auto workbook = openParts(parts, "range.xlsx");
    EXPECT_EQ(workbook->firstRow(), GetParam().firstRow);
    EXPECT_EQ(workbook->rowCount(), GetParam().rowCount);
}

// A row counts when it has a cell with a value or a nonzero style, or when it has a nonzero style
// itself and customFormat is on. In the height case rows 3 and 8 count, which gives 8 - 3 + 1 = 6,
// and row 12 with its height alone is left out. A row without a number is the one before plus 1:
// 1, 2, 7, 8. The tests are named by index because gtest names cannot hold spaces, so a case
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Sheets, UsedRange,
    testing::Values(
        RangeCase{"empty sheet", "<sheetData/>", 1, 1},
        RangeCase{"rows 3 to 10", "<sheetData><row r=\"3\"><c r=\"A3\"><v>1</v></c></row>"
                                  "<row r=\"10\"><c r=\"B10\" t=\"s\"><v>0</v></c></row></sheetData>", 3, 8},
        RangeCase{"dimension is ignored", "<dimension ref=\"A1:Z900\"/><sheetData><row r=\"5\"><c r=\"A5\"><v>1</v>"
                                          "</c></row></sheetData>", 5, 1},
        RangeCase{"a styled blank counts, an unstyled empty one does not",
                  "<sheetData><row r=\"2\"><c r=\"A2\"/></row><row r=\"4\"><c r=\"A4\" s=\"1\"/></row>"
                  "<row r=\"6\"><c r=\"A6\"><v></v></c></row></sheetData>", 4, 1},
        RangeCase{"rows and cells without numbers follow the ones before",
                  "<sheetData><row><c><v>1</v></c></row><row><c/><c><v>2</v></c></row>"
                  "<row r=\"7\"><c><v>1</v></c></row><row><c t=\"s\"><v>0</v></c></row></sheetData>", 1, 8},
        RangeCase{"rows out of order", "<sheetData><row r=\"9\"><c r=\"A9\"><v>1</v></c></row>"
                                       "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData>", 2, 8},
        RangeCase{"a row with a format of its own counts, a custom height alone does not",
                  "<sheetData><row r=\"3\"><c r=\"A3\"><v>1</v></c></row>"
                  "<row r=\"8\" s=\"1\" customFormat=\"1\"/><row r=\"12\" ht=\"30\" customHeight=\"1\"/>"
                  "</sheetData>", 3, 6},
        RangeCase{"a row format before the cells moves the first row",
                  "<sheetData><row r=\"2\" s=\"3\" customFormat=\"true\" ht=\"20\"/>"
                  "<row r=\"5\"><c r=\"B5\" t=\"s\"><v>0</v></c></row></sheetData>", 2, 4},
        RangeCase{"a row style without customFormat, or the default style, does not count",
                  "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"4\" s=\"2\"/>"
                  "<row r=\"6\" s=\"0\" customFormat=\"1\"/><row r=\"7\" s=\"1\" customFormat=\"0\"/>"
                  "</sheetData>", 1, 1},
        RangeCase{"formatted rows alone", "<sheetData><row r=\"4\" s=\"1\" customFormat=\"1\"/></sheetData>", 4, 1},
        RangeCase{"the last row of the sheet", "<sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"
                                               "</sheetData>", 1048576, 1}),
    [](const testing::TestParamInfo<RangeCase> &info) { return "Case" + std::to_string(info.index); });

TEST(ReaderContent, CellsWithoutReferencesFollowTheCellBefore)
{
    PackageParts parts;
    // A cell without a reference takes the column after the cell before it, or A at the start of a
    // row, and a row without a number follows the row before. The values 1, 3 and 4 land in A2, C2
    // and D2, and 5 in A3.
    parts.sheetData = "<sheetData><row r=\"2\"><c><v>1</v></c><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"
                      "<row><c><v>5</v></c></row></sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(cellText(*workbook, 2, 1), "1");
    EXPECT_EQ(cellText(*workbook, 2, 3), "3");
    EXPECT_EQ(cellText(*workbook, 2, 4), "4");
    EXPECT_EQ(cellText(*workbook, 3, 1), "5");
}

TEST(ReaderContent, ReadsStoredEntriesAndPackagesWithoutOptionalParts)
{
    auto entries = packageEntries({"<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData>", {}, {}, {}});
    // The flag has to be cleared before buildZip packs the entries. Stored entries hold their
    // bytes as they are, so nothing here needs inflating.
    for (auto &entry : entries)
        entry.deflate = false;
    const auto workbook = WorkbookFile::open(writeFile("stored.xlsx", buildZip(entries)));
    EXPECT_EQ(cellText(*workbook, 1, 1), "42");
}

TEST(ReaderContent, CutsTextsAtTheSpreadsheetLimit)
{
    PackageParts parts;
    // At 40,000 characters the text is 7,233 over the limit. It is cut to its first 32,767
    // characters, not refused.
    parts.sharedStrings = {"<t>" + std::string(40000, 'a') + "</t>"};
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
    // The workbook is a temporary that lives until the end of the full expression, long enough for
    // cellText to read from it.
    EXPECT_EQ(cellText(*openParts(parts), 1, 1), std::string(32767, 'a'));
}

TEST(ReaderContent, ReadsASheetLargeEnoughToBeInflatedAhead)
{
    PackageParts parts;
    parts.sharedStrings = {"<t>first</t>", "<t>second</t>"};
    std::string data = "<sheetData>";
    // Odd rows point to index 1, "second", and even rows to index 0, "first": row 77777 is odd and
    // row 120000 even.
    for (int row = 1; row <= 120000; ++row)
        data += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>"
                + std::to_string(row % 2) + "</v></c><c r=\"B" + std::to_string(row) + "\"><v>" + std::to_string(row)
                + ".5</v></c></row>";
    parts.sheetData = data + "</sheetData>";
    // Stops the test if the rows are ever made so short that the sheet falls to 5 MiB or less,
    // since the checks below would then say nothing about large sheets.
    ASSERT_GT(parts.sheetData.size(), std::size_t(5) << 20);
    const auto workbook = openParts(parts);
    EXPECT_EQ(workbook->rowCount(), 120000u);
    EXPECT_EQ(cellText(*workbook, 1, 1), "second");
    EXPECT_EQ(cellText(*workbook, 77777, 1), "second");
    EXPECT_EQ(cellText(*workbook, 77777, 2), "77777.5");
    EXPECT_EQ(cellText(*workbook, 120000, 1), "first");
}

// Parts this large are read into whole 2 MiB blocks from the start, each faulted
// in ahead while the one before fills: every string and cell lands where it
// belongs across the blocks' borders.
TEST(ReaderContent, ReadsPartsLargeEnoughForBlocksFaultedInAhead)
{
    // At two cells a row this makes 600,000 records. With 262,144 to a block they reach into a
    // third block, so two borders are crossed, after rows 131,072 and 262,144.
    constexpr int Rows = 300000;
    PackageParts parts;
    parts.sharedStrings.reserve(Rows);
    std::string data = "<sheetData>";
    for (int row = 1; row <= Rows; ++row) {
        const std::string number = std::to_string(row);
        // Each string carries its row number and is used by one cell, through index row - 1, so a
        // string or a record that is one place off shows in the text.
        parts.sharedStrings.push_back("<t>item " + number + " of the price list</t>");
        data += "<row r=\"" + number + "\" spans=\"1:2\"><c r=\"A" + number + "\" t=\"s\"><v>" + std::to_string(row - 1)
                + "</v></c><c r=\"B" + number + "\" s=\"0\"><v>" + number + ".25</v></c></row>";
    }
    parts.sheetData = data + "</sheetData>";
    // Guards the size as in the test before, here at 16 MiB, so that shorter rows cannot quietly
    // turn this into a test of a smaller sheet.
    ASSERT_GT(parts.sheetData.size(), std::size_t(16) << 20);
    const auto workbook = openParts(parts);
    EXPECT_EQ(workbook->rowCount(), std::uint32_t(Rows));
    // A block holds 262,144 records, or 131,072 rows of two cells.
    for (const int row : {1, 2, 131072, 131073, 262144, 262145, Rows}) {
        EXPECT_EQ(cellText(*workbook, std::uint32_t(row), 1), "item " + std::to_string(row) + " of the price list")
            << row;
        EXPECT_EQ(cellText(*workbook, std::uint32_t(row), 2), std::to_string(row) + ".25") << row;
    }
}

TEST(ReaderContent, ManyCellsShareOneLargeStringWithoutCopyingIt)
{
    PackageParts parts;
    // A copy for each cell would take 20,000 × 30,000 = 600 million bytes. The length stays under
    // the limit of 32,767, so the whole text is expected back.
    parts.sharedStrings = {"<t>" + std::string(30000, 'z') + "</t>"};
    std::string data = "<sheetData>";
    for (int row = 1; row <= 20000; ++row)
        data += "<row><c t=\"s\"><v>0</v></c></row>";
    parts.sheetData = data + "</sheetData>";
    const auto workbook = openParts(parts);
    EXPECT_EQ(workbook->rowCount(), 20000u);
    EXPECT_EQ(cellText(*workbook, 20000, 1).size(), 30000u);
}
