/*
 * Builds the trace window for the kind "TRACE": a document connected to the target's trace, a view
 * that owns the document, and a frame around the view that is handed back to the manager. Focus
 * changes in the view go out through the manager's gate, and the frame's control button handler
 * opens the "SETUP" window.
 */
#include "shell/KivTraceWindow.h"

#include "KivManager/KivTraceWindowCursor.h"
#include "KivTrace/KivTraceFrame.h"
#include "KivTrace/KivTraceView.h"
#include "core/KivProcessGates.h"
#include "shell/KivAppCommands.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"
#include "ui/parts/HotKeyManager.h"

void registerTraceWindow(KivGuiManager& manager) {
    KivTraceView::setMenuShortcutUpdater(
        [](QMenu* menu) { HotKeyManager::instance().updateMenuShortcuts(menu); });
    manager.setViewFactory("TRACE", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&](KivTarget* target) -> QWidget* {
            // The document is connected before it is moved into the view, since the local pointer
            // is null afterwards.
            auto document = std::make_unique<KivTraceDoc>(context.title);
            // Without a trace the window still opens and reads "Not configured".
            connectTraceWindowCursor(*document, target);
            auto* view = new KivTraceView(std::move(document));
            auto* frame = new KivTraceFrame(view);
            // The window the manager knows is the frame: it is the one left out of its own focus.
            view->setFocusSink(
                [frame](const std::string& pattern, std::int32_t kind, std::uint32_t value, QWidget*) {
                    // The key is taken anew for each focus change, and without a manager the
                    // change is dropped.
                    if (KivKey<KivGuiManager> guiManager{kivGuiManagerGate})
                        guiManager->postGuiFocus(pattern, static_cast<std::uintptr_t>(kind),
                                                 static_cast<std::intptr_t>(value), frame);
                });
            frame->setControlHandler([] { openTargetWindow("SETUP"); });
            view->initialUpdate();
            frame->updateStatus();
            return frame;
        });
    });
}
