/*
 * Gives two window kinds a view factory that makes a status view for the window's target. The
 * factory and view of "STATUS186" keep a reference to the manager, so the manager must outlive
 * both.
 */
#include "shell/KivStatusWindows.h"

#include "KivStatus/KivStatus186.h"
#include "KivStatus/KivStatusOrvEmu.h"
#include "shell/KivGuiManager.h"
#include "shell/KivViewTarget.h"

void registerStatusWindows(KivGuiManager& manager) {
    manager.setViewFactory("STATUSORVEMU", [](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [](KivTarget* target) { return createStatusOrvEmu(target); });
    });
    manager.setViewFactory("STATUS186", [&manager](KivViewContext& context) -> QWidget* {
        return createOverViewTarget(context, [&manager](KivTarget* target) {
            KivStatus186* view = createStatus186(target);
            // The view has no access to the manager itself, so its requests to open another window
            // go through this callback.
            view->openWindow = [&manager](const std::string& name) { manager.openNamed(name); };
            return view;
        });
    });
}
