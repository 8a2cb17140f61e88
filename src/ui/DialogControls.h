#pragma once
// Dialog controls by the numeric identifiers the system gives them: a dialog tags each control with its
// identifier, and its own logic and the tests find the control by that identifier.

#include <QString>
#include <QWidget>

namespace ui {

inline QString controlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

inline void setControlId(QWidget* control, int id) {
    control->setObjectName(controlName(id));
}

template <class T> T* findControl(const QWidget* dialog, int id) {
    return dialog->findChild<T*>(controlName(id));
}

} // namespace ui
