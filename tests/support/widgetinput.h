// Input for widget tests that goes the way a user's input goes: mouse events enter
// through the window-system layer of the top-level window (so focus on click, popup
// routing and press replay behave as with a real mouse), and keys are sent to the
// top-level window, or to the open popup, and Qt routes them to the focus widget.
// QTest's QWidget overloads would deliver straight to the named widget instead,
// whatever has the focus and whatever popup is open.
#pragma once

#ifdef QTESTMOUSE_H
#ifndef QTEST_QPA_MOUSE_HANDLING
#error "include widgetinput.h before <QTest>, or define QTEST_QPA_MOUSE_HANDLING first"
#endif
#endif
#ifndef QTEST_QPA_MOUSE_HANDLING
#define QTEST_QPA_MOUSE_HANDLING
#endif
#include <QTest>

#include <QApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace widgetinput {

// Shows the top-level widget, activates it and waits until it is the active
// window. False when the platform never activated it.
inline bool showAndActivate(QWidget *topLevel)
{
    topLevel->show();
    topLevel->activateWindow();
    return QTest::qWaitForWindowActive(topLevel);
}

// The window that a key press goes to: the open popup while there is one (a real
// display grabs the keyboard for it), otherwise the top-level window of w.
inline QWindow *keyWindowOf(QWidget *w)
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->windowHandle();
    QWidget *top = w->window();
    while (top->windowType() == Qt::Popup && top->parentWidget())
        top = top->parentWidget()->window();
    return top->windowHandle();
}

inline void pressKey(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(keyWindowOf(w), key, modifiers);
}

// One key click per character; only Latin-1 characters can be typed this way.
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar ch : text)
        QTest::keyClick(keyWindowOf(w), ch.toLatin1());
}

// A left click (or another button) at pos, in w's own coordinates.
inline void clickAt(QWidget *w, QPoint pos, Qt::KeyboardModifiers modifiers = {},
                    Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, modifiers, pos);
}

// A press held longer than the double-click interval before its release, as a
// user's slow click: lets a test see what a late release does.
inline void slowClickAt(QWidget *w, QPoint pos)
{
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

// Press at from, move in steps of at most `step` pixels along the straight line
// to `to`, release there: a drag as the widgets' drag thresholds expect it.
inline void dragFromTo(QWidget *w, QPoint from, QPoint to, int step = 10)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    const QPoint delta = to - from;
    const int steps = qMax(1, qMax(qAbs(delta.x()), qAbs(delta.y())) / qMax(1, step));
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(w, from + delta * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

inline bool onXcb() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace widgetinput
