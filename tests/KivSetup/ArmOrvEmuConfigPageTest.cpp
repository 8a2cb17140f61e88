/*
 * Drives the settings page through its controls, against a scripted emulator module held in
 * memory, and checks both what the controls show and what parameters the module ends up with. A
 * test adjusts the script if it needs to, calls open() so that the page reads the module, then
 * changes controls and calls onApply, onKillActive or onCancel. Message boxes go to the shared
 * ui::Responder, so an answer has to be queued before the step that raises the box. The requests
 * collect in shown, in the order they were raised.
 */
#include "ArmOrvEmuConfigPage.h"

#include "VioEmu/VioEmuModule.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Page = ArmOrvEmuConfigPage;

struct ArmOrvEmuConfigPageTest : ::testing::Test {
    VioEmuModule module;
    Page page;
    std::vector<platform::MessageRequest> shown;

    void SetUp() override {
        ASSERT_NE(module.script, nullptr);
        // The responder is one shared instance, so whatever an earlier test left in it must go
        // before this one starts.
        ui::Responder::instance().clear();
        ui::Responder::instance().setStrict(true);
        const std::pair<const char*, const char*> params[] = {
            {"Processor", "ARM9"},     {"semihosting_enabled", "0"},
            {"top_of_memory", "8000"}, {"cmdline", ""},
            {"JtagSpeed", "10000"},    {"JtagHeader", "ARM,trst:1,reset:r"},
            {"JtagInitDelay", "100"},  {"BypassTest", "0"},
            {"MemFast", "Fast"},       {"ScratchMem", "0x20000000"},
            {"CoreSightSWJ", "JTAG"},
        };
        for (auto [name, value] : params)
            module.script->SetParam(name, value);
        // The third figure is the current clock in kHz, which JtagClock() gives back: 10000 here
        // appears on the page as 10MHz.
        module.script->SetJtagClock(30000, 60000, 10000, 0);
    }
    void TearDown() override {
        // An answer that no box used up fails the test, so queuing one also asserts that the box
        // appears.
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
        ui::Responder::instance().setStrict(false);
    }
    // The module has to be set before onInitDialog. Refusals, alignments and a different processor
    // are scripted before this call when the opening page must see them.
    void open() {
        page.setModule(module.emu);
        page.onInitDialog();
        page.onSetActive();
    }
    // Queues the answer for a single box; a test that expects two boxes calls this twice. The
    // handler writes to shown through this, so it must be used up while the fixture lives.
    void answer(int button) {
        ui::Responder::instance().answerMessage([this, button](const platform::MessageRequest& r) {
            shown.push_back(r);
            return button;
        });
    }
    // A missing control is reported with its id, but the null pointer is still returned, because
    // the ASSERT macros cannot be used in a function that returns a value.
    template <class T> T* at(int id) {
        T* c = ui::findControl<T>(&page, id);
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    std::string param(const char* name) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        return module.emu->ParamGetValue(name, value) ? value : "<unknown>";
    }
};

TEST_F(ArmOrvEmuConfigPageTest, ShowsTheModuleAndItsClockList) {
    open();
    // The module holds "8000" without a prefix; the page adds the 0x.
    EXPECT_EQ(at<QLineEdit>(Page::IDC_TOP_OF_MEMORY)->text(), "0x8000");
    // "ARM,trst:1,reset:r" is split over three boxes: the probe name, reset:r as "Reset CPU" and
    // trst:1 as "High".
    EXPECT_EQ(at<QComboBox>(Page::IDC_PROBE)->currentText(), "ARM");
    EXPECT_EQ(at<QComboBox>(Page::IDC_RESET)->currentText(), "Reset CPU");
    EXPECT_EQ(at<QComboBox>(Page::IDC_TRST)->currentText(), "High");
    EXPECT_EQ(at<QLineEdit>(Page::IDC_SLEEP)->text(), "100");
    // JtagInitDelay is just "100", with no "r:" part, so the reset duration reads as 0.
    EXPECT_EQ(at<QLineEdit>(Page::IDC_RESET_DURATION)->text(), "0");
    EXPECT_EQ(at<QLabel>(Page::IDC_ADDRESS_LABEL)->text(), "Scratch Memory Address");
    EXPECT_FALSE(at<QComboBox>(Page::IDC_VECTORS)->isEnabled());
    EXPECT_FALSE(at<QComboBox>(Page::IDC_DBGRQ)->isEnabled());
    EXPECT_FALSE(at<QLineEdit>(Page::IDC_COMMAND_LINE)->isEnabled());
    auto* clock = at<QComboBox>(Page::IDC_CLOCK);
    ASSERT_EQ(clock->count(), 13);
    EXPECT_EQ(clock->itemText(2), "30MHz");
    EXPECT_EQ(clock->currentText(), "10MHz");
    EXPECT_EQ(module.script->JtagClock(), 10000);
}

