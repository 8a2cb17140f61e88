// The code window's breakpoint and run-control commands over rows of a mixed listing: which address a
// row acts on, the attribute a new breakpoint gets, the attribute dialog's results applied to the layer,
// clearing all, running to a row and setting the program counter, and how refusals are reported.

#include <gtest/gtest.h>

#include <functional>

#include "BreakpointFakes.h"
#include "RecordingGuiRequests.h"

namespace {

// Stands in for the window: boxes are kept and answered with OK, repaints are counted, and a
// test's edit callback plays the attribute dialog.
class RecordingBreakpointsHost : public KivCodeBreakpoints::Host {
public:
    int messageBox(const platform::MessageRequest& request) override {
        boxes.push_back(request);
        return platform::AnswerOk;
    }
    // The model is copied before edit runs, so opened holds what the dialog was given, not what
    // the callback chose. Without a callback the answer is false, a cancelled dialog.
    bool editAttributes(KivBrkAttrEditModel& dialog) override {
        ++dialogs;
        opened = dialog;
        return edit ? edit(dialog) : false;
    }
    void breakpointsShown() override { ++repaints; }

    std::vector<platform::MessageRequest> boxes;
    std::function<bool(KivBrkAttrEditModel&)> edit;
    KivBrkAttrEditModel opened;
    int dialogs = 0;
    int repaints = 0;
};

class KivCodeBreakpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.drmGate.connect(&drm);
        model.cpuGate.connect(&cpu);
        model.stateGate.connect(&state);
        // A source line, a label, two instructions, and a source line after the last instruction.
        model.rows.assign(30, CodeViewRow{});
        // Only rows 2 and 3 get an address below, 0x100 and 0x104; rows 0, 1 and 4 must be
        // resolved through them.
        model.lines.assign(5, CodeViewLine{});
        for (const auto& [row, linear] : {std::pair{2, 0x100u}, std::pair{3, 0x104u}}) {
            CodeViewRow& shown = model.rows[std::size_t(row)];
            shown.flags = CodeViewRow::HasAddress;
            shown.linear = shown.matchLinear = linear;
            shown.address = {linear, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
        }
        // Read at the end of SetUp, so stateMarked sees only what the test body marks.
        before = state.getAge(KivState::SETUP_STATE);
    }
    bool stateMarked() const { return state.getAge(KivState::SETUP_STATE) > before; }

    KivCodeViewModel model;
    ScriptedDrm drm;
    RecordingCpu cpu;
    KivState state{"Brk.state"};
    RecordingBreakpointsHost host;
    // Declared after model and host because it is built from both and goes on using them: tests
    // move model.cursorRow and expect the next command to follow.
    KivCodeBreakpoints breakpoints{model, &host};
    std::uint32_t before = 0;
};

TEST_F(KivCodeBreakpointsTest, ARowActsOnTheFirstInstructionAtOrBelowItAndNothingBelowTheLast) {
    EXPECT_EQ(breakpoints.addressRow(0), 2);
    EXPECT_EQ(breakpoints.addressRow(3), 3);
    EXPECT_EQ(breakpoints.addressRow(4), -1);

    breakpoints.toggleBreakpoint(0);
    EXPECT_EQ(drm.breaks.find(0x100), 0x01u);
    EXPECT_TRUE(stateMarked());
    EXPECT_EQ(host.repaints, 1);

    // Row 4 has no instruction at or below it, so the call count stays at the one made for row 0.
    breakpoints.toggleBreakpoint(4);
    EXPECT_EQ(drm.calls.size(), 1u);
    // The label in row 1 resolves to 0x100 just as row 0 did, so this toggle removes the
    // breakpoint set above.
    breakpoints.toggleBreakpoint(1);
    EXPECT_EQ(drm.breaks.count(), 0u);
    // The second field of a recorded call is 1 for setting and 2 for removing; address, attribute
    // and the running flag follow.
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{0, 2, 0x100, 0, 0}));
    // While the CPU runs the layer is told so.
    cpu.setRunning(true);
    breakpoints.toggleBreakpoint(3);
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{0, 1, 0x104, 0x01, 1}));
}

