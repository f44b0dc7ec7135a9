// The string grid over QTableView. Every move of the current cell, by a click, a
// key or the program, passes one gate in the selection model, where the
// select-cell event is raised while the old cell is still current. Scrolling is
// done here too, by one computation that CellRect shares, so that the rectangle
// seen inside the event is where the cell stands after the move.
#include "stringgrid.h"

#include "errorbox.h"
#include "griddelegate.h"
#include "gridmodel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

// The fixed row. The grid sizes its cells itself (column widths, the fixed row's
// height), so nothing is measured from their texts: Qt would measure them in the
// bold face of the font, loading a face the grid never draws with.
class FixedRowHeader : public QHeaderView {
public:
    explicit FixedRowHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        return QSize(sectionSize(logicalIndex), height());
    }
};

const char *const s_indexOutOfRange = "Grid index out of range";

// The single place where the current cell moves: a move that the grid refuses
// never reaches the base class.
class CurrentCellGate : public QItemSelectionModel
{
public:
    using Permission = std::function<bool(const QModelIndex &target)>;

    CurrentCellGate(QAbstractItemModel *model, QObject *parent, Permission mayMove)
        : QItemSelectionModel(model, parent), m_mayMove(std::move(mayMove))
    {
    }

    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
    {
        if (index.isValid() && index != currentIndex() && !m_mayMove(index))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    Permission m_mayMove;
};

// The least change of a scroll offset that shows [start, start + size) wholly in
// a view of `view` pixels over content of `length` pixels; the start wins when
// the section is larger than the view.
int leastScroll(int offset, int start, int size, int view, int length)
{
    int target = offset;
    if (start + size > target + view)
        target = start + size - view;
    if (start < target)
        target = start;
    return qBound(0, target, qMax(0, length - view));
}

bool isTypedCharacter(const QKeyEvent *event)
{
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint()
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

TStringGrid::TStringGrid(QWidget *parent) : QTableView(parent)
{
    // Neither header is measured: the fixed row's cells are sized by the grid, and
    // rows have no header cells, hidden before the model comes.
    setHorizontalHeader(new FixedRowHeader(this));
    verticalHeader()->hide();
    m_model = new GridModel(5, 5, this);
    setModel(m_model);
    QItemSelectionModel *plain = selectionModel();
    setSelectionModel(
        new CurrentCellGate(m_model, this, [this](const QModelIndex &target) { return mayMoveTo(target); }));
    delete plain;
    m_delegate = new GridDelegate(this);
    setItemDelegate(m_delegate);

    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // the editor is opened by hand, at once
    setTabKeyNavigation(false);                         // Tab is no move in this grid
    setAutoScroll(false);                               // scrolling follows the current cell, see currentChanged
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);

    QHeaderView *rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    QHeaderView *cols = horizontalHeader();
    cols->setSectionsClickable(false); // a click on a header cell must not move the current cell
    cols->setHighlightSections(false);
    cols->setMinimumSectionSize(1);
    cols->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(cols, &QHeaderView::sectionMoved, this, &TStringGrid::columnDragged);

    setDefaultColWidth(m_defaultColWidth);
    setDefaultRowHeight(m_defaultRowHeight);
    setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect);
    moveSilently(0, 1);
}

TStringGrid::~TStringGrid()
{
    // Close the editor while the grid is still whole: its focus-out on deletion
    // would otherwise reach a half-destroyed grid through the delegate.
    endEdit();
}

int TStringGrid::ColCount() const { return m_model->gridColCount(); }

void TStringGrid::setColCount(int count)
{
    count = qBound(1, count, MaxColCount);
    if (count == ColCount())
        return;
    if (count < ColCount() && Col() >= count) {
        raiseSelectCell(count - 1, Row());
        moveSilently(count - 1, Row());
    }
    m_model->setGridColCount(count);
}

int TStringGrid::RowCount() const { return m_model->gridRowCount(); }

