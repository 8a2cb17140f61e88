// The register window's model over a real accessor, evaluator and register manager on flat memory: row
// texts, colours by status, edits, writes and steps, deleting and adding, tool tips, title, settings,
// and the refresh rules (ticks by data age, update codes, freezing, auto-refresh intervals).

#include "SfrRig.h"

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Drives one register window model against fake memory and a fake host that records messages,
// beeps and dialog calls, and hands out queued answers. The fixture defines five registers, one
// per kind of access, but gives the window no rows, so each test picks its rows itself. A typical
// test puts bytes into memory, triggers a refresh, tick or command, then compares row text, status
// bits or memory. Putting a value does not change a row by itself, and many tests rely on that gap
// between memory and shown text. Answers must be queued before the command that asks for them.
constexpr std::uint32_t RW = REG_READ | REG_WRITE;

// The rig holds the model together with its memory, register manager and host, so a fresh fixture
// per test means no rows, answers or counters carry over. Only the serial number is shared between
// tests.
class KivSfrModelTest : public ::testing::Test {
protected:
    // The serial is raised before use, so the first fixture is named KivSfrModelTest1 and no two
    // fixtures in the process share a name.
    KivSfrModelTest() : rig("KivSfrModelTest" + std::to_string(++serial)) {
        g1 = rig.registers.addGroupName("G1");
        g2 = rig.registers.addGroupName("G2");
        ctrl = rig.add("CTRL", 0x10, 16, RW | REG_REFRESH_GROUP, {g1});
        rig.field(ctrl, "EN", {{3, 1}});
        // The field is made of two pieces, each a start bit and a width, with the upper piece
        // first. For 0x91, bits 4 to 7 give 9 and bit 0 gives 1, which join to 0x13.
        rig.field(ctrl, "MODE", {{4, 4}, {0, 1}});
        rig.registers.setRegisterHelp(ctrl, "Control register\nsecond line");
        stat = rig.add("STAT", 0x20, 8, REG_READ, {g1});
        flt = rig.add("FLT", 0x30, 32, RW | REG_DISP_FLOAT | REG_VOLATILE, {g2});
        demand = rig.add("DEMAND", 0x40, 32, REG_READ | REG_ONDEMAND);
        // CTRL, STAT and WO share G1 but differ in refresh rule: a write to CTRL concerns the
        // whole group, a write to WO its own row. The update code test depends on this.
        wo = rig.add("WO", 0x50, 32, REG_WRITE | REG_REFRESH_MYSELF, {g1});
    }
    // Names go in reverse order so that sorted rows prove the model sorts. The assertion leaves
    // this helper alone, not the calling test, which goes on with the rows added so far.
    void addAll() {
        for (const char* name : {"WO", "DEMAND", "FLT", "STAT", "CTRL"})
            ASSERT_GE(rig.model.addOrUpdateRow(name), 0) << name;
    }

    static inline int serial = 0;
    SfrRig rig;
    // The -1 values stand until the constructor body stores the numbers returned by the rig.
    int g1 = -1, g2 = -1, ctrl = -1, stat = -1, flt = -1, demand = -1, wo = -1;
};

