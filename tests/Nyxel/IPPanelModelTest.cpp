/*
 * Drives a whole panel model against targets whose command chain records each line and replies
 * from a script, so the tests can compare the exact texts sent and their order. Drops add controls
 * in the design state, run() binds the panel to an active target, and updates or clicks then send
 * "NYXEL ..." lines whose answers land in the controls. Message boxes and beeps are caught through
 * the panel's callbacks. A failed evaluation stops the panel, so it has to be run again before the
 * next update.
 */
#include "Nyxel/IPPanelModel.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "RecordingChain.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The members are destroyed in reverse order of declaration, so the panel goes before the manager,
// and the manager before the chain its targets point to.
class PanelModelTest : public ::testing::Test {
protected:
    PanelModelTest() : panel(PanelSize{32, 32}) {
        // Since this maker returns nothing but PanelTarget, the static_cast in addTarget is valid.
        manager.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            return new PanelTarget(name, kind);
        });
        panel.showMessage = [this](const IPPanelModel::Message& m) {
            messages.push_back(m.title + ": " + m.text);
        };
        panel.beep = [this] { ++beeps; };
    }
    // The chain has to be set before the panel runs, because the commands travel through it.
    PanelTarget* addTarget(const char* name, bool active) {
        auto* target = static_cast<PanelTarget*>(manager.createTarget(name, KivManager::kindTable()[0]));
        target->chain = &chain;
        if (active)
            manager.activateTarget(target, true);
        return target;
    }
    // Works in the design state, where dropKind returns a control; the pointer is not checked
    // here. The panel holds its controls by pointer, so the reference survives later drops.
    IPControlModel& lcd(const std::string& expr) {
        IPControlModel* control = panel.dropKind(6, 0, 0);
        control->valueExpr = expr;
        return *control;
    }

    RecordingChain chain;
    KivManager manager;
    IPPanelModel panel;
    std::vector<std::string> messages;
    int beeps = 0;
};

TEST_F(PanelModelTest, RunFindsItsTarget) {
    addTarget("Idle", false);
    addTarget("Demo", true);
    // With a single active target and no name set, run() picks that target and stores its name;
    // the inactive one does not count.
    ASSERT_TRUE(panel.run(manager));
    EXPECT_EQ(panel.settings.targetName, "Demo");
    EXPECT_TRUE(panel.isRunning());
    panel.stop();

    addTarget("Other", true);
    IPPanelModel unnamed(PanelSize{32, 32});
    unnamed.showMessage = panel.showMessage;
    // Two targets are active now, so an unnamed panel cannot choose and reports it.
    EXPECT_FALSE(unnamed.run(manager));
    EXPECT_FALSE(unnamed.isRunning());
    unnamed.settings.targetName = "nowhere";
    EXPECT_FALSE(unnamed.run(manager));
    // The name is matched without regard to case: "DEMO" finds "Demo".
    unnamed.settings.targetName = "DEMO";
    EXPECT_TRUE(unnamed.run(manager));
    // The doubled colon is the title's own plus the one the fixture puts between title and text.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Can't activate this panel:: A target has not been selected!",
                                        "Nyxel system error!: Can't connect to the target"}));
}

TEST_F(PanelModelTest, UpdateCycleSendsItsTextsAndStopsAtTheFirstFailure) {
    addTarget("Demo", true);
    panel.dropKind(5, 0, 0)->valueExpr = "GO"; // a button shows no value
    IPControlModel& first = lcd("a");
    IPControlModel& second = lcd("b");
    lcd("c");
    chain.answer("NYXEL a", 1, "0x1F");
    chain.answer("NYXEL b", -1, "ERR: Unknown symbol b");
    chain.answer("NYXEL c", 1, "3");
    panel.title = "Motor panel";
    ASSERT_TRUE(panel.run(manager));
    panel.updatePanel(true);
    // The failure at b ends the cycle before c is asked, yet RESUME still follows, so the target
    // is not left suspended.
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL SUSPEND", "NYXEL a", "NYXEL b", "NYXEL RESUME"}));
    EXPECT_EQ(first.value, 31);
    EXPECT_EQ(second.answer, "ERR: Unknown symbol b");
    EXPECT_FALSE(panel.isRunning());
    EXPECT_EQ(messages,
              std::vector<std::string>{"Error evaluating expression: Expression: b\nERR: Unknown symbol b"});
    // The title stays whole because the cycle failed; a complete one shortens it.
    EXPECT_EQ(panel.title, "Motor panel");

    chain.answer("NYXEL b", 1, "-5");
    // The failure stopped the panel, so it must be run again before it can update.
    ASSERT_TRUE(panel.run(manager));
    chain.lines.clear();
    panel.updatePanel(true);
    // SUSPEND, the three expressions and RESUME make five lines.
    EXPECT_EQ(chain.lines.size(), 5u);
    EXPECT_EQ(second.value, -5);
    // A completed cycle cuts the title at its first space, but a title that begins with a space is
    // kept, as the cut would leave it empty.
    EXPECT_EQ(panel.title, "Motor");
    panel.title = " leading";
    panel.updatePanel(true);
    EXPECT_EQ(panel.title, " leading");
}

