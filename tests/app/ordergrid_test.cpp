// The order grid on the real main form, driven through real mouse and key events:
// the picker opening over "Name" cells, choices filling rows, leaving the picker,
// failures shown in the middle of the event chains, and row deletion.
#include "widgetinput.h"

#include "qtprint.h"

#include "automationobject.h"
#include "errorbox.h"
#include "numericsymbols.h"
#include "settingsnotice.h"
#include "spreadsheetserver.h"
#include "testworkbook.h"
#include "unit1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace widgetinput;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A table row's name as a test name: its description with every other character an underscore.
template <class Case> std::string caseName(const testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.name;
    // GoogleTest accepts only letters, digits and underscores in these names, and they must differ
    // within a suite. The description "shift+tab with nothing ever chosen" starts as
    // "shift_tab_with".
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// Items "Item 1".."Item n" priced 1.25 × k: totals are 1.875, 3.75, 5.625, 7.5 …
class OrderGrid : public testing::Test {
public:
    // The locale reader has to be in place before readUserSettings runs, so that prices print with
    // a point on a machine of any locale. Error boxes go into m_log, where their order among the
    // handlers can be checked.
    void SetUp() override
    {
        automation::initialize();
        registerSpreadsheetServer();
        setUserLocaleReader([] { return std::optional<NumericSymbols>(NumericSymbols{".", ","}); });
        readUserSettings();
        setErrorBoxPresenter([this](const QString &, const QString &text) { m_log << "box: " + text; });
    }
    // The form goes first, while the services it was created with still exist. The presenter
    // captures this fixture, so it must be replaced before the fixture is destroyed.
    void TearDown() override
    {
        m_form.reset();
        ReleaseWorkbookState();
        setErrorBoxPresenter({});
        SetProgramFilePathForTesting(QString());
        setUserLocaleReader({});
        unregisterSpreadsheetServer();
        automation::uninitialize();
    }

    // The program path has to point at the test workbook before the form starts up. The recorders
    // are installed after DoCreate, because they wrap the handlers found at that moment. firstRow
    // is the worksheet row of the first item.
    void start(std::vector<TestRow> rows, int firstRow = 1)
    {
        m_book = std::make_unique<TestWorkbook>(rows, firstRow);
        SetProgramFilePathForTesting(m_book->programPath());
        m_form = std::make_unique<TForm1>();
        m_form->DoCreate();
        ASSERT_TRUE(showAndActivate(m_form.get()));
        grid = m_form->StringGrid1;
        picker = m_form->ComboBox1;
        recordPickerHandlers();
        recordSelectCell();
    }
    void recordPickerHandlers()
    {
        // Record the handlers that run, in order, then run the program's own.
        auto change = picker->OnChange;
        // The wrapper holds a copy of the old handler and logs before calling it, so a box raised
        // inside the handler appears after its entry.
        picker->OnChange = [this, change](TObject *sender) {
            m_log << "change";
            change(sender);
        };
        auto exit = picker->OnExit;
        picker->OnExit = [this, exit](TObject *sender) {
            m_log << "exit";
            exit(sender);
        };
    }
    void recordSelectCell()
    {
        auto select = grid->OnSelectCell;
        // The handler is missing when start-up stopped early. Wrapping nothing would leave a call
        // to an empty function, so the test that prepares the grid itself calls this again
        // afterwards.
        if (select)
            grid->OnSelectCell = [this, select](TObject *sender, int c, int r, bool &can) {
                m_log << QStringLiteral("select %1,%2").arg(c).arg(r);
                select(sender, c, r, can);
            };
    }

    QPoint cellCenter(int column, int row) const
    {
        // Grid rows count the header as row 0, but the model holds just the data rows, so grid row
        // 1 is model row 0.
        return grid->visualRect(grid->model()->index(row - 1, column)).center();
    }
    void clickCell(int column, int row, Qt::KeyboardModifiers modifiers = {})
    {
        clickAt(grid->viewport(), cellCenter(column, row), modifiers);
    }
    // Moves the current cell away and back, so that the picker opens over Name.
    void openPickerOn(int row)
    {
        clickCell(1, row);
        clickCell(0, row);
        // Drops the two selection entries made by the clicks above, so that a test sees what
        // happens from the open picker on.
        m_log.clear();
    }
    void clickListItem(int index)
    {
        QAbstractItemView *list = picker->view();
        const QRect rect = list->visualRect(list->model()->index(index, 0));
        // Item views take mouse events on their viewport, and visualRect gives its answer in the
        // viewport's coordinates.
        clickAt(list->viewport(), rect.center());
    }
    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < 4; ++c)
            texts << grid->Cells(c, r);
        return texts;
    }
    // While the list is open the focus may be on the list rather than the picker, and both count.
    bool pickerHasFocus() const { return picker->hasFocus() || (picker->view() && picker->view()->hasFocus()); }

    void pressOnPicker(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { pressKey(picker, key, modifiers); }
    void closeList()
    {
        picker->setDroppedDown(false);
        // Lets the events queued by closing the list arrive before the next key or click.
        QApplication::processEvents();
    }
    void typeOnPicker(const QString &text) { typeText(picker, text); }

    std::unique_ptr<TestWorkbook> m_book;
    std::unique_ptr<TForm1> m_form;
    // Both pointers refer to controls of m_form: they are set by start and dangle once the form is
    // reset.
    TStringGrid *grid = nullptr;
    TComboBox *picker = nullptr;
    QStringList m_log;
};

