/*
 * Builds the code scope through createOverViewTarget and links it back to the GUI manager, so that
 * a focus request raised in the view is posted as a GUI focus request.
 */
#include "shell/KivCodeScopeWindow.h"

#include "KivCode/KivCodeScope.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerCodeScopeWindow(KivGuiManager& manager) {
    manager.setViewFactory("CODESCOPE", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&](KivTarget* target) {
            KivCodeScope* view = createCodeScope(target, context.title);
            view->setFocusSink(
                [](const std::string& pattern, int kind, std::uint32_t address, QWidget* sender) {
                    // The manager is taken through its gate at each request rather than captured
                    // at registration; when the gate yields none, the request is dropped.
                    if (KivKey<KivGuiManager> guiManager{kivGuiManagerGate})
                        guiManager->postGuiFocus(pattern, static_cast<std::uintptr_t>(kind),
                                                 static_cast<std::intptr_t>(address), sender);
                });
            return view;
        });
    });
}
