// The drop-down list: a QComboBox whose change and exit events are raised only by
// the user, in the order the program's handlers rely on, over an item list that
// holds a million items without slowing the user down.
#pragma once

#include "itemlist.h"
#include "types.h"

#include <QComboBox>
#include <QString>

#include <functional>

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    // The item list. Add appends (unsorted; empty texts and duplicates are items
    // like any other), keeps the choice as it was and raises no change event; it
    // throws EOutOfResources("Unable to insert a line") when it cannot append.
    class TStrings {
    public:
        void Add(const QString &text);
        int Count() const;
        // Room for this many items in all, set before a long list is filled so that
        // its index is made once. A hint: it never throws and never drops items.
        void setCapacity(int capacity);
        // Throws std::out_of_range for a position outside the list.
        QString operator[](int index) const;

    private:
        friend class TComboBox;
        explicit TStrings(TComboBox *owner) : m_owner(owner) {}
        TComboBox *m_owner;
    };

    // The box starts in the given style, as a form's component is made with the
    // style the form gives it: a box made to choose only never makes an editor.
    explicit TComboBox(QWidget *parent = nullptr, TComboBoxStyle boxStyle = csDropDown);
    ~TComboBox() override;

    TStrings Items;

    // The chosen item's position, -1 for none. Setting it is the program's own
    // change: no event. A position outside the list clears the choice.
    int ItemIndex() const;
    void setItemIndex(int index);

    // csDropDownList and the owner-draw styles choose only; csDropDown and csSimple
    // let the user type a text (Qt's own editable combo box, with no events of ours
    // for typing).
    TComboBoxStyle Style() const { return m_style; }
    void setStyle(TComboBoxStyle style);
    using QWidget::setStyle;

    // The open list shows as many items as the list holds, at least one row and at
    // most this many, and scrolls beyond. Values below 1 count as 1.
    int DropDownCount() const;
    void setDropDownCount(int count);
    // The height of one row of the open list, in pixels (at least 1); until it is
    // set, the height the style measures for the font.
    int ItemHeight() const { return m_itemHeight; }
    void setItemHeight(int height);

    // Opening or closing the list is the program's own: no change event. An empty
    // or hidden list does not open.
    bool DroppedDown() const;
    void setDroppedDown(bool open);

    void SetFocus();

    // Raised only by the user: a click on another item of the open list, an arrow
    // key that moves the choice, a typed prefix that finds another item, Backspace.
    std::function<void(TObject *Sender)> OnChange;
    // Raised when the focus moves to another control of the window, and at once,
    // inside the hide, when the list is hidden while it holds the focus. Not raised
    // when the application or the window loses the focus, nor when the list opens.
    std::function<void(TObject *Sender)> OnExit;

    // Typed characters that follow each other by less than this extend the search
    // prefix; a longer pause starts a new one.
    static constexpr int SearchInterval = 500; // ms

    // The clock of the typed-prefix search, in milliseconds. Tests pass their own;
    // an empty function restores the steady clock.
    void setSearchClock(std::function<qint64()> nowMilliseconds);

    // The store behind the list, for views and measurements.
    ItemListModel *itemModel() const { return m_items; }

    void showPopup() override;
    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_itemHeight = 0;
    bool handleListKey(QKeyEvent *event);
    void typed(const QString &text);
    void choose(int index);
    void raiseChange();
    void raiseExit();
    qint64 now() const;

    ItemListModel *m_items = nullptr; // made in the constructor's body: events arrive before
    TComboBoxStyle m_style = csDropDown;
    int m_committed = -1;          // the choice as the user or the program last made it
    QString m_prefix;              // typed-prefix search
    qint64 m_lastTyped = 0;
    bool m_hasTyped = false;
    std::function<qint64()> m_clock;
    bool m_swallowRelease = false; // the list opened while a mouse button was held
    bool m_restyling = false;
};
