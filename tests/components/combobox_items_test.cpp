// The drop-down list's item store and settings, without user input.
#include "widgetinput.h"

#include "combobox.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QListView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::string std_(const QString &text) { return text.toStdString(); }

TEST(ComboBoxItems, AppendingKeepsNoChoiceAndRaisesNothing)
{
    TComboBox picker;
    picker.setStyle(csDropDownList);
    int changes = 0;
    picker.OnChange = [&](TObject *) { ++changes; };
    for (const char *text : {"", "Apple", "Apple"}) // empty and duplicate texts are items too
        picker.Items.Add(QString::fromLatin1(text));
    EXPECT_EQ(picker.Items.Count(), 3);
    EXPECT_EQ(picker.ItemIndex(), -1);
    QCoreApplication::processEvents(); // the views hear of the rows now
    EXPECT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.ItemIndex(), -1);
    EXPECT_EQ(std_(picker.Items[0]), "");
    EXPECT_EQ(std_(picker.Items[2]), "Apple");
    EXPECT_EQ(changes, 0);

    picker.setItemIndex(1);
    picker.Items.Add(QStringLiteral("Banana"));
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.ItemIndex(), 1);
}

TEST(ComboBoxItems, PositionOutsideTheListIsAnError)
{
    TComboBox picker;
    picker.Items.Add(QStringLiteral("Apple"));
    EXPECT_THAT([&] { picker.Items[1]; },
                testing::ThrowsMessage<std::out_of_range>(testing::StrEq("List index out of bounds (1)")));
    EXPECT_THROW(picker.Items[-1], std::out_of_range);
}

TEST(ComboBoxItems, ProgramSetsTheChoiceWithinTheListOnly)
{
    TComboBox picker;
    for (const char *text : {"Apple", "Banana"})
        picker.Items.Add(QString::fromLatin1(text));
    picker.setItemIndex(1); // before the views heard of the items
    EXPECT_EQ(picker.ItemIndex(), 1);
    EXPECT_EQ(std_(picker.currentText()), "Banana");
    picker.setItemIndex(2);
    EXPECT_EQ(picker.ItemIndex(), -1);
    picker.setItemIndex(-7);
    EXPECT_EQ(picker.ItemIndex(), -1);
}

TEST(ComboBoxItems, ModelStaysConsistentWhileItemsArrive)
{
    ItemListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.append(QStringLiteral("Apple"));
    EXPECT_EQ(model.rowCount(), 0); // not yet published
    model.append(QString());
    model.publish();
    EXPECT_EQ(model.rowCount(), 2);
    for (int i = 0; i < 1000; ++i)
        model.append(QString::number(i));
    QCoreApplication::processEvents(); // published on the next turn of the loop
    EXPECT_EQ(model.rowCount(), 1002);
    EXPECT_EQ(std_(model.data(model.index(1001, 0)).toString()), "999");
    EXPECT_EQ(std_(model.data(model.index(1, 0)).toString()), "");
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::DecorationRole).isValid());
}

TEST(ComboBoxItems, TextsKeepTheirPlaceAcrossStoreBoundaries)
{
    ItemListModel model;
    const QString longText(300000, QLatin1Char('L')); // longer than one block of the store
    for (int i = 0; i < 30000; ++i) // 300,000 units: the short texts fill more than one block
        model.append(QStringLiteral("item %1").arg(i, 5, 10, QLatin1Char('0')));
    model.append(longText);
    model.append(QString());
    model.append(QStringLiteral("Last"));
    ASSERT_EQ(model.count(), 30003);
    for (int i = 0; i < 30000; i += 997)
        EXPECT_EQ(std_(model.text(i)), std_(QStringLiteral("item %1").arg(i, 5, 10, QLatin1Char('0'))));
    EXPECT_EQ(model.text(30000), longText);
    EXPECT_EQ(std_(model.text(30001)), "");
    EXPECT_EQ(std_(model.text(30002)), "Last");
    EXPECT_EQ(model.findPrefix(u"last"), 30002);
    EXPECT_EQ(model.findPrefix(u"ITEM 29999"), 29999);
}

