// A list view of rows of one height: scrolling goes row by row, the scroll bar's
// value is the top row, and nothing is stored per row. Where QListView's own
// version of a function would use its layout, QAbstractItemView's is called.
#include "uniformlistview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

// Turns row numbers into pixels and back from two values, the scroll bar's value as the top row
// and the cached row height. Painting, hit tests and selection go through rowAtY() and
// visualRect(), so they agree on where a row lies. updateGeometries() must run after any change of
// row count, row height or viewport size, since it alone sets the scroll range that keeps the top
// row within the list.
UniformListView::UniformListView(QWidget *parent) : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Without a model the count is 0, which sends the callers down their empty-list path before they
// touch model().
int UniformListView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int UniformListView::topRow() const { return verticalScrollBar()->value(); }

// Measured on first use and kept in a mutable member, so const geometry functions can call it
// freely. Whoever sets m_rowHeight to 0 has the next call measure row 0 again.
int UniformListView::rowHeight() const
{
    if (m_rowHeight > 0)
        return m_rowHeight;
    if (rowCount() == 0)
        return qMax(1, fontMetrics().height()); // not kept: the first row decides once it is there
    // At least 1 even for an empty size hint, because pageRows() and rowAtY() divide by it.
    m_rowHeight = qMax(1, sizeHintForRow(0));
    return m_rowHeight;
}

// A row cut off at the bottom does not count: 110 pixels with rows of 24 give 4.
int UniformListView::pageRows() const { return qMax(1, viewport()->height() / rowHeight()); }

qint64 UniformListView::rowAtY(int y) const
{
    const int height = rowHeight();
    // Rounded down for heights above the viewport too.
    const qint64 offset = y >= 0 ? y / height : -((qint64(-y) + height - 1) / height);
    return topRow() + offset;
}

QModelIndex UniformListView::indexOfRow(qint64 row) const
{
    // Checked in 64 bits before the cast to int, since rowAtY() may return rows outside the list.
    if (row < 0 || row >= rowCount())
        return QModelIndex();
    return model()->index(int(row), 0, rootIndex());
}

QRect UniformListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.column() != 0)
        return QRect();
    const int height = rowHeight();
    // Far from the top row the height leaves int; such a row is far off screen anyway.
    const qint64 y = std::clamp((qint64(index.row()) - topRow()) * height, qint64(INT_MIN / 2), qint64(INT_MAX / 2));
    return QRect(0, int(y), viewport()->width(), height);
}

void UniformListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // visualRect() does the check here: an index it gives no place to does not scroll.
    if (!visualRect(index).isValid())
        return;
    const int row = index.row();
    const int page = pageRows();
    int top = topRow();
    switch (hint) {
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        // With 4 rows to a page, row 10 gives top 7, so rows 7 to 10 show; centred, it gives top
        // 8.
        top = row - page + 1;
        break;
    case PositionAtCenter:
        top = row - page / 2;
        break;
    case EnsureVisible:
        // A row already wholly on screen leaves the top row alone. Otherwise the list moves just
        // far enough: with top 5 and 4 rows to a page, row 9 gives top 6.
        if (row < top)
            top = row;
        else if (row >= top + page)
            top = row - page + 1;
        break;
    }
    verticalScrollBar()->setValue(top); // the scroll bar keeps it within the list
}

QModelIndex UniformListView::indexAt(const QPoint &point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width())
        return QModelIndex();
    return indexOfRow(rowAtY(point.y()));
}

void UniformListView::doItemsLayout()
{
    // Dropped before the base call, which updates the geometries and so measures the first row
    // anew.
    m_rowHeight = 0;
    QAbstractItemView::doItemsLayout();
}

QModelIndex UniformListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    // With no current row there is nothing to step from: End picks the last row, any other action
    // the first.
    if (!current.isValid())
        return indexOfRow(cursorAction == MoveEnd ? rows - 1 : 0);
    const qint64 row = current.row();
    // As QListView pages: to the farthest row that is on screen together with the current one.
    const int page = qMax(1, pageRows() - 1);
    qint64 next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - page;
        break;
    case MovePageDown:
        next = row + page;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break; // one column: nothing beside a row
    }
    // Moves past either end stop at the first or last row, so a long page step near the end still
    // lands on a row.
    return indexOfRow(std::clamp<qint64>(next, 0, rows - 1));
}

