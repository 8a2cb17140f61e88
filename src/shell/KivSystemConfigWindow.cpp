#include "shell/KivSystemConfigWindow.h"

#include <QTabWidget>

#include "KivSetup/KivPropertyTargetSelection.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"

namespace {

// The page's requests to the GUI manager, each through a key on its gate.
class GuiManagerHost : public TargetSelectionHost {
public:
    bool guiAvailable() override { return static_cast<bool>(KivKey<KivGuiManager>{kivGuiManagerGate}); }
    void closeWindows(const std::string& pattern) override {
        if (KivKey<KivGuiManager> gui{kivGuiManagerGate})
            gui->closeWindows(pattern);
    }
    void openWindow(const std::string& name) override {
        if (KivKey<KivGuiManager> gui{kivGuiManagerGate})
            gui->openNamed(name);
    }
    void prepareTargetMacro(const std::string& target) override {
        if (KivKey<KivGuiManager> gui{kivGuiManagerGate})
            gui->prepareTargetMacro(target, "");
    }
};

GuiManagerHost& guiManagerHost() {
    static GuiManagerHost host;
    return host;
}

} // namespace

void registerSystemConfigWindow(KivGuiManager& manager) {
    manager.setViewFactory("SYSOPTIONS", [](KivViewContext& context) -> QWidget* {
        auto* sheet = new QTabWidget;
        sheet->setWindowTitle(QStringLiteral("System Configuration"));
        auto* page = new KivPropertyTargetSelection(&guiManagerHost());
        sheet->addTab(page, page->windowTitle());
        page->setSheet(context.frame);
        return sheet;
    });
}
