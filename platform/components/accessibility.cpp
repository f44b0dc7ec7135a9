// Accessible interfaces for the form and the drop-down list. Qt's own interface
// for a combo box takes the current text as the name on Linux and leaves the name
// to a label; the drop-down list has no label, so it keeps its own name and gives
// the choice as its value.
#include "accessibility.h"

#include "combobox.h"
#include "form.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm *form) : QAccessibleWidget(form, QAccessible::Window) {}
    // A form placed inside another widget is a part of that window.
    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(TComboBox *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);
        // The position as a screen reader says it for a list: "Bread, 3 of 24".
        const int index = picker()->ItemIndex();
        if (index < 0)
            return QString();
        return QStringLiteral("%1, %2 of %3")
            .arg(picker()->Items[index], QString::number(index + 1), QString::number(picker()->Items.Count()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = picker()->DroppedDown();
        state.collapsed = !state.expanded;
        return state;
    }

    // The open list, as Qt's combo box has it: the items, each with its row.
    int childCount() const override { return picker()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0 || !picker()->view())
            return nullptr;
        return QAccessible::queryAccessibleInterface(picker()->view());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && picker()->view() && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction()) {
            picker()->setDroppedDown(!picker()->DroppedDown());
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    TComboBox *picker() const { return static_cast<TComboBox *>(widget()); }
};

QAccessibleInterface *componentInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("TComboBox"))
        return new PickerAccessible(static_cast<TComboBox *>(object));
    if (className == QLatin1String("TForm"))
        return new FormAccessible(static_cast<TForm *>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool s_installed = [] {
        QAccessible::installFactory(componentInterface);
        return true;
    }();
    Q_UNUSED(s_installed);
}
