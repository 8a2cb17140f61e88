#pragma once
// Mouse events sent to a view as the window system sends them: the left button pressed, moved with it
// held, released.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void mouse(QWidget& view, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}
