/*
 * Builds the shell from the bottom up for each test and takes it down again afterwards. SetUp
 * points the process-wide gates and the application values at objects the fixture owns, publishes
 * two targets and only then shows a main frame, which leaves a test free to open windows in it.
 * Tests find those windows by title and call settle() so that closed ones are really gone.
 * TearDown clears the shared pointers again, since the next test in the same process uses the same
 * globals.
 */
#pragma once
// The shell's windows without the application object: a profile in a temporary folder, the settings
// store and the GUI manager on their process-wide gates, two targets, and a main frame with its bars.

#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivOStream.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "platform/Profile.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "shell/KivShellTargets.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

#include "ShellTestSupport.h"
#include "WaitFor.h"

// The dialogs of the title that show as windows of their own (not modal loops a script answers).
inline std::vector<QDialog*> shownDialogs(const QString& title) {
    std::vector<QDialog*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top);
            dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title)
            found.push_back(dialog);
    return found;
}

class ShellGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestNamedObjects();
        registerKivMessages(
            [](std::string_view name) { return static_cast<unsigned>(ui::registerMessage(name)); },
            [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        profile = std::make_unique<platform::Profile>(dir.file("unit.ini"));
        kivApp().profile = profile.get();
        kivApp().markBorders = 1;
        kivApp().multiTarget = false; // a start with a target switch in an earlier test set it
        kivApp().splitWindows = 0;
        config = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile);
        kivConfigGate.connect(config.get());
        manager = std::make_unique<KivGuiManager>();
        kivGuiManagerGate.connect(manager.get());
        // The stream writes into the buffer of sysLogText, where a test can read what was logged.
        sysLogStream = std::make_unique<KivOStream>(sysLogText.rdbuf(), "unitSysLog");
        sysLog.connect(sysLogStream.get());
        kivApp().sysLog = &sysLog;

        CKivframeAlpha1App::registerColours();
        targets = std::make_shared<KivShellTargetList>();
        // The masks differ on purpose of comparison: T1 has the low sixteen bits set, T2 only bit
        // 1, so both share that bit and no other.
        targets->list = {target("T1", 0xFFFF), target("T2", 0x2)};
        setKivShellTargets(targets);

        frame = std::make_unique<CMainFrame>();
        frame->buildBars();
        frame->resize(1000, 800);
        frame->show();
        runEventsFor(20);
    }

    void TearDown() override {
        // The frame goes first, while the gates, profile and targets its windows may use are still
        // in place.
        frame.reset();
        // No event loop runs here to carry out deleteLater(), so the pending deletions are forced
        // before the gates are disconnected.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kivApp().sysLog = nullptr;
        sysLog.disconnect();
        // Both gates let go before their objects are destroyed, so neither is left with a dangling
        // pointer.
        kivGuiManagerGate.disconnect();
        kivConfigGate.disconnect();
        manager.reset();
        config.reset();
        setKivShellTargets(nullptr);
        kivApp().profile = nullptr;
    }

    static KivShellTarget target(const std::string& name, std::uint32_t capabilities) {
        KivShellTarget t;
        t.name = name;
        t.active = true;
        t.capabilities = capabilities;
        t.family = "OrvEmu";
        return t;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> names;
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            names.push_back(child->windowTitle().toStdString());
        return names;
    }

    // The first child with the title wins when several share it; null when there is none.
    QMdiSubWindow* window(const std::string& title) const {
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            if (child->windowTitle().toStdString() == title)
                return child;
        return nullptr;
    }

    void settle() {
        runEventsFor(10);
        // Processing events alone can leave deferred deletions pending, hence the explicit
        // delivery.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are destroyed in reverse order, so the folder outlives the profile kept in it.
    ShellTempDir dir;
    std::unique_ptr<platform::Profile> profile;
    std::unique_ptr<KivConfig> config;
    std::unique_ptr<KivGuiManager> manager;
    std::stringstream sysLogText;
    std::unique_ptr<KivOStream> sysLogStream;
    KivSysLog sysLog;
    std::shared_ptr<KivShellTargetList> targets;
    std::unique_ptr<CMainFrame> frame;
};
