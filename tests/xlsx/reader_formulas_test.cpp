// Formula cells as the reader shows them: computed when they hold no stored
// value or the workbook asks for every formula to be computed on load, left as
// stored otherwise, and refused with the cell and the formula when this program
// cannot compute them.
#include "workbooktext.h"
#include "zipwriter.h"

#include <xlsxwriter.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testsupport::buildZip;
using testsupport::cellText;
using testsupport::openError;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::setEntry;
using testsupport::writeFile;
using xlsx::WorkbookFile;

namespace {

// Wraps only the second sheet's data; the first sheet's goes through PackageParts. The closing tag
// is added where the text is used.
const std::string WorksheetStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
// Ends in a slash, so that the kind of part, such as "worksheet", can be appended.
const std::string RelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package whose first sheet "Prices" holds sheetData and, when itemsData is
// not empty, a second sheet "Items" holding it; calcPr asks for computing on
// load.
std::string writeWorkbook(const std::string &name, const std::string &sheetData, const std::string &itemsData = {},
                          bool fullCalculationOnLoad = false)
{
    PackageParts parts;
    parts.sheetData = sheetData;
    // The Items sheet is listed only when it has data, under the same condition that adds its
    // relationship below; a listed sheet whose rId9 is not defined would break the package. The
    // calcPr element comes after the sheets because the schema fixes that order.
    parts.workbookXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                        "<sheet name=\"Prices\" sheetId=\"1\" r:id=\"rId1\"/>"
                        + std::string(itemsData.empty() ? "" : "<sheet name=\"Items\" sheetId=\"2\" r:id=\"rId9\"/>")
                        + "</sheets>" + (fullCalculationOnLoad ? "<calcPr fullCalcOnLoad=\"1\"/>" : "") + "</workbook>";
    auto entries = packageEntries(parts);
    if (!itemsData.empty()) {
        const std::string relationship = "<Relationship Type=\"" + RelationshipType + "worksheet\" ";
        // This text stands for the whole relationships part, so it has to list rId1 again beside
        // rId9. It names worksheets only, without shared strings or styles, so a workbook with two
        // sheets should hold its texts inline.
        setEntry(entries, "xl/_rels/workbook.xml.rels",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     + relationship + "Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>" + relationship
                     + "Id=\"rId9\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
        // The data is not checked here, which lets a test pass in a sheet that is not well formed.
        setEntry(entries, "xl/worksheets/sheet2.xml", WorksheetStart + itemsData + "</worksheet>");
    }
    return writeFile(name + ".xlsx", buildZip(entries));
}

// Both columns are included in the range. A cell without text still gets its place between the
// bars, so a row with 3, 99 and nothing in the third column gives "3|99|".
std::string texts(const WorkbookFile &workbook, std::uint32_t row, std::uint32_t firstColumn, std::uint32_t lastColumn)
{
    std::string joined;
    for (std::uint32_t column = firstColumn; column <= lastColumn; ++column)
        joined += (column == firstColumn ? "" : "|") + cellText(workbook, row, column);
    return joined;
}

// As libxlsxwriter writes a price list: every formula with a stored 0 and the
// workbook asking for all of them to be computed on load.
TEST(ReaderFormulas, ComputesWhatLibxlsxwriterLeavesAtZero)
{
    const std::string path = testsupport::temporaryDirectory() + "/computed.xlsx";
    lxw_workbook *workbook = workbook_new(path.c_str());
    lxw_worksheet *prices = workbook_add_worksheet(workbook, "Prices");
    lxw_worksheet *items = workbook_add_worksheet(workbook, "Items");
    lxw_format *twoPlaces = workbook_add_format(workbook);
    format_set_num_format(twoPlaces, "0.00");
    worksheet_write_string(prices, 0, 0, "Name", nullptr);
    const char *names[] = {"Apple", "Pear", "Plum"};
    const double costs[] = {1.5, 2.675, 10};
    // libxlsxwriter counts rows and columns from 0, while formulas count rows from 1. For i = 0
    // the cells go to row index 1, which is row 2 of the sheet, and the formulas there refer to
    // B2, A2 and C2.
    for (int i = 0; i < 3; ++i) {
        const std::string row = std::to_string(i + 2);
        worksheet_write_string(prices, lxw_row_t(i + 1), 0, names[i], nullptr);
        worksheet_write_number(prices, lxw_row_t(i + 1), 1, costs[i], nullptr);
        // The markup lives on the second sheet, itself a formula.
        worksheet_write_formula(prices, lxw_row_t(i + 1), 2, ("=ROUND(B" + row + "*Items!$B$1,2)").c_str(), twoPlaces);
        // The text is joined from the value in C and not from what its format shows, so 11.90 in
        // C4 becomes "at 11.9" in D4.
        worksheet_write_formula(prices, lxw_row_t(i + 1), 3, ("=A" + row + "&\" at \"&C" + row).c_str(), nullptr);
    }
    // Row index 4 is row 5. The sum takes the rounded prices, 1.79 + 3.18 + 11.9 = 16.87, which is
    // above 15, so the comparison beside it is TRUE. The division by zero yields an error value
    // that the cell shows; it does not keep the workbook from opening.
    worksheet_write_formula(prices, 4, 2, "=SUM(C2:C4)", twoPlaces);
    worksheet_write_formula(prices, 4, 3, "=C5>15", nullptr);
    worksheet_write_formula(prices, 4, 4, "=1/0", nullptr);
    worksheet_write_string(items, 0, 0, "Markup", nullptr);
    // The markup 1.19 has to be computed before any price on the first sheet. If its stored 0 were
    // used, every price would be 0. With it, 1.5 * 1.19 = 1.785 rounds up to 1.79.
    worksheet_write_formula(items, 0, 1, "=1+0.19", nullptr);
    // Closing is what writes the file, and it also frees the workbook with its sheets and formats,
    // so none of those pointers may be used afterwards. A failure stops the test here, as there
    // would be no proper file to open.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    const auto opened = WorkbookFile::open(path);
    EXPECT_EQ(texts(*opened, 2, 1, 4), "Apple|1.5|1.79|Apple at 1.79");
    EXPECT_EQ(texts(*opened, 3, 1, 4),
              "Pear|2.675|3.18|Pear at 3.18"); // 3.18325 rounds down
    EXPECT_EQ(texts(*opened, 4, 1, 4),
              "Plum|10|11.90|Plum at 11.9"); // the format shows two places, & does not
    EXPECT_EQ(texts(*opened, 5, 3, 5), "16.87|TRUE|#DIV/0!");
}

// One workbook with a single sheet and what its first two rows should show, each as the joined
// texts of columns A to C.
struct Stored {
    const char *why;
    std::string sheetData;
    bool fullCalculationOnLoad;
    const char *row1; // A1|B1|C1
    const char *row2;
};

class StoredValues : public testing::TestWithParam<Stored> {};

TEST_P(StoredValues, AreComputedOnlyWhenMissingOrAskedFor)
{
    const Stored &c = GetParam();
    // The empty third argument leaves out the Items sheet, so each formula in these cases refers
    // to its own sheet.
    const auto opened = WorkbookFile::open(writeWorkbook("stored", c.sheetData, {}, c.fullCalculationOnLoad));
    EXPECT_EQ(texts(*opened, 1, 1, 3), c.row1) << c.why;
    EXPECT_EQ(texts(*opened, 2, 1, 3), c.row2) << c.why;
}

// In the first case B2 has an empty v element, which counts as no stored value, so it is computed
// as 5, and C2 asks whether 5 > 10. With fullCalcOnLoad even the stored error #N/A gives way to
// the computed #DIV/0!. In the shared formula A1*$A$1 the first reference moves and the second
// stays: C1 is B1*$A$1 = 9 * 3 = 27, B2 is 4 * 3 = 12 and C2 is 12 * 3 = 36. In the last case B2
// becomes A2+1 = 5, although B1 keeps 99.
INSTANTIATE_TEST_SUITE_P(Cells, StoredValues,
                         testing::Values(Stored{"no stored values: every formula computed, texts joined with &",
                                                "<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c><c "
                                                "r=\"B1\"><f>A1*2</f></c>"
                                                "<c r=\"C1\" t=\"str\"><f>\"n=\"&amp;B1</f></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>2.5</v></c><c "
                                                "r=\"B2\"><f>A2*2</f><v></v></c>"
                                                "<c r=\"C2\" t=\"b\"><f>B2&gt;B1</f></c></row></sheetData>",
                                                false, "5|10|n=10", "2.5|5|FALSE"},
                                         Stored{"stored values stand when the workbook does not ask for computing",
                                                "<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c><c "
                                                "r=\"B1\"><f>A1*2</f><v>7</v></c>"
                                                "<c r=\"C1\" t=\"str\"><f>B1&amp;\"\"</f><v>old</v></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" "
                                                "t=\"e\"><f>A2/0</f><v>#DIV/0!</v></c>"
                                                "<c r=\"C2\"><f>B1+1</f></c></row></sheetData>",
                                                false, "5|7|old", "1|#DIV/0!|8"}, // C2 is computed from B1's stored 7
                                         Stored{"fullCalcOnLoad: stored values are computed again",
                                                "<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c><c "
                                                "r=\"B1\"><f>A1*2</f><v>7</v></c>"
                                                "<c r=\"C1\" t=\"str\"><f>B1&amp;\"\"</f><v>old</v></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" "
                                                "t=\"e\"><f>A2/0</f><v>#N/A</v></c>"
                                                "<c r=\"C2\"><f>B1+1</f></c></row></sheetData>",
                                                true, "5|10|10", "1|#DIV/0!|11"},
                                         Stored{"a shared formula filled down: the other cells move its relative "
                                                "references",
                                                "<sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c>"
                                                "<c r=\"B1\"><f t=\"shared\" ref=\"B1:C2\" si=\"0\">A1*$A$1</f></c>"
                                                "<c r=\"C1\"><f t=\"shared\" si=\"0\"/></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><f t=\"shared\" "
                                                "si=\"0\"/></c>"
                                                "<c r=\"C2\"><f t=\"shared\" si=\"0\"/></c></row></sheetData>",
                                                false, "3|9|27", "4|12|36"},
                                         Stored{"a shared formula's first cell keeps its stored value while the "
                                                "others are computed",
                                                "<sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c>"
                                                "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" "
                                                "si=\"4\">A1+1</f><v>99</v></c></row>"
                                                "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><f "
                                                "t=\"shared\" si=\"4\"/></c></row></sheetData>",
                                                false, "3|99|", "4|5|"}));

TEST(ReaderFormulas, ReadsAnotherSheetOnlyWhenAFormulaNeedsIt)
{
    // C1 is a formula without a stored value, so the lookup from the first sheet can succeed only
    // if this sheet is computed too.
    const std::string items = "<sheetData><row r=\"1\"><c r=\"A1\" "
                              "t=\"inlineStr\"><is><t>Apple</t></is></c>"
                              "<c r=\"B1\"><v>2</v></c><c r=\"C1\"><f>B1*10</f></c></row></sheetData>";
    const auto computed = WorkbookFile::open(writeWorkbook("other-sheet",
                                                           "<sheetData><row r=\"1\"><c "
                                                           "r=\"A1\"><f>VLOOKUP(\"apple\",Items!A:C,3,FALSE)+1</f></c>"
                                                           "</row></sheetData>",
                                                           items));
    // The lookup finds "Apple" for "apple", as case does not count, and takes the third column of
    // A:C. That is C1 = 2 * 10 = 20, and adding 1 gives 21.
    EXPECT_EQ(cellText(*computed, 1, 1), "21");

    // A damaged second sheet that nothing needs is never read.
    const auto stored =
        WorkbookFile::open(writeWorkbook("other-sheet-unread",
                                         "<sheetData><row r=\"1\"><c r=\"A1\"><f>Items!B1</f><v>4</v></c>"
                                         "</row></sheetData>",
                                         "<sheetData><row>"));
    // A1 has a stored 4 and the workbook does not ask for computing, so its reference to Items is
    // not followed. Were that sheet read, its unclosed row would make the opening fail.
    EXPECT_EQ(cellText(*stored, 1, 1), "4");
}

TEST(ReaderFormulas, ComputesAnotherSheetOnlyWhereAFormulaReadsIt)
{
    // Items!B1 and B2 are read (B1 through B2); beside them stand formulas this
    // program cannot compute, a shared cell without its text and a reference to
    // a sheet the workbook lacks, none of them read.
    const std::string items = "<sheetData><row r=\"1\"><c r=\"B1\"><f>B2+1</f></c></row>"
                              "<row r=\"2\"><c r=\"B2\"><f>C2*2</f></c><c r=\"C2\"><v>4</v></c></row>"
                              "<row r=\"5\"><c r=\"C5\"><f>_xlfn.XLOOKUP(1,A:A,B:B)</f></c>"
                              "<c r=\"D5\"><f t=\"array\" ref=\"D5\">A1:A2*2</f></c>"
                              "<c r=\"E5\"><f t=\"shared\" si=\"4\"/></c><c r=\"F5\"><f>Nowhere!A1</f></c></row>"
                              "</sheetData>";
    const auto computed = WorkbookFile::open(writeWorkbook(
        "other-sheet-in-part", "<sheetData><row r=\"1\"><c r=\"A1\"><f>Items!B1*10</f></c></row></sheetData>", items));
    // The chain runs across the sheets and against the order of the rows: C2 is 4, B2 is 4 * 2 =
    // 8, B1 is 8 + 1 = 9, and A1 is 9 * 10 = 90.
    EXPECT_EQ(cellText(*computed, 1, 1), "90");

    // The same Items sheet as above, but the range B1:C5 now takes in C5. D5, E5 and F5 still lie
    // outside it, so C5 is the only cell that can cause the refusal.
    const std::string path = writeWorkbook(
        "other-sheet-needed", "<sheetData><row r=\"1\"><c r=\"A1\"><f>SUM(Items!B1:C5)</f></c></row></sheetData>",
        items);
    // The message quotes the formula as the file holds it, with the _xlfn. prefix, but names the
    // function without it. It gives the cell that cannot be computed, not A1, whose formula asked
    // for it.
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path
                                   + "': in the sheet 'Items', the cell C5 holds the formula "
                                     "'_xlfn.XLOOKUP(1,A:A,B:B)', which this program cannot compute (the function "
                                     "XLOOKUP is not one this program computes); open the workbook in a spreadsheet "
                                     "application and save it there");
}

// A case where opening has to fail. The text for B1 may bring further cells of row 1 with it, as
// the circular case does with C1.
struct Refusal {
    const char *why;
    std::string formulaCell; // the cell B1 of the first sheet
    std::string message;     // after "Cannot read the workbook '<path>': "
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheCellAndTheFormula)
{
    // A1 is always there with the number 1, and so is a sheet named Items, so a formula that
    // refers to either is not refused for want of them. Each case then fails for the reason it is
    // named after.
    const Refusal &c = GetParam();
    const std::string path = writeWorkbook(
        "refused", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" + c.formulaCell + "</row></sheetData>",
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>");
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': " + c.message) << c.why;
}

// In the cycle B1 needs C1 and C1 needs B1, and the message names B1, the first of them in the
// row. The array case holds A1*2, which is computed without trouble in an ordinary cell, so
// t="array" alone gets it refused. The last case has no formula text to quote, as no cell supplies
// the text for si="3", so its message is worded differently and gives the group's number instead.
INSTANTIATE_TEST_SUITE_P(
    Cells, Refusals,
    testing::Values(Refusal{"a function outside the list",
                            "<c r=\"B1\"><f>_xlfn.XLOOKUP(A1,Items!A:A,Items!B:B)</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula "
                            "'_xlfn.XLOOKUP(A1,Items!A:A,Items!B:B)', which this program "
                            "cannot compute (the function XLOOKUP is not one this program "
                            "computes); open the workbook in a spreadsheet application and "
                            "save it there"},
                    Refusal{"another workbook", "<c r=\"B1\"><f>[1]Items!A1</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula "
                            "'[1]Items!A1', which this program cannot compute (it refers "
                            "to another workbook); open the workbook in a spreadsheet "
                            "application and save it there"},
                    Refusal{"a sheet the workbook lacks", "<c r=\"B1\"><f>Nowhere!A1+1</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula "
                            "'Nowhere!A1+1', which this program cannot compute (it refers to "
                            "the sheet 'Nowhere', which the workbook does not have); open the "
                            "workbook in a spreadsheet application and save it there"},
                    Refusal{"a defined name the workbook lacks", "<c r=\"B1\"><f>Rate*2</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula "
                            "'Rate*2', which this program cannot compute (it uses the name "
                            "'Rate', which this program does not look up); open the "
                            "workbook in a spreadsheet application and save it there"},
                    Refusal{"a cycle", "<c r=\"B1\"><f>C1+1</f></c><c r=\"C1\"><f>B1*2</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula 'C1+1', "
                            "which this program cannot compute (its value depends on "
                            "itself, a circular reference); open the workbook in a "
                            "spreadsheet application and save it there"},
                    Refusal{"a formula that does not parse", "<c r=\"B1\"><f>A1*(2</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula 'A1*(2', "
                            "which this program cannot compute (it ends too early); open "
                            "the workbook in a spreadsheet application and save it there"},
                    Refusal{"an array formula", "<c r=\"B1\"><f t=\"array\" ref=\"B1\">A1*2</f></c>",
                            "in the sheet 'Prices', the cell B1 holds the formula 'A1*2', "
                            "which this program cannot compute (it is an array formula); open "
                            "the workbook in a spreadsheet application and save it there"},
                    Refusal{"a shared cell whose group has no first cell", "<c r=\"B1\"><f t=\"shared\" si=\"3\"/></c>",
                            "in the sheet 'Prices', the cell B1 cannot be computed (it belongs "
                            "to the shared formula 3, but no cell of the sheet holds that "
                            "formula's text); open the workbook in a spreadsheet application "
                            "and save it there"}));

} // namespace

namespace {

// The formula in A1 of the first sheet can itself be computed, but it needs B1 of Items. The
// message has to name the sheet and cell where the trouble lies, since a cell B1 could exist on
// either sheet.
TEST(ReaderFormulas, ARefusalOnAnotherSheetNamesThatSheet)
{
    const std::string path =
        writeWorkbook("refused-other-sheet", "<sheetData><row r=\"1\"><c r=\"A1\"><f>Items!B1*2</f></c></row></sheetData>",
                      "<sheetData><row r=\"1\"><c r=\"B1\"><f>FOO(1)</f></c></row></sheetData>");
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path
                                   + "': in the sheet 'Items', the cell B1 holds the formula 'FOO(1)', which this "
                                     "program cannot compute (the function FOO is not one this program computes); "
                                     "open the workbook in a spreadsheet application and save it there");
}

} // namespace