// The expected attribute is the low four bits of the capability with 0x01 added, less 0x02 when
// the word has its top bit set. So 0x0F gives 0x0D with 0xC0000001 but 0x0F with 0x40000001, and
// 0x06 gives 0x07.
TEST_F(KivCodeBreakpointsTest, ANewBreakpointTakesTheTypesAndTheMonitorFromTheLayer) {
    struct Case {
        std::int32_t capability;
        std::uint32_t word;
        std::uint32_t attribute;
    };
    for (const Case& c :
         {Case{0x01, 0x40000001, 0x01}, Case{0x4D, 0xC0000001, 0x0D}, Case{0x0F, 0xC0000001, 0x0D},
          Case{0x0F, 0x40000001, 0x0F}, Case{0x06, 0x00000001, 0x07}}) {
        drm.capability = c.capability;
        drm.word = c.word;
        breakpoints.toggleBreakpoint(2);
        EXPECT_EQ(drm.breaks.find(0x100), c.attribute) << c.capability << " " << c.word;
        // Toggled off again, or the next case would remove this breakpoint instead of setting a
        // new one.
        breakpoints.toggleBreakpoint(2);
    }
}

TEST_F(KivCodeBreakpointsTest, AFullListRefusesANewBreakpoint) {
    // Filled directly and away from 0x100, so the toggle is an addition and drm.calls stays empty
    // unless the command itself reaches the layer.
    for (std::uint32_t i = 0; i < drm.breaks.maxCount(); ++i)
        drm.breaks.set(0x1000 + 4 * i, 1, nullptr);
    breakpoints.toggleBreakpoint(2);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Max number of breakpoints reached");
    EXPECT_EQ(host.boxes[0].caption, "");
    EXPECT_TRUE(drm.calls.empty());
    EXPECT_FALSE(stateMarked());
}

TEST_F(KivCodeBreakpointsTest, ARefusalIsShownOnlyWhenTheEmulatorAsksForIt) {
    RefusalEmu emu;
    breakpoints.refusal = [&](const char* fallback) -> std::optional<std::pair<std::string, std::string>> {
        if (auto text = emulatorRefusalText(&emu, fallback))
            return std::pair{*text, std::string("Demo")};
        return std::nullopt;
    };
    // Refuses setting, 1, as well as removing, 2; the test tries both.
    drm.refuse = {1, 2};
    {
        // Requests are caught only while gui lives; after this block the same refusal has to reach
        // the host's message box.
        RecordingGuiRequests gui;
        breakpoints.toggleBreakpoint(2);
        emu.error = "No hardware breakpoint left";
        // With a breakpoint already at 0x104, the toggle of row 3 is a removal, and the emulator's
        // own error text replaces the fallback.
        drm.breaks.set(0x104, 1, nullptr);
        breakpoints.toggleBreakpoint(3);
        const auto boxes = gui.ofCode(24);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "Krestovan/Demo|Cannot set breakpoint|");
        EXPECT_EQ(boxes[1].text, "Krestovan/Demo|No hardware breakpoint left|");
        EXPECT_TRUE(emu.asked);
    }
    // Without the GUI manager a plain box says it.
    emu.error.clear();
    // The first attempt was refused, so row 2 still has no breakpoint and this is a setting again.
    // With the error cleared, the fallback text returns.
    breakpoints.toggleBreakpoint(2);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Cannot set breakpoint");
    EXPECT_EQ(host.boxes[0].caption, "");
    // An emulator that does not ask for it hears nothing of the refusal.
    emu.callbackAnswer = 0;
    breakpoints.toggleBreakpoint(2);
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_FALSE(stateMarked());
    EXPECT_EQ(emulatorRefusalText(nullptr, "x"), std::nullopt);
}

