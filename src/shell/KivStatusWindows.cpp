#include "shell/KivStatusWindows.h"

#include "KivStatus/KivStatus186.h"
#include "KivStatus/KivStatusOrvEmu.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerStatusWindows(KivGuiManager& manager) {
    // A family's own status form shows only a target of that family.
    manager.setKindAvailability("STATUSORVEMU",
                                [](const KivShellTarget& target) { return target.family == "OrvEmu"; });
    manager.setKindAvailability("STATUS186",
                                [](const KivShellTarget& target) { return target.family == "WEX186"; });
    manager.setViewFactory("STATUSORVEMU", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [](KivTarget* target) { return createStatusOrvEmu(target); });
    });
    manager.setViewFactory("STATUS186", [&manager](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&manager](KivTarget* target) {
            KivStatus186* view = createStatus186(target);
            view->openWindow = [&manager](const std::string& name) { manager.openNamed(name); };
            return view;
        });
    });
}
