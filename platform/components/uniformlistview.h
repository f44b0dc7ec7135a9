// The view of the drop-down list's open list: every row has the height of the
// first, so where a row lies is computed from its number. QListView keeps the
// position of every row even with uniform item sizes, and lays out all of them
// before it shows one: a tenth of a second and 13 MiB for a million items.
// This view is a QListView for everyone who asks (the accessible list, the combo
// box), with all of QListView's geometry replaced; QListView's own layout never runs.
#pragma once

#include <QListView>

class UniformListView : public QListView {
    Q_OBJECT
public:
    explicit UniformListView(QWidget *parent = nullptr);

    // The height of every row: the first row's size hint, measured again after
    // doItemsLayout(); for an empty list, the height of the font. At least 1.
    int rowHeight() const;

    // Column 0 of the root's rows only; any other index has no place (an empty
    // rectangle, no item at a point).
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void reset() override;
    void setRootIndex(const QModelIndex &index) override;

private:
    int rowCount() const;
    int topRow() const;
    // Rows that fit the viewport whole, at least one.
    int pageRows() const;
    // The row at a height in the viewport, counted from the top row; may lie
    // outside the list.
    qint64 rowAtY(int y) const;
    QModelIndex indexOfRow(qint64 row) const;

    mutable int m_rowHeight = 0; // 0: not measured since the last layout
};
