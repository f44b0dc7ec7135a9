// The drop-down list. The user's paths (keys of the closed box and of the open
// list, clicks in the list) each end in choose(), the one place a change event is
// raised; the program's own operations go round it.
#include "combobox.h"

#include <QStyledItemDelegate>

#include "accessibility.h"
#include "errorbox.h"
#include "uniformlistview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleFactory>

#include <chrono>

namespace {

// Fusion lays a non-editable combo box's list over the box and then shows every
// item at once, ignoring the maximum of visible items. The list must open below
// the box with at most DropDownCount rows, so that hint is turned off.
class DropDownStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *baseStyle()
{
    QStyle *style = QStyleFactory::create(QApplication::style()->name());
    return style ? style : QStyleFactory::create(QStringLiteral("Fusion"));
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void TComboBox::TStrings::Add(const QString &text) { m_owner->m_items->append(text); }

int TComboBox::TStrings::Count() const { return m_owner->m_items->count(); }

void TComboBox::TStrings::setCapacity(int capacity) { m_owner->m_items->reserve(capacity); }

QString TComboBox::TStrings::operator[](int index) const { return m_owner->m_items->text(index); }

namespace {

// Rows of the open list take the list's item height, whatever the font.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit ItemHeightDelegate(const TComboBox *box) : QStyledItemDelegate(const_cast<TComboBox *>(box)), m_box(box) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize measured = QStyledItemDelegate::sizeHint(option, index);
        return m_box->ItemHeight() > 0 ? QSize(measured.width(), m_box->ItemHeight()) : measured;
    }

private:
    const TComboBox *m_box;
};

} // namespace

TComboBox::TComboBox(QWidget *parent, TComboBoxStyle boxStyle)
    : QComboBox(parent), Items(this)
{
    installAccessibleInterfaces();
    m_items = new ItemListModel(this);
    auto *drawing = new DropDownStyle(baseStyle());
    drawing->setParent(this);
    QWidget::setStyle(drawing);
    // The default policies measure every item's text for the size hint.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setModel(m_items);
    // Rows of one height, placed by number: nothing is laid out when the items
    // arrive, and the first opening of a million-item list costs what any does.
    setView(new UniformListView(this));
    view()->setItemDelegate(new ItemHeightDelegate(this));
    setMaxVisibleItems(8);
    setStyle(boxStyle);
    // QComboBox makes item 0 current when rows arrive in an empty box; the choice
    // stays what the user or the program made it. Connected after QComboBox's own
    // handler, so this runs last.
    connect(m_items, &QAbstractItemModel::rowsInserted, this, [this] {
        if (currentIndex() != m_committed)
            QComboBox::setCurrentIndex(m_committed);
    });
    // A click on an item of the open list: Qt has closed the list and set the
    // index, and reports the clicked item even when it was chosen already.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index == m_committed)
            return;
        m_committed = index;
        raiseChange();
    });
    // Keys of the open list: installed after the list container's own filter, so
    // this one sees them first.
    view()->installEventFilter(this);
    view()->window()->installEventFilter(this);
}

TComboBox::~TComboBox()
{
    OnChange = nullptr;
    OnExit = nullptr;
    view()->removeEventFilter(this);
    view()->window()->removeEventFilter(this);
}

int TComboBox::ItemIndex() const { return currentIndex(); }

void TComboBox::setItemIndex(int index)
{
    m_items->publish();
    if (index < 0 || index >= count())
        index = -1;
    m_committed = index;
    QComboBox::setCurrentIndex(index);
}

