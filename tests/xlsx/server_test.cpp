// The spreadsheet server driven as the program drives it, through late-bound
// calls on AutomationObject.
#include "automationerror.h"
#include "automationobject.h"
#include "numericsymbols.h"
#include "readingahead.h"
#include "spreadsheetserver.h"
#include "zipwriter.h"

#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

class SpreadsheetServer : public testing::Test {
protected:
    void SetUp() override
    {
        setUserLocaleReader([] { return std::optional<NumericSymbols>(NumericSymbols{",", "."}); });
        readUserSettings();
        automation::initialize();
        registerSpreadsheetServer();
        testsupport::PackageParts parts;
        parts.sharedStrings = {"<t>Apple</t>", "<t>Pear</t>"};
        parts.sheetData = "<sheetData><row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c><c r=\"B3\"><v>1.5</v></c></row>"
                          "<row r=\"10\"><c r=\"A10\" t=\"s\"><v>1</v></c><c r=\"B10\"><v>2</v></c></row></sheetData>";
        m_path = QString::fromStdString(
            testsupport::writeFile("server.xlsx", testsupport::buildZip(testsupport::packageEntries(parts))));
    }
    void TearDown() override
    {
        unregisterSpreadsheetServer();
        automation::uninitialize();
        setUserLocaleReader({});
    }

    QString m_path;
};

TEST_F(SpreadsheetServer, AnswersTheStartUpCalls)
{
    AutomationObject excel = CreateOleObject("Excel.Application");
    excel.call("WorkBooks").call("Open", {m_path});
    excel.call("WorkBooks").get("item", {1}).call("Activate");
    const AutomationObject sheet = excel.call("WorkBooks").get("item", {1}).call("Sheets").get("item", {1});
    EXPECT_EQ(sheet.call("UsedRange").call("Row").toInt(), 3);
    EXPECT_EQ(sheet.call("UsedRange").call("Rows").call("Count").toInt(), 8);
    EXPECT_EQ(sheet.get("Cells", {3, 1}).call("Text").toText(), QStringLiteral("Apple"));
    EXPECT_EQ(sheet.get("Cells", {3, 2}).call("Text").toText(), QStringLiteral("1,5"));
    EXPECT_EQ(sheet.get("Cells", {10, 1}).call("Text").toText(), QStringLiteral("Pear"));
    EXPECT_EQ(sheet.get("Cells", {1, 1}).call("Text").toText(), QString());
    EXPECT_EQ(excel.call("workbooks").call("count").toInt(), 1);
    EXPECT_EQ(excel.get("Workbooks", {1}).call("Sheets").call("Count").toInt(), 1);
    excel.get("Workbooks", {1}).call("Close");
    EXPECT_EQ(excel.call("Workbooks").call("Count").toInt(), 0);
    excel.clear();
    // The worksheet outlives its workbook and fails cleanly.
    EXPECT_THAT([&] { sheet.get("Cells", {3, 1}).call("Text"); },
                ThrowsMessage<EOleException>(StrEq("The workbook has been closed")));
}

TEST_F(SpreadsheetServer, CellsHeldAtOnceKeepTheirPlaces)
{
    const AutomationObject excel = CreateOleObject("Excel.Application");
    const AutomationObject sheet = excel.call("Workbooks").call("Open", {m_path}).call("Sheets").get("item", {1});
    const AutomationObject apple = sheet.get("Cells", {3, 1});
    const AutomationObject pear = sheet.get("Cells", {10, 1});
    EXPECT_EQ(apple.call("Text").toText(), QStringLiteral("Apple"));
    EXPECT_EQ(pear.call("Text").toText(), QStringLiteral("Pear"));
    // Cells read one after the other, each dropped after its text, as at start-up.
    const struct {
        int row, column;
        const char *text;
    } reads[] = {{3, 1, "Apple"}, {10, 1, "Pear"}, {3, 2, "1,5"}, {4, 1, ""}, {10, 2, "2"}};
    for (const auto &read : reads)
        EXPECT_EQ(sheet.get("Cells", {read.row, read.column}).call("Text").toText(), QString::fromUtf8(read.text));
    EXPECT_EQ(apple.call("Row").toInt(), 3);
    EXPECT_EQ(apple.call("Text").toText(), QStringLiteral("Apple"));
    EXPECT_EQ(pear.call("Text").toText(), QStringLiteral("Pear"));
}