int UniformListView::horizontalOffset() const { return 0; }

int UniformListView::verticalOffset() const
{
    // The top row in pixels, multiplied in 64 bits and capped, since a long list's offset would
    // not fit an int.
    return int(std::min<qint64>(qint64(topRow()) * rowHeight(), INT_MAX / 2));
}

// Positions are computed from row numbers alone, so a hidden row would still take up its place.
bool UniformListView::isIndexHidden(const QModelIndex &) const { return false; }

void UniformListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const int rows = rowCount();
    // The rectangle may reach past the list on both sides. With top row 3 and a height of 20, y
    // from 15 to 50 selects rows 3 to 5.
    const qint64 first = std::max<qint64>(0, rowAtY(area.top()));
    const qint64 last = std::min<qint64>(rows - 1, rowAtY(area.bottom()));
    QItemSelection selection;
    if (first <= last && area.right() >= 0 && area.left() < viewport()->width())
        selection.select(indexOfRow(first), indexOfRow(last));
    // An empty selection is passed on too, so that a command that clears still does so when the
    // rectangle meets no row.
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Only the rows on screen: a selection of a million rows is one rectangle.
    const qint64 top = topRow();
    // One past the last whole row, so that a row partly visible at the bottom is included.
    const qint64 bottom = top + pageRows();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0)
            continue;
        const qint64 first = std::max<qint64>(range.top(), top);
        const qint64 last = std::min<qint64>(range.bottom(), bottom);
        if (first > last)
            continue;
        const QRect firstRect = visualRect(indexOfRow(first));
        // The clipping above leaves at most pageRows() + 1 rows, which keeps this product small.
        region += QRect(0, firstRect.top(), viewport()->width(), int(last - first + 1) * rowHeight());
    }
    return region;
}

void UniformListView::initViewItemOption(QStyleOptionViewItem *option) const
{
    QListView::initViewItemOption(option);
    // A whole row shows the choice, as in Qt's own list of a combo box.
    option->showDecorationSelected = true;
}

void UniformListView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The option is reused for all rows, so each row starts again from this saved state; otherwise
    // one row's selection or focus would carry over to the next.
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QRect area = event->rect();
    // Only rows that touch the area to repaint are drawn, so the cost does not grow with the list.
    const qint64 first = std::max<qint64>(0, rowAtY(area.top()));
    const qint64 last = std::min<qint64>(rows - 1, rowAtY(area.bottom()));
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                option.state &= ~QStyle::State_Enabled;
                option.palette.setCurrentColorGroup(QPalette::Disabled);
            } else {
                // Set for enabled rows as well, because a disabled row before this one leaves its
                // colour group in the shared palette.
                option.palette.setCurrentColorGroup(isActiveWindow() ? QPalette::Active : QPalette::Inactive);
            }
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void UniformListView::updateGeometries()
{
    const int page = pageRows();
    // The largest value puts the last row at the bottom: 100 rows with 4 to a page give 0..96. If
    // the list has shrunk, the scroll bar pulls its value into the new range.
    verticalScrollBar()->setRange(0, qMax(0, rowCount() - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0);
    // Called last because it places open editors, which needs the final top row.
    QAbstractItemView::updateGeometries();
}

void UniformListView::scrollContentsBy(int, int)
{
    // The deltas count rows, not pixels, so they cannot shift the picture; the viewport is
    // repainted instead.
    viewport()->update();
}

void UniformListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries(); // a scroll bar range: the same work for one row as for a million
}

void UniformListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model at this point, so a range computed now would count them. The
    // delayed layout runs after the removal and takes the new count.
    scheduleDelayedItemsLayout();
}

void UniformListView::resizeEvent(QResizeEvent *event)
{
    // The base class updates the geometries for the new size, which changes the page and the
    // scroll range; QListView's own handler is passed over.
    QAbstractItemView::resizeEvent(event);
}

void UniformListView::reset()
{
    QAbstractItemView::reset();
    // Cleared after the base call, which may itself have measured a row, and before
    // updateGeometries(), which needs the new height.
    m_rowHeight = 0;
    updateGeometries();
}

void UniformListView::setRootIndex(const QModelIndex &index)
{
    // Comes first because rowCount() and the measured row both depend on the root index.
    QAbstractItemView::setRootIndex(index);
    m_rowHeight = 0;
    updateGeometries();
}
