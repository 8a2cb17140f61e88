#include "shell/KivTraceWindow.h"

#include "KivManager/KivTraceWindowCursor.h"
#include "KivTrace/KivTraceView.h"
#include "shell/KivViewTarget.h"

void registerTraceWindow(KivGuiManager& manager) {
    manager.setViewFactory("TRACE", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&](KivTarget* target) -> QWidget* {
            auto document = std::make_unique<KivTraceDoc>(context.title);
            // Without a trace the window still opens and reads "Not configured".
            connectTraceWindowCursor(*document, target);
            auto* view = new KivTraceView(std::move(document));
            view->initialUpdate();
            return view;
        });
    });
}