TEST(ComboBoxItems, TextTooLongToStoreIsRefusedAndTheListStaysAsItWas)
{
    TComboBox picker;
    picker.Items.Add(QStringLiteral("Apple"));
    EXPECT_THAT([&] { picker.Items.Add(QString(1 << 24, QLatin1Char('x'))); },
                testing::ThrowsMessage<EOutOfResources>(testing::StrEq("Unable to insert a line")));
    EXPECT_EQ(picker.Items.Count(), 1);
    picker.Items.Add(QStringLiteral("Banana"));
    EXPECT_EQ(std_(picker.Items[1]), "Banana");
}

struct PrefixCase {
    const char *prefix;
    int found;
};
void PrintTo(const PrefixCase &c, std::ostream *os) { *os << c.prefix; }

class ItemPrefix : public testing::TestWithParam<PrefixCase> {};

// The first of these items (UTF-8) that begins with the prefix.
int firstWithPrefix(std::initializer_list<const char *> items, const char *prefix)
{
    ItemListModel model;
    for (const char *text : items)
        model.append(QString::fromUtf8(text));
    return model.findPrefix(QString::fromUtf8(prefix));
}

TEST_P(ItemPrefix, FindsTheFirstItemFromTheTopIgnoringCase)
{
    EXPECT_EQ(firstWithPrefix({"", "Banana", "apple", "Äpfel", "APRICOT", "ß-Street", "\xF0\x90\x90\x80x"},
                              GetParam().prefix),
              GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ItemPrefix,
                         testing::Values(PrefixCase{"a", 2},          // not the empty item before it
                                         PrefixCase{"AP", 2},
                                         PrefixCase{"apr", 4},
                                         PrefixCase{"b", 1},
                                         PrefixCase{"bananas", -1},  // longer than the item
                                         PrefixCase{"äPF", 3},        // beyond ASCII
                                         PrefixCase{"ß", 5},
                                         PrefixCase{"\xF0\x90\x90\xA8", 6}, // Deseret, outside the BMP
                                         PrefixCase{"z", -1},
                                         PrefixCase{"", -1}));

// Items kept in one byte per character and items kept in UTF-16, side by side.
class ItemPrefixAcrossForms : public testing::TestWithParam<PrefixCase> {};

TEST_P(ItemPrefixAcrossForms, FindsTheFirstItemFromTheTopIgnoringCase)
{
    EXPECT_EQ(firstWithPrefix({"Äpfel Ω",     // UTF-16 because of the omega, before its one-byte twin
                               "äpfel",       // Latin-1
                               "Ωμέγα",
                               "Яблоко",
                               "µg",          // Latin-1 micro sign, folds to Greek mu
                               "μέλι",        // Greek mu itself
                               "ÿes",         // Latin-1, whose capital lies outside Latin-1
                               "\xF0\x90\x90\x80x"}, // U+10400, a capital outside the BMP
                              GetParam().prefix),
              GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ItemPrefixAcrossForms,
                         testing::Values(PrefixCase{"ÄP", 0},        // the first of the two forms
                                         PrefixCase{"äpfel ", 0},
                                         PrefixCase{"ÄPFEL", 0},
                                         PrefixCase{"äpfelx", -1},
                                         PrefixCase{"ΩΜ", 2},         // Greek, both cases
                                         PrefixCase{"яБЛ", 3},        // Cyrillic
                                         PrefixCase{"Μ", 4},          // capital mu finds the micro sign first
                                         PrefixCase{"µέ", 5},         // and the micro sign finds mu
                                         PrefixCase{"Ÿ", 6},          // U+0178 folds into Latin-1
                                         PrefixCase{"\xF0\x90\x90\xA8", 7},  // U+10428 finds U+10400
                                         PrefixCase{"\xF0\x90\x90\xA9", -1}, // U+10429: the low halves differ
                                         PrefixCase{"\xF0\x90\x90\xA8X", 7}));

TEST(ComboBoxItems, EveryLatin1ItemFoldsAsItsUtf16FormDoes)
{
    // Each Latin-1 character once as a one-byte item and once in UTF-16 (the
    // U+0100 after it forces that form); every BMP character as a prefix must find
    // what a case-insensitive comparison of the texts finds.
    ItemListModel latin1;
    ItemListModel utf16;
    std::vector<QString> texts;
    for (char16_t c = 0; c < 0x100; ++c) {
        latin1.append(QString(QChar(c)));
        utf16.append(QString(QChar(c)) + QChar(0x100));
        texts.push_back(QString(QChar(c)));
    }
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString prefix{QChar(char16_t(c))};
        const auto match = std::find_if(texts.begin(), texts.end(), [&](const QString &text) {
            return text.startsWith(prefix, Qt::CaseInsensitive);
        });
        const int expected = match == texts.end() ? -1 : int(match - texts.begin());
        ASSERT_EQ(latin1.findPrefix(prefix), expected) << "U+" << std::hex << int(c);
        ASSERT_EQ(utf16.findPrefix(prefix), expected) << "U+" << std::hex << int(c);
    }
}

TEST(ComboBoxItems, MixedTextsComeBackAsTheyWereAcrossChunks)
{
    ItemListModel model;
    const std::vector<QString> texts = {
        QStringLiteral("odd"),                   // three bytes: the next UTF-16 text must align
        QString::fromUtf8("Ā"),                 // U+0100, the first character beyond Latin-1
        QString::fromUtf8("\xC3\xBF\xC2\x80"),  // U+00FF and U+0080 stay one byte each
        QString(),
        QString::fromUtf8("\xF0\x90\x90\x80 Deseret"),
        QString(QChar(0xD801)),                  // a lone surrogate is kept as it is
        QString(1100000, QChar(0x416)),          // 2.2 MB of UTF-16: longer than a chunk
        QString(2200000, QChar(0xE9)),           // 2.2 MB of Latin-1: longer than a chunk
        QStringLiteral("after the long ones"),
        QString::fromUtf8("Brot und Käse Ā"),   // beyond Latin-1 only in the last of more than eight
        QString::fromUtf8("ĀBrot und Käse"),    // beyond Latin-1 only in the first
        QString::fromUtf8("12345678\xC5\x90"),  // U+0150: a high byte of 1 in the ninth unit
    };
    for (int round = 0; round < 40000; ++round) // enough small items to fill several chunks
        model.append(round % 2 ? QStringLiteral("Brot %1").arg(round) : QString::fromUtf8("Хлеб %1").arg(round));
    for (const QString &text : texts)
        model.append(text);
    ASSERT_EQ(model.count(), 40000 + int(texts.size()));
    for (int round = 0; round < 40000; round += 1999)
        EXPECT_EQ(model.text(round), round % 2 ? QStringLiteral("Brot %1").arg(round)
                                               : QString::fromUtf8("Хлеб %1").arg(round));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(model.text(40000 + int(i)) == texts[i]) << "text " << i;
    EXPECT_EQ(model.findPrefix(QString(3, QChar(0x436))), 40006); // lower case of the long UTF-16 text
    EXPECT_EQ(model.findPrefix(QString(3, QChar(0xC9))), 40007);  // upper case of the long Latin-1 one
    EXPECT_EQ(model.findPrefix(QString::fromUtf8("хлеб 39998")), 39998);
    EXPECT_EQ(model.findPrefix(u"AFTER"), 40008);
}

TEST(ComboBoxItems, CapacityIsAHintThatNeverChangesTheItems)
{
    // A capacity of many items has the store's memory faulted in ahead while the
    // list fills, until the list is shown the items; the items are the same.
    for (const int capacity : {1000, 150000}) {
        TComboBox picker;
        picker.Items.Add(QStringLiteral("first"));
        picker.Items.setCapacity(capacity);
        const int count = capacity + 500; // beyond what was reserved
        for (int i = 0; i < count; ++i) {
            // Now and then a text that needs UTF-16, and a pause in which the views hear of the items.
            picker.Items.Add(i % 997 == 0 ? QStringLiteral("хлеб ") + QString::number(i) : QString::number(i));
            if (i == capacity / 2)
                QCoreApplication::processEvents();
        }
        picker.Items.setCapacity(10); // less than the list holds
        picker.Items.setCapacity(-1);
        ASSERT_EQ(picker.Items.Count(), count + 1);
        EXPECT_EQ(std_(picker.Items[0]), "first") << capacity;
        for (const int i : {1, 997, capacity / 2, capacity / 2 + 1, capacity - 1, capacity, count - 1})
            EXPECT_EQ(std_(picker.Items[i + 1]), (i % 997 == 0 ? "хлеб " : "") + std::to_string(i)) << capacity;
        EXPECT_EQ(picker.itemModel()->findPrefix(QString::number(count - 1)), count);
        EXPECT_EQ(picker.itemModel()->findPrefix(u"ХЛЕБ 997"), 998);
    }
}

TEST(ComboBoxItems, StyleDecidesWhetherTextCanBeTyped)
{
    TComboBox picker;
    EXPECT_EQ(picker.Style(), csDropDown);
    EXPECT_TRUE(picker.isEditable());
    picker.setStyle(csDropDownList);
    EXPECT_EQ(picker.Style(), csDropDownList);
    EXPECT_FALSE(picker.isEditable());
}

// Rows the open list shows at once.
int visibleRows(TComboBox &picker)
{
    picker.setDroppedDown(true);
    const int rows = picker.view()->viewport()->height() / picker.view()->sizeHintForRow(0);
    picker.setDroppedDown(false);
    return rows;
}

struct RowsCase {
    int items;
    int rows;
};
void PrintTo(const RowsCase &c, std::ostream *os) { *os << c.items; }

class DropDownCount : public testing::TestWithParam<RowsCase> {};

TEST_P(DropDownCount, LimitsTheRowsOfTheOpenList)
{
    QWidget window;
    window.setGeometry(40, 40, 300, 200);
    auto *picker = new TComboBox(&window);
    picker->setStyle(csDropDownList);
    picker->setDropDownCount(20);
    picker->setGeometry(10, 10, 145, 27);
    for (int i = 0; i < GetParam().items; ++i)
        picker->Items.Add(QStringLiteral("item %1").arg(i));
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    EXPECT_EQ(visibleRows(*picker), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Lists, DropDownCount,
                         testing::Values(RowsCase{1, 1}, RowsCase{5, 5}, RowsCase{20, 20}, RowsCase{25, 20},
                                         RowsCase{1 << 20, 20}));

// A picker of `items` items ("item 0", "item 1", ...) in a window of its own,
// its rows 19 pixels high and 20 of them on screen when its list opens.
TComboBox *pickerWithRows(QWidget &window, TComboBoxStyle style, int items)
{
    window.setGeometry(40, 40, 300, 500);
    auto *picker = new TComboBox(&window);
    picker->setStyle(style);
    picker->setDropDownCount(20);
    picker->setItemHeight(19);
    picker->setGeometry(10, 10, 145, 27);
    for (int i = 0; i < items; ++i)
        picker->Items.Add(QStringLiteral("item %1").arg(i));
    return picker;
}

TEST(ComboBoxItems, OpenListPlacesEveryRowByItsNumber)
{
    QWidget window;
    const int items = 1 << 20;
    auto *picker = pickerWithRows(window, csDropDownList, items);
    picker->setItemIndex(500000);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    picker->setDroppedDown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->view()->window()));
    auto *list = qobject_cast<QListView *>(picker->view());
    ASSERT_NE(list, nullptr); // the accessible list and the combo box take it for one
    EXPECT_TRUE(list->uniformItemSizes());
    EXPECT_EQ(list->viewport()->height(), 20 * 19);

    // The choice is on screen, and its neighbours follow it 19 pixels apart.
    const auto rectOf = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
    EXPECT_TRUE(list->viewport()->rect().contains(rectOf(500000)));
    for (int row = 499990; row <= 500010; ++row) {
        const QRect rect = rectOf(row);
        EXPECT_EQ(rect.height(), 19);
        EXPECT_EQ(rect.top(), rectOf(row - 1).bottom() + 1);
        EXPECT_EQ(list->indexAt(rect.center()).row(), row);
    }
    EXPECT_FALSE(list->indexAt(QPoint(5, rectOf(items - 1).bottom() + 1)).isValid()); // below the last row

    // The chosen row is painted as chosen: the whole row in the highlight colour.
    // (Fusion shades its highlight a little.)
    const QImage shown = list->viewport()->grab().toImage();
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    const auto isHighlight = [&](QPoint at) {
        const QColor color = shown.pixelColor(at);
        return qAbs(color.red() - highlight.red()) + qAbs(color.green() - highlight.green())
                   + qAbs(color.blue() - highlight.blue()) < 16;
    };
    EXPECT_TRUE(isHighlight(QPoint(3, rectOf(500000).center().y())));
    EXPECT_TRUE(isHighlight(QPoint(list->viewport()->width() - 4, rectOf(500000).center().y())));
    EXPECT_FALSE(isHighlight(QPoint(3, rectOf(499999).center().y())));

    // Scrolled to the end, the last row ends at the bottom of the list.
    list->scrollTo(list->model()->index(items - 1, 0));
    EXPECT_EQ(rectOf(items - 1).bottom(), list->viewport()->height() - 1);
    EXPECT_EQ(list->indexAt(QPoint(5, 0)).row(), items - 20);
    picker->setDroppedDown(false);
}

