/*
 * Puts the wait cursor on Qt's stack of override cursors at most once per object, with the showing
 * flag pairing each push with one pop.
 */
#include "ui/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {

WaitCursor::WaitCursor(bool show) {
    set(show);
}

void WaitCursor::set(bool show) {
    if (!show) {
        restore();
        return;
    }
    if (showing)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    showing = true;
}

void WaitCursor::restore() {
    if (!showing)
        return;
    QGuiApplication::restoreOverrideCursor();
    showing = false;
}

} // namespace ui
