/*
 * Passes a module's message on as a posted GUI request, captioned "Krestovan/" plus the target's
 * name, or the bare prefix without a target.
 */
#include "KivManager/OrvMessageBox.h"

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"

OrvMessageBox::OrvMessageBox(KivTarget* target)
    : OrvServiceBase(IORV_MESSAGE_BOX_NAME, IORV_MESSAGE_BOX_VERSION, "OrvMessageBox", 100), target_(target) {
}

int OrvMessageBox::Show(const char* text, const char* buttons, int) {
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    // Null buttons are sent as an empty string.
    if (!gui || text == nullptr)
        return 0;
    gui->postGuiRequest24("Krestovan/" + (target_ != nullptr ? target_->name() : std::string()), text,
                          buttons != nullptr ? buttons : "");
    return 0;
}
