#include "KivStatus/StatusCEdit.h"

#include <QKeyEvent>

StatusCEdit::StatusCEdit(const StatusCellDef& def, bool hasEvaluator, QWidget* parent)
    : ui::CEditColored(parent), def_(&def), hasEvaluator_(hasEvaluator) {
    setAlignment(Qt::AlignCenter);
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
