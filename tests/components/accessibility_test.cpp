// What a screen reader is told: the form reads as a window by its name, the
// drop-down list by its own name with the chosen item and its position as its
// value, every grid cell with its column header and row, and the error box as an
// alert whose text is the message.
#include "widgetinput.h"

#include "combobox.h"
#include "errorbox.h"
#include "form.h"
#include "stringgrid.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Qt caches the interface and ties it to the object's lifetime, so callers use the pointer only
// while the widget lives and don't delete it.
QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

std::string text(QAccessibleInterface *iface, QAccessible::Text which) { return iface->text(which).toStdString(); }

TEST(FormAccessibility, ReadsAsAWindowByItsNameAndDescription)
{
    // One interface is fetched before the name is set and read again afterwards, so the test also
    // shows that names are answered live and not kept from the first query.
    TForm form;
    form.setWindowTitle(QStringLiteral("Form1"));
    QAccessibleInterface *iface = accessible(&form);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Window); // Qt's own: a nameless "filler"
    EXPECT_EQ(text(iface, QAccessible::Name), "Form1"); // the title, until the form is given a name

    form.setAccessibleName(QStringLiteral("Ordergrid"));
    form.setAccessibleDescription(QStringLiteral("Prices an order"));
    EXPECT_EQ(text(iface, QAccessible::Name), "Ordergrid");
    EXPECT_EQ(text(iface, QAccessible::Description), "Prices an order");
}

// One choice in a drop-down list: the items, the index to choose, with -1 for none, and the exact
// value text a screen reader should then get.
struct PickerCase {
    const char *name;
    QStringList items;
    int index;
    const char *value;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure;
// without it the struct would appear as raw bytes.
void PrintTo(const PickerCase &c, std::ostream *os) { *os << c.name; }

class PickerAccessibility : public testing::TestWithParam<PickerCase> {};

TEST_P(PickerAccessibility, KeepsItsNameAndGivesTheChoiceWithItsPosition)
{
    TComboBox picker;
    picker.setStyle(csDropDownList);
    picker.setAccessibleName(QStringLiteral("Item"));
    for (const QString &item : GetParam().items)
        picker.Items.Add(item);
    // The added items are published before an index is set. This picker isn't shown and no events
    // are processed, unlike in the list test below, which makes no such call.
    picker.itemModel()->publish();
    picker.setItemIndex(GetParam().index);

    QAccessibleInterface *iface = accessible(&picker);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(text(iface, QAccessible::Name), "Item"); // Qt's own gives the chosen text as the name
    EXPECT_EQ(text(iface, QAccessible::Value), GetParam().value);
}

// The position is the index plus one, out of the item count: index 2 of three items gives "Tea, 3
// of 3". The first and last case differ on purpose: no choice gives an empty value, while a chosen
// empty item still gives ", 2 of 2".
INSTANTIATE_TEST_SUITE_P(
    Choices, PickerAccessibility,
    testing::Values(PickerCase{"nothing chosen: no value", {"Bread", "Milk"}, -1, ""},
                    PickerCase{"first", {"Bread", "Milk", "Tea"}, 0, "Bread, 1 of 3"},
                    PickerCase{"last", {"Bread", "Milk", "Tea"}, 2, "Tea, 3 of 3"},
                    // An item's text is never read as a pattern of the value.
                    PickerCase{"placeholders in the item", {"a", "%2 %1", "b"}, 1, "%2 %1, 2 of 3"},
                    PickerCase{"empty item: the position alone", {"Bread", ""}, 1, ", 2 of 2"}),
    [](const testing::TestParamInfo<PickerCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
        // readable names are converted: "nothing chosen: no value" becomes
        // "nothing_chosen__no_value". Two names that differ only in punctuation would collide, and
        // names must be unique.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Here the choice is made by key presses in a shown window, so the value has to follow the user's
// input and not just a call to setItemIndex.
TEST(PickerAccessibilityList, FollowsTheUsersChoiceAndHoldsTheItemsAsAChildList)
{
    QWidget window;
    window.setGeometry(40, 76, 300, 200);
    // The window owns the picker and deletes it, which is why it is created with new and not freed
    // here.
    auto *picker = new TComboBox(&window);
    picker->setStyle(csDropDownList);
    picker->setGeometry(10, 10, 150, 27);
    for (const char *item : {"Bread", "Milk", "Tea"})
        picker->Items.Add(QString::fromUtf8(item));
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    picker->SetFocus();
    QApplication::processEvents();

    // Nothing is chosen at first, so the first Down goes from -1 to 0 and the second to 1, which
    // is read as "Milk, 2 of 3".
    widgetinput::pressKey(picker, Qt::Key_Down);
    widgetinput::pressKey(picker, Qt::Key_Down);
    QAccessibleInterface *iface = accessible(picker);
    EXPECT_EQ(text(iface, QAccessible::Value), "Milk, 2 of 3");
    EXPECT_TRUE(iface->state().collapsed);

    // The list must be reachable although it is closed: child(0) and indexOfChild() have to agree,
    // as assistive tools walk the tree in both directions.
    ASSERT_EQ(iface->childCount(), 1);
    QAccessibleInterface *list = iface->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(iface->indexOfChild(list), 0);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->rowCount(), 3);
    EXPECT_EQ(text(list->tableInterface()->cellAt(2, 0), QAccessible::Name), "Tea");
}

// Grid row 0 holds the headers; the cells of rows 1.. are the table's rows 0...
class GridAccessibility : public testing::Test {
protected:
    // Builds three header texts and nine cells. Each cell text names its own place, such as "r2c1"
    // for row 2, column 1, so a cell reported at the wrong place can't pass by having the same
    // text as its neighbour.
    void SetUp() override
    {
        grid.setColCount(3);
        grid.setRowCount(4);
        const char *headers[] = {"Name", "Price", "Total"};
        for (int col = 0; col < 3; ++col) {
            grid.setCells(col, 0, QString::fromUtf8(headers[col]));
            for (int row = 1; row < 4; ++row)
                grid.setCells(col, row, QStringLiteral("r%1c%2").arg(row).arg(col));
        }
        grid.setAccessibleName(QStringLiteral("Order"));
    }
    // Every cell against the texts the grid holds now.
    void expectEveryCellTiedToItsHeaderAndRow()
    {
        // Expected texts are read from the grid at the time of the call, so the same check holds
        // before and after columns move. A failed ASSERT leaves only this helper and not the
        // calling test, so both tests call it last.
        QAccessibleTableInterface *table = accessible(&grid)->tableInterface();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 3);
        ASSERT_EQ(table->columnCount(), 3);
        for (int row = 1; row < 4; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Adds the column and row to any failure message inside the loop, since the
                // failing line alone wouldn't tell which of the nine cells was wrong.
                SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
                // The table doesn't count the header row, so grid row 1 is table row 0, and the
                // last grid row, 3, is table row 2.
                QAccessibleInterface *cell = table->cellAt(row - 1, col);
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(text(cell, QAccessible::Name), grid.Cells(col, row).toStdString());
                QAccessibleTableCellInterface *position = cell->tableCellInterface();
                ASSERT_NE(position, nullptr);
                EXPECT_EQ(position->rowIndex(), row - 1);
                EXPECT_EQ(position->columnIndex(), col);
                const QList<QAccessibleInterface *> headers = position->columnHeaderCells();
                ASSERT_EQ(headers.size(), 1);
                EXPECT_EQ(text(headers[0], QAccessible::Name), grid.Cells(col, 0).toStdString());
            }
        }
    }
    TStringGrid grid;
};

