// The string grid driven through real input: mouse events through the window
// system layer, keys through the top-level window. The grid is laid out as the
// program's form has it: 630 x 209 at (16, 16), four columns 320/100/100/100
// wide, rows 27 pixels high.
#include "widgetinput.h"

#include "errorbox.h"
#include "stringgrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace widgetinput;
using testing::ElementsAre;

namespace {

// What a select-cell handler saw.
struct Selection
{
    QPoint target;  // (ACol, ARow)
    QPoint current; // (Col, Row) inside the event
    QRect rect;     // CellRect of the target inside the event
    // The scroll position while the handler runs. A different value after the move proves that the
    // grid scrolled later than the event, which is what makes the recorded rect a prediction and
    // not a plain reading.
    int verticalScroll;
    bool editorOpen;
};

// The flag set that the fixture gives its grid. Unlike the defaults tested below, it has
// goEditing, column sizing and column moving, and it lacks goRangeSelect. Tests that need a
// feature off mask single flags out of it.
const TGridOptions s_formOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing
                                   | goRowSizing | goColMoving | goEditing;

// The program's deletion of the current row on Delete: a fixture for the routing
// of Delete, which matters only together with what the handler does.
void deleteCurrentRow(TStringGrid *grid, quint16 key)
{
    // Other keys pass through untouched. The key is taken by value, so this function cannot
    // consume Delete: the grid or its editor still handles it afterwards, and DeleteInsideEditor
    // depends on that.
    if (key != vk::Delete)
        return;
    const int current = grid->Row();
    // Writing to the current row also reloads an editor that is open on it, with the new text
    // selected as a whole. The copy loop below does so again, so the editor ends up showing the
    // text that moved up.
    for (int col = 0; col < grid->ColCount(); ++col)
        grid->setCells(col, current, QString());
    // Each row takes the text of the row below it. With RowCount 4 and row 1 current, row 1 takes
    // row 2 and row 2 takes row 3. The bound RowCount - 2 keeps row + 1 inside the grid, and on
    // the last row the loop does not run at all.
    for (int row = current; row <= grid->RowCount() - 2; ++row)
        for (int col = 0; col < grid->ColCount(); ++col)
            grid->setCells(col, row, grid->Cells(col, row + 1));
    // The last row has to be emptied before the count goes down, because the grid keeps the texts
    // of rows beyond RowCount and would show them again if the count rose later.
    for (int col = 0; col < grid->ColCount(); ++col)
        grid->setCells(col, grid->RowCount() - 1, QString());
    // The header row and one data row stay, so at a count of 2 the deletion just leaves an empty
    // row. If the last row was current, lowering the count moves the current cell up and raises
    // the select-cell event.
    if (grid->RowCount() > 2)
        grid->setRowCount(grid->RowCount() - 1);
}

// A shown and focused grid with one empty data row, whose select-cell handler records what it
// sees. Tests add rows as they need them, send real input and then compare the recorded state
// inside the event with the grid's state after it.
class StringGridTest : public testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<QWidget>();
        form->setGeometry(4, 76, 687, 296);
        // The form is the Qt parent and deletes the grid, so the fixture holds the grid as a plain
        // pointer and the form in a unique_ptr.
        grid = new TStringGrid(form.get());
        grid->setGeometry(16, 16, 630, 209);
        grid->setColCount(4);
        grid->setRowCount(2);
        grid->setOptions(s_formOptions);
        const char *const headers[] = {"Name", "Price", "Procent (%)", "Total"};
        const int widths[] = {320, 100, 100, 100};
        for (int col = 0; col < 4; ++col) {
            grid->setCells(col, 0, QString::fromLatin1(headers[col]));
            grid->setColWidths(col, widths[col]);
        }
        grid->setDefaultRowHeight(27);
        // Installed before the form is shown, so an event raised by showing or focusing the grid
        // would be recorded too. StartsAtFirstDataCellWithoutEvent relies on this.
        grid->OnSelectCell = [this](TObject *sender, int col, int row, bool &canSelect) {
            EXPECT_EQ(sender, grid);
            // Everything is read here, inside the event, since the current cell, the scroll
            // position and the editor may all be different once the handler has returned.
            selections.push_back({QPoint(col, row), current(), grid->CellRect(col, row),
                                  grid->verticalScrollBar()->value(), grid->EditorMode()});
            // canSelect is written for a refusal alone. Otherwise it keeps the value the grid
            // passed in, so an accepted move also tests that this value is true.
            if (veto)
                canSelect = false;
        };
        // The window must be shown and active before the grid can take the focus, and the key
        // tests need the grid focused. The fatal asserts end a test here when the window system
        // does not cooperate.
        ASSERT_TRUE(showAndActivate(form.get()));
        grid->SetFocus();
        ASSERT_EQ(QApplication::focusWidget(), grid);
    }

    // A presenter set by a test may capture that test's local variables by reference. It is
    // removed here, so it cannot be called after those variables are gone, even when an assertion
    // ended the test early.
    void TearDown() override { setErrorBoxPresenter({}); }

    QPoint current() const { return {grid->Col(), grid->Row()}; }

    // Moves the current cell as the program would, then forgets the event.
    void moveTo(int col, int row)
    {
        // The row and the column are set separately, and either step can raise an event. Clearing
        // the list last lets a test count from zero, so that selections[0] is the first event
        // after the preparation.
        grid->setRow(row);
        grid->setCol(col);
        selections.clear();
    }

    // Where the cell stands on screen now, in the grid's client area: taken from
    // the view, not from CellRect.
    QRect shownRect(int col, int row) const
    {
        // The model has no row for the header, so grid row 1 is model row 0. visualRect answers in
        // viewport coordinates, and the shift turns them into client coordinates that include the
        // header: the first data row starts at y 0 in the viewport and at y 28 in the client area.
        return grid->visualRect(grid->model()->index(row - 1, col))
            .translated(grid->viewport()->pos() - grid->contentsRect().topLeft());
    }

    void clickCell(int col, int row)
    {
        // The point is taken from the present scroll position. The centre of the cell must be
        // inside the viewport, or the click does not land on the cell.
        clickAt(grid->viewport(), grid->visualRect(grid->model()->index(row - 1, col)).center());
    }

    void fillColumnsOfRow(int row, const QString &prefix)
    {
        for (int col = 0; col < grid->ColCount(); ++col)
            grid->setCells(col, row, prefix + QString::number(col));
    }

    std::unique_ptr<QWidget> form;
    TStringGrid *grid = nullptr;
    // Grows by one entry for each call of the fixture's handler, oldest first. A test that
    // replaces OnSelectCell no longer fills it.
    std::vector<Selection> selections;
    bool veto = false;
};