TEST(ComboBoxItems, KeysOfTheOpenEditableListMoveByRowsAndPages)
{
    // An editable list leaves the keys of its open list to Qt, which asks the view
    // where each key leads.
    QWidget window;
    auto *picker = pickerWithRows(window, csDropDown, 100);
    picker->setItemIndex(10);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    picker->setDroppedDown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->view()->window()));
    QAbstractItemView *list = picker->view();
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_Down, 11}, {Qt::Key_Up, 10}, {Qt::Key_PageDown, 29}, // a page is the 19 rows below the top one
        {Qt::Key_PageUp, 10}, {Qt::Key_End, 99}, {Qt::Key_Down, 99},  // no row below the last
        {Qt::Key_Home, 0}, {Qt::Key_Up, 0}};
    for (const auto &[key, row] : steps) {
        widgetinput::pressKey(picker, key);
        EXPECT_EQ(list->currentIndex().row(), row) << "key " << int(key);
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    }
    picker->setDroppedDown(false);
}

TEST(ComboBoxItems, FusionWouldShowEveryItem)
{
    // Why the picker turns the popup hint off: a plain combo box ignores its limit.
    QWidget window;
    window.setGeometry(40, 40, 300, 200);
    auto *plain = new QComboBox(&window);
    for (int i = 0; i < 30; ++i)
        plain->addItem(QStringLiteral("item %1").arg(i));
    plain->setMaxVisibleItems(20);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    plain->showPopup();
    EXPECT_GT(plain->view()->viewport()->height() / plain->view()->sizeHintForRow(0), 20);
    plain->hidePopup();
}

TEST(ComboBoxItems, DropDownCountBelowOneCountsAsOne)
{
    TComboBox picker;
    picker.setDropDownCount(0);
    EXPECT_EQ(picker.DropDownCount(), 1);
    picker.setDropDownCount(20);
    EXPECT_EQ(picker.DropDownCount(), 20);
}

TEST(ComboBoxItems, EmptyOrHiddenListDoesNotOpen)
{
    QWidget window;
    auto *picker = new TComboBox(&window);
    picker->setStyle(csDropDownList);
    ASSERT_TRUE(widgetinput::showAndActivate(&window));
    picker->setDroppedDown(true);
    EXPECT_FALSE(picker->DroppedDown());
    picker->Items.Add(QStringLiteral("Apple"));
    picker->hide();
    picker->setDroppedDown(true);
    EXPECT_FALSE(picker->DroppedDown());
}

} // namespace
