/*
 * Registers one factory for both window kinds; makeTargetView supplies the target, and
 * context.kind tells createMemory2View which kind was asked for.
 */
#include "shell/KivMemoryWindows.h"

#include "KivView/KivMemory2View.h"
#include "shell/KivViewTarget.h"

void registerMemoryWindows(KivGuiManager& manager) {
    const auto factory = [](KivViewContext& context) -> QWidget* {
        return makeTargetView(context, [&](KivTarget* target) {
            return createMemory2View(target, context.kind, context.title);
        });
    };
    manager.setViewFactory("MEMORY2", factory);
    manager.setViewFactory("STACK", factory);
}