// ---------------------------------------------------------------- layout

TEST(StringGridDefaults, AreTheLibrarysBeforeTheFormSetsItsOwn)
{
    // A grid without parent, options or sizes, so that the values below come from the constructor
    // and not from SetUp. The current cell starts in row 1 because row 0 is fixed, and goEditing
    // is not among the default flags.
    TStringGrid plain;
    EXPECT_EQ(plain.ColCount(), 5);
    EXPECT_EQ(plain.RowCount(), 5);
    EXPECT_EQ(plain.FixedRows(), 1);
    EXPECT_EQ(plain.DefaultColWidth(), 64);
    EXPECT_EQ(plain.DefaultRowHeight(), 24);
    EXPECT_EQ(plain.ColWidths(4), 64);
    EXPECT_EQ(plain.Options(), TGridOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect));
    EXPECT_EQ(QPoint(plain.Col(), plain.Row()), QPoint(0, 1));
    EXPECT_FALSE(plain.EditorMode());
}

TEST_F(StringGridTest, HeaderRowIsFixedAndShowsRowZero)
{
    EXPECT_EQ(grid->model()->rowCount(), 1); // RowCount 2 = the header row and one data row
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QString("Procent (%)"));
    grid->setCells(1, 0, "Cost");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QString("Cost"));

    QHeaderView *header = grid->horizontalHeader();
    // The click lands 30 pixels inside the section, well away from its borders, and does not drag.
    // It can therefore start neither a resize nor a column move, and what remains to be tested is
    // a plain click.
    clickAt(header->viewport(), QPoint(header->sectionViewportPosition(2) + 30, header->height() / 2));
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(current(), QPoint(0, 1));
    EXPECT_FALSE(grid->EditorMode());

    // The header row can never become current, by keys or by the program.
    pressKey(grid, Qt::Key_Up);
    // Ctrl+Home leads to the first data cell, which is current already. A key that leads nowhere
    // new raises no event, so the list is still empty at the end.
    pressKey(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(current(), QPoint(0, 1));
    EXPECT_THAT([this] { grid->setRow(0); },
                testing::ThrowsMessage<EGridError>(testing::StrEq("Grid index out of range")));
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, EveryRowTakesDefaultRowHeightAndCellRectsLeaveTheLineOut)
{
    grid->setRowCount(4);
    // The header row too, and rows added after the height was set.
    EXPECT_EQ(grid->horizontalHeader()->height() - 1, 27);
    // A section of the view is one pixel larger than the cell because it includes the grid line:
    // 28 pixels for a height of 27. The subtraction here compares the cell alone.
    EXPECT_EQ(grid->rowHeight(0) - 1, 27);
    EXPECT_EQ(grid->rowHeight(2) - 1, 27);
    EXPECT_EQ(grid->ColWidths(0), 320);
    // Client coordinates, right and bottom exclusive, the grid line not included.
    EXPECT_EQ(grid->CellRect(0, 0), QRect(0, 0, 320, 27));
    EXPECT_EQ(grid->CellRect(0, 1), QRect(0, 28, 320, 27));
    // Column 1 starts after 320 pixels of column 0 and one line, so at 321. Row 2 starts after the
    // header and one data row of 27 + 1 pixels each, so at 56. The size is the cell without its
    // lines.
    EXPECT_EQ(grid->CellRect(1, 2), QRect(321, 56, 100, 27));
    EXPECT_EQ(grid->CellRect(1, 2), shownRect(1, 2));
    // Outside the grid: empty.
    EXPECT_TRUE(grid->CellRect(4, 1).isEmpty());
    // Column 4 and row 4 are the first ones past the end here, since both counts are 4 and indexes
    // start at 0. The answer is an empty rectangle and not an exception, unlike a write outside
    // the columns.
    EXPECT_TRUE(grid->CellRect(0, 4).isEmpty());
    EXPECT_TRUE(grid->CellRect(-1, 1).isEmpty());
}

TEST_F(StringGridTest, RowsBeyondRowCountKeepTheirTexts)
{
    grid->setRowCount(4);
    grid->setCells(0, 3, "kept");
    grid->setRowCount(3);
    EXPECT_EQ(grid->Cells(0, 3), QString("kept"));
    grid->setRowCount(4);
    EXPECT_EQ(grid->Cells(0, 3), QString("kept")); // emptying them is the caller's job
    // Model row 2 is grid row 3. The kept text is not just held in the store but is served to the
    // view again once the row is back.
    EXPECT_EQ(grid->model()->index(2, 0).data().toString(), QString("kept"));
}

