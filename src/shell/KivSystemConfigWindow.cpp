#include "shell/KivSystemConfigWindow.h"

#include <QDialog>
#include <QTabWidget>
#include <QVBoxLayout>

#include "KivManager/KivMultiCtrlConfig.h"
#include "KivSetup/KivPropertyTargetSelection.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"
#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"
#include "shell/KivShellTargets.h"
#include "ui/KivUIDialogMultiCtrl.h"
#include "ui/Responder.h"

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
    // A target added, removed, activated or reconfigured in the sheet shows in the target bar, and the
    // menus and buttons that need a current target follow, at once.
    void activeTargetsChanged(const std::string& current) override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            const std::string name = current.empty() ? frame->getCurrentTarget() : current;
            frame->rebuildTargetList(name);
        }
    }
    void clearCurrentTarget() override {
        if (CMainFrame* frame = CMainFrame::instance())
            frame->setCurrentTarget({});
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
        sheet->setProperty(KivGuiManager::viewCaptionProperty, sheet->windowTitle());
        auto* page = new KivPropertyTargetSelection(&guiManagerHost());
        sheet->addTab(page, page->windowTitle());
        page->setSheet(context.frame);
        return sheet;
    });
    // The same sheet as a dialog of its own that leaves the other windows usable while it shows; it
    // deletes itself when it closes.
    manager.setKindHandler("SYSOPTIONS2", [](const KivViewContext&) {
        auto* sheet = new QDialog(CMainFrame::instance());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowTitle(QStringLiteral("System Configuration"));
        auto* pages = new QTabWidget(sheet);
        auto* page = new KivPropertyTargetSelection(&guiManagerHost());
        pages->addTab(page, page->windowTitle());
        page->setSheet(sheet);
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(pages);
        sheet->setModal(false);
        sheet->show();
        return 1;
    });
    // A target's configuration: it asks what it has to ask in its own dialogs; one it took resets it,
    // and every window shows the result. Without the target nothing opens.
    for (const bool link : {true, false})
        manager.setKindHandler(
            link ? "CONFIGCOMM" : "CONFIGTARGET", [link, &manager](const KivViewContext& context) {
                if (!context.target)
                    return -1;
                if (kivShellTargets().configure(context.target->name, link ? 2 : 1, link ? 1 : 2))
                    manager.refreshWindows("*", 0);
                return 1;
            });
    // Which synchronised run-control commands each active target takes part in, asked modally.
    manager.setKindHandler("MULTICTRL", [](const KivViewContext&) {
        KivMultiCtrlConfig targets;
        ui::KivUIDialogMultiCtrl dialog(targets, CMainFrame::instance());
        ui::execModal(dialog);
        return 1;
    });
}
