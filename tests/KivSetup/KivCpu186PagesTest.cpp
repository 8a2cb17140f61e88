// The 80186 processor pages on an 80186 target that reaches the simulated in-circuit emulator in-process.

#include "KivCpu186Pages.h"
#include "KivSheetWizard.h"

#include "Ice186.h"
#include "Ice186Link.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

const KivTargetKind serialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};
using Clock = KivPropertyCpuI186;

// Connects a real target, its CPU layer and the property pages to an emulator in the same process,
// with settings in a temporary ini file. The target is declared last so that it is destroyed
// first, while the link, the emulator and the settings it works with still exist.
class KivCpu186Pages : public ModuleTargetTest {
protected:
    KivCpu186Pages() : link(emulator) { kivConfigGate.connect(&config); }
    // The target is shut down before the settings gate is disconnected, so the settings can still
    // be reached during deactivation.
    ~KivCpu186Pages() override {
        if (target)
            target->activate(false);
        kivConfigGate.disconnect();
    }
    // Every test that needs a running target calls this first. Its ASSERTs leave only this
    // function, so a failed start does not by itself end the test.
    void start() {
        target = std::make_unique<KivTarget186>("T186", serialKind);
        target->setProperty("SelectedTarget", "Cortex");
        target->setProperty("SelectedEmulator", "Voidrel");
        target->setProperty("SelectedInterface", "None");
        ASSERT_EQ(target->activate(true), 1);
        // The selected interface is "None", so the link to the emulator is attached by hand.
        target->rspServer()->setComm(&link);
        // The connection comes up in the background, so its state is polled. Waiting for the 20000
        // kHz clock as well makes sure the set-up is over before a test writes a frequency of its
        // own.
        ASSERT_TRUE(eventually([&] { return cpu().control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) != 0; }));
        // The CPU layer's set-up gives the emulator its clock.
        ASSERT_TRUE(eventually([&] { return cpu().control(14, 0, 0, 0, 0) == 20000; }));
    }
    KivLoCpuI186& cpu() { return *target->graph()->cpu; }
    // Gives the page both places it writes to, the CPU layer and the target. The test that uses
    // this disconnects both again at its end.
    void bind(KivPropertyCpuI186& page) {
        page.data.cpu.connect(&cpu());
        page.data.target.connect(target.get());
    }
    std::string stored(const char* key) {
        std::string text = "<none>";
        config.readString(1, "CPU", key, text);
        return text;
    }
    template <class T> T* at(QWidget& page, int id) { return ui::findControl<T>(&page, id); }

    TempFolder folder;
    platform::Profile profile{folder.file("t186.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    sim::Ice186 emulator;
    sim::Ice186Link link;
    std::unique_ptr<KivTarget186> target;
};

TEST_F(KivCpu186Pages, An8086HasNoPcbControls) {
    start();
    target->setCpuType("8086");
    KivPropertyCpuI186 clock;
    KivPropertyCpu186Type type;
    type.data.target.connect(target.get());
    // The type page gets a pointer to the clock page's flag and clears it at once for an 8086. The
    // clock page must outlive this use of the pointer.
    type.setPcbFlag(&clock.data.pcbControls);
    EXPECT_EQ(clock.data.pcbControls, 0);
    type.onSetActive();
    EXPECT_TRUE(at<QRadioButton>(type, 1643)->isChecked());
    clock.onSetActive();
    EXPECT_FALSE(at<QRadioButton>(clock, Clock::IDC_PCB_MEMORY)->isEnabled());
    EXPECT_FALSE(at<QLineEdit>(clock, Clock::IDC_PCB_ADDR)->isEnabled());

    // The click alone sets the shared flag again. The clock page shows it on its next activation,
    // before the type page's OK has stored anything.
    at<QRadioButton>(type, 1326)->click();
    clock.onSetActive();
    EXPECT_TRUE(at<QLineEdit>(clock, Clock::IDC_PCB_ADDR)->isEnabled());
    type.onOK();
    // This local hides the fixture's stored(): the CPU type is read from the target, not from the
    // settings file.
    std::string stored;
    target->getProperty("CpuType", stored);
    EXPECT_EQ(stored, "EB");
    type.data.target.disconnect();
}

TEST_F(KivCpu186Pages, ClockAndPcbGoToTheEmulatorTheTargetAndTheSettings) {
    start();
    KivPropertyCpuI186 page;
    bind(page);
    page.onInitDialog();
    page.onSetActive();
    EXPECT_EQ(at<QLineEdit>(page, Clock::IDC_FREQUENCY)->text(), "20");
    EXPECT_EQ(at<QLineEdit>(page, Clock::IDC_PCB_ADDR)->text(), "FF00");
    at<QLineEdit>(page, Clock::IDC_FREQUENCY)->setText("12.5");
    at<QRadioButton>(page, Clock::IDC_PCB_MEMORY)->click();
    ASSERT_TRUE(page.onOK());
    // Command 14 reads the clock back in kHz, so 12.5 MHz on the page is 12500 here.
    EXPECT_EQ(cpu().control(14, 0, 0, 0, 0), 12500);
    std::uint32_t value = 0;
    ASSERT_TRUE(target->getPropertyUInt("CLKFREQ", &value));
    EXPECT_EQ(value, 12500u);
    ASSERT_TRUE(target->getPropertyUInt("PCB", &value));
    // The target keeps space and address in one number: the top bit 0x80000000 for memory space
    // plus the base 0xFF00. The settings below hold the two under separate keys.
    EXPECT_EQ(value, 0x8000FF00u);
    // The emulator is reached over the link and may lag behind onOK(), so its state is polled
    // before the base is read.
    EXPECT_TRUE(eventually([&] { return emulator.pcbInMemory() == 1; }));
    EXPECT_EQ(emulator.pcbBase(), 0xFF00u);
    EXPECT_EQ(stored("CLKFREQ"), "12500");
    EXPECT_EQ(stored("PCB"), "0000FF00");
    EXPECT_EQ(stored("PCBSPACE"), "1");

    // Fractions of a kHz are cut off, not rounded: 33.3339 MHz is 33333.9 kHz and is stored as
    // 33333.
    at<QLineEdit>(page, Clock::IDC_FREQUENCY)->setText("33.3339");
    ASSERT_TRUE(page.onOK());
    EXPECT_EQ(stored("CLKFREQ"), "33333");
    // Typed as 16.384 MHz, stored as 16384 kHz, although the typed value's binary form lies a hair
    // below it and a plain truncation would store 16383.
    at<QLineEdit>(page, Clock::IDC_FREQUENCY)->setText("16.384");
    ASSERT_TRUE(page.onOK());
    EXPECT_EQ(stored("CLKFREQ"), "16384");
    page.data.cpu.disconnect();
    page.data.target.disconnect();
}

TEST_F(KivCpu186Pages, ASourceNobodyChoseLeavesTheEmulatorsSourcesAsTheyAre) {
    start();
    // Taken after the set-up has finished, so a later difference comes from the page's data.
    const std::uint8_t configuration = emulator.configuration();
    KivPropertyCpuI186Data data;
    data.cpu.connect(&cpu());
    // -1 stands for no choice made. ok() has to skip such a source instead of sending it as a
    // number.
    ASSERT_EQ(data.clockSource, -1);
    ASSERT_EQ(data.powerSource, -1);
    data.frequency = 12.5;
    data.ok();
    EXPECT_EQ(cpu().control(14, 0, 0, 0, 0), 12500) << "the rest of the page still went";
    EXPECT_EQ(emulator.configuration(), configuration) << "no clock source was sent";
    data.clockSource = 1;
    data.ok();
    // Source 1 appears as 0x02 in the two low bits of the configuration; the mask leaves the other
    // bits out of the comparison.
    EXPECT_TRUE(eventually([&] { return (emulator.configuration() & 0x03) == 0x02; })) << "a chosen one is";
    data.cpu.disconnect();
}

TEST_F(KivCpu186Pages, DefaultsAndAFrequencyOutOfRange) {
    KivPropertyCpuI186 page; // nothing bound, no settings
    page.onInitDialog();
    EXPECT_EQ(page.data.frequency, 20.0);
    EXPECT_EQ(at<QLineEdit>(page, Clock::IDC_PCB_ADDR)->text(), "FF00");
    // With neither button checked the page shows that no source was chosen, in keeping with the -1
    // in its data.
    EXPECT_FALSE(at<QRadioButton>(page, Clock::IDC_CLOCK_INTERNAL)->isChecked());
    EXPECT_FALSE(at<QRadioButton>(page, Clock::IDC_CLOCK_EXTERNAL)->isChecked());

    std::string box;
    // The answer is queued first because onOK() opens the message box and waits for it. The
    // handler keeps the text and closes the box with OK.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
        box = r.text;
        return int(platform::AnswerOk);
    });
    at<QLineEdit>(page, Clock::IDC_FREQUENCY)->setText("100.1");
    EXPECT_FALSE(page.onOK());
    EXPECT_EQ(box, KivPropertyCpuI186Data::RangeMessage);
    EXPECT_EQ(stored("CLKFREQ"), "<none>");

    // Settings written earlier are what a new page starts with.
    config.writeInt(1, "CPU", "CLKFREQ", 8000);
    config.writeString(1, "CPU", "PCB", "0000FE00");
    KivPropertyCpuI186 again;
    again.onInitDialog();
    EXPECT_EQ(at<QLineEdit>(again, Clock::IDC_FREQUENCY)->text(), "8");
    EXPECT_EQ(at<QLineEdit>(again, Clock::IDC_PCB_ADDR)->text(), "FE00");
}