TEST_F(KivCodeBreakpointsTest, ClearingAllIsRefusedWithTheRunningCpuText) {
    breakpoints.clearAllBreakpoints();
    EXPECT_TRUE(drm.calls.empty()) << "nothing to clear";
    drm.breaks.set(0x100, 1, nullptr);
    drm.refuseClearAll = true;
    cpu.setRunning(true);
    breakpoints.clearAllBreakpoints();
    // Clearing all is one call with -1 and no address or attribute; the last field tells the layer
    // that the CPU runs.
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{0, -1, 0, 0, 1}));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(
        host.boxes[0].text,
        "This CPU does not allow to change breakpoints while CPU is running.\nPlease stop the CPU first.\n");
    EXPECT_EQ(host.boxes[0].caption, "Feature not supported");
    EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Error);
    EXPECT_FALSE(stateMarked());

    // The CPU is still running here, so it is the layer's refusal that decides, not the CPU state.
    drm.refuseClearAll = false;
    breakpoints.clearAllBreakpoints();
    EXPECT_EQ(drm.breaks.count(), 0u);
    EXPECT_TRUE(stateMarked());
}

TEST_F(KivCodeBreakpointsTest, EditingAppliesTheDialogsAttributeAndServiceWord) {
    drm.capability = 0x0F;
    drm.breaks.set(0x100, 0x05, nullptr);
    drm.breaks.set(0x104, 0x05, "kept");
    drm.breaks.set(0x200, 0x09, nullptr);
    // Plays a user who picks the monitor and confirms. The result is true only if ok closes the
    // dialog, otherwise the edit would count as cancelled.
    host.edit = [](KivBrkAttrEditModel& dialog) {
        dialog.initDialog();
        dialog.chooseService(KivBrkAttrEditModel::ExecuteMonitor);
        return dialog.ok([] { return true; }) == KivBrkAttrEditModel::Ok::Closed;
    };
    model.cursorRow = 2;
    breakpoints.editBreakpoint();
    EXPECT_EQ(host.opened.address, 0x100u);
    EXPECT_EQ(host.opened.attribute, 0x05);
    EXPECT_EQ(host.opened.serviceWord, 0xC0000001u);
    // The monitor adds 0x02 to the attribute, 0x05 to 0x07, and clears the top bit of the service
    // word.
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{0, 1, 0x100, 0x07, 0}));
    EXPECT_EQ(drm.word, 0x40000001u);
    // The service is global: the other software breakpoint follows, the hardware one does not.
    char text[16] = {};
    // The text is read back too, because rewriting the attribute of another breakpoint must not
    // lose what is stored with it.
    EXPECT_EQ(drm.breaks.find(0x104, text, sizeof text), 0x07u);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(drm.breaks.find(0x200), 0x09u);
    EXPECT_TRUE(stateMarked());
}

TEST_F(KivCodeBreakpointsTest, EditingActsOnTheContextRowElseTheCursorRow) {
    drm.capability = 0x0D;
    drm.breaks.set(0x104, 0x05, nullptr);
    model.cursorRow = 2;
    // Cursor and context row differ, so the address 0x104 proves that the context row wins; -1
    // further down means there is none.
    breakpoints.contextRow = 3;
    breakpoints.editBreakpoint();
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_EQ(host.opened.address, 0x104u);
    // Cancelled: nothing changed.
    EXPECT_TRUE(drm.calls.empty());
    EXPECT_FALSE(stateMarked());
    // A row without a breakpoint gets one, as a toggle would.
    breakpoints.contextRow = -1;
    breakpoints.editBreakpoint();
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_EQ(drm.breaks.find(0x100), 0x0Du);
    // Without any type or monitor capability the command does nothing.
    drm.capability = 0x01;
    // Row 3 does have a breakpoint, so only the missing capability keeps the dialog from opening.
    breakpoints.contextRow = 3;
    breakpoints.editBreakpoint();
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_FALSE(breakpoints.canEditAttributes());
}

