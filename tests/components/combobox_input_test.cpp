// The drop-down list under real input: events through the window-system layer,
// keys to the focused window or the open list, as a user's input arrives.
#include "widgetinput.h"

#include "combobox.h"
#include "errorbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using Log = std::vector<std::string>;
using namespace widgetinput;

namespace {

// Another control of the window: takes the focus on a click and Tab, counts the
// presses that reach it and can run something inside a press, as the grid's
// select-cell handling does.
class OtherControl : public QWidget {
public:
    // Strong focus means that both a click and Tab move the focus here, so the picker can lose it
    // either way.
    explicit OtherControl(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;
    std::function<void()> insidePress;

protected:
    // The press is counted before the callback runs, so code inside the callback already sees it
    // in the count.
    void mousePressEvent(QMouseEvent *) override
    {
        ++presses;
        if (insidePress)
            insidePress();
    }
};

// Records the reasons of the focus-outs the picker receives.
class FocusOutReasons : public QObject {
public:
    std::vector<Qt::FocusReason> reasons;
    // Returns false so that the picker still handles the event; the filter only watches.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut)
            reasons.push_back(static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
};

// A window laid out like the program's: the picker first in the tab order, then
// the other control, which lies below the picker's list.
class PickerInput : public testing::Test {
protected:
    // Builds the window, fills the list with rows 0 to 4 and gives the picker the focus. The items
    // mix upper and lower case, and two pairs share a first letter, which the typing tests rely
    // on.
    void SetUp() override
    {
        setErrorBoxPresenter([this](const QString &, const QString &text) {
            log.push_back("box: " + text.toStdString());
        });
        // The window owns both controls, so the plain pointers to them are valid until it is
        // reset.
        window = std::make_unique<QWidget>();
        window->setGeometry(40, 76, 687, 296);
        picker = new TComboBox(window.get(), csDropDownList);
        picker->setDropDownCount(20);
        picker->setGeometry(16, 72, 145, 27);
        other = new OtherControl(window.get());
        // The picker ends at y 99 and this control covers y 120 to 280 just below, so a list
        // dropped from the picker opens over it.
        other->setGeometry(16, 120, 630, 160);
        QWidget::setTabOrder(picker, other);
        for (const char *text : {"Apple", "apricot", "Banana", "Blueberry", "Cherry"})
            picker->Items.Add(QString::fromLatin1(text));
        // The prefix search reads its time from this member, so only a test that changes it moves
        // the time on, and the interval cases don't depend on the machine's speed.
        picker->setSearchClock([this] { return clock; });
        picker->OnChange = [this](TObject *sender) {
            EXPECT_EQ(sender, picker);
            log.push_back("change " + std::to_string(picker->ItemIndex()));
        };
        // The flag is read when the event runs, so the entry tells whether the exit came from
        // within hidePicker or at some other time.
        picker->OnExit = [this](TObject *sender) {
            EXPECT_EQ(sender, picker);
            log.push_back(insideHide ? "exit in hide" : "exit");
        };
        // Key input goes to the active window, so the tests can't start until this one is active.
        ASSERT_TRUE(showAndActivate(window.get()));
        picker->SetFocus();
        ASSERT_EQ(QApplication::focusWidget(), picker);
        // Installed last, so that the focus changes of the set-up aren't recorded.
        picker->installEventFilter(&focusOuts);
    }
    void TearDown() override
    {
        // The window goes first, while the presenter and the log still exist for any handler that
        // runs during its destruction.
        window.reset();
        setErrorBoxPresenter({});
    }

    QAbstractItemView *list() const { return picker->view(); }
    void openList()
    {
        // Opening is done by the program, not by a click, and so raises no event of its own. The
        // wait is needed because clicks aimed at items require the list to be on screen.
        picker->setDroppedDown(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list()->window()));
        ASSERT_TRUE(picker->DroppedDown());
    }
    // Gives a point in the coordinates of the list's viewport, so clicks have to be sent to the
    // viewport and not to the picker.
    QPoint itemCenter(int row) const { return list()->visualRect(list()->model()->index(row, 0)).center(); }
    // Hides the picker as the program's handlers do, marking what runs inside.
    void hidePicker()
    {
        // The rollback clears the mark on every way out, including an exception, so later exits
        // aren't labelled as coming from a hide.
        const QScopedValueRollback marking(insideHide, true);
        picker->hide();
    }
    // What the program's select-cell handler does from inside the press.
    void openOverOtherControl()
    {
        // The new place lies inside the other control. The picker is shown before it takes the
        // focus, because a hidden widget can't hold it.
        picker->setGeometry(20, 130, 321, 28);
        picker->show();
        picker->SetFocus();
        picker->setDroppedDown(true);
    }

