/*
 * Supplies the view factory for the call stack: createOverViewTarget receives a callback that
 * turns a target and the context's title into the view.
 */
#include "shell/KivCallStackWindow.h"

#include "KivCode/KivCallStackView.h"
#include "shell/KivViewTarget.h"

void registerCallStackWindow(KivGuiManager& manager) {
    manager.setViewFactory("CALLSTACK", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(
            context, [&](KivTarget* target) { return createCallStackView(target, context.title); });
    });
}