void TStringGrid::setRowCount(int count)
{
    count = qBound(1 + FixedRows(), count, MaxRowCount);
    if (count == RowCount())
        return;
    const bool currentRowGoes = count < RowCount() && Row() >= count;
    if (currentRowGoes) {
        // The event sees the old count, but the rectangle the cell will have
        // once the rows below are gone and the grid has scrolled.
        const QScopedValueRollback lowering(m_rowCountAfterLowering, count);
        raiseSelectCell(Col(), count - 1);
        moveSilently(Col(), count - 1);
    }
    m_model->setGridRowCount(count);
    if (currentRowGoes)
        scrollCellIntoView(Col(), Row());
    // QAbstractItemView drops its editing state on any row removal, although the
    // editor stays open; without it the view would no longer treat it as editing.
    if (EditorMode())
        setState(QAbstractItemView::EditingState);
}

int TStringGrid::Col() const { return currentIndex().column(); }

int TStringGrid::Row() const { return currentIndex().row() + 1; }

void TStringGrid::setCol(int col)
{
    if (col < 0 || col >= ColCount())
        throw EGridError(s_indexOutOfRange);
    selectionModel()->setCurrentIndex(m_model->index(Row() - 1, col), QItemSelectionModel::NoUpdate);
}

void TStringGrid::setRow(int row)
{
    if (row < FixedRows() || row >= RowCount())
        throw EGridError(s_indexOutOfRange);
    selectionModel()->setCurrentIndex(m_model->index(row - 1, Col()), QItemSelectionModel::NoUpdate);
}

QString TStringGrid::Cells(int col, int row) const
{
    if (col >= ColCount())
        return {};
    return m_model->text(col, row);
}

void TStringGrid::setCells(int col, int row, const QString &text)
{
    checkColumn(col);
    if (row < 0)
        throw EGridError(s_indexOutOfRange);
    m_model->setText(col, row, text);
}

int TStringGrid::ColWidths(int col) const
{
    if (col < 0 || col >= ColCount())
        return m_defaultColWidth;
    return horizontalHeader()->sectionSize(col) - 1;
}

void TStringGrid::setColWidths(int col, int width)
{
    checkColumn(col);
    // Qt counts the grid line inside the section.
    horizontalHeader()->resizeSection(col, qBound(0, width, MaxCellExtent) + 1);
}

void TStringGrid::setDefaultColWidth(int width)
{
    m_defaultColWidth = qBound(0, width, MaxCellExtent);
    horizontalHeader()->setDefaultSectionSize(m_defaultColWidth + 1); // resizes every column
}

void TStringGrid::setDefaultRowHeight(int height)
{
    m_defaultRowHeight = qBound(0, height, MaxCellExtent);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight + 1); // resizes every row
    horizontalHeader()->setFixedHeight(m_defaultRowHeight + 1);
}

void TStringGrid::setOptions(TGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    setShowGrid(options & (goVertLine | goHorzLine));
    horizontalHeader()->setSectionResizeMode(options & goColSizing ? QHeaderView::Interactive
                                                                   : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(options & goColMoving);
    if (!(options & goEditing))
        endEdit();
}

QRect TStringGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        return {};
    const QPoint offsets = scrollTargetFor(col, row);
    const QPoint client = contentsRect().topLeft();
    const QHeaderView *cols = horizontalHeader();
    const int left = viewport()->x() - client.x() + cols->sectionPosition(col) - offsets.x();
    const int width = cols->sectionSize(col) - 1;
    if (row == 0)
        return QRect(left, cols->y() - client.y(), width, cols->height() - 1);
    const QHeaderView *rows = verticalHeader();
    const int top = viewport()->y() - client.y() + rows->sectionPosition(row - 1) - offsets.y();
    return QRect(left, top, width, rows->sectionSize(row - 1) - 1);
}

void TStringGrid::SetFocus() { setFocus(Qt::OtherFocusReason); }

QLineEdit *TStringGrid::InplaceEditor() const { return m_editor.data(); }

void TStringGrid::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return; // Qt would move the current cell on any button
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (cell.isValid() && cell == currentIndex()) {
        if (!EditorMode())
            openEditor(EditorOpening::TextSelected);
        return;
    }
    QTableView::mousePressEvent(event); // moves the current cell through the gate
}

void TStringGrid::keyPressEvent(QKeyEvent *event) { handleGridKey(event); }

void TStringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous); // closes an editor on the previous cell
    if (current.isValid())
        scrollCellIntoView(current.column(), current.row() + 1);
}