TEST_F(KivSfrModelTest, RowTextsFollowTheRegisterKind) {
    rig.put<std::uint16_t>(0x10, 0x12);
    rig.put<float>(0x30, 3.25f);
    addAll();
    EXPECT_EQ(rig.row("CTRL").addressText, "(Data)0x0010");
    EXPECT_EQ(rig.row("CTRL").attrText, "RdWr,Refresh=group");
    EXPECT_EQ(rig.row("DEMAND").attrText, "Read,OnDemand");
    EXPECT_EQ(rig.text("STAT"), "(never read)");
    EXPECT_EQ(rig.text("WO"), "(write only)");
    // This refresh fills in the texts without marking differences, which is why the loop below
    // expects the changed bit clear even on rows that went from no value to a value.
    rig.model.refreshAll(KivSfrModel::TextOnly);
    char floatText[32];
    // The expected text is built with the same width and precision as the row, so the padding
    // counts too: 3.25 is preceded by 11 blanks to fill 15 places.
    std::snprintf(floatText, sizeof floatText, "%15.07g", 3.25);
    const struct {
        const char* name;
        std::string text;
        bool grey;
    } cases[] = {{"CTRL", "0x0012", false},
                 {"STAT", "0x00", false},
                 {"FLT", floatText, false},
                 {"DEMAND", "(never read)", true},
                 {"WO", "(write only)", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(rig.text(c.name), c.text) << c.name;
        EXPECT_EQ((rig.row(c.name).status & KivSfrElem::notCurrent) != 0, c.grey) << c.name;
        EXPECT_EQ(rig.row(c.name).status & KivSfrElem::changed, 0u) << c.name;
    }
    EXPECT_NE(rig.row("DEMAND").status & KivSfrElem::onDemand, 0u);
    // From here memory refuses reads. The row must drop its old 0x0012 for question marks and be
    // marked not current, rather than go on showing a stale number.
    rig.universe.source().refuseRead = true;
    rig.model.refreshAll(KivSfrModel::Compare);
    EXPECT_EQ(rig.text("CTRL"), "???");
    EXPECT_NE(rig.row("CTRL").status & KivSfrElem::notCurrent, 0u);
}

TEST_F(KivSfrModelTest, RowsAreKeptSortedByName) {
    addAll();
    std::vector<std::string> names;
    for (const KivSfrElem& row : rig.model.rows())
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CTRL", "DEMAND", "FLT", "STAT", "WO"}));
}

TEST_F(KivSfrModelTest, RegistersAddedAtOnceGoInSortedReadAndTellTheWindowOnce) {
    rig.put<std::uint16_t>(0x10, 0x12);
    ASSERT_GE(rig.model.addOrUpdateRow("STAT"), 0);
    rig.select("STAT");
    // Names of the dialog's choice, out of order, one twice, one the window already shows.
    rig.host.rowChanges = 0;
    // The repeated CTRL, the STAT already shown and the invalid -1 must add nothing, so six
    // numbers end as four rows.
    rig.model.showRegisters({wo, ctrl, stat, flt, ctrl, -1});
    EXPECT_EQ(rig.host.rowChanges, 1);
    std::vector<std::string> names;
    for (const KivSfrElem& row : rig.model.rows())
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CTRL", "FLT", "STAT", "WO"}));
    // The selection follows the register and not the index: STAT was row 0 when selected and is
    // row 2 after CTRL and FLT went in before it.
    EXPECT_EQ(rig.model.selected(), rig.model.findRow("STAT"));
    EXPECT_EQ(rig.text("CTRL"), "0x0012");
    EXPECT_EQ(rig.model.findRow("DEMAND"), -1);

    // Add all: the rest, and a refresh of every row, each one refill of the window.
    rig.host.rowChanges = 0;
    rig.model.addAllRegisters();
    EXPECT_EQ(rig.model.rows().size(), 5u);
    EXPECT_EQ(rig.model.findRow("DEMAND"), 1);
    EXPECT_EQ(rig.host.rowChanges, 1);
    rig.put<std::uint16_t>(0x10, 0x34);
    rig.model.readAll();
    // The counter was last cleared before the add, so 2 means one change for adding and one for
    // the read of all five rows.
    EXPECT_EQ(rig.host.rowChanges, 2);
    EXPECT_EQ(rig.text("CTRL"), "0x0034");
}

TEST_F(KivSfrModelTest, OnDemandRegistersAreReadOnlyByRead) {
    rig.put<std::uint32_t>(0x40, 0xABCD);
    addAll();
    // Reading all rows passes over this one, because reading an on-demand register is left to an
    // explicit request on the selected row.
    rig.model.readAll();
    EXPECT_EQ(rig.text("DEMAND"), "(never read)");
    rig.select("DEMAND");
    rig.model.readRow();
    EXPECT_EQ(rig.text("DEMAND"), "0x0000ABCD");
    // Still drawn as an on-demand value that changed.
    EXPECT_EQ(rig.row("DEMAND").status & (KivSfrElem::changed | KivSfrElem::onDemand),
              KivSfrElem::changed | KivSfrElem::onDemand);
    rig.put<std::uint32_t>(0x40, 0x1);
    // The old text stays although memory now holds 1, so a general read neither updates an
    // on-demand row nor wipes what it last showed.
    rig.model.readAll();
    EXPECT_EQ(rig.text("DEMAND"), "0x0000ABCD");
}

TEST_F(KivSfrModelTest, EditingWritesThroughTheEvaluatorAndTheBitEditor) {
    addAll();
    rig.select("WO");
    // The second member of the answer steers what follows: 0 ends the edit, 1 opens the editor
    // again, and -1 goes over to the entry dialog.
    rig.host.editorAnswers.push_back(KivSfrModel::Host::EditorResult{"5", 0});
    rig.model.editRow();
    EXPECT_EQ(rig.get<std::uint32_t>(0x50), 5u);
    EXPECT_EQ(rig.text("WO"), "5 (write only)");
    // A write-only register has no value to read back, so the editor starts from 0.
    EXPECT_EQ(rig.host.editorValues.back(), 0u);

    // The editor is opened again on "Write", and switches to the entry dialog on request.
    rig.put<std::uint16_t>(0x10, 0x12);
    rig.model.refreshAll(KivSfrModel::TextOnly);
    rig.select("CTRL");
    rig.host.editorAnswers.push_back(KivSfrModel::Host::EditorResult{"0x20", 1});
    rig.host.editorAnswers.push_back(KivSfrModel::Host::EditorResult{"", -1});
    rig.host.entryAnswers.push_back(KivSfrModel::Host::EntryResult{"3+4", false});
    rig.model.editRow();
    // Both the reopened editor and the entry dialog start from 0x12, the value shown before the
    // edit, and not from the 0x20 just entered.
    EXPECT_EQ(rig.host.editorValues.back(), 0x12u);
    EXPECT_EQ(rig.host.entries.back(), "CTRL=0x0012");
    // The entry text is evaluated as an expression, so 3+4 stores 7.
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 7);
    // The mode outlives the edit. The next edit therefore goes straight to the entry dialog, and
    // queueing an entry answer alone is enough for it.
    EXPECT_EQ(rig.model.editorMode(), -1);

    rig.host.entryAnswers.push_back(KivSfrModel::Host::EntryResult{"no_such_symbol", false});
    rig.model.editRow();
    EXPECT_EQ(rig.host.messages.back(), "Error|Cannot evaluate the expression!");
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 7);
}

