#include "shell/KivWatchWindows.h"

#include "KivManager/KivManager.h"
#include "KivView/KivWatchView.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"

void registerWatchWindows(KivGuiManager& manager) {
    // "LOCALS" shares the template of "WATCH": one factory serves both, told apart by the kind asked for.
    manager.setViewFactory("WATCH", [](KivViewContext& context) -> QWidget* {
        KivTarget* target = nullptr;
        std::optional<KivKey<KivManager>> targets;
        if (context.target) {
            targets.emplace(kivManagerGate);
            if (*targets)
                target = (*targets)->findTarget(context.target->name);
        }
        return createWatchView(target, context.kind, context.title);
    });
}
