#include "KivStatus/StatusCEdit.h"

#include <QKeyEvent>

StatusCEdit::StatusCEdit(const StatusCellDef& def, bool hasEvaluator, QWidget* parent)
    : ui::CEditColored(parent), def_(&def), hasEvaluator_(hasEvaluator) {
    setAlignment(Qt::AlignCenter);
}

void StatusCEdit::focusInEvent(QFocusEvent* event) {
    ui::CEditColored::focusInEvent(event);
    overwrite_ = true;
}

void StatusCEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        overwrite_ = !overwrite_;
        event->accept();
        return;
    }
    // A typed character takes the place of the one after the cursor: select it, and the edit's own
    // typing replaces the selection.
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                       (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    if (overwrite_ && typed && !hasSelectedText() && cursorPosition() < text().size())
        setSelection(cursorPosition(), 1);
    ui::CEditColored::keyPressEvent(event);
}

void StatusCEdit::focusOutEvent(QFocusEvent* event) {
    ui::CEditColored::focusOutEvent(event);
    if (onCommit)
        onCommit();
}

void StatusCEdit::keyReleaseEvent(QKeyEvent* event) {
    ui::CEditColored::keyReleaseEvent(event);
    // Enter commits the value as if the focus had left, and the edit keeps the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onCommit)
        onCommit();
}

void StatusCEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!hasEvaluator_ || !onExpression) {
        ui::CEditColored::mouseDoubleClickEvent(event);
        return;
    }
    onExpression();
}
