// Start-up and close of the real main form against workbooks written at test
// time, with and without the spreadsheet server registered.
#include "automationobject.h"
#include "qtprint.h"
#include "errorbox.h"
#include "spreadsheetserver.h"
#include "testworkbook.h"
#include "launch.h"
#include "unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Starts and closes the real main form against workbooks written to disk, and checks the grid, the
// picker's list, the error boxes and the workbook state left behind. The fixture's start() sets
// the server registration and the program path, then creates the form, whose results are read
// partly from its controls and partly from the shared variables ExeDir, LastRow, ExcelApp and
// Sheet. Those variables outlive the form, so the fixture releases them itself after each test.
// Two tests without a form cover the rule that finds the program's directory and the order in
// which the state is released.
struct ProgramDirectoryCase {
    const char *programPath;
    const char *directory;
};

class ProgramDirectoryRule : public testing::TestWithParam<ProgramDirectoryCase> {};

TEST_P(ProgramDirectoryRule, KeepsTheTextUpToTheLastSeparator)
{
    // One function gets decoded text and the other the raw UTF-8 bytes, so the "zoë" case also
    // checks that a two-byte letter does not move the cut.
    EXPECT_EQ(ProgramDirectory(QString::fromUtf8(GetParam().programPath)), QString::fromUtf8(GetParam().directory));
    // The launcher reads ahead the very workbook the window opens.
    EXPECT_EQ(LaunchDirectory(GetParam().programPath), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramDirectoryRule,
    testing::Values(ProgramDirectoryCase{"/opt/og/ordergrid", "/opt/og"},
                    ProgramDirectoryCase{"/ordergrid", "/"},                 // the root keeps its separator
                    ProgramDirectoryCase{"/opt//ordergrid", "/opt//"},       // a doubled separator stays
                    ProgramDirectoryCase{"/home/zoë/bin/ordergrid", "/home/zoë/bin"},
                    ProgramDirectoryCase{"/opt/og.d/order.grid", "/opt/og.d"}));

// Runs the form's start-up with the error box recorded instead of shown.
class MainForm : public testing::Test {
protected:
    // Automation must be initialized before a form starts, because creating a server object fails
    // otherwise.
    void SetUp() override
    {
        automation::initialize();
        setErrorBoxPresenter([this](const QString &title, const QString &text) {
            m_titles << title;
            m_boxes << text;
        });
    }
    // The form goes first, while the state and the error box recorder it may use still exist. The
    // workbook state follows before automation is uninitialized, so no server object is held past
    // that point. The recorder captures this fixture and must not outlive it.
    void TearDown() override
    {
        m_form.reset();
        ReleaseWorkbookState();
        setErrorBoxPresenter({});
        SetProgramFilePathForTesting(QString());
        unregisterSpreadsheetServer();
        automation::uninitialize();
    }

    // Unregisters explicitly when no server is wanted, so the outcome does not depend on an
    // earlier registration. The path must be set before start-up runs, since ExeDir is derived
    // from it.
    void start(const QString &programPath, bool registered = true)
    {
        if (registered)
            registerSpreadsheetServer();
        else
            unregisterSpreadsheetServer();
        SetProgramFilePathForTesting(programPath);
        m_form = std::make_unique<TForm1>();
        m_form->DoCreate();
        m_form->show();
    }

    // Filled in step with m_boxes, but tests that clear m_boxes leave this list alone, so the
    // indexes match only up to that point.
    QStringList m_titles;
    QStringList m_boxes;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(MainForm, StartsWithHeadersItemsAndGridLayout)
{
    TestWorkbook book(TestWorkbook::items(5));
    start(book.programPath());

    EXPECT_THAT(m_boxes, testing::IsEmpty());
    const TStringGrid *grid = m_form->StringGrid1;
    EXPECT_EQ(grid->Cells(0, 0), "Name");
    EXPECT_EQ(grid->Cells(1, 0), "Price");
    EXPECT_EQ(grid->Cells(2, 0), "Procent (%)");
    EXPECT_EQ(grid->Cells(3, 0), "Total");
    EXPECT_EQ(ExeDir, book.directory());
    EXPECT_EQ(LastRow, 5);
    ASSERT_EQ(m_form->ComboBox1->Items.Count(), 5);
    EXPECT_EQ(m_form->ComboBox1->Items[0], "Item 1");
    EXPECT_EQ(m_form->ComboBox1->Items[4], "Item 5");
    EXPECT_EQ(m_form->ComboBox1->ItemIndex(), -1);
    // The form itself has been shown, so this means the picker is hidden in its own right and not
    // merely through its parent.
    EXPECT_FALSE(m_form->ComboBox1->isVisible());
    EXPECT_EQ(grid->DefaultRowHeight(), 27);
    EXPECT_EQ(m_form->ComboBox1->ItemHeight(), 19);
    QApplication::processEvents(); // the list hears of its items on the next turn
    EXPECT_EQ(m_form->ComboBox1->view()->sizeHintForRow(0), 19);
    EXPECT_EQ(grid->ColWidths(0), 320);
    EXPECT_EQ(grid->ColWidths(3), 100);
    EXPECT_TRUE(grid->Options() & goEditing);
    // The selection starts in the first cell below the header, and the two rows are the header and
    // one empty order line.
    EXPECT_EQ(grid->Col(), 0);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->RowCount(), 2);
}

TEST_F(MainForm, CountsRowsAboveTheUsedRange)
{
    std::vector<TestRow> rows = TestWorkbook::items(8);
    TestWorkbook book(rows, 3); // used from row 3 to 10
    start(book.programPath());

    // Eight items starting at row 3 end at row 3 + 8 - 1 = 10. The list runs from row 1, so "Item
    // 1" in row 3 lands at index 2.
    EXPECT_EQ(LastRow, 10);
    ASSERT_EQ(m_form->ComboBox1->Items.Count(), 10);
    EXPECT_EQ(m_form->ComboBox1->Items[0], ""); // rows above the used range give empty items
    EXPECT_EQ(m_form->ComboBox1->Items[1], "");
    EXPECT_EQ(m_form->ComboBox1->Items[2], "Item 1");
}

TEST_F(MainForm, KeepsBlankAndDuplicateNamesInRowOrder)
{
    // The second row has a price but no name. An item's index plus one is its sheet row, so
    // skipping a blank or merging the two "Tea" rows would shift the items after it.
    TestWorkbook book({{{QStringLiteral("Tea")}, {4.5}},
                       {{}, {1.0}},
                       {{QStringLiteral("Tea")}, {5.0}},
                       {{QStringLiteral("Çay – 茶")}, {6.0}}});
    start(book.programPath());

    ASSERT_EQ(m_form->ComboBox1->Items.Count(), 4);
    EXPECT_EQ(m_form->ComboBox1->Items[0], "Tea");
    EXPECT_EQ(m_form->ComboBox1->Items[1], "");
    EXPECT_EQ(m_form->ComboBox1->Items[2], "Tea");
    EXPECT_EQ(m_form->ComboBox1->Items[3], QString::fromUtf8("Çay – 茶"));
}

TEST_F(MainForm, WithoutTheServerShowsInvalidClassStringAndStillCloses)
{
    TestWorkbook book(TestWorkbook::items(2));
    start(book.programPath(), /*registered=*/false);

    EXPECT_THAT(m_boxes, testing::ElementsAre("Invalid class string."));
    EXPECT_THAT(m_titles, testing::ElementsAre("app_tests")); // the program file's name, first letter as it is
    // Start-up stopped before the grid preparation: design widths, the picker at its design place.
    EXPECT_EQ(m_form->StringGrid1->ColWidths(0), 64);
    // The headers are already written when the server is asked for, so they survive the failed
    // start.
    EXPECT_EQ(m_form->StringGrid1->Cells(3, 0), "Total");
    EXPECT_EQ(m_form->ComboBox1->geometry(), QRect(16, 72, 145, 27));
    EXPECT_TRUE(ExcelApp.isEmpty());

    m_boxes.clear();
    EXPECT_TRUE(m_form->close());
    // ExcelApp is empty here, and a call on an empty object fails with this text; the box shows it
    // with a full stop.
    EXPECT_THAT(m_boxes, testing::ElementsAre("Invalid variant operation."));
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(MainForm, WithoutTheWorkbookShowsTheServersMessageAndStillCloses)
{
    TestWorkbook book(TestWorkbook::items(2));
    // Removing just the file lets the server start and fail at opening, unlike the test above,
    // where no server exists.
    QFile::remove(book.path());
    start(book.programPath());

    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_THAT(m_boxes[0].toStdString(), testing::HasSubstr(book.path().toStdString()));
    EXPECT_FALSE(ExcelApp.isEmpty()); // the server stays started
    EXPECT_TRUE(Sheet.isEmpty());

    m_boxes.clear();
    EXPECT_TRUE(m_form->close());
    // The server runs but has no open workbook, so closing fails on the lookup. ExcelApp is
    // emptied all the same.
    EXPECT_THAT(m_boxes, testing::ElementsAre("Invalid index."));
    EXPECT_TRUE(ExcelApp.isEmpty());
}

TEST_F(MainForm, CloseAfterAGoodStartClosesTheWorkbookAndReleasesTheServer)
{
    TestWorkbook book(TestWorkbook::items(3));
    start(book.programPath());
    // This second reference keeps the server alive after the form empties ExcelApp, so its
    // workbook count can still be read and shows a real close.
    const AutomationObject server = ExcelApp;
    ASSERT_EQ(server.callOrGet("Workbooks").callOrGet("Count").toInt(), 1);

    EXPECT_TRUE(m_form->close());
    EXPECT_THAT(m_boxes, testing::IsEmpty());
    EXPECT_TRUE(ExcelApp.isEmpty());
    EXPECT_EQ(server.callOrGet("Workbooks").callOrGet("Count").toInt(), 0);
    EXPECT_FALSE(Sheet.isEmpty()); // held until the program ends
}

// Workbook state outlives the form and goes in a fixed order: the sheet before the
// application object that owns it.
TEST(WorkbookState, IsReleasedSheetFirstThenTheApplication)
{
    // Static because the member functions of a local class cannot use the automatic variables
    // around it. It also keeps its entries if the test is repeated in one process, hence the
    // clear() below.
    static QStringList released;
    struct Tracked : automation::Dispatch {
        explicit Tracked(const char *name) : m_name(name) {}
        ~Tracked() override { released << QString::fromLatin1(m_name); }
        int memberId(std::u16string_view) const override { return UnknownMember; }
        automation::Variant invoke(int, automation::CallKind, std::span<const automation::Variant>) override
        {
            return {};
        }
        const char *m_name;
    };
    released.clear();
    ExeDir = QStringLiteral("/opt/og");
    // The variable ends up with the sole reference, so emptying it runs the destructor at once and
    // records the name.
    ExcelApp = AutomationObject(automation::Variant(automation::DispatchPtr(new Tracked("application"))));
    Sheet = AutomationObject(automation::Variant(automation::DispatchPtr(new Tracked("sheet"))));
    ReleaseWorkbookState();
    EXPECT_THAT(released, testing::ElementsAre("sheet", "application"));
    EXPECT_TRUE(ExeDir.isEmpty());
}

} // namespace