void TComboBox::setStyle(TComboBoxStyle style)
{
    m_style = style;
    const bool editable = style == csDropDown || style == csSimple;
    if (editable == isEditable())
        return;
    const QPointer<QLineEdit> oldEditor = lineEdit();
    const bool hadFocus = hasFocus();
    setEditable(editable);
    if (!oldEditor)
        return;
    // Qt deletes the editor later, and its destructor then clears the focus of the
    // box it stood in for, whenever that happens. Delete it now, and keep the
    // focus where it was: restyling is not the user leaving the list.
    const QScopedValueRollback restyling(m_restyling, true);
    delete oldEditor.data();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

int TComboBox::DropDownCount() const { return maxVisibleItems(); }

void TComboBox::setDropDownCount(int count) { setMaxVisibleItems(qMax(1, count)); }

void TComboBox::setItemHeight(int height)
{
    m_itemHeight = qMax(1, height);
    view()->doItemsLayout();
}

bool TComboBox::DroppedDown() const { return view()->isVisible(); }

void TComboBox::setDroppedDown(bool open)
{
    if (open == DroppedDown())
        return;
    if (open) {
        if (isVisible())
            showPopup();
    } else {
        hidePopup();
    }
}

void TComboBox::SetFocus() { setFocus(Qt::OtherFocusReason); }

void TComboBox::setSearchClock(std::function<qint64()> nowMilliseconds) { m_clock = std::move(nowMilliseconds); }

qint64 TComboBox::now() const { return m_clock ? m_clock() : steadyMilliseconds(); }

void TComboBox::showPopup()
{
    m_items->publish();
    // Opened while a mouse button is held (from inside another widget's press):
    // the release that follows goes to the list's container, which would close
    // the list, since the press was not on the box itself.
    m_swallowRelease = QGuiApplication::mouseButtons() != Qt::NoButton;
    QComboBox::showPopup();
}

void TComboBox::setVisible(bool visible)
{
    QComboBox::setVisible(visible);
    // Shown over another control (a grid cell), it must lie on top of it.
    if (visible)
        raise();
}

bool TComboBox::event(QEvent *event)
{
    if (m_items)
        m_items->publish();
    return QComboBox::event(event);
}

void TComboBox::raiseChange()
{
    if (OnChange)
        runHandler([this] { OnChange(this); });
}

void TComboBox::raiseExit()
{
    if (OnExit)
        runHandler([this] { OnExit(this); });
}

void TComboBox::choose(int index)
{
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    // The choice commits at once, so the list closes before the handler runs and
    // an error box never opens over an open list.
    if (DroppedDown())
        hidePopup();
    QComboBox::setCurrentIndex(index);
    m_committed = index;
    raiseChange();
}

void TComboBox::typed(const QString &text)
{
    const qint64 at = now();
    if (!m_hasTyped || at - m_lastTyped >= SearchInterval)
        m_prefix.clear();
    m_hasTyped = true;
    m_lastTyped = at;
    m_prefix += text;
    // From the top of the list, not from the current item; no match does nothing.
    choose(m_items->findPrefix(m_prefix));
}

bool TComboBox::handleListKey(QKeyEvent *event)
{
    if (isEditable() || (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    m_items->publish();
    const int current = currentIndex();
    const int page = qMax(1, maxVisibleItems() - 1);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        choose(current - 1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
        choose(current + 1);
        return true;
    case Qt::Key_Home:
        choose(0);
        return true;
    case Qt::Key_End:
        choose(count() - 1);
        return true;
    case Qt::Key_PageUp:
        choose(qMax(0, current - page));
        return true;
    case Qt::Key_PageDown:
        choose(qMin(count() - 1, current < 0 ? 0 : current + page));
        return true;
    case Qt::Key_Backspace:
        // The choice stays as it is, and the event is raised all the same.
        m_prefix.chop(1);
        if (DroppedDown())
            hidePopup();
        raiseChange();
        return true;
    default:
        break;
    }
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false; // F4, Escape, Enter, Tab: Qt's own
    typed(text);
    return true;
}

void TComboBox::keyPressEvent(QKeyEvent *event)
{
    if (handleListKey(event))
        return;
    QComboBox::keyPressEvent(event);
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *container = view()->window();
    if (watched == view() && event->type() == QEvent::KeyPress) {
        // In the open list Qt only moves the highlight on arrows and searches from
        // the highlighted row on letters; here every key that moves the choice
        // commits it.
        if (handleListKey(static_cast<QKeyEvent *>(event)))
            return true;
    } else if (watched == container && event->type() == QEvent::MouseButtonPress) {
        // A press outside the open list only closes it: it must not be passed on
        // to the widget below on platforms that would. QApplication clears the
        // attribute before every mouse event, so it is set for this press alone.
        container->setAttribute(Qt::WA_NoMouseReplay);
        m_swallowRelease = false;
    } else if (watched == container && event->type() == QEvent::MouseButtonRelease && m_swallowRelease) {
        m_swallowRelease = false;
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (!view()->rect().contains(view()->mapFromGlobal(global)))
            return true; // the release of the click that opened the list
    }
    return QComboBox::eventFilter(watched, event);
}

void TComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (m_restyling)
        return;
    switch (event->reason()) {
    case Qt::PopupFocusReason:        // its own list opens
    case Qt::ActiveWindowFocusReason: // another application, a modal box, the window closing
        return;
    default:
        break;
    }
    // Opening the list sends a second focus-out when the list's view takes the
    // focus: the focus is still inside the picker.
    const QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() == view()->window())
        return;
    raiseExit();
}