TEST_F(OrderGrid, ClickOnNameOfRowOneEditsUntilTheCurrentCellHasBeenElsewhere)
{
    start(TestWorkbook::items(3));
    clickCell(0, 1); // the grid starts there: text editing, no picker
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(grid->EditorMode());
    // The click lands on the cell that is already current, so no selection event is raised, and it
    // is that event which brings up the picker.
    EXPECT_THAT(m_log, IsEmpty());

    clickCell(1, 1);
    clickCell(0, 1);
    EXPECT_THAT(m_log, ElementsAre("select 1,1", "select 0,1"));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->DroppedDown());
    EXPECT_TRUE(pickerHasFocus());
    // Laid over the cell: one pixel right of and below its corner, one pixel larger.
    const QRect cell = grid->CellRect(0, 1);
    // The picker's geometry is relative to its parent, so the grid's position and the width of its
    // frame are added to the cell's rectangle.
    const QPoint origin = grid->pos() + grid->contentsRect().topLeft();
    EXPECT_EQ(picker->geometry(), QRect(origin + cell.topLeft() + QPoint(1, 1), cell.size() + QSize(1, 1)));
}

TEST_F(OrderGrid, AChoiceFillsFourCellsAndAppendsOneRow)
{
    start(TestWorkbook::items(4));
    openPickerOn(1);
    clickListItem(2);

    EXPECT_THAT(m_log, ElementsAre("change", "exit"));
    // List index 2 is Item 3: the price is 3 × 1.25 = 3.75, and 50 percent on top gives 3.75 × 1.5
    // = 5.625.
    EXPECT_THAT(row(1), ElementsAre("Item 3", "3.75", "50", "5.625"));
    // The header, the filled row and one appended row.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_THAT(row(2), ElementsAre("", "", "", ""));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->Col(), 0);
    EXPECT_EQ(grid->Row(), 1);
}

// What the user does while the picker is shown, focused and its list open, after
// having chosen "Item 2" once in an earlier row (or never).
struct PickerAction {
    const char *name;
    // Matters because leaving the picker without a new choice writes the item chosen last, if
    // there is one.
    bool choseBefore;
    // Receives the fixture, whose members are public so that these functions can drive it.
    std::function<void(OrderGrid *)> act;
    std::vector<const char *> handlers;
    std::vector<const char *> rowTwo; // texts of row 2 afterwards
    // Includes the header row, as RowCount does.
    int rowCount;
    bool pickerShown;
};

} // namespace

class WhileThePickerHoldsTheFocus : public OrderGrid, public testing::WithParamInterface<PickerAction> {};