// ----------------------------------------------------------- select-cell

TEST_F(StringGridTest, StartsAtFirstDataCellWithoutEvent)
{
    EXPECT_EQ(current(), QPoint(0, 1));
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, ClickRaisesSelectCellBeforeTheMove)
{
    grid->setRowCount(3);
    clickCell(1, 2);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].target, QPoint(1, 2));
    // The handler can compare the old cell with the new one, because Col and Row still give the
    // old cell while the target arrives in the arguments.
    EXPECT_EQ(selections[0].current, QPoint(0, 1)); // the previous cell is still current
    EXPECT_EQ(selections[0].rect, QRect(321, 56, 100, 27));
    EXPECT_EQ(current(), QPoint(1, 2));
    EXPECT_FALSE(grid->EditorMode()); // a click on another cell opens no editor
}

TEST_F(StringGridTest, VetoKeepsTheCurrentCell)
{
    grid->setRowCount(3);
    veto = true;
    clickCell(2, 2);
    pressKey(grid, Qt::Key_Down);
    // Refused moves still raise the event. The click and the Down key count once each, so mouse
    // and keyboard both ask the handler and both obey its answer.
    EXPECT_EQ(selections.size(), 2u);
    EXPECT_EQ(current(), QPoint(0, 1));
}

TEST_F(StringGridTest, RightClickMovesNothing)
{
    grid->setRowCount(3);
    // Model index (1, 2) is the cell in column 2, row 2. It is not the current cell, so a left
    // click on the same place would have moved there.
    clickAt(grid->viewport(), grid->visualRect(grid->model()->index(1, 2)).center(), {}, Qt::RightButton);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(current(), QPoint(0, 1));
}

struct KeyMove
{
    const char *why;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QPoint from;
    // A negative column is the mark for a case without a move. It cannot clash with a real target,
    // because columns start at 0.
    QPoint to; // (-1, -1): no event and no move
};

void PrintTo(const KeyMove &move, std::ostream *out) { *out << move.why; }

// The fixture already derives from testing::Test. WithParamInterface adds the parameter without a
// second Test base, which TestWithParam would bring in.
class KeyboardMoves : public StringGridTest, public testing::WithParamInterface<KeyMove>
{
};

TEST_P(KeyboardMoves, RaiseSelectCellBeforeTheMove)
{
    const KeyMove move = GetParam();
    // Thirty rows give the data rows 1 to 29. That is more than the view holds, so the page keys
    // have somewhere to go, and it makes 29 the row where Down stops and Ctrl+End arrives.
    grid->setRowCount(30);
    moveTo(move.from.x(), move.from.y());
    pressKey(grid, move.key, move.modifiers);
    if (move.to.x() < 0) {
        EXPECT_TRUE(selections.empty());
        EXPECT_EQ(current(), move.from);
        return;
    }
    // Exactly one event is required, even for moves that change both row and column, such as
    // Ctrl+End. The assert is fatal because the next lines read the first entry.
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].target, move.to);
    EXPECT_EQ(selections[0].current, move.from);
    EXPECT_EQ(current(), move.to);
}

// Both page cases step five rows, from 1 to 6 and from 9 to 4. Ctrl changes the meaning of Home
// and End, which then lead to the corner cells, while with Page Down, Down and Left it makes no
// difference.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMoves,
    testing::Values(KeyMove{"Down", Qt::Key_Down, {}, {1, 3}, {1, 4}},
                    KeyMove{"Up", Qt::Key_Up, {}, {1, 3}, {1, 2}},
                    KeyMove{"Up on row 1: the header is never current", Qt::Key_Up, {}, {1, 1}, {-1, -1}},
                    KeyMove{"Down on the last row", Qt::Key_Down, {}, {1, 29}, {-1, -1}},
                    KeyMove{"Left", Qt::Key_Left, {}, {1, 3}, {0, 3}},
                    KeyMove{"Right", Qt::Key_Right, {}, {1, 3}, {2, 3}},
                    KeyMove{"Home: first column", Qt::Key_Home, {}, {2, 3}, {0, 3}},
                    KeyMove{"End: last column", Qt::Key_End, {}, {1, 3}, {3, 3}},
                    KeyMove{"Ctrl+Home: first data cell", Qt::Key_Home, Qt::ControlModifier, {2, 5}, {0, 1}},
                    KeyMove{"Ctrl+End: last cell", Qt::Key_End, Qt::ControlModifier, {1, 3}, {3, 29}},
                    KeyMove{"Page Down: the row one view height further", Qt::Key_PageDown, {}, {1, 1}, {1, 6}},
                    KeyMove{"Page Up: the row one view height back", Qt::Key_PageUp, {}, {1, 9}, {1, 4}},
                    KeyMove{"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier, {1, 1}, {1, 6}},
                    KeyMove{"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, {1, 3}, {1, 4}},
                    KeyMove{"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, {1, 3}, {0, 3}},
                    KeyMove{"Tab is no move", Qt::Key_Tab, {}, {1, 3}, {-1, -1}},
                    KeyMove{"Shift+Tab is no move", Qt::Key_Backtab, Qt::ShiftModifier, {1, 3}, {-1, -1}},
                    KeyMove{"a letter opens the editor, no move", Qt::Key_B, {}, {1, 3}, {-1, -1}},
                    KeyMove{"Delete: the grid itself does nothing", Qt::Key_Delete, {}, {1, 3}, {-1, -1}}));

TEST_F(StringGridTest, LoweringRowCountMovesTheCurrentCellThroughTheEvent)
{
    grid->setRowCount(6);
    moveTo(2, 5);
    // Row 5 is gone when the count is 5, so the current cell goes to the new last row 4 in the
    // same column. Inside the event the old position (2, 5) is still reported.
    grid->setRowCount(5);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].target, QPoint(2, 4));
    EXPECT_EQ(selections[0].current, QPoint(2, 5));
    EXPECT_EQ(current(), QPoint(2, 4));

    veto = true; // the row goes away whatever the handler answers
    grid->setRowCount(3);
    // The list was not cleared in between, so this is the first event plus one more. The handler
    // is asked although its refusal has no effect here: rows 0 to 2 remain and the current cell
    // must be one of them.
    EXPECT_EQ(selections.size(), 2u);
    EXPECT_EQ(current(), QPoint(2, 2));

    veto = false;
    moveTo(2, 1);
    grid->setRowCount(2); // the current row stays: no event
    EXPECT_TRUE(selections.empty());
    grid->setRowCount(-5); // never below the header row and one data row
    EXPECT_EQ(grid->RowCount(), 2);
}

