// The string grid: a table of texts with one fixed header row, a current cell
// that moves only through the select-cell event, an in-place editor with the
// classic opening rules, a key-down event ahead of the grid's own keys, and
// columns the user can resize and drag elsewhere, texts and width included.
#pragma once

#include "types.h"

#include <QPointer>
#include <QTableView>

#include <functional>
#include <stdexcept>

class GridDelegate;
class GridModel;
class QLineEdit;

enum TGridOption : unsigned {
    goFixedVertLine = 1,
    goFixedHorzLine = 2,
    goVertLine = 4,
    goHorzLine = 8,
    goRangeSelect = 16,
    goRowSizing = 32,
    goColSizing = 64,
    goColMoving = 128,
    goEditing = 256,
};
using TGridOptions = unsigned;

struct EGridError : std::runtime_error
{
    using runtime_error::runtime_error;
};

class TStringGrid : public QTableView
{
    Q_OBJECT

public:
    // Counts and sizes beyond these are clamped to them, so that no pixel
    // extent of the grid can overflow.
    static constexpr int MaxColCount = 1000;
    static constexpr int MaxRowCount = 1000000;
    static constexpr int MaxCellExtent = 2000;

    // ColCount 5, RowCount 5, one fixed row, DefaultColWidth 64, DefaultRowHeight
    // 24, lines between all cells, current cell (0, 1).
    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    int ColCount() const;
    // Clamped to 1..MaxColCount. Lowering it below the current column moves the
    // current cell to the new last column through the select-cell event first.
    void setColCount(int count);
    int RowCount() const;
    // Clamped to 2..MaxRowCount: the header row and one data row always remain.
    // Lowering it below the current row first raises OnSelectCell for (Col, count - 1),
    // while the grid still reports the old row count, then moves there whatever the
    // handler answers, since the old row goes away. Texts of rows cut off are kept.
    void setRowCount(int count);
    int FixedRows() const { return 1; }

    // The current cell; never in the header row.
    int Col() const;
    int Row() const;
    // Program moves of the current cell, through the select-cell event like the
    // user's. EGridError for a cell outside the grid or in the header row.
    void setCol(int col);
    void setRow(int row);

    // Row 0 holds the header texts. Reading outside the grid gives empty text.
    QString Cells(int col, int row) const;
    // Rows past the row count keep what is written to them. A write to the cell
    // under the open editor reloads the editor with the new text wholly selected.
    // EGridError for a negative index or a column at or past ColCount.
    void setCells(int col, int row, const QString &text);

    // The width without the grid line after the column; DefaultColWidth for a
    // column outside the grid.
    int ColWidths(int col) const;
    // EGridError("Grid index out of range") for a column outside the grid; widths
    // are clamped to 0..MaxCellExtent.
    void setColWidths(int col, int width);
    int DefaultColWidth() const { return m_defaultColWidth; }
    // Sets every column to this width, and columns added later take it too.
    void setDefaultColWidth(int width);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    // Every row takes this height, the header row and rows added later included.
    void setDefaultRowHeight(int height);

    TGridOptions Options() const { return m_options; }
    // goRangeSelect is kept but never selects a range, and rows are never
    // resizable (the grid has no fixed column). Taking goEditing away closes an
    // open editor. Setting the same set again changes nothing.
    void setOptions(TGridOptions options);

    // The cell's rectangle in the grid's client area (the header row starts at
    // y = 0), right and bottom exclusive, the grid line after it left out. A cell
    // not wholly in view is reported where it stands once the grid has scrolled it
    // into view with the least movement, which is where a move of the current cell
    // puts it. An empty rectangle for a cell outside the grid.
    QRect CellRect(int col, int row) const;

    void SetFocus();

    QObject *Tag = nullptr;

    // Raised before the current cell moves, while Col, Row and the scroll position
    // still are the old ones; CanSelect false keeps the current cell where it is.
    // An exception leaving the handler is shown at once, and CanSelect keeps the
    // value it had then.
    std::function<void(TObject *Sender, int ACol, int ARow, bool &CanSelect)> OnSelectCell;
    // Raised for every key press that reaches the grid or, for Delete, its open
    // editor, before the grid's own handling. Key is the virtual key code; a handler
    // that sets it to 0 consumes the press, one that sets another code has the grid
    // handle that key instead. An exception leaving it is shown, and the grid goes
    // on with the code Key had then.
    std::function<void(TObject *Sender, quint16 &Key, TShiftState Shift)> OnKeyDown;

    bool EditorMode() const { return !m_editor.isNull(); }
    // The open in-place editor, or null.
    QLineEdit *InplaceEditor() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // Every scroll to a cell is the least movement that shows it wholly; the hint
    // is not used.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    friend class GridDelegate;

    enum class EditorOpening { TextSelected, CaretAtEnd, Emptied, Replaced };

    bool raiseSelectCell(int col, int row);
    void raiseKeyDown(quint16 &key, Qt::KeyboardModifiers modifiers);
    bool mayMoveTo(const QModelIndex &target);
    void moveSilently(int col, int row);
    void moveCurrent(CursorAction action, Qt::KeyboardModifiers modifiers);
    void handleGridKey(QKeyEvent *event);
    void applyGridKey(quint16 key, QKeyEvent *typed, Qt::KeyboardModifiers modifiers);
    void openEditor(EditorOpening opening, QKeyEvent *typed = nullptr);
    void endEdit();
    void writeFromEditor(QLineEdit *editor, const QPersistentModelIndex &cell, const QString &text);
    bool filterEditorEvent(QLineEdit *editor, QEvent *event);
    void columnDragged(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void flushLayout();
    QPoint scrollTargetFor(int col, int row) const;
    void scrollCellIntoView(int col, int row);
    void checkColumn(int col) const;

    GridModel *m_model;
    GridDelegate *m_delegate;
    QPointer<QLineEdit> m_editor;
    TGridOptions m_options = 0;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    // While set, the current cell moves without the select-cell event.
    bool m_movingSilently = false;
    // While the editor's own change is being written, the write must not reload it.
    bool m_writingFromEditor = false;
    // While the row count is being lowered: the count the scroll extent is taken
    // from, so that the select-cell event sees the rectangle the cell will have.
    int m_rowCountAfterLowering = 0;
};