TEST_F(KivSfrModelTest, FloatTextThatIsNotANumberWritesNothing) {
    rig.put<float>(0x30, 1.5f);
    addAll();
    rig.model.refreshAll(KivSfrModel::TextOnly);
    rig.select("FLT");
    // The texts cover no number at all, a number with a tail, empty input, a NaN and hexadecimal.
    // The last two matter because the C library's float parsing would accept them.
    for (const char* text : {"abc", "1.5x", "", "nan", "0x10"}) {
        rig.host.entryAnswers.push_back(KivSfrModel::Host::EntryResult{text, false});
        rig.model.editRow();
        EXPECT_EQ(rig.host.messages.back(), "Error|Cannot evaluate the expression!") << text;
        EXPECT_EQ(rig.get<float>(0x30), 1.5f) << text;
    }
    // Blanks around the number and an exponent are accepted: -2.5e1 is -25.
    rig.host.entryAnswers.push_back(KivSfrModel::Host::EntryResult{" -2.5e1 ", false});
    rig.model.editRow();
    EXPECT_EQ(rig.get<float>(0x30), -25.0f);

    rig.model.refreshAll(KivSfrModel::TextOnly);
    // The row pads floats on the left, so the test searches for the digits instead of comparing
    // the whole text.
    EXPECT_NE(rig.text("FLT").find("-25"), std::string::npos);
}