// A sheet running as a wizard, keeping what its pages ask for.
struct WizardHost : QWidget, KivWizardButtonsHost {
    std::vector<std::uint32_t> asked;
    void setWizardButtons(std::uint32_t buttons) override { asked.push_back(buttons); }
};

// In a wizard the clock page asks for Back and Next, and leaving it checks the frequency without writing.
TEST_F(KivCpu186Pages, InAWizardTheClockIsCheckedWhenThePageIsLeft) {
    WizardHost host;
    // The host is the page's Qt parent and deletes it, so the test must not. The page also finds
    // the wizard interface through this parent.
    auto* page = new KivPropertyCpuI186(&host);
    page->onInitDialog();
    page->onSetActive();
    EXPECT_EQ(host.asked, std::vector<std::uint32_t>{WizardBack | WizardNext});
    std::string box;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
        box = r.text;
        return int(platform::AnswerOk);
    });
    at<QLineEdit>(*page, Clock::IDC_FREQUENCY)->setText("100.1");
    // A false result refuses to leave the page. The same range check as on OK runs here, with the
    // same message.
    EXPECT_FALSE(page->onKillActive());
    EXPECT_EQ(box, KivPropertyCpuI186Data::RangeMessage);
    at<QLineEdit>(*page, Clock::IDC_FREQUENCY)->setText("12.5");
    EXPECT_TRUE(page->onKillActive());
    // Leaving takes the typed value into the page's data, while the settings stay unwritten.
    EXPECT_EQ(page->data.frequency, 12.5);
    EXPECT_EQ(stored("CLKFREQ"), "<none>");
}

} // namespace
