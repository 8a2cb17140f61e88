// The 80186 status window against the simulated in-circuit emulator running as a process of its own on a
// pseudo-terminal, reached through the serial link library: a typed register and a flag reach the
// emulator, and the picture follows a run to the emulator's scripted stop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <cstdlib>

#include "KivLoI186/KivLoCpuI186.h"
#include "KivManager/KivTarget186.h"
#include "KivStatus/KivStatus186.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "SimulatorProcess.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvComDLL.h"
#include "ui/CEditColored.h"

namespace {

// Puts the process-wide configuration gate on a config backed by a temporary folder, so a test
// needs no settings from outside. The destructor body runs before the members are destroyed, so
// the gate is released while config still exists.
class KivStatus186E2E : public ModuleTargetTest {
protected:
    KivStatus186E2E() { kivConfigGate.connect(&config); }
    ~KivStatus186E2E() override { kivConfigGate.disconnect(); }

    // Declaration order matters: profile takes its path from folder and config is built on
    // profile; destruction runs in reverse.
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(KivStatus186E2E, TypedRegistersAndFlagsReachTheEmulatorAndThePictureFollowsARun) {
    SimulatorProcess emulator(
        {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    // The number in the variable's name matches the port "5" selected below, which ties the link
    // to the terminal the emulator announced in its first line.
    setenv("SPORT_COM5", emulator.firstLine().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    ASSERT_EQ(link.ParamSet("port", "5"), 1);
    ASSERT_EQ(link.ParamSet("baud", "115200"), 1);
    ASSERT_EQ(link.Open(), 1);
    {
        // The inner scope ends the target's life before link is closed, since its server is handed
        // a pointer to link.
        KivTarget186 target("Wex", KivTargetKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0});
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.activate(true), 1);
        KivLoCpuI186& cpu = *target.graph()->cpu;
        target.rspServer()->setComm(&link);
        ASSERT_TRUE(eventually([&] { return cpu.control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) != 0; }));
        std::unique_ptr<KivStatus186> view(createStatus186(&target));
        view->show();
        ASSERT_TRUE(waitFor([&] {
            view->tick();
            return view->model().loaded();
        }));
        auto* ax = dynamic_cast<ui::CEditColored*>(view->control(1290));
        ASSERT_NE(ax, nullptr);
        ax->setText("1234");
        // Setting the text writes nothing yet; leaving the edit does. sendEvent delivers the event
        // before it returns, so the register can be read at once.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(ax, &leave);
        std::uint32_t value = 0;
        ASSERT_TRUE(cpu.getRegister(0x00, value));
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(ax->text(), "1234");
        std::uint32_t flags = 0;
        ASSERT_TRUE(cpu.getRegister(0x31, flags));
        static_cast<QCheckBox*>(view->control(1289))->click(); // Ov
        std::uint32_t toggled = 0;
        ASSERT_TRUE(cpu.getRegister(0x31, toggled));
        // The click inverts bit 0x800 whatever its starting state: 0x0002 becomes 0x0802, and
        // 0x0802 becomes 0x0002.
        EXPECT_EQ(toggled, flags ^ 0x800u);
        // A run to the scripted stop ends on the STOP picture.
        ASSERT_GT(cpu.go(0), 0);
        ASSERT_TRUE(eventually([&] { return !cpu.isRunning(); })) << "the scripted stop was not seen";
        // The CPU layer reports the stop first; the picture needs further ticks to catch up, so
        // each poll ticks the view.
        ASSERT_TRUE(waitFor([&] {
            view->tick();
            return view->pictureResource() == 119;
        }));
        // The view was created over the target, so it goes first, while the target is still
        // active.
        view.reset();
        ASSERT_EQ(target.activate(false), 1);
    }
    link.Close();
}

} // namespace
