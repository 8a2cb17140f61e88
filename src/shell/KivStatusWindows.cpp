#include "shell/KivStatusWindows.h"

#include "KivStatus/KivStatusOrvEmu.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerStatusWindows(KivGuiManager& manager) {
    manager.setViewFactory("STATUSORVEMU", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [](KivTarget* target) { return createStatusOrvEmu(target); });
    });
}