TEST_F(StringGridTest, HandlerExceptionIsShownAndTheGridGoesOn)
{
    std::vector<QString> shown;
    // Replaces the real modal box, which would otherwise wait for a user inside pressKey. The
    // title is ignored and the texts are kept in the order in which the errors were shown.
    setErrorBoxPresenter([&](const QString &, const QString &text) { shown.push_back(text); });
    grid->setRowCount(4);
    bool refuseFirst = false;
    // Takes the place of the fixture's recording handler, so this test judges by the current cell
    // and by the shown texts, not by the selections list.
    grid->OnSelectCell = [&](TObject *, int, int, bool &canSelect) {
        if (refuseFirst)
            canSelect = false;
        // The exception leaves the handler after canSelect has its final value. The grid goes by
        // that value: the first Down moves from row 1 to 2, and the second one, refused before the
        // throw, stays on 2.
        throw std::runtime_error("Select failed");
    };
    pressKey(grid, Qt::Key_Down);
    EXPECT_EQ(current(), QPoint(0, 2)); // CanSelect was still true when it threw
    refuseFirst = true;
    pressKey(grid, Qt::Key_Down);
    EXPECT_EQ(current(), QPoint(0, 2)); // it was false

    grid->OnSelectCell = nullptr;
    grid->OnKeyDown = [](TObject *, quint16 &, TShiftState) { throw std::runtime_error("Key failed"); };
    pressKey(grid, Qt::Key_Down);
    EXPECT_EQ(current(), QPoint(0, 3)); // the grid's own handling goes on
    // The handlers threw these messages without a full stop; the error box adds it. One text for
    // each failing key press also shows that no error was swallowed or reported twice.
    EXPECT_THAT(shown, ElementsAre("Select failed.", "Select failed.", "Key failed."));
}

// --------------------------------------------------------- partly visible cells

// The program lays its drop-down over CellRect inside the event, before the grid
// scrolls: the rectangle seen there must be where the cell stands afterwards.
TEST_F(StringGridTest, KeyboardMovesDownReportWhereTheCellWillStand)
{
    grid->setRowCount(30);
    bool scrolled = false;
    for (int row = 2; row <= 14; ++row) {
        pressKey(grid, Qt::Key_Down);
        ASSERT_EQ(selections.size(), 1u);
        // The rectangle was taken before the grid scrolled, while shownRect measures after it.
        // They agree only if CellRect already counts in the scrolling that the move is about to
        // cause.
        EXPECT_EQ(selections[0].rect, shownRect(0, row)) << "move to row " << row;
        // Remembers whether at least one of the thirteen moves scrolled. Without the check after
        // the loop, the comparison would also pass on a view tall enough to show all these rows,
        // and would prove nothing about scrolling.
        scrolled = scrolled || grid->verticalScrollBar()->value() != selections[0].verticalScroll;
        selections.clear();
    }
    EXPECT_TRUE(scrolled); // the moves went past the bottom of the view
}

TEST_F(StringGridTest, ClickOnPartlyVisibleBottomRowReportsWhereItWillStand)
{
    grid->setRowCount(30);
    const int viewHeight = grid->viewport()->height();
    int partlyVisible = 1;
    // Finds the first row that is cut off. bottom() is the last pixel inside the rectangle, so a
    // row ending at viewHeight - 1 is still whole and the loop goes on. Rows end at 26, 54, 82 and
    // so on, 28 pixels apart.
    while (grid->visualRect(grid->model()->index(partlyVisible - 1, 0)).bottom() < viewHeight)
        ++partlyVisible;
    const QRect visiblePart = grid->visualRect(grid->model()->index(partlyVisible - 1, 1));
    // The click below goes 3 pixels under the top edge of the row. If less than that were visible,
    // it would miss the viewport and the test would fail for the wrong reason.
    ASSERT_LT(visiblePart.top() + 3, viewHeight) << "the fixture needs a partly visible row";

    clickAt(grid->viewport(), QPoint(visiblePart.center().x(), visiblePart.top() + 3));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].target, QPoint(1, partlyVisible));
    EXPECT_EQ(selections[0].verticalScroll, 0); // not scrolled yet inside the event
    // The scroll value was 0 in the event and is above 0 now, so the row moved up between the
    // event and this line. The next check compares the rectangle given earlier with the row's new
    // place.
    EXPECT_GT(grid->verticalScrollBar()->value(), 0);
    EXPECT_EQ(selections[0].rect, shownRect(1, partlyVisible));
    EXPECT_EQ(grid->CellRect(1, partlyVisible), shownRect(1, partlyVisible));
}

