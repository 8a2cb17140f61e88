// The panel against the real chain of a target over the emulator without hardware: the maintenance
// set's NYXEL entry evaluates the values and passes the run words to the chain's head.

#include "KivManager/KivManager.h"
#include "Nyxel/IPPanelModel.h"
#include "RecordingChain.h"
#include "VoidrelMaintenanceLink.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PanelChain : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a rig without an emulator
        // ends here with its error text.
        ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error;
        // The maker has to be set before createTarget: the cast below relies on the manager having
        // built a PanelTarget.
        manager.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            return new PanelTarget(name, kind);
        });
        // The target the manager finds by name; its main command handler is the rig's chain.
        auto* target = static_cast<PanelTarget*>(manager.createTarget("Demo", KivManager::kindTable()[0]));
        target->chain = &rig.head;
        manager.activateTarget(target, true);
        panel.showMessage = [this](const IPPanelModel::Message& m) {
            messages.push_back(m.title + ": " + m.text);
        };
    }
    void TearDown() override {
        panel.stop();
        panel.commandGate.disconnect();
    }

    // Order matters: maintenance takes the rig in its constructor, so the rig comes first. The
    // messages are destroyed before the panel whose callback fills them, which is why TearDown
    // stops the panel earlier.
    VoidrelRunRig rig;
    VoidrelMaintenanceLink maintenance{rig};
    KivManager manager;
    IPPanelModel panel{PanelSize{32, 32}};
    std::vector<std::string> messages;
};

TEST_F(PanelChain, DisplaysShowWhatTheEvaluatorAnswers) {
    IPControlModel& sum = *panel.dropKind(6, 0, 0);
    sum.caption = "sum";
    sum.valueExpr = "3+4";
    IPControlModel& digit = *panel.dropKind(1, 0, 0);
    digit.valueExpr = "0x10+10";
    ASSERT_TRUE(panel.run(manager));
    panel.updatePanel(true);
    // The text after << is evaluated only when the check fails, that is when a message exists, so
    // front() never meets an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(sum.value, 7);
    EXPECT_EQ(sum.lcdText(), "sum = 7");
    EXPECT_EQ(digit.value, 26);
    // 26 is 0x1A; the low digit A lights six segments, hence six set bits.
    EXPECT_EQ(digit.litSegments(), 0x3Fu);
    EXPECT_TRUE(panel.isRunning());

    digit.valueExpr = "3+";
    panel.updatePanel(true);
    EXPECT_FALSE(panel.isRunning());
    ASSERT_EQ(messages.size(), 1u);
    // rfind from position 0 can match only at the start, so this compares a prefix and leaves the
    // evaluator's own wording after "ERR: " open.
    EXPECT_EQ(messages[0].rfind("Error evaluating expression: Expression: 3+\nERR: ", 0), 0u) << messages[0];
}

TEST_F(PanelChain, SwitchSendsRunWordsToTheChainsHead) {
    IPControlModel& toggle = *panel.dropKind(0, 0, 0);
    toggle.valueExpr = "GO";
    toggle.offCommand = "STOP";
    panel.settings.suspendWhileUpdating = false;
    ASSERT_TRUE(panel.run(manager));
    panel.clickToggle(toggle, false);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(toggle.on);
    // The second click turns the switch off and sends offCommand instead of valueExpr; the stopped
    // rig proves that the word reached the chain.
    panel.clickToggle(toggle, false);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_FALSE(toggle.on);
    EXPECT_TRUE(rig.stopped());
}

} // namespace