TEST_F(KivSfrModelTest, WriteRewritesTheShownValue) {
    addAll();
    rig.model.refreshAll(KivSfrModel::TextOnly);
    rig.select("CTRL");
    // Memory moves on to 0x99 while the row still shows 0x0000. Writing must put the shown 0 back,
    // so the model may not read the register again first.
    rig.put<std::uint16_t>(0x10, 0x99);
    rig.model.writeRow();
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0);

    // A value that reads back as no number cannot be written again.
    rig.put<float>(0x30, std::numeric_limits<float>::quiet_NaN());
    rig.model.refreshAll(KivSfrModel::TextOnly);
    rig.select("FLT");
    rig.model.writeRow();
    EXPECT_EQ(rig.host.messages.back(), "Cannot calculate value to be written|nan");

    rig.select("WO");
    rig.host.editorAnswers.push_back(std::nullopt);
    rig.model.writeRow(); // "(write only)" alone: the editor opens instead
    // Comparing the whole list also proves that the two earlier writes, of CTRL and FLT, opened no
    // editor.
    EXPECT_EQ(rig.host.editorValues, std::vector<std::uint32_t>{0});
}

TEST_F(KivSfrModelTest, IncrementOnAReadOnlyRegisterBeepsAndWritesNothing) {
    rig.put<std::uint8_t>(0x20, 4);
    rig.put<std::uint16_t>(0x10, 0xFFFF);
    addAll();
    rig.select("STAT");
    rig.model.stepRow(+1);
    EXPECT_EQ(rig.host.beeps, 1);
    EXPECT_EQ(rig.get<std::uint8_t>(0x20), 4);
    // A float register can be written but not stepped, so it beeps as the read-only one does.
    rig.select("FLT");
    rig.model.stepRow(-1);
    EXPECT_EQ(rig.host.beeps, 2);
    rig.select("CTRL");
    // The row has not been refreshed since it was added, so the step has to start from memory. It
    // wraps at the register's 16 bits: 0xFFFF plus 1 is 0, and 0 minus 1 is 0xFFFF again.
    rig.model.stepRow(+1);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0);
    rig.model.stepRow(-1);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0xFFFF);
}

TEST_F(KivSfrModelTest, DeletingClearsAutomaticRegisterSetLoading) {
    addAll();
    // Turning automatic loading on asks a question first, so the yes must be in place before the
    // toggle.
    rig.host.answers = {true};
    rig.model.toggleAutoLoad();
    ASSERT_EQ(rig.model.rseFlags(), KivSfrModel::rseAutoLoad);
    rig.select("STAT");
    rig.model.deleteRow();
    EXPECT_EQ(rig.model.rseFlags(), 0u);
    EXPECT_EQ(rig.model.findRow("STAT"), -1);
    // The row that took its place in the sorted list is selected.
    EXPECT_EQ(rig.model.selected(), rig.model.findRow("WO"));
    rig.host.answers = {false};
    rig.model.deleteAll();
    EXPECT_EQ(rig.model.rows().size(), 4u);
    EXPECT_EQ(rig.host.messages.back(), "About to delete all registers from this window!|Are you sure?");
    rig.host.answers = {true};
    rig.model.deleteAll();
    EXPECT_TRUE(rig.model.rows().empty());
}

