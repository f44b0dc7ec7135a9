// The in-place editor of the string grid: a frameless line edit over the current
// cell that writes every change into the cell at once. The delegate's event
// filter is the first to see the editor's events, so it hands them to the grid,
// which routes Delete, Enter, Tab and the move keys of the open editor.
#pragma once

#include <QStyledItemDelegate>

class TStringGrid;

class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit GridDelegate(TStringGrid *grid);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // Loads the cell's text wholly selected, unless the change is the editor's own
    // write coming back, which must keep the caret where the user has it.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Nothing to do: every change was written when it was made.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The grid selects nothing; the current cell is painted as the selected one.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    TStringGrid *m_grid;
};