TEST_F(PanelModelTest, PanelWithoutValuesSendsNothing) {
    addTarget("Demo", true);
    panel.dropKind(5, 0, 0);
    panel.dropKind(0, 0, 0);
    ASSERT_TRUE(panel.run(manager));
    panel.updatePanel(true);
    // A button and a switch have nothing to evaluate, so even the SUSPEND and RESUME pair is left
    // out.
    EXPECT_TRUE(chain.lines.empty());
    chain.answer("NYXEL __CPU_RUNNING__", 1, "0");
    panel.refresh();
    // refresh() still asks whether the CPU runs; the answer "0" lets it go on to an update that
    // has nothing to send.
    EXPECT_EQ(chain.lines, std::vector<std::string>{"NYXEL __CPU_RUNNING__"});
}

TEST_F(PanelModelTest, RefreshUpdatesOnlyWhenTheCpuIsStopped) {
    addTarget("Demo", true);
    lcd("a");
    chain.answer("NYXEL a", 1, "7");
    panel.settings.goAfterUpdate = true;
    ASSERT_TRUE(panel.run(manager));
    // Without a scripted answer the query fails, and a failed query must not be taken for a
    // stopped CPU.
    chain.answers.erase("NYXEL __CPU_RUNNING__");
    panel.refresh(); // failing query: empty answer
    chain.answer("NYXEL __CPU_RUNNING__", 1, "1");
    panel.refresh(); // running
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL __CPU_RUNNING__", "NYXEL __CPU_RUNNING__"}));
    chain.lines.clear();
    chain.answer("NYXEL __CPU_RUNNING__", 1, "0");
    panel.refresh();
    // With goAfterUpdate set, GO comes last, after RESUME has closed the update.
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL __CPU_RUNNING__", "NYXEL SUSPEND", "NYXEL a",
                                                     "NYXEL RESUME", "NYXEL GO"}));
    chain.lines.clear();
    // In mode 0 refresh() does not even send the query.
    panel.settings.updateMode = 0;
    panel.refresh();
    EXPECT_TRUE(chain.lines.empty());
}

TEST_F(PanelModelTest, ButtonsAndSwitchesSendTheirCommands) {
    addTarget("Demo", true);
    IPControlModel& button = *panel.dropKind(5, 0, 0);
    button.valueExpr = "GO";
    IPControlModel& toggle = *panel.dropKind(0, 0, 0);
    toggle.valueExpr = "MGO";
    toggle.offCommand = "MSTOP";

    panel.test(); // no document before the first run
    panel.clickButton(button, false);
    EXPECT_EQ(messages, std::vector<std::string>{"Error executing assigned command: GO"});
    // Back to the design state with an empty message list, so the later check sees just the
    // failure of the off-command.
    panel.stop();
    messages.clear();

    ASSERT_TRUE(panel.run(manager));
    panel.clickButton(button, false);
    // clickButton leaves the button pressed; the release is not part of it.
    EXPECT_TRUE(button.pressed);
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL SUSPEND", "NYXEL GO", "NYXEL RESUME"}));
    chain.lines.clear();
    // The answer text is empty but the result is 1: the result decides whether a command
    // succeeded.
    chain.answer("NYXEL MGO", 1, "");
    panel.clickToggle(toggle, false);
    EXPECT_TRUE(toggle.on);
    panel.clickToggle(toggle, false); // the off-command has no answer: it fails
    EXPECT_TRUE(toggle.on);
    EXPECT_EQ(messages, std::vector<std::string>{"Error executing assigned command: MSTOP"});
    chain.lines.clear();
    // With true as its second argument the click sends nothing, although the panel is running.
    panel.clickToggle(toggle, true);
    EXPECT_TRUE(chain.lines.empty());
}