TEST_F(KivSfrModelTest, AddAllRegistersWarnsAboutMoreThanFiftyInANewWindow) {
    for (int i = 0; i < 46; ++i)
        rig.add(("R" + std::to_string(i)).c_str(), 0x100 + 4 * std::uint32_t(i), 32, RW);
    // With the fixture's five registers the 46 new ones make 51, the smallest count above the
    // limit of 50.
    ASSERT_EQ(rig.acc.count(), 51);
    // No saved list: a new window, until a tick sees the accessor.
    rig.model.symAccGate.disconnect();
    rig.model.loadSettings();
    rig.model.symAccGate.connect(&rig.acc);
    ASSERT_TRUE(rig.model.newWindow());
    rig.model.addAllRegisters();
    EXPECT_TRUE(rig.model.rows().empty());
    EXPECT_EQ(rig.host.messages.back(),
              "Large number of registers|There is more than 50 registers in this window\nThese registers are "
              "not added automatically\nPlease use right-mouse menu to add them manually");
    rig.model.onTimer(); // the first tick offers the add dialog once
    EXPECT_EQ(rig.host.addDialogs, 1);
    EXPECT_FALSE(rig.model.newWindow());
    // Once the window is no longer new the limit does not apply, and the same call adds all 51.
    rig.model.addAllRegisters();
    EXPECT_EQ(rig.model.rows().size(), 51u);
}

TEST_F(KivSfrModelTest, ToolTipsShowHelpAndFields) {
    addAll();
    rig.put<std::uint16_t>(0x10, 0x8);
    rig.model.refreshAll(KivSfrModel::TextOnly);
    const int row = rig.model.findRow("CTRL");
    // Column 0 gives the first line of the help text; the second line is left out.
    EXPECT_EQ(rig.model.tipText(row, 0), "Control register");
    // Column 1 gives the value in hexadecimal and decimal, then the fields cut out of it. In 0x8
    // only bit 3 is set, so EN is 1 and MODE is 0.
    EXPECT_EQ(rig.model.tipText(row, 1), "0x8=8\nFields:\n   EN=1\n   MODE=0x0");
    rig.put<std::uint16_t>(0x10, 0x91);
    rig.model.refreshAll(KivSfrModel::TextOnly);
    EXPECT_EQ(rig.model.tipText(row, 1), "0x91=145\nFields:\n   EN=0\n   MODE=0x13");
    // Without a number there is nothing to split into fields, so the tip is the row text alone.
    EXPECT_EQ(rig.model.tipText(rig.model.findRow("WO"), 1), "(write only)");
}

TEST_F(KivSfrModelTest, TitleShowsFrozenAutoRefreshOrTheRegisterSet) {
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1");
    // The title shows the interval in use, not the one asked for: 1.05 is rounded up to 1.10.
    // Whole seconds, as in the next case, have no decimals.
    rig.model.applyAutoRefresh(true, 1, 1.05);
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1 - Auto Refresh (Stop CPU if necessary) : 1.10 sec");
    rig.model.applyAutoRefresh(true, 2, 2);
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1 - Auto Refresh (Stop CPU) : 2 sec");
    rig.model.toggleFrozen();
    // Frozen takes the place of the auto-refresh part, although auto-refresh is still set.
    EXPECT_EQ(rig.model.title(), "Demo:SFR.1 FROZEN");
}

TEST_F(KivSfrModelTest, IntervalsAreRoundedUpToTenthsBetweenTheLimits) {
    const struct {
        // An exact tenth stays as it is, 0.25 is 2.5 tenths and becomes 3, and anything outside
        // 200 to 5000 ms, zero and negatives included, lands on the nearer limit.
        double seconds;
        std::uint32_t ms;
    } cases[] = {{0.25, 300}, {0.2, 200},   {0, 200},  {-3, 200},
                 {7, 5000},   {1.05, 1100}, {5, 5000}, {0.01, 200}};
    for (const auto& c : cases)
        EXPECT_EQ(KivSfrModel::intervalFromSeconds(c.seconds), c.ms) << c.seconds;
}

TEST_F(KivSfrModelTest, TicksReadOnlyWhenTheDataAgeMoved) {
    addAll();
    rig.model.onTimer();
    // The first tick has read the rows, so this count is the base line: a second tick with no stop
    // in between must leave it untouched.
    const int reads = rig.universe.source().reads;
    rig.model.onTimer();
    EXPECT_EQ(rig.universe.source().reads, reads);
    rig.put<std::uint16_t>(0x10, 0x34);
    rig.stop();
    rig.model.onTimer();
    EXPECT_GT(rig.universe.source().reads, reads);
    EXPECT_EQ(rig.text("CTRL"), "0x0034");
    // A tick compares with the earlier text, so unlike a text-only refresh it marks the row as
    // changed.
    EXPECT_NE(rig.row("CTRL").status & KivSfrElem::changed, 0u);
}

