#pragma once
// Whether a key bound to a command of the main window reaches that command while an edit box of a form
// has the focus. The key goes to the edit as Qt sends it: first as a shortcut override, then as a press.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

inline void expectHotKeyRunsTheMainWindowsCommand(QWidget& main, QLineEdit& edit) {
    int triggered = 0;
    QAction command(QStringLiteral("probe"));
    command.setShortcut(QKeySequence(Qt::Key_Home));
    QObject::connect(&command, &QAction::triggered, [&] { ++triggered; });
    main.addAction(&command);
    const int cursor = int(edit.text().size());
    edit.setCursorPosition(cursor);
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Home, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(&edit, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(edit.cursorPosition(), cursor); // the edit did not take the key
    main.removeAction(&command);
}