TEST_F(GridAccessibility, IsNamedAndTiesEveryCellToItsColumnHeaderAndRow)
{
    QAccessibleInterface *iface = accessible(&grid);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_EQ(text(iface, QAccessible::Name), "Order");
    expectEveryCellTiedToItsHeaderAndRow();
}

// A dragged column takes its texts along: the header a cell reports is the one
// shown above it, not the one that stood there before.
TEST_F(GridAccessibility, CellsReportTheHeaderAboveThemAfterAColumnIsDragged)
{
    // Moving section 0 to place 2 turns Name, Price, Total into Price, Total, Name.
    grid.horizontalHeader()->moveSection(0, 2);
    // Checks first that the grid's own coordinates followed the drag. Without this, the helper
    // could compare two unmoved states and pass.
    ASSERT_EQ(grid.Cells(2, 0), "Name");
    expectEveryCellTiedToItsHeaderAndRow();
}

TEST(ErrorBoxAccessibility, ReadsAsAnAlertWhoseTextIsTheMessage)
{
    // With no presenter set, showErrorBox puts up a real message box, which is what this test has
    // to inspect.
    setErrorBoxPresenter({});
    QAccessible::Role role = QAccessible::NoRole;
    std::string name, value;
    QTimer timer;
    timer.setInterval(20);
    // showErrorBox doesn't return until the box is closed, so the checks can't simply follow it.
    // The timer fires inside the box's own event loop and tries again every 20 ms until the box is
    // visible.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The texts are copied out before the click, because the box may be gone once showErrorBox
        // returns.
        QAccessibleInterface *iface = accessible(box);
        role = iface->role();
        name = text(iface, QAccessible::Name);
        value = text(iface, QAccessible::Value);
        widgetinput::clickAt(box->button(QMessageBox::Ok), QPoint(5, 5));
    });
    // Has to start before the box opens; otherwise nothing would press OK and the call below would
    // block.
    timer.start();
    showErrorBox(QStringLiteral("Cannot read the workbook 'prices.xlsx': no such file"));

    EXPECT_EQ(role, QAccessible::AlertMessage);
    // The message went in without a full stop and is expected to come out with one.
    EXPECT_EQ(value, "Cannot read the workbook 'prices.xlsx': no such file.");
    EXPECT_EQ(name, applicationTitle(QCoreApplication::applicationFilePath()).toStdString());
}

} // namespace
