/*
 * Finds the context's target by name through the target manager and creates a code view on it with
 * the context's title and arguments.
 */
#include "shell/KivCodeWindows.h"

#include "KivCode/KivCodeView.h"
#include "KivManager/KivManager.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"

void registerCodeWindows(KivGuiManager& manager) {
    manager.setViewFactory("SOURCE", [](KivViewContext& context) -> QWidget* {
        KivTarget* target = nullptr;
        // Declared outside the if so that the key lives until the factory returns and is still
        // held while createCodeView receives the target pointer.
        std::optional<KivKey<KivManager>> targets;
        if (context.target) {
            targets.emplace(kivManagerGate);
            if (*targets)
                target = (*targets)->findTarget(context.target->name);
        }
        return createCodeView(target, context.title, context.argv);
    });
}