TEST_P(WhileThePickerHoldsTheFocus, RunsTheHandlersInOrder)
{
    const PickerAction &action = GetParam();
    start(TestWorkbook::items(4));
    if (action.choseBefore) {
        openPickerOn(1);
        clickListItem(1); // "Item 2" into row 1, row 2 appended
        ASSERT_EQ(grid->RowCount(), 3);
    } else {
        // Without an earlier choice no row was appended, so row 2 is added by hand. Both branches
        // go on with a header and two data rows.
        grid->setRowCount(3);
    }
    openPickerOn(2);
    ASSERT_TRUE(picker->isVisible());

    action.act(this);

    // Converted to QString so that the expected entries have the type of those in m_log.
    std::vector<QString> handlers(action.handlers.begin(), action.handlers.end());
    EXPECT_THAT(m_log, testing::ElementsAreArray(handlers)) << action.name;
    EXPECT_THAT(row(2), ElementsAre(action.rowTwo[0], action.rowTwo[1], action.rowTwo[2], action.rowTwo[3]))
        << action.name;
    EXPECT_EQ(grid->RowCount(), action.rowCount) << action.name;
    EXPECT_EQ(picker->isVisible(), action.pickerShown) << action.name;
    if (action.pickerShown) {
        EXPECT_TRUE(pickerHasFocus()) << action.name;
    } else {
        EXPECT_TRUE(grid->hasFocus()) << action.name;
    }
}

// The cases start from 3 rows. Where an item is written the count becomes 4, as a row is appended;
// where nothing is written it stays 3. The expected texts for item k are 1.25 × k, 50 and 1.875 ×
// k.
INSTANTIATE_TEST_SUITE_P(
    Table, WhileThePickerHoldsTheFocus,
    testing::Values(
        PickerAction{"mouse choice", false, [](auto *t) { t->clickListItem(3); }, {"change", "exit"},
                     {"Item 4", "5", "50", "7.5"}, 4, false},
        PickerAction{"arrow in the open list commits", true, [](auto *t) { t->pressOnPicker(Qt::Key_Down); },
                     {"change", "exit"}, {"Item 3", "3.75", "50", "5.625"}, 4, false},
        PickerAction{"arrow with the list closed", true,
                     [](auto *t) {
                         // With the list closed, Up still steps from Item 2 to Item 1 and commits
                         // it, just as an arrow key does in the open list.
                         t->closeList();
                         t->pressOnPicker(Qt::Key_Up);
                     },
                     {"change", "exit"}, {"Item 1", "1.25", "50", "1.875"}, 4, false},
        PickerAction{"typing a prefix", false, [](auto *t) { t->typeOnPicker(QStringLiteral("i")); },
                     {"change", "exit"}, {"Item 1", "1.25", "50", "1.875"}, 4, false},
        PickerAction{"backspace after an earlier choice", true,
                     [](auto *t) { t->pressOnPicker(Qt::Key_Backspace); }, {"change", "exit"},
                     {"Item 2", "2.5", "50", "3.75"}, 4, false},
        PickerAction{"backspace with nothing ever chosen", false,
                     [](auto *t) { t->pressOnPicker(Qt::Key_Backspace); }, {"change", "exit"}, {"", "", "", ""}, 3,
                     false},
        PickerAction{"escape", true, [](auto *t) { t->pressOnPicker(Qt::Key_Escape); }, {}, {"", "", "", ""}, 3,
                     true},
        PickerAction{"tab with the list closed", true,
                     [](auto *t) {
                         // Tab changes no choice, so "exit" runs without "change", yet the exit
                         // still writes Item 2 from the earlier row.
                         t->closeList();
                         t->pressOnPicker(Qt::Key_Tab);
                     },
                     {"exit"}, {"Item 2", "2.5", "50", "3.75"}, 4, false},
        PickerAction{"shift+tab with nothing ever chosen", false,
                     [](auto *t) {
                         // The same way out with no item ever chosen: "exit" runs, but the row
                         // stays empty and no row is appended.
                         t->closeList();
                         t->pressOnPicker(Qt::Key_Backtab, Qt::ShiftModifier);
                     },
                     {"exit"}, {"", "", "", ""}, 3, false},
        PickerAction{"click on a price cell", true,
                     [](auto *t) {
                         // The exit runs before the selection changes, so Item 2 goes into row 2,
                         // where the picker stood, and not into the clicked row 1.
                         t->closeList();
                         t->clickCell(1, 1);
                     },
                     {"exit", "select 1,1"}, {"Item 2", "2.5", "50", "3.75"}, 4, false},
        PickerAction{"click on another name cell", true,
                     [](auto *t) {
                         // The exit fills row 2 first; then the selection of a Name cell brings
                         // the picker back over row 1, which is why it counts as shown.
                         t->closeList();
                         t->clickCell(0, 1);
                     },
                     {"exit", "select 0,1"}, {"Item 2", "2.5", "50", "3.75"}, 4, true}),
    caseName<PickerAction>);