    std::unique_ptr<QWidget> window;
    TComboBox *picker = nullptr;
    OtherControl *other = nullptr;
    FocusOutReasons focusOuts;
    Log log;
    qint64 clock = 1000;
    bool insideHide = false;
};

// Setting the index, adding items and opening or closing the list from code must not raise
// OnChange; only the user's input does.
TEST_F(PickerInput, ProgramOperationsRaiseNothing)
{
    picker->setItemIndex(2);
    picker->Items.Add(QStringLiteral("Date"));
    openList();
    picker->setDroppedDown(false);
    picker->setItemIndex(-1);
    picker->hide();
    picker->show();
    EXPECT_THAT(log, ElementsAre("exit")); // only the hide, which took the focus away
    // The hide had passed the focus on and showing doesn't bring it back, so it is set again and
    // the log is cleared before the last check.
    picker->SetFocus();
    log.clear();
    picker->setItemIndex(3);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(picker->ItemIndex(), 3);
}

TEST_F(PickerInput, RestylingWhileFocusedKeepsTheFocusAndRaisesNothing)
{
    picker->setStyle(csDropDown);
    picker->setStyle(csDropDownList); // Qt would drop the editor, and the focus with it, later
    // Gives work that was put off during the restyling the chance to run, so that a late loss of
    // focus would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(QApplication::focusWidget(), picker);
}

// A box starts in the style it is made with; only an editable one has an editor.
TEST(PickerStyle, StartsInTheStyleItIsMadeWith)
{
    const TComboBox chooser(nullptr, csDropDownList);
    EXPECT_EQ(chooser.Style(), csDropDownList);
    EXPECT_EQ(chooser.lineEdit(), nullptr);
    // A null lineEdit() alone wouldn't show whether an editor had been made and left behind as a
    // child, so the children are searched too.
    EXPECT_TRUE(chooser.findChildren<QLineEdit *>().isEmpty());
    const TComboBox typing;
    EXPECT_EQ(typing.Style(), csDropDown);
    EXPECT_NE(typing.lineEdit(), nullptr);
}

TEST_F(PickerInput, ChoiceSurvivesHideAndShow)
{
    picker->setItemIndex(3);
    picker->hide();
    picker->show();
    EXPECT_EQ(picker->ItemIndex(), 3);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Blueberry"));
}

TEST_F(PickerInput, ClickOnAnotherItemOfTheOpenListChangesTheChoice)
{
    openList();
    clickAt(list()->viewport(), itemCenter(2));
    EXPECT_THAT(log, ElementsAre("change 2"));
    EXPECT_FALSE(picker->DroppedDown());
    EXPECT_EQ(QApplication::focusWidget(), picker);

    openList(); // the chosen item again: no event
    clickAt(list()->viewport(), itemCenter(2));
    // The log isn't cleared between the two clicks: the single entry proves that choosing the same
    // item again closed the list without an event.
    EXPECT_THAT(log, ElementsAre("change 2"));
    EXPECT_FALSE(picker->DroppedDown());
}

// A key pressed from a starting index, with -1 for no choice, and the index expected afterwards.
struct KeyCase {
    const char *name;
    int start;
    Qt::Key key;
    int end; // equal to start: no event
};
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class PickerArrowKeys : public PickerInput, public testing::WithParamInterface<std::tuple<bool, KeyCase>> {};

TEST_P(PickerArrowKeys, CommitAtOnceWhenTheChoiceMoves)
{
    // Each key case runs with the list closed and with it open, and the outcome for the index and
    // the events must be the same.
    const auto [open, c] = GetParam();
    picker->setItemIndex(c.start);
    if (open)
        openList();
    pressKey(picker, c.key);
    EXPECT_EQ(picker->ItemIndex(), c.end);
    // A key that moves nothing leaves the list as it was, open or closed. One that moves the
    // choice commits it at once and closes the list: Down from 1 logs "change 2" in both states.
    if (c.end == c.start) {
        EXPECT_THAT(log, IsEmpty());
        EXPECT_EQ(picker->DroppedDown(), open);
    } else {
        EXPECT_THAT(log, ElementsAre("change " + std::to_string(c.end)));
        EXPECT_FALSE(picker->DroppedDown()); // the list closed before the event
    }
}

// Two list states times ten keys give twenty tests. At either end the choice stops and doesn't
// wrap round: Down at row 4 stays at 4. Up with nothing chosen also does nothing, whereas Down
// goes to row 0.
INSTANTIATE_TEST_SUITE_P(
    ClosedAndOpen, PickerArrowKeys,
    testing::Combine(testing::Bool(),
                     testing::Values(KeyCase{"DownFromNone", -1, Qt::Key_Down, 0},
                                     KeyCase{"Down", 1, Qt::Key_Down, 2},
                                     KeyCase{"Up", 2, Qt::Key_Up, 1},
                                     KeyCase{"RightActsAsDown", 1, Qt::Key_Right, 2},
                                     KeyCase{"LeftActsAsUp", 2, Qt::Key_Left, 1},
                                     KeyCase{"UpAtTheTop", 0, Qt::Key_Up, 0},
                                     KeyCase{"UpFromNone", -1, Qt::Key_Up, -1},
                                     KeyCase{"DownAtTheBottom", 4, Qt::Key_Down, 4},
                                     KeyCase{"Home", 3, Qt::Key_Home, 0},
                                     KeyCase{"End", 1, Qt::Key_End, 4})),
    [](const auto &info) {
        // The state is put in front of the key's name, as in "OpenHome", because each key name
        // occurs twice and test names must be unique.
        return std::string(std::get<0>(info.param) ? "Open" : "Closed") + std::get<1>(info.param).name;
    });

// Keys typed with set pauses, the final index and the complete list of events, so an extra event
// fails a case as surely as a missing one.
struct TypingCase {
    const char *name;
    int start;
    std::vector<std::pair<qint64, char>> keys; // milliseconds after the previous key, character
    int end;
    Log events;
};
void PrintTo(const TypingCase &c, std::ostream *os) { *os << c.name; }

class PickerTyping : public PickerInput, public testing::WithParamInterface<TypingCase> {};

TEST_P(PickerTyping, SearchesAPrefixFromTheTop)
{
    picker->setItemIndex(GetParam().start);
    for (const auto &[after, character] : GetParam().keys) {
        // The time moves on before the key is sent, so a pause counts as the gap since the
        // previous key.
        clock += after;
        typeText(picker, QString(QLatin1Char(character)));
    }
    EXPECT_EQ(picker->ItemIndex(), GetParam().end);
    EXPECT_EQ(log, GetParam().events);
}

// The search always starts at the top. "b" finds Banana, row 2; "l" 499 ms later makes "bl" and
// finds Blueberry, row 3, but at 500 ms it starts a new prefix "l", which matches nothing. In
// IgnoresCase, "A" and "AP" both find Apple and only "APR" moves to row 1, so three keys give two
// events. In FailedPrefixStillGrows the prefix becomes "cxb"; had it been dropped after the miss,
// "b" would have chosen Banana.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, PickerTyping,
    testing::Values(
        TypingCase{"FirstMatchFromTheTop", 4, {{0, 'a'}}, 0, {"change 0"}},
        TypingCase{"SameItemRaisesNothing", 0, {{0, 'a'}}, 0, {}},
        TypingCase{"IgnoresCase", -1, {{0, 'A'}, {10, 'P'}, {10, 'R'}}, 1, {"change 0", "change 1"}},
        TypingCase{"GrowsWithinTheInterval", -1, {{0, 'b'}, {499, 'l'}}, 3, {"change 2", "change 3"}},
        TypingCase{"StartsAnewAtTheInterval", -1, {{0, 'b'}, {500, 'l'}}, 2, {"change 2"}},
        TypingCase{"NoMatchDoesNothing", 2, {{0, 'z'}}, 2, {}},
        // "aa" is a prefix that matches nothing; Qt's own search would cycle instead
        TypingCase{"RepeatedLetterIsAPrefix", 0, {{0, 'a'}, {10, 'a'}}, 0, {}},
        TypingCase{"FailedPrefixStillGrows", -1, {{0, 'c'}, {10, 'x'}, {10, 'b'}}, 4, {"change 4"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A letter acts like an arrow key in the open list: it commits the match and closes the list
// without waiting for Enter.
TEST_F(PickerInput, TypingInTheOpenListCommitsAndClosesIt)
{
    openList();
    typeText(picker, QStringLiteral("c"));
    EXPECT_THAT(log, ElementsAre("change 4"));
    EXPECT_FALSE(picker->DroppedDown());
}

TEST_F(PickerInput, QtsOwnSearchWouldPickTheNextMatch)
{
    // Why the search is our own: a plain combo box searches from the item after
    // the current one.
    QComboBox plain(window.get());
    plain.addItems({"Apple", "apricot", "Banana"});
    plain.show();
    plain.setFocus();
    // With Apple current, "a" moves the plain box on to row 1, whereas the picker stays on row 0
    // in the SameItemRaisesNothing case.
    plain.setCurrentIndex(0);
    typeText(&plain, QStringLiteral("a"));
    EXPECT_EQ(plain.currentIndex(), 1);
}

// A starting choice, -1 for none, with the list open or closed.
struct BackspaceCase {
    const char *name;
    bool open;
    int start;
};
void PrintTo(const BackspaceCase &c, std::ostream *os) { *os << c.name; }

class PickerBackspace : public PickerInput, public testing::WithParamInterface<BackspaceCase> {};

// Backspace is the one key here that raises OnChange without moving the choice, so a handler can't
// take the event to mean that the index is new. With nothing chosen it logs "change -1".
TEST_P(PickerBackspace, RaisesChangeWithTheChoiceUnchanged)
{
    picker->setItemIndex(GetParam().start);
    if (GetParam().open)
        openList();
    pressKey(picker, Qt::Key_Backspace);
    EXPECT_THAT(log, ElementsAre("change " + std::to_string(GetParam().start)));
    EXPECT_EQ(picker->ItemIndex(), GetParam().start);
    EXPECT_FALSE(picker->DroppedDown());
}

INSTANTIATE_TEST_SUITE_P(States, PickerBackspace,
                         testing::Values(BackspaceCase{"ClosedNothingChosen", false, -1},
                                         BackspaceCase{"Closed", false, 3},
                                         BackspaceCase{"Open", true, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Typing "b" and then "bl" moves to rows 2 and 3. Backspace cuts the prefix to "b" but leaves the
// choice on 3, which gives the second "change 3". The next "a" makes "ba" and moves back to row 2;
// had Backspace cleared the prefix, "a" would have found Apple.
TEST_F(PickerInput, BackspaceShortensThePrefix)
{
    picker->setItemIndex(0);
    typeText(picker, QStringLiteral("bl"));
    pressKey(picker, Qt::Key_Backspace); // prefix "b"
    // Far below the 500 ms at which the prefix starts anew, so the shortened prefix is still in
    // use.
    clock += 10;
    typeText(picker, QStringLiteral("a")); // "ba"
    EXPECT_THAT(log, ElementsAre("change 2", "change 3", "change 3", "change 2"));
}

TEST_F(PickerInput, EscapeClosesTheListWithoutEvent)
{
    picker->setItemIndex(1);
    openList();
    pressKey(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->DroppedDown());
    EXPECT_EQ(picker->ItemIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), picker);
    EXPECT_TRUE(picker->isVisible());
    pressKey(picker, Qt::Key_Escape); // list closed: nothing
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(QApplication::focusWidget(), picker);
}

// A way of taking the focus from the picker, with the events and the focus-out reasons expected
// from it.
struct ExitCase {
    const char *name;
    Log events;
    std::vector<Qt::FocusReason> reasons;
};
void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class PickerExit : public PickerInput, public testing::WithParamInterface<ExitCase> {};

TEST_P(PickerExit, OnlyWhenTheFocusMovesToAnotherControl)
{
    // The case name also selects the action, so the two must be changed together. A name without a
    // branch does nothing and then fails, as every case expects at least one focus-out.
    const std::string action = GetParam().name;
    QWidget otherWindow;
    if (action == "ClickOnAnotherControl") {
        clickAt(other, QPoint(100, 100));
    } else if (action == "Tab") {
        pressKey(picker, Qt::Key_Tab);
    } else if (action == "ShiftTab") {
        pressKey(picker, Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (action == "HiddenWhileFocused") {
        hidePicker();
    } else if (action == "ListOpenedAndClosed") {
        openList();
        pressKey(picker, Qt::Key_Escape);
    } else if (action == "AnotherWindowActivated") {
        // Placed to the right of the main window, which ends at x 727, so that the two don't
        // overlap.
        otherWindow.setGeometry(760, 500, 100, 50);
        ASSERT_TRUE(showAndActivate(&otherWindow));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(QApplication::focusWidget(), picker); // the focus comes back to it
    } else if (action == "WindowClosed") {
        window->close();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(log, GetParam().events);
    EXPECT_EQ(focusOuts.reasons, GetParam().reasons);
}

// Every action here causes a focus-out, but only a move to another control in the same window
// counts as an exit. Hiding gives the same reason as Tab, because Qt passes the focus on as Tab
// would; the two differ only in the "in hide" entry. So the reason alone can't tell a hide from a
// key press.
INSTANTIATE_TEST_SUITE_P(
    FocusMoves, PickerExit,
    testing::Values(ExitCase{"ClickOnAnotherControl", {"exit"}, {Qt::MouseFocusReason}},
                    ExitCase{"Tab", {"exit"}, {Qt::TabFocusReason}},
                    ExitCase{"ShiftTab", {"exit"}, {Qt::BacktabFocusReason}},
                    ExitCase{"HiddenWhileFocused", {"exit in hide"}, {Qt::TabFocusReason}},
                    // the list's own view takes the focus: two focus-outs, no exit
                    ExitCase{"ListOpenedAndClosed", {}, {Qt::PopupFocusReason, Qt::OtherFocusReason}},
                    ExitCase{"AnotherWindowActivated", {}, {Qt::ActiveWindowFocusReason}},
                    ExitCase{"WindowClosed", {}, {Qt::ActiveWindowFocusReason}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PickerInput, ExitRunsToItsEndBeforeTheClickedControlSeesThePress)
{
    // Replaces the fixture's handler to record the other control's press count from inside the
    // exit. It is still 0 there, although the click has already begun, and becomes 1 once the
    // handler has finished.
    picker->OnExit = [this](TObject *) {
        log.push_back("exit");
        picker->hide();
        log.push_back("presses " + std::to_string(other->presses));
    };
    clickAt(other, QPoint(50, 50));
    EXPECT_THAT(log, ElementsAre("exit", "presses 0"));
    EXPECT_EQ(other->presses, 1);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

// Hiding the focused picker moves the focus at once, so the exit runs before hide() returns and
// sits between the two entries of the change handler. The later setFocus finds the picker already
// without focus and adds no second exit.
TEST_F(PickerInput, ChoiceRunsTheExitInsideTheHideOfTheChangeHandler)
{
    picker->OnChange = [this](TObject *) {
        log.push_back("change");
        hidePicker();
        log.push_back("change after hide");
        other->setFocus();
    };
    pressKey(picker, Qt::Key_Down);
    EXPECT_THAT(log, ElementsAre("change", "exit in hide", "change after hide"));
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_FALSE(picker->isVisible());
}

// The exit is nested in the hide, which is nested in the change. Its exception is caught and shown
// at the exit event and doesn't travel up through hide(), so the change handler carries on with
// its next line.
TEST_F(PickerInput, NestedErrorIsShownAtThatPointAndTheOuterHandlerGoesOn)
{
    picker->OnExit = [this](TObject *) {
        log.push_back("exit");
        throw std::runtime_error("Price is not a number");
    };
    picker->OnChange = [this](TObject *) {
        log.push_back("change");
        picker->hide();
        log.push_back("change after hide");
        other->setFocus();
    };
    pressKey(picker, Qt::Key_Down);
    EXPECT_THAT(log, ElementsAre("change", "exit", "box: Price is not a number.", "change after hide"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), other);
}

// A failing change handler doesn't roll the choice back: the index stays at 0, where Down had put
// it, and the next Down moves on to 1.
TEST_F(PickerInput, FailedChangeLeavesThePickerShownAndFocused)
{
    picker->OnChange = [this](TObject *) {
        log.push_back("change");
        throw std::runtime_error("Invalid variant operation");
    };
    pressKey(picker, Qt::Key_Down);
    EXPECT_THAT(log, ElementsAre("change", "box: Invalid variant operation."));
    EXPECT_EQ(picker->ItemIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), picker);
    pressKey(picker, Qt::Key_Down); // and it goes on working
    EXPECT_EQ(picker->ItemIndex(), 1);
}

// The press reaches the other control, whose callback opens the list under the pointer before the
// button is released. That release belongs to the earlier press and must neither choose an item
// nor close the list.
TEST_F(PickerInput, ListOpenedFromInsideAPressSurvivesTheRelease)
{
    picker->setItemIndex(1);
    picker->hide();
    other->insidePress = [this] { openOverOtherControl(); };
    // Hiding the focused picker logged an exit, which isn't part of what is tested here.
    log.clear();
    // This point is (116, 150) in the window, inside the rectangle the picker takes during the
    // press, so the release happens over the picker.
    slowClickAt(other, QPoint(100, 30)); // slower than a double click: the release is not ignored
    EXPECT_TRUE(picker->DroppedDown());
    EXPECT_EQ(picker->ItemIndex(), 1);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(QApplication::focusWidget(), list()); // the list's view holds Qt's focus meanwhile
    // Although the list's view has the focus, the key still moves the picker's choice from 1 to 2
    // and commits it.
    pressKey(picker, Qt::Key_Down); // and the list works as usual
    EXPECT_THAT(log, ElementsAre("change 2"));
}

// Qt stacks a sibling created later above earlier ones, so the picker would lie under the other
// control unless showing it raised it.
TEST_F(PickerInput, ShownPickerLiesOverTheControlBelow)
{
    picker->hide();
    picker->setGeometry(20, 130, 321, 28); // over the other control, created after it
    picker->show();
    // childAt returns the topmost widget at the point, which may be a child of the picker, so both
    // are accepted.
    QWidget *at = window->childAt(picker->geometry().center());
    EXPECT_TRUE(at == picker || picker->isAncestorOf(at));
}

// The first click is used up by closing the list: the other control gets no press and the picker
// keeps the focus. Only a second click at the same point moves the focus and raises the exit.
TEST_F(PickerInput, ClickOutsideTheOpenListOnlyClosesIt)
{
    openList();
    clickAt(other, QPoint(300, 140));
    QCoreApplication::processEvents();
    EXPECT_FALSE(picker->DroppedDown());
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(other->presses, 0);
    EXPECT_EQ(QApplication::focusWidget(), picker);

    clickAt(other, QPoint(300, 140)); // the next click reaches it
    EXPECT_THAT(log, ElementsAre("exit"));
    EXPECT_EQ(other->presses, 1);
}

// Five items are there already, so "item N" is at row N + 5. The loop adds 1048576 items, and the
// last, "item 1048575", ends up at row 1048580.
TEST_F(PickerInput, OpenListOfAMillionItemsShowsTheChoiceAndSearches)
{
    for (int i = 0; i < 1 << 20; ++i)
        picker->Items.Add(QStringLiteral("item %1").arg(i));
    picker->setItemIndex(700000);
    openList();
    EXPECT_EQ(list()->currentIndex().row(), 700000);
    // Being current isn't enough: the row must also have been scrolled into the visible part of
    // the list.
    EXPECT_TRUE(list()->viewport()->rect().intersects(list()->visualRect(list()->currentIndex())));
    // The clock stands still, so all twelve characters build one prefix. The first letter already
    // commits a match and closes the list, and the rest of the search goes on with the list
    // closed.
    typeText(picker, QStringLiteral("item 1048575"));
    EXPECT_EQ(picker->ItemIndex(), 1048580);
    EXPECT_FALSE(picker->DroppedDown());
}

} // namespace