TEST_F(StringGridTest, ClickOnPartlyVisibleLastColumnReportsWhereItWillStand)
{
    grid->setRowCount(30); // the vertical bar narrows the view: the last column no longer fits
    // Qt shows the bar through a queued call.
    ASSERT_TRUE(QTest::qWaitFor([this] { return grid->verticalScrollBar()->isVisible(); }));
    // Column 3 starts at 523, after sections of 321, 101 and 101 pixels, and needs 100 more. It
    // fits in the full width but not beside the vertical bar, so the test has to wait for that bar
    // first.
    const QRect visiblePart = grid->visualRect(grid->model()->index(0, 3));
    ASSERT_GT(visiblePart.right(), grid->viewport()->width()) << "the fixture needs a partly visible column";
    // Five pixels from the left edge is inside the part that shows. The centre of the cell, which
    // clickCell would use, might lie outside the view.
    clickAt(grid->viewport(), QPoint(visiblePart.left() + 5, visiblePart.center().y()));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_GT(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(selections[0].rect, shownRect(3, 1));
}

// Holds no expected target. The test takes the cell that the key reached and checks only its
// rectangle; which cell a key leads to is covered by KeyboardMoves.
struct FarMove
{
    const char *why;
    QPoint from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const FarMove &move, std::ostream *out) { *out << move.why; }

class FarMoves : public StringGridTest, public testing::WithParamInterface<FarMove>
{
};

TEST_P(FarMoves, ReportWhereTheCellWillStand)
{
    const FarMove move = GetParam();
    grid->setRowCount(30);
    // Making the start cell current also scrolls to it. This is how a case gets its scrolled view:
    // starting on row 29 scrolls down, and starting in column 3 scrolls right.
    moveTo(move.from.x(), move.from.y());
    pressKey(grid, move.key, move.modifiers);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].rect, shownRect(grid->Col(), grid->Row()));
}

// Together the cases cover scrolling in all four directions, since the place of a cell is worked
// out differently when it comes in from above, below, left or right.
INSTANTIATE_TEST_SUITE_P(
    OutOfView, FarMoves,
    testing::Values(FarMove{"Ctrl+End to a cell below the view", {0, 1}, Qt::Key_End, Qt::ControlModifier},
                    FarMove{"Ctrl+Home to row 1 while scrolled down", {2, 29}, Qt::Key_Home, Qt::ControlModifier},
                    FarMove{"Page Down", {0, 1}, Qt::Key_PageDown, {}},
                    FarMove{"Page Up while scrolled down", {0, 29}, Qt::Key_PageUp, {}},
                    FarMove{"End to the last column", {0, 5}, Qt::Key_End, {}},
                    FarMove{"Home back to column 0 while scrolled right", {3, 5}, Qt::Key_Home, {}}));

TEST_F(StringGridTest, LoweringRowCountWhileScrolledToTheEndReportsWhereTheCellWillStand)
{
    grid->setRowCount(30);
    // Ctrl+End goes to the last cell (3, 29), and Home then returns to column 0 in the same row,
    // which leaves the view scrolled to the bottom.
    pressKey(grid, Qt::Key_End, Qt::ControlModifier);
    pressKey(grid, Qt::Key_Home);
    ASSERT_GT(grid->verticalScrollBar()->value(), 0);
    selections.clear();
    grid->setRowCount(29);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].target, QPoint(0, 28));
    // With one row fewer, the largest scroll value shrinks as well. The rectangle given in the
    // event must fit the shorter list, not the scroll position that was valid before the row went.
    EXPECT_EQ(selections[0].rect, shownRect(0, 28));
}

// -------------------------------------------------------- in-place editor

TEST_F(StringGridTest, ClickOnTheCurrentCellOpensTheEditorWithoutEvent)
{
    grid->setCells(0, 1, "Apple");
    clickCell(0, 1);
    EXPECT_TRUE(selections.empty());
    ASSERT_TRUE(grid->EditorMode()); // at once, no double-click delay
    EXPECT_EQ(grid->InplaceEditor()->selectedText(), QString("Apple"));
    EXPECT_EQ(QApplication::focusWidget(), grid->InplaceEditor());
}

struct EditorOpening
{
    const char *why;
    Qt::Key key;
    QString editorText;
    QString selected;
    // The cursor position, counted in characters from the start. When the whole text is selected
    // it stands at the end, so 5 for "Apple".
    int caret;
};

void PrintTo(const EditorOpening &opening, std::ostream *out) { *out << opening.why; }

class EditorOpenings : public StringGridTest, public testing::WithParamInterface<EditorOpening>
{
};

TEST_P(EditorOpenings, FollowTheKey)
{
    const EditorOpening opening = GetParam();
    grid->setCells(0, 1, "Apple");
    pressKey(grid, opening.key);
    ASSERT_TRUE(grid->EditorMode());
    QLineEdit *editor = grid->InplaceEditor();
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), opening.editorText);
    EXPECT_EQ(editor->selectedText(), opening.selected);
    EXPECT_EQ(editor->cursorPosition(), opening.caret);
    // The cell must match the editor already at the opening. Typing a letter or Backspace thus
    // changes the cell by the very key that opens the editor, while Enter and F2 leave its text as
    // it was.
    EXPECT_EQ(grid->Cells(0, 1), opening.editorText); // written at once
    EXPECT_TRUE(selections.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorOpenings,
    testing::Values(EditorOpening{"typing replaces the text", Qt::Key_X, "x", "", 1},
                    EditorOpening{"Backspace empties it", Qt::Key_Backspace, "", "", 0},
                    EditorOpening{"Enter selects it all", Qt::Key_Return, "Apple", "Apple", 5},
                    EditorOpening{"F2 puts the caret at the end", Qt::Key_F2, "Apple", "", 5}));

