/*
 * Sorts each key press so that typing never edits the text directly: caret keys go to QLineEdit,
 * dialog keys are left to the parent, and accepted characters go to the owner's callback.
 */
#include "ui/CToggleLine.h"

#include <QKeyEvent>

#include "ui/Accelerators.h"

namespace ui {

CToggleLine::CToggleLine(QWidget* parent) : QLineEdit(parent) {
    // Paste, drop and the context menu would edit the text behind the owner's back.
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CToggleLine::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // With Shift these keys would select text, so they are not passed to QLineEdit.
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // An ignored key event goes on to the parent widget, which keeps Tab, Return and Escape
        // working in a dialog.
        event->ignore();
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (ui::isMenuKey(*event)) {
        event->ignore();
        return;
    }
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F) {
        const char c = static_cast<char>(text[0].unicode());
        if (acceptedChars.find(c) != std::string::npos && ownerMethod)
            ownerMethod(c);
    }
    // Accepted even when nothing was done, so that a swallowed key does not reach the parent.
    event->accept();
}

} // namespace ui
