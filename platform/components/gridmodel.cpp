// Cell storage of the string grid.
#include "gridmodel.h"

#include <algorithm>

GridModel::GridModel(int colCount, int rowCount, QObject *parent)
    : QAbstractTableModel(parent), m_colCount(colCount), m_rowCount(rowCount)
{
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // The header row is not a model row: 5 grid rows give 4. A valid parent is a cell, and cells
    // have no children.
    return parent.isValid() ? 0 : m_rowCount - 1;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return text(index.column(), index.row() + 1);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return text(section, 0);
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void GridModel::setGridColCount(int count)
{
    if (count == m_colCount)
        return;
    if (count > m_colCount) {
        beginInsertColumns({}, m_colCount, count - 1);
        m_colCount = count;
        endInsertColumns();
    } else {
        // Only the view's columns go; m_texts is left alone, so the hidden texts return when the
        // count grows again.
        beginRemoveColumns({}, count, m_colCount - 1);
        m_colCount = count;
        endRemoveColumns();
    }
}

void GridModel::setGridRowCount(int count)
{
    if (count == m_rowCount)
        return;
    if (count > m_rowCount) {
        // Model rows run one behind grid rows: growing from 5 to 7 adds model rows 4 to 5, and
        // shrinking back removes the same two.
        beginInsertRows({}, m_rowCount - 1, count - 2);
        m_rowCount = count;
        endInsertRows();
    } else {
        beginRemoveRows({}, count - 1, m_rowCount - 2);
        m_rowCount = count;
        endRemoveRows();
    }
}

QString GridModel::text(int col, int row) const
{
    const auto stored = m_texts.constFind(row);
    // A stored list reaches only as far as its row was written, so it can be shorter than the
    // column count.
    if (stored == m_texts.constEnd() || col < 0 || col >= stored->size())
        return {};
    return stored->at(col);
}

void GridModel::setText(int col, int row, const QString &text)
{
    auto stored = m_texts.find(row);
    if (stored == m_texts.end()) {
        if (text.isEmpty()) {
            notifyChanged(col, row);
            return;
        }
        stored = m_texts.insert(row, QStringList());
    }
    QStringList &texts = *stored;
    // Pads with empty texts up to the column: writing column 3 of a new row makes a list of four.
    if (texts.size() <= col)
        texts.resize(col + 1);
    texts[col] = text;
    const auto isEmpty = [](const QString &t) { return t.isEmpty(); };
    // A row left with nothing but empty texts is dropped whole. The erase ends the life of both
    // stored and texts, so only col and row are used after it.
    if (text.isEmpty() && std::all_of(texts.cbegin(), texts.cend(), isEmpty))
        m_texts.erase(stored);
    notifyChanged(col, row);
}

void GridModel::moveColumn(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_colCount || to >= m_colCount)
        return;
    for (QStringList &texts : m_texts) {
        // Short lists are padded so that both positions exist. Moving 0 to 2 then turns A, B, C
        // into B, C, A; entries past the column count stay where they are.
        if (texts.size() < m_colCount)
            texts.resize(m_colCount);
        texts.move(from, to);
    }
    // Every column between the two has shifted, so the whole range is announced, whichever way the
    // move went.
    const int first = std::min(from, to);
    const int last = std::max(from, to);
    emit headerDataChanged(Qt::Horizontal, first, last);
    // With only the header row there are no model rows, and the last row would come out as -1.
    if (m_rowCount > 1)
        emit dataChanged(index(0, first), index(m_rowCount - 2, last));
}

void GridModel::notifyChanged(int col, int row)
{
    if (row == 0) {
        // A text stored past the counts has no cell or header in the view yet, so nothing is
        // announced for it.
        if (col < m_colCount)
            emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    if (row < m_rowCount && col < m_colCount)
        emit dataChanged(index(row - 1, col), index(row - 1, col));
}