TEST_F(StringGridTest, NoEditorWithoutGoEditing)
{
    // Clears one flag and keeps the others, so the grid differs from the fixture's usual one in
    // editing alone.
    grid->setOptions(grid->Options() & ~unsigned(goEditing));
    grid->setCells(0, 1, "Apple");
    // These are the four keys that open the editor in EditorOpenings, and the click after them is
    // the fifth way. The unchanged text shows that X and Backspace do not write to the cell behind
    // a closed editor either.
    for (Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_F2})
        pressKey(grid, key);
    clickCell(0, 1);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(0, 1), QString("Apple"));
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, SettingTheSameOptionsAgainChangesNothing)
{
    pressKey(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    // Neither call changes the value: the flag is set already, and the second passes back what was
    // read. A setter that rebuilt everything each time would close the open editor here.
    grid->setOptions(grid->Options() | goEditing);
    grid->setOptions(grid->Options());
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->Options(), s_formOptions);
    grid->setOptions(grid->Options() & ~unsigned(goEditing)); // taking it away closes the editor
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(StringGridTest, EveryEditIsWrittenAtOnceAndEnterCloses)
{
    grid->setCells(0, 1, "Apple");
    pressKey(grid, Qt::Key_F2);
    QLineEdit *editor = grid->InplaceEditor();
    // The keys go through the top-level window to the widget that has the focus, so naming the
    // grid still types into its editor. F2 put the caret at the end, and the letter is added after
    // "Apple".
    typeText(grid, "s");
    EXPECT_EQ(grid->Cells(0, 1), QString("Apples"));
    // A write by the program selects the whole text again. If the editor's own write did the same,
    // the Backspace below would empty the cell instead of taking off one letter.
    EXPECT_EQ(editor->cursorPosition(), 6); // the write did not reload the editor
    pressKey(grid, Qt::Key_Backspace);
    EXPECT_EQ(grid->Cells(0, 1), QString("Apple"));
    pressKey(grid, Qt::Key_Return);
    EXPECT_FALSE(grid->EditorMode()); // at once, not by a queued call
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // Runs whatever was queued by the key press, so that a late effect of the same Enter would
    // show in the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->EditorMode()); // and the Enter did not reach the grid to open it again
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, ProgramWriteReloadsTheEditorWhollySelected)
{
    grid->setCells(0, 1, "Apple");
    pressKey(grid, Qt::Key_F2);
    grid->setCells(0, 1, "Banana");
    EXPECT_EQ(grid->InplaceEditor()->text(), QString("Banana"));
    EXPECT_EQ(grid->InplaceEditor()->selectedText(), QString("Banana"));
    grid->setCells(0, 1, "Banana"); // the same text reloads too
    EXPECT_EQ(grid->InplaceEditor()->selectedText(), QString("Banana"));
}

TEST_F(StringGridTest, MovingTheCurrentCellClosesTheEditor)
{
    grid->setRowCount(3);
    grid->setCells(0, 1, "Apple");
    pressKey(grid, Qt::Key_F2);
    pressKey(grid, Qt::Key_Down); // the editor hands it to the grid: a move
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_TRUE(selections[0].editorOpen); // closed after the event, not before
    EXPECT_EQ(current(), QPoint(0, 2));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(QApplication::focusWidget(), grid);

    pressKey(grid, Qt::Key_F2);
    clickCell(1, 1);
    EXPECT_EQ(selections.size(), 2u);
    EXPECT_FALSE(grid->EditorMode());
    // Closing the editor by a move neither discards nor alters the text: the cell edited first
    // still holds what was written, although two editors were opened and closed since.
    EXPECT_EQ(grid->Cells(0, 1), QString("Apple"));
}

TEST_F(StringGridTest, TabInTheEditorIsNoMove)
{
    grid->setRowCount(3);
    pressKey(grid, Qt::Key_F2);
    pressKey(grid, Qt::Key_Tab);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(current(), QPoint(0, 1));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(QApplication::focusWidget(), grid); // nothing else on the form takes the focus
}

TEST_F(StringGridTest, EditorSurvivesWindowDeactivation)
{
    grid->setCells(0, 1, "Apple");
    pressKey(grid, Qt::Key_F2);
    QWidget other;
    // Placed clear of the form, which ends at x 691, so that the two windows do not overlap.
    other.setGeometry(700, 500, 100, 50);
    ASSERT_TRUE(showAndActivate(&other));
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid->EditorMode());
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(QApplication::focusWidget(), grid->InplaceEditor());
    typeText(grid, "s");
    // The added letter shows that the caret was still at the end. Had the editor selected its text
    // on getting the focus back, typing would have replaced "Apple" by "s".
    EXPECT_EQ(grid->Cells(0, 1), QString("Apples"));
}

// -------------------------------------------------------------- key-down