void TStringGrid::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (index.isValid())
        scrollCellIntoView(index.column(), index.row() + 1);
}

bool TStringGrid::raiseSelectCell(int col, int row)
{
    if (!OnSelectCell)
        return true;
    // Scroll ranges and bars must be settled now, so that CellRect inside the
    // event computes the same scroll as the one after the move.
    flushLayout();
    bool canSelect = true;
    runHandler([&] { OnSelectCell(this, col, row, canSelect); });
    return canSelect;
}

void TStringGrid::raiseKeyDown(quint16 &key, Qt::KeyboardModifiers modifiers)
{
    if (OnKeyDown)
        runHandler([&] { OnKeyDown(this, key, modifiers); });
}

bool TStringGrid::mayMoveTo(const QModelIndex &target)
{
    if (m_movingSilently)
        return true;
    // The handler may change the grid; a target that went away is no move.
    const QPersistentModelIndex stillThere(target);
    return raiseSelectCell(target.column(), target.row() + 1) && stillThere.isValid()
           && stillThere == target;
}

void TStringGrid::moveSilently(int col, int row)
{
    const QScopedValueRollback silent(m_movingSilently, true);
    selectionModel()->setCurrentIndex(m_model->index(row - 1, col), QItemSelectionModel::NoUpdate);
}

void TStringGrid::moveCurrent(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // QTableView's targets, but the move is ours: the view's own key handling
    // would take the focus from an open editor before the event.
    const QModelIndex target = moveCursor(action, modifiers);
    if (target.isValid() && target != currentIndex())
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
}

void TStringGrid::handleGridKey(QKeyEvent *event)
{
    event->accept();
    const quint16 pressed = virtualKeyOf(event->key());
    quint16 key = pressed;
    raiseKeyDown(key, event->modifiers());
    applyGridKey(key, key == pressed ? event : nullptr, event->modifiers());
}

void TStringGrid::applyGridKey(quint16 key, QKeyEvent *typed, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case 0:
    case vk::Delete: // the grid itself does nothing with Delete
        return;
    case vk::Up: moveCurrent(MoveUp, modifiers); return;
    case vk::Down: moveCurrent(MoveDown, modifiers); return;
    case vk::Left: moveCurrent(MoveLeft, modifiers); return;
    case vk::Right: moveCurrent(MoveRight, modifiers); return;
    case vk::Home: moveCurrent(MoveHome, modifiers); return;
    case vk::End: moveCurrent(MoveEnd, modifiers); return;
    case vk::Prior: moveCurrent(MovePageUp, modifiers); return;
    case vk::Next: moveCurrent(MovePageDown, modifiers); return;
    case vk::F2: openEditor(EditorOpening::CaretAtEnd); return;
    case vk::Return: openEditor(EditorOpening::TextSelected); return;
    case vk::Back: openEditor(EditorOpening::Emptied); return;
    default: break;
    }
    // Nothing else reaches QAbstractItemView: it would run a keyboard search
    // that moves the current cell.
    if (typed && isTypedCharacter(typed))
        openEditor(EditorOpening::Replaced, typed);
}

void TStringGrid::openEditor(EditorOpening opening, QKeyEvent *typed)
{
    if (!(m_options & goEditing))
        return;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    if (!EditorMode() && !edit(current, QAbstractItemView::AllEditTriggers, nullptr))
        return;
    QLineEdit *editor = m_editor.data();
    if (!editor)
        return;
    switch (opening) {
    case EditorOpening::TextSelected:
        editor->selectAll();
        break;
    case EditorOpening::CaretAtEnd:
        editor->deselect();
        editor->end(false);
        break;
    case EditorOpening::Emptied:
        editor->selectAll();
        editor->del(); // an edit like the user's: written to the cell
        break;
    case EditorOpening::Replaced:
        editor->selectAll();
        if (typed)
            QCoreApplication::sendEvent(editor, typed);
        break;
    }
}