TEST_F(ArmOrvEmuConfigPageTest, SemihostingRefusedByTheModule) {
    module.script->RefuseParam("semihosting_enabled", "semihosting needs a vector catch");
    open();
    answer(platform::AnswerOk);
    at<QCheckBox>(Page::IDC_SEMIHOSTING)->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Semihosting");
    EXPECT_EQ(shown[0].text, "semihosting needs a vector catch");
    // The refused click must not leave the box checked, and the field that depends on semihosting
    // stays disabled.
    EXPECT_FALSE(at<QCheckBox>(Page::IDC_SEMIHOSTING)->isChecked());
    EXPECT_FALSE(at<QLineEdit>(Page::IDC_TOP_OF_MEMORY)->isEnabled());
}

TEST_F(ArmOrvEmuConfigPageTest, ARefusedValueKeepsTheSheetOpenAndCancelRestores) {
    open();
    at<QComboBox>(Page::IDC_CLOCK)->setCurrentText("20MHz");
    at<QComboBox>(Page::IDC_MEMORY_SPEED)->setCurrentText("Slow");
    at<QLineEdit>(Page::IDC_RESET_DURATION)->setText("50");
    module.script->RefuseParam("JtagSpeed", "probe cannot run at 20MHz");
    answer(platform::AnswerOk);
    // The refused clock makes onApply fail, yet the other parameters are written all the same,
    // which is why the new MemFast and JtagInitDelay are already in the module below.
    EXPECT_FALSE(page.onApply());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "JtagSpeed");
    EXPECT_EQ(shown[0].text, "probe cannot run at 20MHz");
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(param("MemFast"), "Slow");
    // The sleep of 100 and the duration of 50 share this one parameter.
    EXPECT_EQ(param("JtagInitDelay"), "100,r:50");
    // Cancel has to undo the writes that got through during the failed apply.
    page.onCancel();
    EXPECT_EQ(param("MemFast"), "Fast");
    EXPECT_EQ(param("JtagInitDelay"), "100");
    EXPECT_EQ(param("CoreSightSWJ"), "JTAG");
}

TEST_F(ArmOrvEmuConfigPageTest, TiProbeRelabelsTheLinesAndSwdNeedsAnSwdProbe) {
    open();
    at<QComboBox>(Page::IDC_PROBE)->setCurrentText("TI");
    EXPECT_EQ(at<QLabel>(Page::IDC_RESET_LABEL)->text(), "EMU1");
    EXPECT_EQ(at<QLabel>(Page::IDC_DBGRQ_LABEL)->text(), "EMU0");
    EXPECT_TRUE(at<QComboBox>(Page::IDC_DBGRQ)->isEnabled());
    ASSERT_TRUE(page.onApply());
    EXPECT_EQ(param("JtagHeader"), "TI,trst:1,emu0:1,emu1:1");

    at<QComboBox>(Page::IDC_PROBE)->setCurrentText("ARM");
    answer(platform::AnswerOk);
    // This click raises the first box and leaving the page raises the second, so each gets its own
    // answer; shown[1] is the one from onKillActive.
    at<QCheckBox>(Page::IDC_SWD)->click();
    answer(platform::AnswerOk);
    EXPECT_FALSE(page.onKillActive());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text,
              "ARM-SWD or ETM probe must be used with SWD.\n\nYou must make settings complete to continue.");
    EXPECT_EQ(shown[1].caption, "Incomplete Settings");
    at<QComboBox>(Page::IDC_PROBE)->setCurrentText("ARM-SWD");
    EXPECT_TRUE(page.onKillActive());
}

TEST_F(ArmOrvEmuConfigPageTest, XScaleHandlerAddressAdjustment) {
    module.script->SetParam("Processor", "XSCALE");
    module.script->SetParam("HandlerAddr", "0x1000");
    module.script->AlignParam("HandlerAddr", 0x800);
    open();
    EXPECT_EQ(at<QLabel>(Page::IDC_ADDRESS_LABEL)->text(), "Debug Handler Address");
    EXPECT_EQ(at<QLabel>(Page::IDC_VECTORS_LABEL)->text(), "Vector Changes in Run-time");
    EXPECT_TRUE(at<QComboBox>(Page::IDC_VECTORS)->isEnabled());
    // The module aligns to 0x800, so 0x2100 and 0x2200 both come down to 0x2000. Answering Cancel
    // makes onApply fail; answering OK accepts the adjusted address and puts it in the edit field.
    at<QLineEdit>(Page::IDC_ADDRESS)->setText("0x2100");
    answer(platform::AnswerCancel);
    EXPECT_FALSE(page.onApply());
    EXPECT_EQ(shown.back().text, "The HandlerAddr parameter value 0x2100 has been adjusted to 0x2000.");
    at<QLineEdit>(Page::IDC_ADDRESS)->setText("0x2200");
    answer(platform::AnswerOk);
    EXPECT_TRUE(page.onApply());
    EXPECT_EQ(at<QLineEdit>(Page::IDC_ADDRESS)->text(), "0x2000");
}

TEST_F(ArmOrvEmuConfigPageTest, SeePdfHandsTheDocumentToTheOpener) {
    std::vector<std::string> opened;
    page.setDocumentOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    open();
    at<QPushButton>(Page::IDC_SEE_PDF)->click();
    // The path reaches the opener with its "$$" prefix still in place.
    EXPECT_EQ(opened, std::vector<std::string>{"$$/arm/Docs/jtag_probes.pdf"});
}

} // namespace
