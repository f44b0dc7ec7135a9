// Cell texts that depend on more than the number format alone: date cells
// holding ISO texts, shown in the workbook's date system; text cells shown
// through a format's text section; negative dates in either date system. Small
// hand-made packages, since no writer at hand stores date cells or the 1904 system.
#include "workbooktext.h"
#include "zipwriter.h"

#include <gtest/gtest.h>

#include <ostream>

using testsupport::buildZip;
using testsupport::cellText;
using testsupport::openError;
using testsupport::packageEntries;
using testsupport::PackageParts;
using testsupport::writeFile;
using xlsx::WorkbookFile;

namespace {

// Leaves the workbookPr element out altogether for the 1900 system, so those cases also check that
// 1900 is the default. The one sheet points to rId1, an id the package's relationships have to
// define.
std::string workbookXml(bool date1904)
{
    return std::string("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">")
           + (date1904 ? "<workbookPr date1904=\"1\"/>" : "")
           + "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Cell styles 1, 2, … take the custom formats 164, 165, … in the order given.
std::string stylesWith(std::initializer_list<const char *> codes)
{
    // The codes go into an XML attribute as they are, so a caller writes a quote inside a format
    // as &quot;. With two codes the cell styles are General, 164 and 165, and a cell with s="2"
    // takes the second code.
    std::string formats;
    // Style 0 is General, which is what a cell without an s attribute gets. Without this entry
    // each style number used in the tests would be off by one.
    std::string styles = "<xf numFmtId=\"0\"/>";
    int id = 164;
    for (const char *code : codes) {
        formats += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
        styles += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
        ++id;
    }
    return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>" + formats
           + "</numFmts><cellXfs>" + styles + "</cellXfs></styleSheet>";
}

std::string packagePath(const PackageParts &parts, const std::string &name)
{
    return writeFile(name, buildZip(packageEntries(parts)));
}

struct DateSystem {
    bool date1904;
    const char *generalText; // 2024-01-15 in General: the serial of the system
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// DateSystem. Failures then name the system and not the raw bytes of the struct.
void PrintTo(const DateSystem &system, std::ostream *os)
{
    *os << (system.date1904 ? "1904" : "1900");
}

class DateCells : public testing::TestWithParam<DateSystem> {};

TEST_P(DateCells, ShowThroughTheirFormatInTheWorkbooksDateSystem)
{
    PackageParts parts;
    parts.workbookXml = workbookXml(GetParam().date1904);
    parts.stylesXml = stylesWith({"yyyy-mm-dd", "yyyy-mm-dd hh:mm", "[h]:mm:ss", "dddd"});
    // B1 ends in Z, which is accepted, while an offset such as +02:00 is refused further down. C1
    // has no date and counts as half a day, so [h] shows 12 hours. D1 has no style and so reveals
    // the bare serial. E1 has spaces around a leap day, which must not hinder reading it.
    parts.sheetData = "<sheetData><row r=\"1\">"
                      "<c r=\"A1\" s=\"1\" t=\"d\"><v>2024-01-15T00:00:00</v></c>"
                      "<c r=\"B1\" s=\"2\" t=\"d\"><v>2024-01-15T18:30:00.000Z</v></c>"
                      "<c r=\"C1\" s=\"3\" t=\"d\"><v>12:00:00</v></c>"
                      "<c r=\"D1\" t=\"d\"><v>2024-01-15</v></c>"
                      "<c r=\"E1\" s=\"4\" t=\"d\"><v> 2024-02-29 </v></c>"
                      "<c r=\"F1\" s=\"1\" t=\"d\"><v></v></c>"
                      "</row></sheetData>";
    const auto workbook = WorkbookFile::open(packagePath(parts, "dates.xlsx"));
    EXPECT_EQ(cellText(*workbook, 1, 1), "2024-01-15");
    EXPECT_EQ(cellText(*workbook, 1, 2), "2024-01-15 18:30");
    EXPECT_EQ(cellText(*workbook, 1, 3), "12:00:00"); // a time alone
    EXPECT_EQ(cellText(*workbook, 1, 4), GetParam().generalText);
    EXPECT_EQ(cellText(*workbook, 1, 5), "Thursday");
    EXPECT_EQ(cellText(*workbook, 1, 6), ""); // an empty value is no value, as for numbers
}

// The same day has serials 1462 apart in the two systems: 45306 - 1462 = 43844.
INSTANTIATE_TEST_SUITE_P(Systems, DateCells, testing::Values(DateSystem{false, "45306"}, DateSystem{true, "43844"}));

// The cell text may hold several cells, all in row 2, and the problem is what follows the part's
// name in the message.
struct RefusedDate {
    const char *why;
    bool date1904;
    const char *cell;
    const char *problem;
};

void PrintTo(const RefusedDate &c, std::ostream *os)
{
    *os << c.why;
}

class RefusedDateCell : public testing::TestWithParam<RefusedDate> {};

TEST_P(RefusedDateCell, NamesTheCell)
{
    PackageParts parts;
    parts.workbookXml = workbookXml(GetParam().date1904);
    parts.sheetData = std::string("<sheetData><row r=\"2\">") + GetParam().cell + "</row></sheetData>";
    const std::string path = packagePath(parts, "refused-date.xlsx");
    // The whole message is compared, path included, so a change to its wording has to be made here
    // too.
    EXPECT_EQ(openError(path), "Cannot read the workbook '" + path + "': the part 'xl/worksheets/sheet1.xml' "
                                   + GetParam().problem);
}

// February 2024 has 29 days, so the 30th is no date. A bare serial is refused because t="d" calls
// for an ISO text. In the 1904 case A2 is valid, so the message has to name the later cell AB2,
// whose column has two letters.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedDateCell,
    testing::Values(
        RefusedDate{"no such day", false, "<c r=\"B2\" t=\"d\"><v>2024-02-30</v></c>",
                    "is malformed (the cell B2 holds '2024-02-30', which is not a date)"},
        RefusedDate{"an offset", false, "<c r=\"B2\" t=\"d\"><v>2024-01-15T10:00:00+02:00</v></c>",
                    "is malformed (the cell B2 holds '2024-01-15T10:00:00+02:00', which is not a date)"},
        RefusedDate{"a serial", false, "<c r=\"C2\" t=\"d\"><v>45306</v></c>",
                    "is malformed (the cell C2 holds '45306', which is not a date)"},
        RefusedDate{"before 1900", false, "<c r=\"A2\" t=\"d\"><v>1899-12-31</v></c>",
                    "is malformed (the cell A2 holds '1899-12-31', which is a date before 1900-01-01, the first a "
                    "workbook can hold)"},
        RefusedDate{"before 1904 in the 1904 system", true,
                    "<c r=\"A2\" t=\"d\"><v>2024-01-15</v></c><c r=\"AB2\" t=\"d\"><v>1903-12-31T23:59:59</v></c>",
                    "holds in cell AB2 a date before 1904-01-01, which the workbook's 1904 date system cannot hold"}));

// The fourth section of a format, or a lone one holding '@', shows every kind
// of text cell; booleans and error values are not text and show as they are.
TEST(TextCells, ShowThroughTheTextSection)
{
    PackageParts parts;
    // The first format has sections for positive, negative, zero and text, in that order; the
    // second has a lone section with '@'.
    parts.stylesXml = stylesWith({"0.00;(0.00);&quot;zero&quot;;&quot;text: &quot;@", "@&quot; each&quot;"});
    parts.sharedStrings = {"<t>abc</t>", "<t>Box</t>"};
    // A1, B1 and C1 bring the same text as a shared string, an inline string and a formula's
    // stored result. F1 and G1 are numbers and take the zero and negative sections, so -1.5
    // appears as (1.50) without a minus sign. I1 repeats the text of H1 without a format.
    parts.sheetData = "<sheetData><row r=\"1\">"
                      "<c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>"
                      "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t>abc</t></is></c>"
                      "<c r=\"C1\" s=\"1\" t=\"str\"><f>\"abc\"</f><v>abc</v></c>"
                      "<c r=\"D1\" s=\"1\" t=\"b\"><v>1</v></c>"
                      "<c r=\"E1\" s=\"1\" t=\"e\"><v>#N/A</v></c>"
                      "<c r=\"F1\" s=\"1\"><v>0</v></c>"
                      "<c r=\"G1\" s=\"1\"><v>-1.5</v></c>"
                      "<c r=\"H1\" s=\"2\" t=\"s\"><v>1</v></c>"
                      "<c r=\"I1\" t=\"s\"><v>1</v></c>"
                      "</row></sheetData>";
    const auto workbook = WorkbookFile::open(packagePath(parts, "text-sections.xlsx"));
    const char *expected[] = {"text: abc", "text: abc", "text: abc", "TRUE", "#N/A", "zero", "(1.50)", "Box each", "Box"};
    for (std::uint32_t column = 1; column <= std::size(expected); ++column)
        EXPECT_EQ(cellText(*workbook, 1, column), expected[column - 1]) << "column " << column;
}

// A negative number in a date or time format: only the 1904 system shows it,
// with its sign; the 1900 system fills the cell with '#', which no price reads.
TEST(NegativeDates, ShowTheirSignOnlyInThe1904System)
{
    PackageParts parts;
    parts.stylesXml = stylesWith({"[h]:mm", "m/d/yyyy"});
    parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>-0.25</v></c><c r=\"B1\" s=\"2\"><v>-1</v></c>"
                      "<c r=\"C1\" s=\"2\"><v>2958466</v></c></row></sheetData>";
    // The row is picked by the bool, false being 0 and true 1. A quarter of a day is 6 hours,
    // hence -6:00. Serial 1 of the 1904 system is January 2, 1904, and -1 shows that date with a
    // sign. 2958466 is one day past 9999-12-31 in the 1900 system and further past it in the 1904
    // system, so both show '#'.
    const char *expected[2][3] = {{"########", "########", "########"}, {"-6:00", "-1/2/1904", "########"}};
    for (const bool date1904 : {false, true}) {
        parts.workbookXml = workbookXml(date1904);
        const auto workbook = WorkbookFile::open(packagePath(parts, "negative-dates.xlsx"));
        for (std::uint32_t column = 1; column <= 3; ++column)
            EXPECT_EQ(cellText(*workbook, 1, column), expected[date1904][column - 1])
                << (date1904 ? "1904" : "1900") << " column " << column;
    }
}

} // namespace