TEST_F(PanelModelTest, DropsMakeControlsOnlyInDesignState) {
    EXPECT_EQ(panel.dropKind(10, 0, 0), nullptr);
    EXPECT_EQ(panel.dropKind(-1, 0, 0), nullptr);
    // Each of the two palette numbers outside 0 to 9 beeped once.
    EXPECT_EQ(beeps, 2);
    IPControlModel* led = panel.dropKind(2, 5, 6);
    ASSERT_NE(led, nullptr);
    // A dropped control has the panel's 32 x 32 size with its top left corner at the drop point: 5
    // + 32 is 37 and 6 + 32 is 38.
    EXPECT_EQ(led->rect, (PanelRect{5, 6, 37, 38}));
    EXPECT_TRUE(panel.modified);

    IPControlModel* text = panel.dropText("channels[1].samples[2]", 10, 20);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->className(), "IPLcd");
    EXPECT_EQ(text->rect, (PanelRect{10, 20, 10 + 128, 20 + 32}));
    EXPECT_EQ(text->caption, "channels[1].samples[2]");
    EXPECT_EQ(text->valueExpr, "channels[1].samples[2]");
    // A line end or a semicolon would let one dropped name carry a second command to the target;
    // an empty text names nothing.
    for (const char* unsafe : {"x\nGO", "x\rGO", "x;GO", ""})
        EXPECT_EQ(panel.dropText(unsafe, 0, 0), nullptr) << unsafe;

    panel.test();
    EXPECT_FALSE(panel.acceptsDrop());
    EXPECT_EQ(panel.dropKind(2, 0, 0), nullptr);
    EXPECT_EQ(panel.dropText("x", 0, 0), nullptr);
    // The LED and the LCD made in the design state are still the only controls.
    EXPECT_EQ(panel.controls.size(), 2u);
}

TEST_F(PanelModelTest, GridToggleAndCutKeepOrRemoveTheControl) {
    EXPECT_EQ(panel.settings.gridCx, 16);
    panel.toggleGrid();
    EXPECT_EQ(panel.settings.gridCx, 1);
    EXPECT_EQ(panel.settings.gridCy, 1);
    panel.toggleGrid();
    EXPECT_EQ(panel.settings.gridCy, 16);

    IPControlModel* led = panel.dropKind(3, 0, 0);
    // The copy is taken while the panel still holds the control, and reading it back must give the
    // same green.
    const auto bytes = panel.copyControl(*led);
    PanelArchiveReader in(bytes.data(), bytes.size());
    EXPECT_EQ(readFramedControl(in, panel.sizeUnit())->color, panelRgb(0, 255, 0));
    EXPECT_NE(panel.takeControl(led), nullptr);
    EXPECT_TRUE(panel.controls.empty());
}

TEST_F(PanelModelTest, LogAndPlotRecordEachSuccessfulValue) {
    addTarget("Demo", true);
    IPControlModel& log = *panel.dropKind(8, 0, 0);
    log.valueExpr = "rpm";
    log.definitions = "100-150: High RPM\n12: Motor activated\n";
    log.buildLogTable();
    IPControlModel& plot = *panel.dropKind(9, 0, 0);
    plot.valueExpr = "rpm";
    ASSERT_TRUE(panel.run(manager));
    // The repeated 120 tells the two kinds apart: the plot takes four samples, while the log
    // writes for the first 120, for 12 and for the return to 120.
    for (const char* value : {"120", "120", "12", "120"}) {
        chain.answer("NYXEL rpm", 1, value);
        panel.updatePanel(true);
    }
    EXPECT_EQ(plot.samples.size(), 4u);
    std::size_t lines = 0;
    // Each log line begins with a line break, so counting the breaks counts the lines.
    for (std::size_t at = log.logText.find("\r\n"); at != std::string::npos;
         at = log.logText.find("\r\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(log.logText.find("\t12 (Motor activated)"), std::string::npos);

    // The text is ten characters past the limit, and the new line must begin exactly at the limit
    // and not at the end. 101 differs from the last value and lies in a defined range, so a line
    // is due.
    log.logText.assign(IPControlModel::logInsertLimit + 10, '.');
    chain.answer("NYXEL rpm", 1, "101");
    panel.updatePanel(true);
    EXPECT_EQ(log.logText.find("\r\n"), IPControlModel::logInsertLimit);
}

TEST_F(PanelModelTest, SavedPanelOpensInDesignStateWithoutADocument) {
    addTarget("Demo", true);
    lcd("a");
    panel.dropKind(9, 4, 4)->sampleCount = 30;
    panel.settings.backgroundBitmapPath = "back.bmp";
    ASSERT_TRUE(panel.run(manager));
    // The bytes are written while the panel runs and its controls are connected; none of that
    // state may reach the opened panel.
    const std::vector<std::uint8_t> bytes = writePanelFile(panel.toFile());
    EXPECT_NE(panel.controls[0]->document, nullptr);

    IPPanelModel opened(PanelSize{32, 32});
    opened.loadFile(readPanelFile(bytes.data(), bytes.size(), opened.sizeUnit()));
    EXPECT_FALSE(opened.isRunning());
    EXPECT_FALSE(opened.modified);
    EXPECT_EQ(opened.settings.targetName, "Demo");
    EXPECT_EQ(opened.settings.backgroundBitmapPath, "back.bmp");
    ASSERT_EQ(opened.controls.size(), 2u);
    EXPECT_EQ(opened.controls[0]->document, nullptr);
    EXPECT_EQ(opened.controls[1]->sampleCount, 30);
    // Writing the opened panel again gives identical bytes, which covers the fields not compared
    // one by one.
    EXPECT_EQ(writePanelFile(opened.toFile()), bytes);
}

} // namespace