TEST_F(StringGridTest, KeyDownComesBeforeTheGridsOwnHandling)
{
    grid->setRowCount(4);
    struct Seen
    {
        quint16 key;
        QPoint at;
        TShiftState shift;
    };
    // One entry for each key that is not Alt or Control alone. The key is stored as it arrived,
    // before the handler replaces it.
    std::vector<Seen> seen;
    quint16 replacement = 0xFFFF; // 0xFFFF: leave the key alone
    grid->OnKeyDown = [&](TObject *sender, quint16 &key, TShiftState shift) {
        EXPECT_EQ(sender, grid);
        if (key == virtualKeyOf(Qt::Key_Alt) || key == virtualKeyOf(Qt::Key_Control))
            return; // the modifier keys arrive as presses of their own
        seen.push_back({key, current(), shift});
        // The key comes by reference, and what the handler leaves in it decides what the grid does
        // next: 0 stops all handling, and another code is handled as if that key had been pressed.
        if (replacement != 0xFFFF)
            key = replacement;
    };
    pressKey(grid, Qt::Key_Down);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, vk::Down);
    EXPECT_EQ(seen[0].at, QPoint(0, 1)); // before the move
    EXPECT_EQ(current(), QPoint(0, 2));

    replacement = 0; // consumed
    pressKey(grid, Qt::Key_Up);
    // Two kinds of handling must be stopped by 0: Up would move the cell, and X would open the
    // editor.
    pressKey(grid, Qt::Key_X);
    EXPECT_EQ(current(), QPoint(0, 2));
    EXPECT_FALSE(grid->EditorMode());

    replacement = vk::Down; // the grid handles the key the handler leaves
    pressKey(grid, Qt::Key_Right);
    // Right was pressed, but the row changed from 2 to 3 and the column stayed 0, so the grid
    // acted on the replaced key.
    EXPECT_EQ(current(), QPoint(0, 3));

    replacement = 0xFFFF;
    pressKey(grid, Qt::Key_Delete, Qt::AltModifier);
    // Down, Up, X, Right and now Delete make five. The press of Alt itself is left out by the
    // handler, which keeps Delete at index 4.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].key, vk::Delete); // Alt forms arrive too
    EXPECT_TRUE(seen[4].shift & Qt::AltModifier);
}

struct DeleteInEditor
{
    const char *why;
    Qt::KeyboardModifiers modifiers;
    int startRow;
    QString cellAfter; // the current cell's text afterwards
    bool editorAfter;
    int rowAfter;
};

void PrintTo(const DeleteInEditor &press, std::ostream *out) { *out << press.why; }

class DeleteInsideEditor : public StringGridTest, public testing::WithParamInterface<DeleteInEditor>
{
};

