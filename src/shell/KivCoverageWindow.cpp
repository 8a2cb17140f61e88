/*
 * Creates a coverage view and, when the context has a target, gives the view's model a lookup for
 * that target's coverage server.
 */
#include "shell/KivCoverageWindow.h"

#include "KivManager/KivCoverageLookup.h"
#include "KivTrace/coverage/KivCoverage.h"
#include "shell/KivGuiManager.h"

void registerCoverageWindow(KivGuiManager& manager) {
    manager.setViewFactory("COVERAGE", [](KivViewContext& context) -> QWidget* {
        auto* view = new KivCoverage;
        // The lookup keeps its own copy of the name, so it does not need the context later, and it
        // is in place before initialUpdate runs.
        if (context.target)
            view->model().serverLookup = [name = context.target->name] { return coverageServerOf(name); };
        view->initialUpdate();
        return view;
    });
}
