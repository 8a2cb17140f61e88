#include "shell/KivWatchWindows.h"

#include "KivView/KivWatchView.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerWatchWindows(KivGuiManager& manager) {
    // "LOCALS" shares the template of "WATCH": one factory serves both, told apart by the kind asked for.
    manager.setViewFactory("WATCH", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(
            context, [&](KivTarget* target) { return createWatchView(target, context.kind, context.title); });
    });
}