TEST_P(DeleteInsideEditor, RaisesKeyDownFirst)
{
    const DeleteInEditor press = GetParam();
    // Rows 1 to 3 hold a, b and c. Deleting row 1 leaves b and c, with b now under the open
    // editor; deleting row 3 leaves a and b.
    grid->setRowCount(4);
    grid->setCells(0, 1, "a");
    grid->setCells(0, 2, "b");
    grid->setCells(0, 3, "c");
    grid->OnKeyDown = [this](TObject *, quint16 &key, TShiftState) { deleteCurrentRow(grid, key); };
    moveTo(0, press.startRow);
    pressKey(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    pressKey(grid, Qt::Key_Delete, press.modifiers);
    EXPECT_EQ(grid->Row(), press.rowAfter);
    EXPECT_EQ(grid->EditorMode(), press.editorAfter);
    // A plain Delete on row 1 works twice. The handler moves "b" up and the editor reloads it
    // wholly selected, then the same key reaches the editor and empties it. With Ctrl the editor
    // does not get the key, so "b" stays.
    EXPECT_EQ(grid->Cells(0, press.rowAfter), press.cellAfter);
    EXPECT_EQ(grid->RowCount(), 3);
    // Only a deletion on the last row takes the current row away, from 3 to 2, and raises an
    // event. On row 1 the cell stays where it is while the texts move beneath it.
    EXPECT_EQ(selections.size(), press.startRow == 3 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, DeleteInsideEditor,
    testing::Values(DeleteInEditor{"Delete: the event, then the editor empties the reloaded text", {}, 1, "", true, 1},
                    DeleteInEditor{"Ctrl+Delete: the grid takes it, the editor never sees it",
                                   Qt::ControlModifier, 1, "b", true, 1},
                    DeleteInEditor{"Shift+Delete is Delete", Qt::ShiftModifier, 1, "", true, 1},
                    DeleteInEditor{"Delete on the last row: the cell moves up and the editor closes",
                                   {}, 3, "b", false, 2}));

TEST_F(StringGridTest, DeleteConsumedByKeyDownNeverReachesTheEditor)
{
    grid->setCells(0, 1, "Apple");
    grid->OnKeyDown = [](TObject *, quint16 &key, TShiftState) {
        if (key == vk::Delete)
            key = 0;
    };
    // Enter opens the editor with the whole text selected. A Delete that got through would
    // therefore empty the cell, and the last check would notice.
    pressKey(grid, Qt::Key_Return);
    pressKey(grid, Qt::Key_Delete);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(0, 1), QString("Apple"));
}

// --------------------------------------------------------- columns by mouse

TEST_F(StringGridTest, DraggingAHeaderCellMovesTheColumnsTextsAndWidth)
{
    grid->setRowCount(3);
    fillColumnsOfRow(1, "r1c");
    grid->setCells(0, 5, "past the end"); // a row beyond RowCount moves along too
    QHeaderView *header = grid->horizontalHeader();
    const int y = header->height() / 2;
    // Starts 100 pixels inside column 0, far from a border that would begin a resize, and ends
    // over column 2. The column lands in third place and the two it passed move one place to the
    // left.
    dragFromTo(header->viewport(), QPoint(header->sectionViewportPosition(0) + 100, y),
               QPoint(header->sectionViewportPosition(2) + 80, y), 20);

    // "Name" now stands third; index 0 is whatever stands first.
    EXPECT_EQ(grid->Cells(0, 0), QString("Price"));
    EXPECT_EQ(grid->Cells(1, 0), QString("Procent (%)"));
    EXPECT_EQ(grid->Cells(2, 0), QString("Name"));
    EXPECT_EQ(grid->Cells(0, 1), QString("r1c1"));
    EXPECT_EQ(grid->Cells(2, 1), QString("r1c0"));
    EXPECT_EQ(grid->Cells(2, 5), QString("past the end"));
    EXPECT_EQ(grid->ColWidths(0), 100);
    EXPECT_EQ(grid->ColWidths(2), 320);
    // The view's own order and the column numbers stay the same after the drag. The texts and
    // widths are renumbered instead, so a column number given to Cells or to an event means the
    // place seen on screen.
    EXPECT_EQ(header->visualIndex(2), 2); // shown where its index says
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), QString("r1c0"));
    // The current column followed its column, without an event.
    EXPECT_EQ(current(), QPoint(2, 1));
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, DraggingAHeaderBorderResizesTheColumn)
{
    QHeaderView *header = grid->horizontalHeader();
    const int y = header->height() / 2;
    // The pixel just before section 2 is the last one of section 1, its grid line. A drag that
    // begins there takes hold of the border of column 1, and 30 pixels to the right make 100 into
    // 130.
    const int border = header->sectionViewportPosition(2) - 1;
    dragFromTo(header->viewport(), QPoint(border, y), QPoint(border + 30, y), 15);
    EXPECT_EQ(grid->ColWidths(1), 130);
    EXPECT_EQ(grid->Cells(1, 0), QString("Price")); // a resize, not a move
    EXPECT_TRUE(selections.empty());
    // Rows: no row header to drag, and it would be fixed if shown.
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    // The rows stay fixed although the fixture's options include goRowSizing.
    EXPECT_EQ(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(StringGridTest, WithoutColSizingOrMovingTheHeaderStaysPut)
{
    // Both flags go, then the two kinds of drag from the tests above are repeated. With the flags
    // set, the first would make column 1 wider and the second would move "Name" away from index 0.
    grid->setOptions(grid->Options() & ~unsigned(goColSizing | goColMoving));
    QHeaderView *header = grid->horizontalHeader();
    const int y = header->height() / 2;
    const int border = header->sectionViewportPosition(2) - 1;
    dragFromTo(header->viewport(), QPoint(border, y), QPoint(border + 30, y), 15);
    dragFromTo(header->viewport(), QPoint(100, y), QPoint(header->sectionViewportPosition(2) + 80, y), 20);
    EXPECT_EQ(grid->ColWidths(1), 100);
    EXPECT_EQ(grid->Cells(0, 0), QString("Name"));
}

// ------------------------------------------------------------- bad input

TEST_F(StringGridTest, IndexesOutsideTheGridAreRefused)
{
    // The values just outside the four columns on either side, so that an error of one in the
    // range check would show.
    for (int col : {-1, 4}) {
        EXPECT_THAT([&] { grid->setColWidths(col, 50); },
                    testing::ThrowsMessage<EGridError>(testing::StrEq("Grid index out of range")))
            << col;
        EXPECT_THAT([&] { grid->setCells(col, 1, "x"); },
                    testing::ThrowsMessage<EGridError>(testing::StrEq("Grid index out of range")))
            << col;
        EXPECT_THAT([&] { grid->setCol(col); }, testing::Throws<EGridError>()) << col;
    }
    // A negative row is refused, but a row past RowCount is accepted by setCells, which keeps its
    // text. Making such a row current is another matter: with two rows, setRow(2) throws.
    EXPECT_THROW(grid->setCells(0, -1, "x"), EGridError);
    EXPECT_THROW(grid->setRow(2), EGridError);
    // Reading is more lenient than writing. An unknown cell gives an empty text and an unknown
    // column gives the default width, without an exception.
    EXPECT_EQ(grid->Cells(-1, -1), QString());
    EXPECT_EQ(grid->Cells(7, 1), QString());
    EXPECT_EQ(grid->ColWidths(9), grid->DefaultColWidth());
    EXPECT_TRUE(selections.empty());
}

TEST_F(StringGridTest, ExtremeSizesAreClamped)
{
    grid->setColWidths(0, -20);
    EXPECT_EQ(grid->ColWidths(0), 0);
    grid->setColWidths(0, 1 << 30);
    // Too large a size is cut to the limit without an error, just as a negative one becomes 0.
    // Wrong indexes throw, while wrong sizes and counts are clamped.
    EXPECT_EQ(grid->ColWidths(0), TStringGrid::MaxCellExtent);
    grid->setDefaultRowHeight(-3);
    EXPECT_EQ(grid->DefaultRowHeight(), 0);
    grid->setColCount(0);
    // One column always remains, so there is still a place for the current cell.
    EXPECT_EQ(grid->ColCount(), 1);
    grid->setColCount(1 << 30);
    EXPECT_EQ(grid->ColCount(), TStringGrid::MaxColCount);
    grid->setRowCount(1 << 30);
    EXPECT_EQ(grid->RowCount(), TStringGrid::MaxRowCount);
    // The row number is a valid key for a text although the clamped grid has no such row. Storing
    // by key means that a single far cell does not need room for all the rows before it.
    grid->setCells(0, 1 << 30, "far away"); // kept sparsely
    EXPECT_EQ(grid->Cells(0, 1 << 30), QString("far away"));
    pressKey(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(current(), QPoint(TStringGrid::MaxColCount - 1, TStringGrid::MaxRowCount - 1));
    // At the last cell of the largest grid, with column 0 at its greatest width, the offsets are
    // far bigger than in the other tests. The rectangle from the event must still match the
    // view's.
    EXPECT_EQ(selections.back().rect, shownRect(grid->Col(), grid->Row()));
}

} // namespace
