// The 80186 status window on 80186 targets that reach the simulated in-circuit emulator in-process: the
// registers, flags and event lines it reads through the record protocol, and two windows on two targets
// of two emulators, each writing only what it loaded from its own target.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <memory>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivManager/KivTarget186.h"
#include "KivStatus/KivStatus186.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/CEditColored.h"

namespace {

const KivTargetKind serialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};
constexpr std::uint32_t flagsIndex = 0x31;
constexpr int ov = 1289, fl = 1244;

class KivStatus186SimGui : public ModuleTargetTest {
protected:
    KivStatus186SimGui() { kivConfigGate.connect(&config); }
    ~KivStatus186SimGui() override { kivConfigGate.disconnect(); }

    // A target on its own emulator, active, its window open and loaded.
    struct Station {
        Station(const char* name, sim::Ice186& emulator) : link(emulator) {
            target = std::make_unique<KivTarget186>(name, serialKind);
            target->setProperty("SelectedTarget", "Cortex");
            target->setProperty("SelectedEmulator", "Voidrel");
            target->setProperty("SelectedInterface", "None");
            EXPECT_EQ(target->activate(true), 1);
            target->rspServer()->setComm(&link);
            EXPECT_TRUE(
                eventually([&] { return cpu().control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) != 0; }));
            view.reset(createStatus186(target.get()));
        }
        ~Station() {
            view.reset();
            target->activate(false);
        }
        KivLoCpuI186& cpu() { return *target->graph()->cpu; }
        std::uint32_t reg(std::uint32_t index) {
            std::uint32_t value = 0;
            EXPECT_TRUE(cpu().getRegister(index, value));
            return value;
        }
        // Ticks until the window loaded what the target holds now.
        void reload() {
            view->model().statusStep();
            EXPECT_TRUE(waitFor([&] {
                view->tick();
                return view->model().loaded();
            }));
        }
        sim::Ice186Link link;
        std::unique_ptr<KivTarget186> target;
        std::unique_ptr<KivStatus186> view;
    };

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(KivStatus186SimGui, EventLinesComeFromTheEmulatorsStatusReplies) {
    sim::Ice186 emulator;
    emulator.setEventFlags(0x93);
    Station station("T1", emulator);
    ASSERT_TRUE(eventually([&] { return station.cpu().control(KivLoCpu::EVENT_FLAGS, 0, 0, 0, 0) == 0x93; }));
    station.reload();
    auto text = [&](int id) { return static_cast<QLabel*>(station.view->control(id))->text().toStdString(); };
    EXPECT_EQ(text(KivStatus186Model::idEvents), "E1:xE2:_E3:_");
    EXPECT_EQ(text(KivStatus186Model::idCounters), "C1:_C2:_");
    EXPECT_EQ(text(KivStatus186Model::idSequencer), "Triggered");
    EXPECT_EQ(text(KivStatus186Model::idBreak), "Triggered");
    EXPECT_EQ(text(KivStatus186Model::idCpuPower),
              station.cpu().control(KivLoCpu::CPU_POWER, 0, 0, 0, 0) ? "On" : "Off");
}

TEST_F(KivStatus186SimGui, TwoWindowsOnTwoEmulatorsEachWriteOnlyWhatTheyLoaded) {
    sim::Ice186 firstEmulator;
    sim::Ice186 secondEmulator;
    Station first("T1", firstEmulator);
    Station second("T2", secondEmulator);
    // A layer takes register writes once its status thread has seen the CPU stopped.
    ASSERT_TRUE(eventually([&] { return first.cpu().setRegister(flagsIndex, 0x0001); }));
    ASSERT_TRUE(eventually([&] { return second.cpu().setRegister(flagsIndex, 0x00C0); }));
    first.reload();
    second.reload();
    ASSERT_EQ(dynamic_cast<ui::CEditColored*>(first.view->control(fl))->text(), "0001");
    static_cast<QCheckBox*>(first.view->control(ov))->click();
    EXPECT_EQ(first.reg(flagsIndex), 0x0801u);
    EXPECT_EQ(second.reg(flagsIndex), 0x00C0u);
    EXPECT_EQ(dynamic_cast<ui::CEditColored*>(second.view->control(fl))->text(), "00C0");
}

} // namespace