namespace {

TEST_F(OrderGrid, EscapeClosesTheListAndWritesNothing)
{
    start(TestWorkbook::items(3));
    openPickerOn(1);
    pressKey(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->DroppedDown());
    EXPECT_TRUE(picker->isVisible());
    // No item is selected in a picker that was opened and dismissed without a choice.
    EXPECT_EQ(picker->ItemIndex(), -1);
    EXPECT_THAT(row(1), ElementsAre("", "", "", ""));
    EXPECT_THAT(m_log, IsEmpty());
}

TEST_F(OrderGrid, LeavingAfterAnEarlierChoiceWritesTheItemChosenLast)
{
    start(TestWorkbook::items(4));
    openPickerOn(1);
    clickListItem(3); // Item 4 into row 1
    openPickerOn(2);
    clickListItem(0); // Item 1 into row 2
    openPickerOn(1);
    pressKey(picker, Qt::Key_Escape);
    pressKey(picker, Qt::Key_Tab); // leave without choosing
    // Row 1 held Item 4, but Item 1 was the last one chosen, in row 2. Leaving row 1 therefore
    // replaces its contents with Item 1.
    EXPECT_THAT(row(1), ElementsAre("Item 1", "1.25", "50", "1.875"));
    // The grid starts with 2 rows, and each of the three writes appends one, even the last, which
    // refills a row that is not at the end.
    EXPECT_EQ(grid->RowCount(), 5);
}

TEST_F(OrderGrid, TypeAheadFindsTheFirstItemWithThePrefix)
{
    start({{{QStringLiteral("Apple")}, {1.0}},
           {{QStringLiteral("Apricot")}, {2.0}},
           {{QStringLiteral("Banana")}, {3.0}},
           {{QStringLiteral("apricot jam")}, {4.0}}});
    openPickerOn(1);
    typeText(picker, QStringLiteral("b"));
    EXPECT_THAT(row(1), ElementsAre("Banana", "3", "50", "4.5"));
    // The index counts from 0 in worksheet order, so Banana is 2.
    EXPECT_EQ(picker->ItemIndex(), 2);
}

TEST_F(OrderGrid, HeaderRowNeverGetsThePicker)
{
    start(TestWorkbook::items(3));
    // Makes a Price cell current, so that a header click wrongly selecting the Name column would
    // show as a changed Col.
    clickCell(1, 1);
    const QHeaderView *header = grid->horizontalHeader();
    clickAt(const_cast<QWidget *>(static_cast<const QWidget *>(header->viewport())),
            QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->Col(), 1);
}

TEST_F(OrderGrid, EmptyItemListOpensEmptyAndWritesNothing)
{
    // A workbook always has a used row, so prepare the grid of a form whose start-up
    // stopped early with an item count of 0.
    unregisterSpreadsheetServer();
    start({});
    // Creating the spreadsheet object fails without the registered server, and the form reports it
    // in a box.
    ASSERT_THAT(m_log, ElementsAre("box: Invalid class string."));
    m_log.clear();
    m_form->PrepareGrid(grid, picker, {320, 100, 100, 100}, 0, AutomationObject());
    // The call made by start found no handler to wrap; PrepareGrid has set one since.
    recordSelectCell();
    EXPECT_EQ(picker->Items.Count(), 0);
    openPickerOn(1);
    EXPECT_TRUE(picker->isVisible());
    pressKey(picker, Qt::Key_Backspace);
    // With nothing to choose from, Backspace still runs both handlers and closes the picker, but
    // no row is filled or appended.
    EXPECT_THAT(m_log, ElementsAre("change", "exit"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_THAT(row(1), ElementsAre("", "", "", ""));
    EXPECT_EQ(grid->RowCount(), 2);
}

TEST_F(OrderGrid, SheetUsedFromRowThreeTakesPricesFromTheItemsOwnRow)
{
    start(TestWorkbook::items(3), 3);
    // Items stand in worksheet rows 3 to 5, but the list has an entry for each row from 1 on.
    // Index i thus means worksheet row i + 1, and index 3 is the second item.
    ASSERT_EQ(picker->Items.Count(), 5);
    openPickerOn(1);
    clickListItem(3); // "Item 2", worksheet row 4
    EXPECT_THAT(row(1), ElementsAre("Item 2", "2.5", "50", "3.75"));
}

TEST_F(OrderGrid, PriceThatIsNoNumberShowsTheErrorAndLeavesTheTotalEmpty)
{
    start({{{QStringLiteral("Good")}, {2.0}}, {{QStringLiteral("Bad")}, {QStringLiteral("12,50 EUR")}}});
    openPickerOn(1);
    clickListItem(0);
    // A good row comes first so that the failing choice has an old total to replace.
    ASSERT_THAT(row(1), ElementsAre("Good", "2", "50", "3"));

    // On the choice path the picker ends hidden and the grid focused.
    openPickerOn(1);
    clickListItem(1);
    EXPECT_THAT(m_log, ElementsAre("change", "exit", "box: '12,50 EUR' is not a valid floating point value."));
    // The name, the raw price text and the percentage were written before the conversion failed.
    // The total is empty, so the earlier "3" did not survive.
    EXPECT_THAT(row(1), ElementsAre("Bad", "12,50 EUR", "50", ""));
    // The failing choice has appended its row too: 2 rows at the start, 3 after Good, 4 after Bad.
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(grid->hasFocus());

    // Off it, the picker stays shown over its cell without the focus.
    openPickerOn(2);
    pressKey(picker, Qt::Key_Escape);
    // Leaving without a choice writes the item chosen last, so Bad goes into row 2 and fails
    // again, this time inside the exit handler alone.
    pressKey(picker, Qt::Key_Tab);
    EXPECT_THAT(m_log, ElementsAre("exit", "box: '12,50 EUR' is not a valid floating point value."));
    EXPECT_THAT(row(2), ElementsAre("Bad", "12,50 EUR", "50", ""));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_FALSE(pickerHasFocus());
}

// "_x0000_" in a shared string is U+0000 in the cell's text: the message quoting
// it reaches the box whole, not cut at that character.
TEST_F(OrderGrid, PriceHoldingUPlus0000ShowsTheWholeTextInTheError)
{
    start({{{QStringLiteral("Odd")}, {QStringLiteral("12_x0000_5 EUR")}}});
    openPickerOn(1);
    clickListItem(0);
    const QString price = QStringLiteral("12") + QChar(0) + QStringLiteral("5 EUR");
    // Two digits, the null character and five more characters. This makes sure that the expected
    // text itself was not cut short.
    ASSERT_EQ(price.size(), 8);
    EXPECT_EQ(grid->Cells(1, 1), price);
    ASSERT_FALSE(m_log.isEmpty());
    // The message is compared as a whole QString, since a comparison ending at the null character
    // would also accept a truncated text.
    EXPECT_EQ(m_log.last(), "box: '" + price + "' is not a valid floating point value.");
}

TEST_F(OrderGrid, ColumnMovedToTheFrontThenAPickWritesByPosition)
{
    start(TestWorkbook::items(3));
    QHeaderView *header = grid->horizontalHeader();
    const int y = header->height() / 2;
    // Drag "Total" onto the first place.
    dragFromTo(header->viewport(), QPoint(header->sectionViewportPosition(3) + 50, y),
               QPoint(header->sectionViewportPosition(0) + 5, y));
    // Cells counts columns by their place on screen, so after the drag the headings read Total,
    // Name, Price, Procent (%).
    ASSERT_EQ(grid->Cells(0, 0), "Total");
    ASSERT_EQ(grid->Cells(1, 0), "Name");
    // The width travels with its column to the new place.
    ASSERT_EQ(grid->ColWidths(0), 100);

    openPickerOn(1);
    clickListItem(0);
    // Position 0 gets the name whatever its heading says.
    EXPECT_THAT(row(1), ElementsAre("Item 1", "1.25", "50", "1.875"));
}

TEST_F(OrderGrid, PickerOverAPartlyVisibleCellStandsWhereTheCellIsScrolledTo)
{
    start(TestWorkbook::items(3));
    // Enough rows to overflow the viewport, so that one of them can be cut off at the bottom edge.
    grid->setRowCount(20);
    clickCell(1, 1);
    // Finds the first row whose bottom edge is not inside the viewport.
    int partly = 1;
    while (grid->visualRect(grid->model()->index(partly - 1, 0)).bottom() < grid->viewport()->height())
        ++partly;
    const QRect before = grid->visualRect(grid->model()->index(partly - 1, 0));
    // Clicks 3 pixels below the top of that row, because its centre may lie outside the visible
    // part.
    clickAt(grid->viewport(), QPoint(before.center().x(), before.top() + 3));

    ASSERT_TRUE(picker->isVisible());
    ASSERT_EQ(grid->Row(), partly);
    // Read after the click, because selecting the cell scrolls it into view; the earlier rectangle
    // no longer applies.
    const QRect after = grid->CellRect(0, partly); // now wholly in view
    const QPoint origin = grid->pos() + grid->contentsRect().topLeft();
    EXPECT_EQ(picker->geometry(), QRect(origin + after.topLeft() + QPoint(1, 1), after.size() + QSize(1, 1)));
    // CellRect counts from above the header while the viewport starts below it, so the header's
    // height is added to the limit.
    EXPECT_LE(after.top() + after.height(), grid->viewport()->height() + grid->horizontalHeader()->height());
}

TEST_F(OrderGrid, SettingsChangeWhileRunningSwitchesTheSeparator)
{
    watchSettingsChanges(QCoreApplication::instance());
    start({{{QStringLiteral("Plain")}, {1.25}}, {{QStringLiteral("Typed")}, {QStringLiteral("12.5")}}});
    // Replacing the reader changes what the next reading of the settings returns; the announcement
    // below is what triggers that reading.
    setUserLocaleReader([] { return std::optional<NumericSymbols>(NumericSymbols{",", "."}); });
    announceSettingsChange();

    openPickerOn(1);
    clickListItem(0);
    // A numeric cell is turned into text with the current separator, so both the price and the
    // total show a comma.
    EXPECT_THAT(row(1), ElementsAre("Plain", "1,25", "50", "1,875"));
    openPickerOn(2);
    clickListItem(1);
    // This price is text in the workbook and is shown as it stands. With the comma as decimal
    // separator "12.5" no longer converts, so the total stays empty.
    EXPECT_THAT(row(2), ElementsAre("Typed", "12.5", "50", ""));
    EXPECT_THAT(m_log, testing::Contains("box: '12.5' is not a valid floating point value."));
}

// Row deletion ------------------------------------------------------------------

class RowDeletion : public OrderGrid {
protected:
    // Writes each cell's original position as its text, so that after a deletion the text tells
    // which row moved where. The added 1 is the header row.
    void fill(int rows)
    {
        grid->setRowCount(rows + 1);
        for (int r = 1; r <= rows; ++r)
            for (int c = 0; c < 4; ++c)
                grid->setCells(c, r, QStringLiteral("r%1c%2").arg(r).arg(c));
    }
};

struct DeleteCase {
    const char *name;
    int rows;         // data rows before
    // Both count as the grid does: columns from 0, and data rows from 1.
    int column, row;  // current cell
    Qt::KeyboardModifiers modifiers;
    int rowCountAfter;
    int currentRowAfter;
    std::vector<const char *> currentRowTexts; // of the current row afterwards
};

class DeleteKey : public RowDeletion, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteKey, RemovesTheCurrentRow)
{
    const DeleteCase &c = GetParam();
    start(TestWorkbook::items(2));
    fill(c.rows);
    // The cases use columns 1 to 3, since a click into the Name column would open the picker,
    // which would then take the key.
    clickCell(c.column, c.row);
    ASSERT_EQ(grid->Row(), c.row);
    pressKey(grid, Qt::Key_Delete, c.modifiers);

    EXPECT_EQ(grid->RowCount(), c.rowCountAfter) << c.name;
    EXPECT_EQ(grid->Row(), c.currentRowAfter) << c.name;
    // The expected texts are those of the row that is current after the deletion, which may have
    // moved up from below.
    std::vector<QString> expected(c.currentRowTexts.begin(), c.currentRowTexts.end());
    EXPECT_THAT(row(grid->Row()), testing::ElementsAreArray(expected)) << c.name;
    // Every row at or beyond the row count is empty.
    EXPECT_THAT(row(grid->RowCount()), ElementsAre("", "", "", "")) << c.name;
}

// A single data row is emptied but stays, so the count remains 2. Deleting row 2 of 3 keeps row 2
// current, now with the texts of row 3, while deleting the last row moves the current cell up.
// Modifier keys make no difference.
INSTANTIATE_TEST_SUITE_P(
    Table, DeleteKey,
    testing::Values(
        DeleteCase{"single data row", 1, 1, 1, {}, 2, 1, {"", "", "", ""}},
        DeleteCase{"a middle row", 3, 1, 2, {}, 3, 2, {"r3c0", "r3c1", "r3c2", "r3c3"}},
        DeleteCase{"the last row", 3, 1, 3, {}, 3, 2, {"r2c0", "r2c1", "r2c2", "r2c3"}},
        DeleteCase{"with shift", 3, 2, 1, Qt::ShiftModifier, 3, 1, {"r2c0", "r2c1", "r2c2", "r2c3"}},
        DeleteCase{"with ctrl", 3, 2, 1, Qt::ControlModifier, 3, 1, {"r2c0", "r2c1", "r2c2", "r2c3"}},
        DeleteCase{"with alt", 3, 3, 1, Qt::AltModifier, 3, 1, {"r2c0", "r2c1", "r2c2", "r2c3"}}),
    caseName<DeleteCase>);

TEST_F(RowDeletion, DeletedTextsNeverComeBackInAnAppendedRow)
{
    start(TestWorkbook::items(2));
    fill(3);
    clickCell(1, 3);
    pressKey(grid, Qt::Key_Delete);
    // The first press removed row 3 and made row 2 current, so this one removes row 2 and leaves a
    // single data row.
    pressKey(grid, Qt::Key_Delete);
    ASSERT_EQ(grid->RowCount(), 2);
    openPickerOn(1);
    clickListItem(0);
    EXPECT_EQ(grid->RowCount(), 3);
    // Row 2 exists again because the choice appended it. It must come back empty, not with the
    // "r2c0" texts it held before the deletion.
    EXPECT_THAT(row(2), ElementsAre("", "", "", ""));
}

struct EditorDeleteCase {
    const char *name;
    int row;
    Qt::KeyboardModifiers modifiers;
    int rowCountAfter;
    const char *cellAfter; // text of the current cell afterwards
    // Whether the cell that is current after the deletion is still being edited.
    bool editorOpenAfter;
};

class DeleteInEditor : public RowDeletion, public testing::WithParamInterface<EditorDeleteCase> {};

// The deletion consumes the press, so the editor, reloaded with the text of the
// row that moved up, never erases it as well.
TEST_P(DeleteInEditor, DeletesTheRowAndKeepsTheNextRowsText)
{
    const EditorDeleteCase &c = GetParam();
    start(TestWorkbook::items(2));
    fill(3);
    clickCell(1, c.row);
    clickCell(1, c.row); // a click on the current cell opens the editor, text selected
    ASSERT_TRUE(grid->EditorMode());
    pressKey(grid, Qt::Key_Delete, c.modifiers);

    EXPECT_EQ(grid->RowCount(), c.rowCountAfter) << c.name;
    EXPECT_EQ(grid->Cells(1, grid->Row()), c.cellAfter) << c.name;
    EXPECT_EQ(grid->EditorMode(), c.editorOpenAfter) << c.name;
    if (c.editorOpenAfter) {
        EXPECT_EQ(grid->InplaceEditor()->text(), c.cellAfter) << c.name;
        // The reloaded text is selected as a whole, as it was when the editor opened, so typing
        // replaces it.
        EXPECT_EQ(grid->InplaceEditor()->selectedText(), c.cellAfter) << c.name;
    }
}

// Deleting row 1 moves row 2 up under the open editor. Deleting row 3 makes row 2 current instead,
// and that closes the editor. The text is "r2c1" either way.
INSTANTIATE_TEST_SUITE_P(Table, DeleteInEditor,
                         testing::Values(EditorDeleteCase{"plain", 1, {}, 3, "r2c1", true},
                                         EditorDeleteCase{"ctrl", 1, Qt::ControlModifier, 3, "r2c1", true},
                                         EditorDeleteCase{"last row", 3, {}, 3, "r2c1", false}),
                         caseName<EditorDeleteCase>);

TEST_F(RowDeletion, DeletingTheLastRowInTheNameColumnReopensThePicker)
{
    start(TestWorkbook::items(2));
    fill(3);
    clickCell(1, 3);
    pressKey(grid, Qt::Key_Left); // into Name of the last row: the picker opens
    pressKey(picker, Qt::Key_Escape);
    pressKey(picker, Qt::Key_Tab); // nothing chosen yet: leaving writes nothing
    // Leaving the picker has returned the focus to the grid with the Name cell still current, so
    // the next Delete reaches the grid and not the picker.
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_EQ(grid->Col(), 0);
    ASSERT_EQ(grid->Row(), 3);
    m_log.clear();

    pressKey(grid, Qt::Key_Delete);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Row(), 2);
    // Row 3 is gone, so the current cell moves to row 2. That counts as a selection in the Name
    // column and opens the picker there.
    EXPECT_THAT(m_log, ElementsAre("select 0,2"));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(pickerHasFocus());
    // The reopened picker has written nothing: the row keeps its own texts until an item is chosen
    // or the picker is left.
    EXPECT_THAT(row(2), ElementsAre("r2c0", "r2c1", "r2c2", "r2c3"));
}

TEST_F(RowDeletion, DeleteWhileThePickerIsOpenDeletesNothing)
{
    start(TestWorkbook::items(2));
    fill(2);
    openPickerOn(1);
    pressKey(picker, Qt::Key_Delete);
    // The key went to the picker, which holds the focus, so the header and both data rows remain.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(1, 1), "r1c1");
}

TEST_F(RowDeletion, WorksByPositionAfterAColumnMove)
{
    start(TestWorkbook::items(2));
    fill(2);
    QHeaderView *header = grid->horizontalHeader();
    const int y = header->height() / 2;
    // Drags the third heading to the front after the rows were filled, so the texts still carry
    // their old column numbers.
    dragFromTo(header->viewport(), QPoint(header->sectionViewportPosition(2) + 50, y),
               QPoint(header->sectionViewportPosition(0) + 5, y));
    ASSERT_EQ(grid->Cells(0, 0), "Procent (%)");
    clickCell(1, 1);
    pressKey(grid, Qt::Key_Delete);
    // Row 2 moved up in the new column order 2, 0, 1, 3: each text stayed in its column while the
    // row changed.
    EXPECT_THAT(row(1), ElementsAre("r2c2", "r2c0", "r2c1", "r2c3"));
    EXPECT_EQ(grid->RowCount(), 2);
}

// A screen reader hears the form, the order grid and the picker by name, the
// choice with its position, and each filled cell with the header above it.
TEST_F(OrderGrid, AScreenReaderHearsNamesTheChoiceAndTheHeadersOfACellsColumn)
{
    start(TestWorkbook::items(4));
    struct Named {
        QWidget *widget;
        QAccessible::Role role;
        const char *name;
    };
    for (const Named &named : {Named{m_form.get(), QAccessible::Window, "Ordergrid"},
                               Named{grid, QAccessible::Table, "Order"},
                               Named{picker, QAccessible::ComboBox, "Item"}}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(named.widget);
        ASSERT_NE(iface, nullptr) << named.name;
        EXPECT_EQ(iface->role(), named.role) << named.name;
        // The accessible name is set apart from the window title, which is checked further down to
        // be unchanged.
        EXPECT_EQ(iface->text(QAccessible::Name), named.name);
        EXPECT_THAT(iface->text(QAccessible::Description).toStdString(), testing::Not(IsEmpty())) << named.name;
    }
    EXPECT_EQ(m_form->windowTitle(), "Form1"); // what the window shows stays

    openPickerOn(1);
    clickListItem(2);
    // The value holds the item's text, its position counted from 1 and the number of items: list
    // index 2 is "3 of 4".
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Value), "Item 3, 3 of 4");
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
    const QStringList headers{"Name", "Price", "Procent (%)", "Total"};
    for (int column = 0; column < 4; ++column) {
        // The accessible table counts data rows from 0 and leaves the header out, so its row 0 is
        // the grid's row 1.
        QAccessibleTableCellInterface *cell = table->cellAt(0, column)->tableCellInterface();
        EXPECT_EQ(cell->rowIndex(), 0);
        // Has to stop the test on a mismatch, because the next line takes the first element.
        ASSERT_EQ(cell->columnHeaderCells().size(), 1);
        EXPECT_EQ(cell->columnHeaderCells()[0]->text(QAccessible::Name), headers[column]);
    }
    EXPECT_EQ(table->cellAt(0, 3)->text(QAccessible::Name), "5.625");
}

} // namespace
