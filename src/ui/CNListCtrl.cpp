/*
 * Reports left clicks, double clicks and keys to a dialog, then lets QTreeWidget handle them, so a
 * handler runs before the event has changed the selection. The dialog's own handlers are empty, so
 * a subclass overrides just what it needs. The target is a plain pointer that the list does not
 * own; it must stay alive while set.
 */
#include "ui/CNListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {

void CNDialog::onListClick(CNListCtrl*, Qt::MouseButtons, const QPoint&) {}
void CNDialog::onListDoubleClick(CNListCtrl*, Qt::MouseButtons, const QPoint&) {}
void CNDialog::onListChar(CNListCtrl*, char32_t, int, Qt::KeyboardModifiers) {}
void CNDialog::onListKeyDown(CNListCtrl*, int, int, Qt::KeyboardModifiers) {}

CNListCtrl::CNListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
}

void CNListCtrl::mousePressEvent(QMouseEvent* event) {
    if (notifyTarget != nullptr && event->button() == Qt::LeftButton)
        notifyTarget->onListClick(this, event->buttons(), event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void CNListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (notifyTarget != nullptr && event->button() == Qt::LeftButton)
        notifyTarget->onListDoubleClick(this, event->buttons(), event->position().toPoint());
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CNListCtrl::keyPressEvent(QKeyEvent* event) {
    if (notifyTarget != nullptr) {
        // 2 marks any auto-repeated press; it is not a running count.
        const int repeat = event->isAutoRepeat() ? 2 : 1;
        notifyTarget->onListKeyDown(this, event->key(), repeat, event->modifiers());
        const QString text = event->text();
        // Keys that yield no text, such as the arrows, report only the key-down.
        if (!text.isEmpty())
            notifyTarget->onListChar(this, text.toUcs4().value(0), repeat, event->modifiers());
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace ui
