/*
 * Registers two view factories with the GUI manager and installs the sink that carries setup
 * commands to a target. Both factories build their view through createOverViewTarget, which hands
 * them the target, and then join the view's gates to parts of that target's graph. The sink looks
 * its target up by name on each call, so it holds no target pointer between commands.
 */
#include "shell/KivSetupWindows.h"

#include "KivExpr/KivEval.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivSetup/KivSetup1.h"
#include "KivView/KivMapper.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"
#include "shell/KivViewTarget.h"

void registerSetupWindows(KivGuiManager& manager) {
    manager.setViewFactory("SETUP186", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [](KivTarget* target) -> QWidget* {
            auto* target186 = dynamic_cast<KivTarget186*>(target);
            // The cast gives null for a null target as well as for one of another kind. The graph
            // is tested too, because both gates below are joined to its parts.
            if (target186 == nullptr || target186->graph() == nullptr)
                return nullptr;
            // The form edits the target's own document, which outlives it.
            auto* view = new KivSetup1(target186->setupDoc());
            view->drmGate().connect(target186->graph()->drm);
            view->evalGate().connect(target186->graph()->eval);
            return view;
        });
    });
    manager.setViewFactory("MAPPER", [](KivViewContext& context) -> QWidget* {
        KivMdiChild* frame = context.frame;
        return createOverViewTarget(context, [frame](KivTarget* target) -> QWidget* {
            auto* target186 = dynamic_cast<KivTarget186*>(target);
            auto* view = new KivMapper;
            // The mapper is created even when this test fails; its data source then stays
            // unconnected.
            if (target186 != nullptr && target186->graph() != nullptr)
                view->dataSrcGate().connect(target186->graph()->memory);
            if (frame != nullptr)
                view->closeWindow = [frame] { frame->close(); };
            return view;
        });
    });
    KivGuiManager::setSetupCommandSink([](const std::string& name, const std::string& text) -> std::string {
        KivKey<KivManager> targets{kivManagerGate};
        // A missing manager, an unknown name and a target of another kind all end in the same
        // message.
        auto* target = targets ? dynamic_cast<KivTarget186*>(targets->findTarget(name)) : nullptr;
        if (target == nullptr)
            return "Target " + name + " has no hardware-event setup";
        std::string error;
        target->setupDoc().command(text, &error);
        return error;
    });
}