TEST_F(SpreadsheetServer, ReadsNamesOfEveryLengthAndScriptWhole)
{
    // Names as shared strings, one a row in column A, read down the column in
    // this order: each text is made where the last one was when the program has
    // let go of that, so lengths go up and down between rows.
    struct Name {
        const char *xml;  // the string as the part holds it
        const char *text; // UTF-8 of what the program reads
    };
    const Name names[] = {
        {"Honey 1048576", "Honey 1048576"},                   // ASCII, a word and a few bytes
        {"Tea", "Tea"},                                       // shorter than a word
        {"", ""},                                             // empty
        {"Oat milk", "Oat milk"},                             // exactly a word
        {"Sunflower seeds, 500 g", "Sunflower seeds, 500 g"}, // two words and more
        {"Crème brûlée 4x", "Crème brûlée 4x"},               // Latin-1 before ASCII
        {"€ 1,234.50 per kg", "€ 1,234.50 per kg"},           // three bytes, then ASCII
        {"Wheat flour 550 µ", "Wheat flour 550 µ"},           // two bytes at the end
        {"東京 green tea", "東京 green tea"},                 // outside Latin-1
        {"Smile 😀 cookies", "Smile 😀 cookies"},             // a surrogate pair
        {"A_xD83D__xDE00_B", "A😀B"},                         // the pair written as escapes
        {"Lone _xD800_ half", "Lone \xEF\xBF\xBD half"},   // a lone surrogate: U+FFFD
        {"Product 100001 green and more", "Product 100001 green and more"},
        {"X", "X"},
    };
    testsupport::PackageParts parts;
    parts.sheetData = "<sheetData>";
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string row = std::to_string(i + 1);
        parts.sharedStrings.push_back(std::string("<t>") + names[i].xml + "</t>");
        parts.sheetData += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + std::to_string(i)
                           + "</v></c></row>";
    }
    parts.sheetData += "<row r=\"20\"><c r=\"A20\" t=\"s\"><v>0</v></c></row></sheetData>";
    const QString path = QString::fromStdString(
        testsupport::writeFile("names.xlsx", testsupport::buildZip(testsupport::packageEntries(parts))));
    const AutomationObject excel = CreateOleObject("Excel.Application");
    const AutomationObject sheet = excel.call("Workbooks").call("Open", {path}).call("Sheets").get("item", {1});
    // Each text dropped at once, as the picker's list copies it.
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(sheet.get("Cells", {int(i + 1), 1}).callOrGet("Text").toText(), QString::fromUtf8(names[i].text))
            << "row " << i + 1;
    // Texts the program keeps are never written over by later reads.
    QStringList kept;
    for (std::size_t i = 0; i < std::size(names); ++i)
        kept.append(sheet.get("Cells", {int(i + 1), 1}).callOrGet("Text").toText());
    kept.append(sheet.get("Cells", {20, 1}).callOrGet("Text").toText());
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(kept[qsizetype(i)], QString::fromUtf8(names[i].text)) << "row " << i + 1;
    EXPECT_EQ(kept.back(), QStringLiteral("Honey 1048576"));
    // An empty name reads as an empty text, not a null one.
    EXPECT_FALSE(sheet.get("Cells", {3, 1}).callOrGet("Text").toText().isNull());
}

TEST_F(SpreadsheetServer, OpensWorkbooksInTurn)
{
    const AutomationObject excel = CreateOleObject("Excel.Application");
    const AutomationObject workbooks = excel.call("Workbooks");
    const AutomationObject first = workbooks.call("Open", {m_path});
    workbooks.call("Open", {m_path});
    EXPECT_EQ(workbooks.call("Count").toInt(), 2);
    first.call("Close");
    EXPECT_EQ(workbooks.call("Count").toInt(), 1);
    workbooks.get("Item", {1}).call("Close");
    EXPECT_THAT([&] { workbooks.get("item", {1}); },
                ThrowsMessage<EOleSysError>(StrEq(automation::statusText(automation::status::BadIndex))));
}

TEST_F(SpreadsheetServer, ReportsFailuresAsTheProgramShowsThem)
{
    const AutomationObject excel = CreateOleObject("Excel.Application");
    const std::string missing = (testsupport::temporaryDirectory() + "/missing.xlsx");
    EXPECT_THAT([&] { excel.call("WorkBooks").call("Open", {QString::fromStdString(missing)}); },
                ThrowsMessage<EOleException>(StrEq("Cannot read the workbook '" + missing + "': no such file")));
    EXPECT_THAT([&] { excel.get("Workbooks", {1}); },
                ThrowsMessage<EOleSysError>(StrEq(automation::statusText(automation::status::BadIndex))));
    EXPECT_THAT([&] { excel.call("Quit"); },
                ThrowsMessage<EOleError>(StrEq("Method 'Quit' not supported by automation object")));

    const AutomationObject sheet = excel.call("Workbooks").call("Open", {m_path}).call("Sheets").get("item", {1});
    EXPECT_THAT([&] { sheet.get("Cells", {0, 1}); },
                ThrowsMessage<EOleException>(StrEq("The row 0 is outside the sheet (rows 1 to 1048576)")));
    EXPECT_THAT([&] { sheet.get("Cells", {1, 16385}); },
                ThrowsMessage<EOleException>(StrEq("The column 16385 is outside the sheet (columns 1 to 16384)")));
    EXPECT_EQ(sheet.get("Cells", {1048576, 16384}).call("Text").toText(), QString());
}

