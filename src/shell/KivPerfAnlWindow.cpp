/*
 * Connects the performance-analysis frame to the GUI manager: the address sink, the outer frame
 * and the view are registered in one call.
 */
#include "shell/KivPerfAnlWindow.h"

#include <QCloseEvent>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "core/KivProcessGates.h"
#include "shell/KivViewTarget.h"

void KivPerfAnlMdiFrame::closeEvent(QCloseEvent* event) {
    // close() returns false when the inner window ignored its close event; a frame without a
    // widget closes at once.
    if (QWidget* window = widget(); window != nullptr && !window->close()) {
        event->ignore();
        return;
    }
    KivBaseFrame::closeEvent(event);
}

void registerPerfAnlWindow(KivGuiManager& manager) {
    // "View at" of the settings dialog shows a code address in the target's other windows.
    KivPerfAnlFrame::setAddressSink([](const std::string& pattern, std::uint32_t address) {
        // The key is false without a GUI manager, and the request is then dropped.
        if (KivKey<KivGuiManager> guiManager{kivGuiManagerGate})
            guiManager->postGuiFocus(pattern, 1, static_cast<std::intptr_t>(address), nullptr);
    });
    manager.setFrameFactory("PERFORMANCEANALYSIS",
                            [](KivViewContext&) -> KivMdiChild* { return new KivPerfAnlMdiFrame; });
    manager.setViewFactory("PERFORMANCEANALYSIS", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&](KivTarget* target) -> QWidget* {
            // Either step may give null; the frame is still created, with a null engine and
            // target.
            KivTargetOrvEmu* moduleTarget = target != nullptr ? target->getOrvEmuTarget() : nullptr;
            KivTargetPerfAnl* perf = moduleTarget != nullptr ? moduleTarget->perfAnlTarget() : nullptr;
            return new KivPerfAnlFrame(perf != nullptr ? &perf->engine() : nullptr, perf, context.title);
        });
    });
}
