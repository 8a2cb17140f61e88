// The program's side of the 80186 hardware-event setup: an 80186 target on the simulated emulator,
// found by the GUI manager through the target manager. The EVT commands of the target's own command
// chain reach its setup document through the main thread's setup request and the sink the program
// installs; the SETUP186 and MAPPER kinds open their windows in place of placeholders.

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <sstream>
#include <thread>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivCommand/KivCommand.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivSetup/KivSetup1.h"
#include "KivView/KivMapper.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "ShellTargetFixture.h"
#include "shell/KivSetupWindows.h"
#include "ui/DialogControls.h"

namespace {

const KivTargetKind serialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};

class KivSetupWindowsShellTest : public ShellTargetTest<KivTarget186> {
protected:
    void SetUp() override {
        ShellTargetTest::SetUp();
        registerSetupWindows(*manager);
        createTarget("T1", serialKind);
        ASSERT_EQ(target->activate(true), 1);
        target->rspServer()->setComm(&link);
    }
    void TearDown() override {
        ShellTargetTest::TearDown();
        KivGuiManager::setSetupCommandSink({});
    }
    // A command of the target's chain, run from a thread of its own as a target's command runs while the
    // GUI thread goes on handling events.
    std::string run(const std::string& line) {
        std::ostringstream out;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            static_cast<KivCommand*>(target->parts().commandHandler)->execute(line.c_str(), nullptr, &out);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 20000));
        worker.join();
        return out.str();
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
};

TEST_F(KivSetupWindowsShellTest, EvtCommandsSaveLoadActivateAndClearTheTargetsSetup) {
    KivSetupDoc& document = target->setupDoc();
    const std::string file = dir.file("events");
    document.change([](KivSetupContent& c) {
        c.description = "saved";
        c.connections = {{"e1", "break"}};
    });
    EXPECT_EQ(run("EVT SAVE " + file), "Complex events saved\n");
    std::string error;
    KivSetupDoc reread("check");
    ASSERT_TRUE(reread.openDocument(file + ".stp", error)) << error;
    EXPECT_EQ(reread.content(), document.content());

    EXPECT_EQ(run("EVT CLEAR"), "");
    EXPECT_EQ(document.content(), KivSetupContent::defaultSetup());
    EXPECT_EQ(run("EVT LOAD " + file), "Complex events loaded\n");
    EXPECT_EQ(document.content().description, "saved");
    EXPECT_TRUE(document.isModified());

    EXPECT_EQ(run("EVT ACTIVATE"), "");
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(emulator.eventImage(), target->graph()->drm->eventImage());
    EXPECT_GT(target->graph()->drm->getSignalBit("e1", "break"), 0);
}

TEST_F(KivSetupWindowsShellTest, TheSetupAndMapperKindsOpenTheirWindows) {
    // The status window and the menu ask for "SETUP", which an 80186 target answers with its own form.
    targets->list[0].family = "WEX186";
    ASSERT_EQ(manager->openNamed("T1:SETUP"), 1);
    settle();
    KivSetup1* form = nullptr;
    KivMapper* mapper = nullptr;
    ASSERT_EQ(manager->openNamed("T1:MAPPER"), 1);
    settle();
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList()) {
        if (auto* f = dynamic_cast<KivSetup1*>(child->widget()))
            form = f;
        if (auto* m = dynamic_cast<KivMapper*>(child->widget()))
            mapper = m;
    }
    ASSERT_NE(form, nullptr);
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(form->document(), &target->setupDoc());
    EXPECT_EQ(form->drmGate().connectedServer(), static_cast<KivServer*>(target->graph()->drm));
    EXPECT_EQ(mapper->dataSrcGate().connectedServer(), static_cast<KivServer*>(target->graph()->memory));

    // The form's activation reaches the emulator.
    target->setupDoc().change([](KivSetupContent& c) { c.counter2 = 0x0102; });
    form->rebuild();
    ui::findControl<QPushButton>(form, KivSetup1::idActivate)->click();
    EXPECT_FALSE(target->setupDoc().isModified());
    EXPECT_EQ(emulator.eventImage()[28], 0x01);
    EXPECT_EQ(emulator.eventImage()[29], 0x02);

    // The mapper reads the emulator's map on its timer.
    mapper->tick();
    auto* rows = ui::findControl<QListWidget>(mapper, KivMapper::idList);
    ASSERT_EQ(rows->count(), 16);
    EXPECT_EQ(rows->item(0)->text(), "00000 - 0FFFF\tUSR");
    ui::findControl<QPushButton>(mapper, KivMapper::idClose)->click();
    settle();
    bool open = false;
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
        open = open || dynamic_cast<KivMapper*>(child->widget()) != nullptr;
    EXPECT_FALSE(open) << "Close closes the mapper window";
}

TEST_F(KivSetupWindowsShellTest, DeletingTheTargetClosesItsOpenSetupForm) {
    targets->list[0].family = "WEX186";
    ASSERT_EQ(manager->openNamed("T1:SETUP"), 1);
    settle();
    QPointer<KivSetup1> form;
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
        if (auto* f = dynamic_cast<KivSetup1*>(child->widget()))
            form = f;
    ASSERT_FALSE(form.isNull());

    // The target goes while its form is still open: the form lets go of the document and its window
    // closes, with nothing left that reaches the deleted document.
    target->activate(false);
    targetManager.deleteTarget(target);
    target = nullptr;
    if (!form.isNull()) {
        EXPECT_EQ(form->document(), nullptr);
        EXPECT_FALSE(form->isEnabled());
    }
    settle();
    EXPECT_TRUE(form.isNull()) << "the setup window closed";
}

} // namespace
