#pragma once
// The shell's windows over a real target: the broker, the definitions, the targets' command sets and
// the GUI requests installed, and a target manager on its gate that makes targets of one class on the
// shipped Cortex of the configuration's emulator. The windows left open go before the target is
// deactivated.

#include <QMdiSubWindow>
#include <memory>
#include <string_view>

#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ShellGuiFixture.h"
#include "core/DefManager.h"
#include "core/OrvAPILocator.h"
#include "shell/KivGuiRequestServer.h"

template <class Target> class ShellTargetTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&definitions);
        installTargetCommandSets(KIV_BIN_DIR);
        requests = std::make_unique<KivGuiRequestServer>(*manager);
        kivGuiRequestsGate.connect(requests.get());
        targetManager.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            auto* made = new Target(name, kind);
            made->setProperty("SelectedTarget", "Cortex");
            made->setProperty("SelectedEmulator", "Voidrel");
            made->setProperty("SelectedInterface", "None");
            return made;
        });
        kivManagerGate.connect(&targetManager);
    }
    void TearDown() override {
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            delete child;
        if (target != nullptr)
            target->activate(false);
        kivManagerGate.disconnect();
        kivGuiRequestsGate.disconnect();
        removeTargetCommandSets();
        KivTargetOrvEmu::setDefinitions(nullptr);
        ShellGuiTest::TearDown();
    }
    // The target of the test, made by the target manager.
    void createTarget(std::string_view name, const KivTargetKind& kind) {
        target = dynamic_cast<Target*>(targetManager.createTarget(name, kind));
        ASSERT_NE(target, nullptr);
    }

    DefManager definitions{KIV_BIN_DIR};
    KivManager targetManager{"KivManager"};
    std::unique_ptr<KivGuiRequestServer> requests;
    Target* target = nullptr;
};