void TStringGrid::endEdit()
{
    if (QLineEdit *editor = m_editor.data())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TStringGrid::writeFromEditor(QLineEdit *editor, const QPersistentModelIndex &cell, const QString &text)
{
    if (editor != m_editor || !cell.isValid())
        return; // closed already: a key handled late must not write
    const QScopedValueRollback ownWrite(m_writingFromEditor, true);
    m_model->setText(cell.column(), cell.row() + 1, text);
}

bool TStringGrid::filterEditorEvent(QLineEdit *editor, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // Qt's delegate closes the editor when the window loses activation (another
        // application, a message box); the grid keeps it open. The line edit misses
        // this focus-out too, so its caret goes on blinking.
        return static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    switch (keyEvent->key()) {
    case Qt::Key_Delete: {
        quint16 key = vk::Delete;
        raiseKeyDown(key, keyEvent->modifiers());
        if (editor != m_editor)
            return true; // closed by the handler: the press changes no text
        if (key == vk::Delete && !(keyEvent->modifiers() & Qt::ControlModifier))
            return false; // the editor applies the same press
        applyGridKey(key, nullptr, keyEvent->modifiers());
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        handleGridKey(keyEvent);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Qt's delegate closes through a queued call and lets the key go on to the
        // grid, which would open the editor again.
        endEdit();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Qt's delegate would commit and move to the next cell: here Tab only moves
        // the focus, from the grid on.
        setFocus(Qt::TabFocusReason);
        focusNextPrevChild(keyEvent->key() == Qt::Key_Tab);
        return true;
    default:
        return false;
    }
}

void TStringGrid::columnDragged(int, int oldVisualIndex, int newVisualIndex)
{
    QHeaderView *cols = horizontalHeader();
    {
        // The columns keep their places in the view; their texts and widths move.
        const QSignalBlocker quiet(cols);
        cols->moveSection(newVisualIndex, oldVisualIndex);
    }
    const int from = oldVisualIndex;
    const int to = newVisualIndex;
    QList<int> widths;
    for (int col = 0; col < ColCount(); ++col)
        widths.append(cols->sectionSize(col));
    widths.move(from, to);
    m_model->moveColumn(from, to);
    for (int col = 0; col < ColCount(); ++col)
        cols->resizeSection(col, widths.at(col));

    const int current = Col();
    int followed = current;
    if (current == from)
        followed = to;
    else if (from < to && current > from && current <= to)
        followed = current - 1;
    else if (from > to && current >= to && current < from)
        followed = current + 1;
    if (followed != current)
        moveSilently(followed, Row()); // the current cell follows its column without an event
}

void TStringGrid::flushLayout()
{
    executeDelayedItemsLayout();
    // Qt shows or hides the scroll bars through a queued call once their ranges
    // change. Each pass lays the bars out by the ranges of the pass before and
    // then sets new ranges for the new viewport, so a few passes settle it now.
    QSize viewportSize = viewport()->size();
    for (int pass = 0; pass < 4; ++pass) {
        updateGeometries();
        if (pass > 0 && viewport()->size() == viewportSize)
            break;
        viewportSize = viewport()->size();
    }
}

QPoint TStringGrid::scrollTargetFor(int col, int row) const
{
    const QHeaderView *cols = horizontalHeader();
    const QHeaderView *rows = verticalHeader();
    QPoint offsets(horizontalScrollBar()->value(), verticalScrollBar()->value());
    offsets.setX(leastScroll(offsets.x(), cols->sectionPosition(col), cols->sectionSize(col),
                             viewport()->width(), cols->length()));
    if (row < 1)
        return offsets;
    int length = rows->length();
    if (m_rowCountAfterLowering > 1 && m_rowCountAfterLowering - 1 < rows->count())
        length = rows->sectionPosition(m_rowCountAfterLowering - 1);
    offsets.setY(leastScroll(offsets.y(), rows->sectionPosition(row - 1), rows->sectionSize(row - 1),
                             viewport()->height(), length));
    return offsets;
}

void TStringGrid::scrollCellIntoView(int col, int row)
{
    if (!isVisible())
        return;
    flushLayout();
    const QPoint offsets = scrollTargetFor(col, row);
    horizontalScrollBar()->setValue(offsets.x());
    if (row >= 1)
        verticalScrollBar()->setValue(offsets.y());
}

void TStringGrid::checkColumn(int col) const
{
    if (col < 0 || col >= ColCount())
        throw EGridError(s_indexOutOfRange);
}
