#include "shell/KivEventsWindow.h"

#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/events/ui/CevUI.h"
#include "shell/KivMdiChild.h"
#include "shell/KivViewTarget.h"

void registerEventsWindow(KivGuiManager& manager) {
    manager.setViewFactory("CEVUI", [](KivViewContext& context) -> QWidget* {
        KivMdiChild* frame = context.frame;
        return createOverViewTarget(context, [frame](KivTarget* target) -> QWidget* {
            auto* module = dynamic_cast<KivTargetOrvEmu*>(target);
            CevServEngine* engine = module != nullptr ? module->getEventsEngine() : nullptr;
            if (engine == nullptr)
                return nullptr;
            // The engine belongs to the target and keeps the setup after the window closes.
            auto* view = new CevUI;
            view->setEngine(engine);
            view->resizeParentFrame(frame);
            return view;
        });
    });
}
