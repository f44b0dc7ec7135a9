// The cell texts of the string grid and the item model its view shows them
// through. Grid row 0, the header row, is the view's horizontal header; grid row
// r >= 1 is model row r - 1. Texts are kept by grid row and column, also for rows
// and columns past the current counts, so a raised count shows them again.
#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>

class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    GridModel(int colCount, int rowCount, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int gridColCount() const { return m_colCount; }
    int gridRowCount() const { return m_rowCount; }
    // Counts below 1 column or 2 rows are the caller's to prevent.
    void setGridColCount(int count);
    void setGridRowCount(int count);

    // Empty text for a cell never written, also for negative indexes.
    QString text(int col, int row) const;
    // Negative indexes are the caller's to prevent. An empty text removes the
    // cell, so an emptied cell is the same as one never written.
    void setText(int col, int row, const QString &text);
    // Moves the texts of column `from` to position `to` in every stored row, the
    // header row and rows past the row count included; the columns between shift
    // by one. Indexes outside the column count change nothing.
    void moveColumn(int from, int to);

private:
    // Tells the view, so that it repaints the cell or header and reloads an open
    // editor on it, also when the text did not change.
    void notifyChanged(int col, int row);

    int m_colCount;
    int m_rowCount;
    QMap<int, QStringList> m_texts; // by grid row; a row never written is absent
};
