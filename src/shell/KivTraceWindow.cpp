#include "shell/KivTraceWindow.h"

#include "KivManager/KivTraceWindowCursor.h"
#include "KivTrace/KivTraceView.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerTraceWindow(KivGuiManager& manager) {
    manager.setViewFactory("TRACE", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&](KivTarget* target) -> QWidget* {
            auto document = std::make_unique<KivTraceDoc>(context.title);
            // Without a trace the window still opens and reads "Not configured".
            connectTraceWindowCursor(*document, target);
            auto* view = new KivTraceView(std::move(document));
            view->setFocusSink(
                [](const std::string& pattern, std::int32_t kind, std::uint32_t value, QWidget* sender) {
                    if (KivKey<KivGuiManager> guiManager{kivGuiManagerGate})
                        guiManager->postGuiFocus(pattern, static_cast<std::uintptr_t>(kind),
                                                 static_cast<std::intptr_t>(value), sender);
                });
            view->initialUpdate();
            return view;
        });
    });
}