TEST_F(KivSfrModelTest, FrozenWindowChangesNothingUntilUnfrozen) {
    addAll();
    rig.model.onTimer();
    rig.model.toggleFrozen();
    rig.put<std::uint16_t>(0x10, 0x55);
    rig.stop();
    // Neither a tick with newer data nor a request to update everything may get through while the
    // window is frozen.
    rig.model.onTimer();
    rig.model.onUpdateMsg(KivSfrModel::UpdateAll, 0);
    EXPECT_EQ(rig.text("CTRL"), "0x0000");
    // Editing asks first; No keeps the window frozen.
    rig.select("CTRL");
    rig.host.answers = {false};
    rig.model.editRow();
    EXPECT_EQ(rig.host.messages.back(),
              "Window is frozen|Editing is not allowed if window is frozen\nDo you want to unfreeze it?");
    EXPECT_TRUE(rig.model.frozen());
    EXPECT_TRUE(rig.host.editorValues.empty());
    // Unfreezing refreshes at once, so 0x0055 appears with no further tick.
    rig.model.toggleFrozen();
    EXPECT_EQ(rig.text("CTRL"), "0x0055");
}

TEST_F(KivSfrModelTest, UpdateCodesRefreshTheRowsTheyConcern) {
    addAll();
    rig.model.refreshAll(KivSfrModel::TextOnly);
    rig.put<std::uint16_t>(0x10, 0x1);
    rig.put<std::uint8_t>(0x20, 0x2);
    rig.put<float>(0x30, 2.0f);
    // Joins the three rows into one string, so that one comparison shows whether any of them
    // moved.
    auto shown = [&] { return rig.text("CTRL") + "," + rig.text("STAT") + "," + rig.text("FLT"); };
    const std::string before = shown();

    // A "myself" write refreshes its own row only, though CTRL and STAT share its group.
    KivUpdateRegister written{&rig.registers, std::uint32_t(wo)};
    // The message parameter carries a pointer to the record, so the record must live until the
    // call returns.
    rig.model.onUpdateMsg(KivSfrModel::UpdateMyself, reinterpret_cast<std::intptr_t>(&written));
    EXPECT_EQ(shown(), before);
    // Codes the model does not act on must leave the rows alone.
    for (std::uintptr_t code : {6u, 7u, 100u})
        rig.model.onUpdateMsg(code, 0);
    EXPECT_EQ(shown(), before);

    // A group write refreshes the group's rows.
    written.number = std::uint32_t(ctrl);
    rig.model.onUpdateMsg(KivSfrModel::UpdateGroup, reinterpret_cast<std::intptr_t>(&written));
    EXPECT_EQ(rig.text("CTRL"), "0x0001");
    EXPECT_EQ(rig.text("STAT"), "0x02");
    // FLT is in the other group and keeps its old text, which is whatever follows the last comma
    // of the saved string.
    EXPECT_EQ(rig.text("FLT"), before.substr(before.rfind(',') + 1));

    // A stop refreshes the volatile rows.
    rig.model.onUpdateMsg(KivSfrModel::UpdateStopped, 0);
    EXPECT_NE(rig.text("FLT").find('2'), std::string::npos);

    // A definition change without a newer age changes nothing; with one, the row takes the new size.
    rig.model.onUpdateMsg(KivSfrModel::UpdateDefinition, 0);
    EXPECT_EQ(rig.text("CTRL"), "0x0001");
    RegDef def;
    rig.registers.getRegister(ctrl, &def);
    def.size = 8;
    // Storing the definition again is what makes its age newer. With 8 bits the same value 1 is
    // shown as 0x01 instead of 0x0001.
    rig.registers.setRegister(ctrl, &def);
    rig.model.onUpdateMsg(KivSfrModel::UpdateDefinition, 0);
    EXPECT_EQ(rig.text("CTRL"), "0x01");
}

