#include "shell/KivEventsWindow.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSetup/KivMatchDialog.h"
#include "KivView/events/CevUI.h"
#include "core/KivProcessGates.h"
#include "shell/KivMdiChild.h"
#include "shell/KivViewTarget.h"

namespace {

CevServEngine* engineOf(KivTarget* target) {
    auto* module = dynamic_cast<KivTargetOrvEmu*>(target);
    return module != nullptr ? module->getEventsEngine() : nullptr;
}

} // namespace

void registerEventsWindow(KivGuiManager& manager) {
    // Only a module target whose processor has an events description has an engine to show.
    manager.setKindAvailability("CEVUI", [](const KivShellTarget& shown) {
        KivKey<KivManager> targets{kivManagerGate};
        return targets && engineOf(targets->findTarget(shown.name)) != nullptr;
    });
    CevUI::setMatchEditor(&KivMatchDialog::editEngineMatches);
    manager.setViewFactory("CEVUI", [](KivViewContext& context) -> QWidget* {
        KivMdiChild* frame = context.frame;
        return createOverViewTarget(context, [frame](KivTarget* target) -> QWidget* {
            CevServEngine* engine = engineOf(target);
            if (engine == nullptr)
                return nullptr;
            // The engine belongs to the target and keeps the setup after the window closes.
            auto* view = new CevUI;
            view->setTarget(target->parts().loCpu, target->parts().state);
            view->setEngine(engine);
            view->resizeParentFrame(frame);
            return view;
        });
    });
}