// A workbook read ahead is used only while it is the file at the path Open names.
TEST_F(SpreadsheetServer, AWorkbookReadAheadIsTheFileAsItIsAtOpen)
{
    const auto workbookNaming = [](const char *item) {
        testsupport::PackageParts parts;
        parts.sharedStrings = {std::string("<t>") + item + "</t>"};
        parts.sheetData = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
        return testsupport::buildZip(testsupport::packageEntries(parts));
    };
    const auto firstItem = [](const std::string &path) {
        const AutomationObject excel = CreateOleObject("Excel.Application");
        const AutomationObject workbook = excel.call("Workbooks").call("Open", {QString::fromStdString(path)});
        const QString text = workbook.call("Sheets").get("item", {1}).get("Cells", {1, 1}).call("Text").toText();
        workbook.call("Close");
        return text;
    };
    const std::string path = testsupport::writeFile("ahead.xlsx", workbookNaming("Apple"));

    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(path));
    EXPECT_EQ(firstItem(path), QStringLiteral("Apple"));
    // Written again after the reading began: a different size and time.
    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(path));
    testsupport::writeFile("ahead.xlsx", workbookNaming("Bananas"));
    EXPECT_EQ(firstItem(path), QStringLiteral("Bananas"));
    // Another path was read ahead.
    const std::string other = testsupport::writeFile("other.xlsx", workbookNaming("Dates"));
    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(other));
    EXPECT_EQ(firstItem(path), QStringLiteral("Bananas"));
    EXPECT_EQ(firstItem(other), QStringLiteral("Dates"));

    // A failure read ahead is raised as Open would raise it, and only while the
    // file is as it was.
    const std::string late = testsupport::temporaryDirectory() + "/late.xlsx";
    const auto openError = [&](const std::string &at) {
        try {
            firstItem(at);
        } catch (const EOleException &error) {
            return error.message();
        }
        return std::string();
    };
    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(late));
    EXPECT_EQ(openError(late), "Cannot read the workbook '" + late + "': no such file");
    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(late));
    testsupport::writeFile("late.xlsx", workbookNaming("Cherry"));
    EXPECT_EQ(firstItem(late), QStringLiteral("Cherry"));
    const std::string damaged = testsupport::writeFile("late.xlsx", "not a workbook");
    adoptWorkbookAhead(std::make_unique<xlsx::ReadingAhead>(damaged));
    EXPECT_EQ(openError(damaged),
              "Cannot read the workbook '" + damaged + "': it is not an .xlsx workbook (not a zip package)");
}

// Only a workbook of a megabyte or more is read ahead; what is not there is not.
TEST(ReadingAhead, PaysForLargeFilesOnly)
{
    EXPECT_FALSE(xlsx::ReadingAhead::pays(testsupport::writeFile("small.xlsx", std::string(4096, 'x'))));
    EXPECT_FALSE(xlsx::ReadingAhead::pays(testsupport::writeFile("almost.xlsx", std::string((1 << 20) - 1, 'x'))));
    EXPECT_TRUE(xlsx::ReadingAhead::pays(testsupport::writeFile("large.xlsx", std::string(1 << 20, 'x'))));
    EXPECT_FALSE(xlsx::ReadingAhead::pays(testsupport::temporaryDirectory() + "/absent.xlsx"));
}

TEST_F(SpreadsheetServer, AnEmptySheetHasOneRowFromRowOne)
{
    const QString path = QString::fromStdString(
        testsupport::writeFile("empty.xlsx", testsupport::buildZip(testsupport::packageEntries({}))));
    const AutomationObject excel = CreateOleObject("Excel.Application");
    const AutomationObject sheet = excel.call("Workbooks").call("Open", {path}).call("Sheets").get("item", {1});
    EXPECT_EQ(sheet.call("UsedRange").call("Row").toInt(), 1);
    EXPECT_EQ(sheet.call("UsedRange").call("Rows").call("Count").toInt(), 1);
}

} // namespace