TEST_F(KivSfrModelTest, AutoRefreshRegistersTheWindowWithItsMode) {
    struct Window : AutoRefreshWindow {
        void sendMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    } window;
    AutoRefreshClient client;
    rig.model.setAutoRefresh(&client, &window);
    rig.model.applyAutoRefresh(true, 2, 0.25);
    // The model puts the window into the client's first slot, and turning auto-refresh off empties
    // it again.
    EXPECT_EQ(client.slotWindow(0), &window);
    EXPECT_EQ(rig.model.autoRefreshInterval(), 300u);
    rig.model.applyAutoRefresh(false, 2, 0.25);
    EXPECT_EQ(client.slotWindow(0), nullptr);
    rig.model.applyAutoRefresh(true, 0, 1);
    // The client and window are locals and go before the rig does, so the model is detached while
    // both still exist.
    rig.model.setAutoRefresh(nullptr, nullptr);
    client.remove(nullptr);
}

TEST_F(KivSfrModelTest, SettingsAreKeptPerWindow) {
    TempFolder folder;
    platform::Profile profile(folder.file("kiv.ini"));
    KivConfig config("KivSfrModelTest.config", "GLOBAL", profile);
    // The gate is not part of the fixture, so it must be disconnected at the end, before the local
    // config is destroyed.
    kivConfigGate.connect(&config);
    addAll();
    rig.model.applyAutoRefresh(true, 2, 0.5);
    rig.model.setRseFile("/x/regs.rse");
    rig.model.saveSettings();
    {
        SfrRig other("KivSfrModelTest.other" + std::to_string(serial));
        for (const char* name : {"CTRL", "STAT", "FLT", "DEMAND", "WO"})
            other.add(name, 0x10, 16, RW);
        other.model.loadSettings();
        std::vector<std::string> names;
        for (const KivSfrElem& row : other.model.rows())
            names.push_back(row.name);
        EXPECT_EQ(names, (std::vector<std::string>{"CTRL", "DEMAND", "FLT", "STAT", "WO"}));
        // Mode and interval come back, but auto-refresh itself stays off after loading even though
        // it was on when saved.
        EXPECT_FALSE(other.model.autoRefreshEnabled());
        EXPECT_EQ(other.model.autoRefreshMode(), 2);
        EXPECT_EQ(other.model.autoRefreshInterval(), 500u);
        EXPECT_EQ(other.model.rseFile(), "/x/regs.rse");
        EXPECT_FALSE(other.model.newWindow());
    }
    kivConfigGate.disconnect();
}

} // namespace

namespace {

TEST_F(KivSfrModelTest, RowsOfAManagerTheTargetNoLongerHasAreNotAskedAboutIt) {
    addAll();
    rig.model.refreshAll(KivSfrModel::TextOnly);
    const int row = rig.model.findRow("CTRL");
    ASSERT_EQ(rig.model.tipText(row, 0), "Control register");
    // A new activation made a new manager: the rows keep their texts until they are resolved again.
    KivRegManager renewed;
    // The new manager is empty. The rows still belong to the old one, so the model must see the
    // mismatch and not look up their numbers in the new one.
    rig.model.setRegManager(&renewed);
    EXPECT_EQ(rig.model.managerOf(rig.model.rows()[std::size_t(row)]), nullptr);
    EXPECT_EQ(rig.model.tipText(row, 0), "");
    // The tip falls back to the shown text, with no decimal value or field list, since those need
    // the definition.
    EXPECT_EQ(rig.model.tipText(row, 1), "0x0000");
    // The new manager has no CTRL to resolve the row to, and the last text stays.
    rig.model.onUpdateMsg(KivSfrModel::UpdateDefinition, 0);
    EXPECT_EQ(rig.text("CTRL"), "0x0000");
}

} // namespace
