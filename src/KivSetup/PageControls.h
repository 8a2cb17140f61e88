#pragma once
// What the setup pages share in building their controls: a control tagged with its dialog identifier,
// texts moved between the standard library and Qt, and the request for a wizard's buttons.

#include "KivSheetWizard.h"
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

// Asks the sheet holding the page for its wizard buttons; a sheet that is no wizard takes no notice.
inline void askWizardButtons(QWidget* page, std::uint32_t buttons) {
    for (QWidget* holder = page->parentWidget(); holder != nullptr; holder = holder->parentWidget())
        if (auto* host = dynamic_cast<KivWizardButtonsHost*>(holder)) {
            host->setWizardButtons(buttons);
            return;
        }
}

} // namespace setup_page
