#pragma once
// What the setup pages share in building their controls: a control tagged with its dialog identifier,
// and texts moved between the standard library and Qt.

#include "ui/DialogControls.h"

#include <QString>

#include <string>

namespace setup_page {

template <class T> T* control(QWidget* parent, int id) {
    auto* widget = new T(parent);
    ui::setControlId(widget, id);
    return widget;
}

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace setup_page
