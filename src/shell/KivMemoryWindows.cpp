#include "shell/KivMemoryWindows.h"

#include "KivManager/KivManager.h"
#include "KivView/KivMemory2View.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"

void registerMemoryWindows(KivGuiManager& manager) {
    const auto factory = [](KivViewContext& context) -> QWidget* {
        KivTarget* target = nullptr;
        std::optional<KivKey<KivManager>> targets;
        if (context.target) {
            targets.emplace(kivManagerGate);
            if (*targets)
                target = (*targets)->findTarget(context.target->name);
        }
        return createMemory2View(target, context.kind, context.title);
    };
    manager.setViewFactory("MEMORY2", factory);
    manager.setViewFactory("STACK", factory);
}
