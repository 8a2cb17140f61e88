/*
 * Makes a fresh document for each panel view, moves it into the view, and registers this for the
 * "PANEL" kind with the window's arguments and title.
 */
#include "shell/KivPanelWindows.h"

#include "Nyxel/IPPanelView.h"
#include "shell/KivGuiManager.h"
#include "ui/Responder.h"

QWidget* createPanelWindow(const std::vector<std::string>& argv, const std::string& title) {
    auto document = std::make_unique<IPPanelDoc>(IPPanelView::systemIconSize());
    document->model().title = title;
    // An empty first argument or "-hide" is not taken for a file name.
    if (!argv.empty() && !argv.front().empty() && argv.front() != "-hide") {
        std::string error;
        if (!document->open(argv.front(), error))
            ui::messageBox(
                nullptr, {error, "Nyxel Panel", platform::MessageButtons::Ok, platform::MessageIcon::Error});
    }
    return new IPPanelView(std::move(document));
}

void registerPanelWindows(KivGuiManager& manager) {
    manager.setViewFactory("PANEL", [](KivViewContext& context) -> QWidget* {
        return createPanelWindow(context.argv, context.title);
    });
}
