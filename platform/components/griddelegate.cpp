// The in-place editor and its link to the grid.
#include "griddelegate.h"

#include "stringgrid.h"

#include <QLineEdit>
#include <QPersistentModelIndex>

GridDelegate::GridDelegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // A persistent index follows its cell when rows or columns are inserted or removed while the
    // editor is open; a plain one would go stale.
    const QPersistentModelIndex cell(index);
    TStringGrid *grid = m_grid;
    // textEdited is emitted for the user's edits but not for setText, so loading a text in
    // setEditorData writes nothing back. With the editor as context object, the connection ends
    // when the editor is deleted.
    connect(editor, &QLineEdit::textEdited, editor,
            [grid, editor, cell](const QString &text) { grid->writeFromEditor(editor, cell, text); });
    m_grid->m_editor = editor;
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The write's own dataChanged leads back here; reloading would select the whole text, and the
    // next typed character would replace it.
    if (m_grid->m_writingFromEditor)
        return;
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit)
        return;
    lineEdit->setText(index.data(Qt::EditRole).toString());
    lineEdit->selectAll();
}

void GridDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const {}

void GridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // The editor itself goes only later (deleteLater): a key still being handled
    // must find it closed already, so that it writes nothing more.
    if (m_grid->m_editor == editor)
        m_grid->m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool GridDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The grid decides first. An event it takes stops here, before the base class can apply its
    // own handling of keys such as Tab and Enter.
    if (auto *editor = qobject_cast<QLineEdit *>(watched); editor && m_grid->filterEditorEvent(editor, event))
        return true;
    return QStyledItemDelegate::eventFilter(watched, event);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index == m_grid->currentIndex())
        option->state |= QStyle::State_Selected;
}
