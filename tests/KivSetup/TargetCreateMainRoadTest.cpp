// The demo target made from the windows: in the program started with a fresh profile, "System
// Configuration", "Target Selection", Add, and the setup dialog answered with the demo's choices. The
// target connects to the emulator without hardware and activates, the profile keeps it, and the next
// start restores it active.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "../shell/ShellTestSupport.h"
#include "DlgOrvEmuSetup.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivPropertyTargetSelection.h"
#include "WaitFor.h"
#include "core/DefManager.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivManagerTargets.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// Plays a user's round through the program in one test: a first application creates a target
// through its own windows, then a second application on the same profile has to bring it back with
// no window touched. The answer to the setup dialog is registered before the click that opens it,
// and picks its rows by their exact text. Whether the target is active is asked of the manager
// behind its gate, not of the windows, so both runs are judged by the same question.
void pickRow(QTreeWidget* list, const char* text) {
    const auto items = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    // Guards front() against an empty match. A failed ASSERT leaves only this function, so the
    // code that called it still runs on.
    ASSERT_EQ(items.size(), 1) << text;
    list->setCurrentItem(items.front());
}

bool demoActive() {
    KivKey<KivManager> manager{kivManagerGate};
    // False covers three cases alike: no manager behind the gate, no target of that name, or a
    // target that is not active. That lets the second run poll while the program is still
    // starting.
    KivTarget* demo = manager ? manager->findTarget("Demo") : nullptr;
    return demo != nullptr && demo->isActive();
}

TEST(TargetCreateMainRoadGuiTest, DemoTargetMadeInTheSystemConfigurationSheet) {
    ShellTempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The profile is later read from this folder as fresh.ini, so the working directory has to
    // change before the application starts.
    std::filesystem::current_path(dir.path());
    useTestNamedObjects();
    setOrvAPIFolder(KIV_BIN_DIR);
    DefManager definitions{KIV_BIN_DIR};
    // The address of a local object is handed over, so it is cleared again before that object
    // ends.
    KivTargetOrvEmu::setDefinitions(&definitions);
    // As the program's start does.
    installTargetManager();
    installTargetCommandSets();
    {
        CKivframeAlpha1App app;
        ASSERT_TRUE(app.initInstance({"-config=fresh", "-nohello", "-nosyslog"}));
        {
            // The key lives in its own block and is given back before events are processed.
            KivKey<KivGuiManager> gui{kivGuiManagerGate};
            ASSERT_TRUE(gui);
            gui->openNamed("SYSOPTIONS");
        }
        QApplication::processEvents();
        QPointer<QPushButton> add =
            ui::findControl<QPushButton>(app.mainFrame(), KivPropertyTargetSelection::IDC_ADD);
        ASSERT_NE(add, nullptr);
        // QPointer turns null when its widget is destroyed, so the check after the click tells
        // whether the list outlived the dialog.
        QPointer<QTreeWidget> rows =
            ui::findControl<QTreeWidget>(app.mainFrame(), KivPropertyTargetSelection::IDC_TARGETS);
        ui::Responder::instance().answerDialog([](QDialog& dialog) {
            const auto families = ui::findControl<QListWidget>(&dialog, DlgOrvEmuSetup::IDC_FAMILY)
                                      ->findItems("Cortex", Qt::MatchExactly);
            ASSERT_EQ(families.size(), 1);
            ui::findControl<QListWidget>(&dialog, DlgOrvEmuSetup::IDC_FAMILY)
                ->setCurrentItem(families.front());
            pickRow(ui::findControl<QTreeWidget>(&dialog, DlgOrvEmuSetup::IDC_EMULATOR), "Voidrel");
            pickRow(ui::findControl<QTreeWidget>(&dialog, DlgOrvEmuSetup::IDC_INTERFACE), "None");
            ui::findControl<QLineEdit>(&dialog, DlgOrvEmuSetup::IDC_TNAME)->setText("Demo");
            ui::findControl<QPushButton>(&dialog, DlgOrvEmuSetup::IDC_OK)->click();
        });
        add->click();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->topLevelItemCount(), 1);
        EXPECT_EQ(rows->topLevelItem(0)->text(0), "Demo");
        EXPECT_TRUE(demoActive());
        app.mainFrame()->close();
        app.exitInstance();
    }
    const std::string ini = dir.read("fresh.ini");
    for (const char* entry : {"Configured=1", "Name=Demo", "Config=OrvEmu", "SelectedTarget=Cortex",
                              "SelectedEmulator=Voidrel", "SelectedInterface=None"})
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << "\n" << ini;
    {
        CKivframeAlpha1App again;
        ASSERT_TRUE(again.initInstance({"-config=fresh", "-nohello", "-nosyslog"}));
        // The system monitor restores the profile's targets once the program runs.
        EXPECT_TRUE(waitFor([] { return demoActive(); }, 20000));
        again.mainFrame()->close();
        again.exitInstance();
    }
    KivTargetOrvEmu::setDefinitions(nullptr);
    std::filesystem::current_path(previous);
}

} // namespace
