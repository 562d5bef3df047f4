#pragma once
// Acting on a window as a user does. The window tests are built with
// QTEST_QPA_MOUSE_HANDLING: a click goes through the window, which hands it
// to whatever widget it shows at that point and moves the focus as a real
// click does. Keys go to the widget that has the keyboard focus, never to an
// inner widget a test picked.
#ifndef QTEST_QPA_MOUSE_HANDLING
#error "Window tests are built with QTEST_QPA_MOUSE_HANDLING (see tests/CMakeLists.txt)"
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

namespace User {

inline QWidget *focus()
{
    return QApplication::focusWidget();
}

// A left click at pos in w's coordinates (its middle when pos is null).
inline void click(QWidget *w, QPoint pos = {})
{
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
}

inline void doubleClick(QWidget *w, QPoint pos = {})
{
    QTest::mouseDClick(w, Qt::LeftButton, {}, pos);
}

// Where a key from the keyboard goes: to the widget that has the focus, but
// while a popup is open (a completion list, a menu) to the popup's window,
// which takes the keys first; a completion list hands them on to its line
// edit itself. The key goes through the popup's window as the platform's
// does, so Qt routes it. Null while a popup that just opened does not hold
// the keyboard yet.
inline QWindow *popupWindow()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return nullptr;
    QWindow *window = popup->window()->windowHandle();
    return window && QGuiApplication::focusWindow() == window ? window : nullptr;
}

// One key pressed and released where the keyboard's keys go; text for a
// letter QTest has no key code for. A key typed while a popup opens reaches
// the popup once it holds the keyboard, as the platform queues it.
inline void press(Qt::Key k, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    if (QApplication::activePopupWidget()) {
        (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget() || popupWindow(); }, 2000);
    }
    if (QApplication::activePopupWidget()) {
        QWindow *window = popupWindow();
        QVERIFY2(window, "the open popup does not take the keyboard");
        if (text.isEmpty())
            QTest::keyClick(window, k, modifiers);
        else
            QTest::sendKeyEvent(QTest::Click, window, k, text, modifiers);
        return;
    }
    QWidget *target = focus();
    QVERIFY2(target, "no widget has the keyboard focus");
    if (text.isEmpty())
        QTest::keyClick(target, k, modifiers);
    else
        QTest::sendKeyEvent(QTest::Click, target, k, text, modifiers);
}

// A key pressed and released where the keyboard's keys go.
inline void key(int k, Qt::KeyboardModifiers modifiers = {})
{
    press(Qt::Key(k), modifiers);
}

// Text typed where the keyboard's keys go, one key per character; it stops
// where a key took the keyboard away (a dialog closed).
inline void type(const QString &text)
{
    for (const QChar c : text) {
        if (!QApplication::activePopupWidget() && !focus())
            return;
        // QTest knows key codes for ASCII only; other letters go as their text.
        if (c.unicode() < 128)
            press(QTest::asciiToKey(c.toLatin1()), {}, QString(c));
        else
            press(Qt::Key(c.toUpper().unicode()), {}, QString(c));
    }
}

// Ctrl+A, then the text typed over the selection.
inline void retype(const QString &text)
{
    key(Qt::Key_A, Qt::ControlModifier);
    type(text);
}

// The text pasted into the focused widget from the clipboard (Ctrl+V).
inline void paste(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    key(Qt::Key_V, Qt::ControlModifier);
}

// A click on a cell of a grid, scrolled into view first as a user scrolls.
inline void clickCell(QAbstractItemView *view, int row, int column, QPoint offset = {})
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect cell = view->visualRect(index);
    click(view->viewport(), offset.isNull() ? cell.center() : cell.topLeft() + offset);
}

// A cell's editor opened as a user does: a click on the cell, F2 where the
// click alone does not open it. Returns the editor, which has the focus.
inline QWidget *editCell(QAbstractItemView *view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    clickCell(view, row, column);
    // A click on the current cell opens its editor after the double-click interval.
    (void)QTest::qWaitFor([&] { return view->indexWidget(index) != nullptr; },
                          QApplication::doubleClickInterval() + 100);
    if (!view->indexWidget(index))
        key(Qt::Key_F2);
    QWidget *editor = view->indexWidget(index);
    if (editor)
        (void)QTest::qWaitFor([&] { return focus() == editor || editor->isAncestorOf(focus()); }, 1000);
    return editor;
}

// A click on the tool bar's button of an action.
inline void clickTool(QToolBar *bar, QAction *action)
{
    click(bar->widgetForAction(action));
}

// A click on the node of a tree with the given text.
inline void clickNode(QTreeWidget *tree, const QString &text)
{
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!items.isEmpty(), qPrintable(text));
    tree->scrollToItem(items.first());
    click(tree->viewport(), tree->visualItemRect(items.first()).center());
}

// Closing a box gives the focus back to the window under it, as a window
// manager does; the offscreen platform has none, so the tests do it.
inline void reactivate(QWidget *window)
{
    if (window && window->isVisible() && !QApplication::activeModalWidget()) {
        QApplication::setActiveWindow(window);
        // Through the platform too: it reports the closed box's window losing
        // the focus after the box hides, which would otherwise leave no
        // window active; this request comes after that report.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window, 1000);
    }
}

} // namespace User