TEST_F(KivCodeBreakpointsTest, AFailedAttributeChangeRestoresTheOldOneAndLeavesTheWord) {
    drm.capability = 0x0D;
    drm.breaks.set(0x100, 0x05, nullptr);
    host.edit = [](KivBrkAttrEditModel& dialog) {
        dialog.initDialog();
        dialog.chooseType(KivBrkAttrEditModel::Hardware);
        dialog.chooseService(KivBrkAttrEditModel::ExecuteMonitor);
        return dialog.ok([] { return true; }) == KivBrkAttrEditModel::Ok::Closed;
    };
    drm.refuse = {1};
    // Just one refusal, so that the second call, which puts the old attribute back, can succeed.
    drm.refusals = 1;
    model.cursorRow = 2;
    breakpoints.editBreakpoint();
    ASSERT_EQ(drm.calls.size(), 2u);
    // Hardware replaces 0x04 by 0x08 and the monitor adds 0x02, which turns 0x05 into 0x0B.
    EXPECT_EQ(drm.calls[0], (ScriptedDrm::Call{0, 1, 0x100, 0x0B, 0}));
    EXPECT_EQ(drm.calls[1], (ScriptedDrm::Call{0, 1, 0x100, 0x05, 0}));
    EXPECT_EQ(drm.breaks.find(0x100), 0x05u);
    // The service word is global, so it must not be written once the breakpoint's own change has
    // failed.
    EXPECT_EQ(drm.wordWrites, 0);
    EXPECT_EQ(drm.word, 0xC0000001u);
    EXPECT_FALSE(stateMarked());
}

TEST_F(KivCodeBreakpointsTest, GoTillOnALabelRunsToItsInstructionAndAFailedRunIsReported) {
    drm.breaks.set(0x104, 1, nullptr);
    breakpoints.goTill(1);
    std::uint32_t address = 0;
    // The search starts at address 0 and writes the address it finds back into the variable.
    EXPECT_EQ(drm.goTill.findNext(&address), 1u);
    EXPECT_EQ(address, 0x100u);
    EXPECT_EQ(drm.goTill.count(), 1u);
    EXPECT_EQ(drm.loadedGoTill, 1u) << "the layer loaded the go-till list";
    // The leading 1 names the go-till list; calls for the user's breakpoints have 0 there.
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{1, 0, 0, 0, 0}));
    EXPECT_EQ(cpu.runs, std::vector<std::uint32_t>{KivLoCpu::GO_TILL_BREAKPOINT});
    EXPECT_EQ(drm.breaks.find(0x104), 1u) << "the user's breakpoints stay";

    breakpoints.goTill(4);
    EXPECT_EQ(cpu.runs.size(), 1u) << "no instruction below the last row";

    RefusalEmu emu;
    breakpoints.refusal = [&](const char* fallback) -> std::optional<std::pair<std::string, std::string>> {
        if (auto text = emulatorRefusalText(&emu, fallback))
            return std::pair{*text, std::string("Demo")};
        return std::nullopt;
    };
    // Makes the run itself fail. No GUI manager is recorded here, so the message arrives in the
    // host's box.
    cpu.goResult = 0;
    breakpoints.goTill(3);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Cannot run to cursor");
}

TEST_F(KivCodeBreakpointsTest, SetPcTakesTheCursorRowsInstructionOnlyWhileTheCpuIsStopped) {
    model.cursorRow = 1;
    EXPECT_TRUE(breakpoints.canSetPc());
    breakpoints.setPcAtCursor();
    EXPECT_EQ(cpu.pc.value, 0x100u);
    model.cursorRow = 4;
    EXPECT_FALSE(breakpoints.canSetPc());
    cpu.setRunning(true);
    // Row 3 has an instruction, so only the running CPU can be the reason for the refusal.
    model.cursorRow = 3;
    EXPECT_FALSE(breakpoints.canSetPc());
    EXPECT_FALSE(breakpoints.cpuStopped());
    // A CPU that is not connected does not count as stopped, and setting the program counter then
    // leaves 0x100 instead of row 3's 0x104.
    model.cpuGate.disconnect();
    EXPECT_FALSE(breakpoints.cpuStopped());
    breakpoints.setPcAtCursor();
    EXPECT_EQ(cpu.pc.value, 0x100u);
}

} // namespace
