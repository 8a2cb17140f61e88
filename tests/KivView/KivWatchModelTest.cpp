// The watch model over the hand-made program: the tree of entries, read states, refresh, the locals
// rebuild, access while the CPU runs, the commands, drops and the stored settings.

#include "CalcProgram.h"
#include "TempFolder.h"
#include "WatchRig.h"

#include "KivView/KivWatchSettings.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

class KivWatchModelTest : public ::testing::Test {
protected:
    KivWatchModelTest() : rig(0x400) {}
    void SetUp() override {
        ASSERT_TRUE(program().write(temp.file("watch.kdb")));
        loadProgramMemory(rig.memory);
        ASSERT_TRUE(rig.open(temp.file("watch.kdb")));
    }
    void add(const std::string& text, std::int32_t parent = -1, std::int32_t format = 0) {
        model.insertExpression(model.size(), text, parent, format);
    }
    std::vector<std::string> expressions() const {
        std::vector<std::string> texts;
        for (int i = 0; i < model.size(); ++i)
            texts.push_back(model.entry(i).item.expression);
        return texts;
    }
    std::vector<std::int32_t> parents() const {
        std::vector<std::int32_t> numbers;
        for (int i = 0; i < model.size(); ++i)
            numbers.push_back(model.entry(i).parent);
        return numbers;
    }
    // Changes memory behind the model's back and makes the evaluator's age move.
    void poke(std::uint32_t at, const Bytes& bytes) {
        rig.memory.put(at, bytes);
        ++rig.memory.source().dataAge;
    }

    TempFolder temp;
    WatchRig rig;
    KivWatchModel& model = rig.model;
};

TEST_F(KivWatchModelTest, ExpansionInsertsChildrenBelowTheirParentAndCollapseRemovesTheSubtree) {
    add("g_s");
    add("*g_ps");
    add("g_p");
    add("g_arr");
    EXPECT_EQ(model.image(0), 2);
    EXPECT_EQ(model.image(2), 4);
    EXPECT_EQ(model.image(3), 0);
    model.expandEntry(3);
    model.expandEntry(2);
    model.expandEntry(1);
    model.expandEntry(0);
    EXPECT_EQ(expressions(),
              (std::vector<std::string>{"g_s", "g_s.x", "g_s.y", "*g_ps", "g_ps->x", "g_ps->y", "g_p", "*g_p",
                                        "g_arr", "g_arr[0]", "g_arr[1]", "g_arr[2]", "g_arr[3]"}));
    EXPECT_EQ(parents(), (std::vector<std::int32_t>{-1, 0, 0, -1, 3, 3, -1, 6, -1, 8, 8, 8, 8}));
    EXPECT_TRUE(rig.host.proposed.empty()); // four elements need no range
    EXPECT_EQ(rig.host.waitsOpened, 0);
    EXPECT_EQ(model.image(0), 3);
    EXPECT_EQ(model.columnText(4, 0), "    g_ps->x");
    // A member and an element show as a variable of their type does, not in their container's hex.
    EXPECT_EQ(model.columnText(4, 1), "5");
    EXPECT_EQ(model.columnText(11, 1), "30");

    // A child of a child, then the collapse of the top removes both levels.
    model.expandEntry(7);
    EXPECT_EQ(model.size(), 13); // "*g_p" is an int: nothing to expand
    model.collapseEntry(3);
    EXPECT_EQ(expressions(),
              (std::vector<std::string>{"g_s", "g_s.x", "g_s.y", "*g_ps", "g_p", "*g_p", "g_arr", "g_arr[0]",
                                        "g_arr[1]", "g_arr[2]", "g_arr[3]"}));
    EXPECT_EQ(parents(), (std::vector<std::int32_t>{-1, 0, 0, -1, -1, 4, -1, 6, 6, 6, 6}));
    EXPECT_EQ(model.entry(3).expanded, 0);

    // Deleting an expanded entry alone lifts its children to the top level.
    model.select(6);
    model.deleteSelected();
    EXPECT_EQ(model.size(), 10);
    EXPECT_EQ(model.selected(), 6);
    EXPECT_EQ(model.entry(6).item.expression, "g_arr[0]");
    EXPECT_EQ(model.entry(6).parent, -1);
    EXPECT_EQ(model.getDepth(6), 0);
    EXPECT_EQ(model.columnText(6, 0), "g_arr[0]");
}

TEST_F(KivWatchModelTest, ChangedValuesTurnRedAndFailedReadsKeepTheirTextInGrey) {
    add("g_i");
    add("nosuch");
    EXPECT_EQ(model.entry(0).readState, 0);
    EXPECT_EQ(model.columnText(1, 1), "Unknown symbol"); // no value at all: the error
    model.refresh();
    EXPECT_EQ(model.entry(0).readState, 1);
    EXPECT_EQ(model.valueColour(0), 0u);

    poke(0x100, bytesOf<std::int32_t>(12));
    model.refresh();
    EXPECT_EQ(model.columnText(0, 1), "12");
    EXPECT_EQ(model.entry(0).readState, 3);
    EXPECT_EQ(model.valueColour(0), KivWatchModel::redColour);
    // Nothing newer: nothing read.
    model.refresh();
    EXPECT_EQ(model.entry(0).readState, 3);
    ++rig.memory.source().dataAge;
    model.refresh();
    EXPECT_EQ(model.entry(0).readState, 1);

    rig.memory.source().refuseRead = true;
    model.readExpr(0);
    EXPECT_EQ(model.entry(0).readState, 2);
    EXPECT_EQ(model.columnText(0, 1), "12");
    EXPECT_EQ(model.valueColour(0), KivWatchModel::greyColour);
    EXPECT_EQ(model.columnText(1, 1), "Unknown symbol");
}

TEST_F(KivWatchModelTest, ViewFormatsSelectTheRadixOfAnEntryAndItsSubtree) {
    add("g_s");
    add("g_i");
    model.expandEntry(0);
    model.setViewFormat(2, false, 0);
    EXPECT_EQ(model.columnText(1, 1), "0x5");
    EXPECT_EQ(model.entry(2).viewFormat, 2);
    EXPECT_EQ(model.columnText(3, 1), "-7");
    model.setViewFormat(1, true, -1);
    EXPECT_EQ(model.columnText(1, 1), "0b101");
    EXPECT_EQ(model.entry(3).viewFormat, 1);
    // Children inserted later take their parent's format.
    model.collapseEntry(0);
    model.expandEntry(0);
    EXPECT_EQ(model.entry(1).viewFormat, 1);
}

// A locals accessor of a fixed list: names with their type codes, and an age the test moves.
class ListedLocals : public KivSymAcc {
public:
    explicit ListedLocals(std::string_view name) : KivSymAcc(name, 0, 1) {}
    ~ListedLocals() { shutdown(); }
    std::uint32_t getAge() override { return age; }
    const char* getFirst(KivExprValue* key, std::uint32_t* record) override {
        key->localIndex = -1;
        return getNext(key, record);
    }
    const char* getNext(KivExprValue* key, std::uint32_t* record) override {
        if (std::size_t(++key->localIndex) >= locals.size())
            return nullptr;
        record[2] = locals[std::size_t(key->localIndex)].second;
        return locals[std::size_t(key->localIndex)].first.c_str();
    }
    std::vector<std::pair<std::string, std::uint32_t>> locals;
    std::uint32_t age = 0;
};

TEST_F(KivWatchModelTest, ALocalsWindowRebuildsFromTheAccessorWhenTheLocalsChange) {
    ListedLocals locals(rig.name("locals"));
    locals.locals = {{"g_i", kivdb::T_INT}, {"main", kivdb::T_FUNCTION}, {"$tmp", kivdb::T_INT},
                     {"g_s", 101},          {"here", kivdb::T_LABEL},    {"_hidden", kivdb::T_INT}};
    // Saved entries stand until the first refresh.
    add("g_c");
    model.expandEntry(0);
    model.symAccGate.connect(&locals);
    locals.age = 3;
    ++rig.memory.source().dataAge; // the evaluator's age, which a target's joined accessor moves with it
    model.refresh();
    EXPECT_EQ(expressions(), (std::vector<std::string>{"g_i", "g_s", "_hidden"}));
    EXPECT_EQ(parents(), (std::vector<std::int32_t>{-1, -1, -1}));

    // Only the evaluator moved: the values are read again, the list stays.
    model.expandEntry(1);
    poke(0x100, bytesOf<std::int32_t>(1));
    model.refresh();
    EXPECT_EQ(model.size(), 5);
    EXPECT_EQ(model.entry(0).readState, 3);

    // Another frame.
    locals.locals = {{"g_arr", 100}};
    locals.age = 4;
    ++rig.memory.source().dataAge;
    model.refresh();
    EXPECT_EQ(expressions(), (std::vector<std::string>{"g_arr"}));
    model.symAccGate.disconnect();
}

TEST_F(KivWatchModelTest, AccessWhileTheCpuRunsAsksAndStopsItForTheActionOnly) {
    add("g_i");
    model.select(0);
    // Without a CPU layer a read does nothing, a change runs directly.
    poke(0x100, bytesOf<std::int32_t>(2));
    model.readSelected();
    EXPECT_EQ(model.columnText(0, 1), "-7");
    model.editValue("9");
    EXPECT_EQ(model.columnText(0, 1), "9");

    RunningCpu cpu(rig.name("cpu"));
    model.cpuGate.connect(&cpu);
    rig.host.answers = {platform::AnswerCancel};
    model.readSelected();
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0],
              std::string(KivWatchModel::readingCaption) + "|" + KivWatchModel::runAccessQuestion);
    EXPECT_TRUE(cpu.calls.empty());

    std::string runningDuringRead;
    poke(0x100, bytesOf<std::int32_t>(4));
    model.readSelected();
    EXPECT_EQ(model.columnText(0, 1), "4");
    // Stopped under a held status, run again and released without a state change.
    EXPECT_EQ(cpu.calls, (std::vector<std::string>{"stop held=1", "go"}));
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Hold), 1);
    cpu.holdStatus(KivLoCpu::ReleaseSilently);

    rig.host.answers = {platform::AnswerCancel};
    model.step(1);
    EXPECT_EQ(rig.host.messages.back(),
              std::string(KivWatchModel::updatingCaption) + "|" + KivWatchModel::runAccessQuestion);
    EXPECT_EQ(rig.host.beeps, 1);
    EXPECT_EQ(model.columnText(0, 1), "4");

    // "Access in RUN mode" on: no question.
    const std::size_t asked = rig.host.messages.size();
    model.toggleRunAccess();
    EXPECT_TRUE(model.runAccessChecked());
    model.step(1);
    EXPECT_EQ(model.columnText(0, 1), "5");
    EXPECT_EQ(rig.host.messages.size(), asked);
    model.toggleRunAccess();
    EXPECT_FALSE(model.runAccessChecked());

    // A layer that reads while running: the action runs directly, and the switch stays on.
    cpu.readsWhileRunning = true;
    cpu.calls.clear();
    model.readSelected();
    EXPECT_TRUE(cpu.calls.empty());
    EXPECT_TRUE(model.runAccessChecked());
    model.toggleRunAccess();
    EXPECT_EQ(model.enableRunAccess(), 1);
    EXPECT_EQ(rig.host.messages.size(), asked);
    model.cpuGate.disconnect();
}

TEST_F(KivWatchModelTest, CommandsApplyToTheKindsTheyFitAndBeepOtherwise) {
    add("g_i");
    add("g_s");
    add("1+1");
    // An existing expression is selected instead of added twice.
    model.addExpression("g_s");
    EXPECT_EQ(model.size(), 3);
    EXPECT_EQ(model.selected(), 1);
    model.addExpression("g_u");
    EXPECT_EQ(model.size(), 4);

    // A structure wider than a number takes no value.
    model.select(1);
    EXPECT_FALSE(model.canEditValue());
    model.editValue("3");
    EXPECT_EQ(rig.host.beeps, 1);
    model.write();
    EXPECT_EQ(rig.host.beeps, 2);

    model.select(0);
    model.editValue("g_i +");
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].substr(0, 18), "Expression error!|");
    EXPECT_GT(rig.host.messages[0].size(), 18u);
    model.editValue("0x20");
    EXPECT_EQ(model.columnText(0, 1), "32");
    EXPECT_EQ(model.entry(0).readState, 3);
    model.step(-1);
    EXPECT_EQ(model.columnText(0, 1), "31");

    // A value that is no object cannot be stepped.
    model.select(2);
    model.step(1);
    EXPECT_EQ(rig.host.beeps, 3);

    // Delete all asks first.
    rig.host.answers = {platform::AnswerCancel, platform::AnswerOk};
    model.deleteAll();
    EXPECT_EQ(model.size(), 4);
    model.deleteAll();
    EXPECT_EQ(model.size(), 0);
    EXPECT_EQ(rig.host.messages.back(), "About to delete all expressions!|Are you sure?");
}

TEST_F(KivWatchModelTest, DropsAppendOrMoveTexts) {
    add("g_i");
    add("g_s", -1, 2);
    add("g_c");
    // From another window: appended, or the existing row selected.
    EXPECT_EQ(model.dropText("g_u", -1, -1), 3);
    EXPECT_EQ(model.dropText("g_i", 2, -1), -1);
    EXPECT_EQ(model.selected(), 0);
    // Within the window: before the row under the point with the dragged entry's format, then the
    // dragged row removed (a move).
    const int at = model.dropText("g_s", 0, 1);
    EXPECT_EQ(at, 0);
    model.finishMove(1, at);
    EXPECT_EQ(expressions(), (std::vector<std::string>{"g_s", "g_i", "g_c", "g_u"}));
    EXPECT_EQ(model.entry(0).viewFormat, 2);
    // Dropped below the last row, the text is appended; a copy keeps the dragged row.
    EXPECT_EQ(model.dropText("    g_c", 7, 2), 4);
    EXPECT_EQ(model.size(), 5);
    EXPECT_EQ(model.columnText(4, 1), "65");
}

TEST_F(KivWatchModelTest, SettingsRestoreEntriesWithTheirParentsAndFormats) {
    const std::string ini = temp.file("watch.ini");
    platform::Profile profile(ini);
    KivConfig config(rig.name("config"), "GLOBAL", profile);
    kivConfigGate.connect(&config);
    model.setTitle("T:Watch.1");
    add("g_s", -1, 2);
    model.expandEntry(0);
    add("g_i", -1, 3);
    model.toggleRunAccess();
    model.writeSettings();

    WatchRig again(0x400);
    loadProgramMemory(again.memory);
    ASSERT_TRUE(again.open(temp.file("watch.kdb")));
    again.model.setTitle("T:Watch.1");
    again.model.readSettings();
    ASSERT_EQ(again.model.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(again.model.entry(i).item.expression, model.entry(i).item.expression);
        EXPECT_EQ(again.model.entry(i).parent, model.entry(i).parent);
        EXPECT_EQ(again.model.entry(i).viewFormat, model.entry(i).viewFormat);
        EXPECT_EQ(again.model.columnText(i, 1), model.columnText(i, 1));
    }
    EXPECT_EQ(again.model.entry(0).expanded, 1);
    EXPECT_EQ(again.model.enableRunAccess(), 1);

    // A stored parent beyond the list, an unknown format and a stored mark for removal change no order.
    std::ofstream(ini) << "[T]\nWatch.2.ExpCount=4\nWatch.2.Exp0=g_i\nWatch.2.Parent0=40\n"
                          "Watch.2.Exp1=g_c\nWatch.2.Parent1=1\nWatch.2.ViewFormat1=9\n"
                          "Watch.2.Exp2=g_u\nWatch.2.Parent2=1\nWatch.2.Exp3=g_s\nWatch.2.Parent3=-2\n";
    platform::Profile damaged(ini);
    KivConfig damagedConfig(rig.name("damaged"), "GLOBAL", damaged);
    kivConfigGate.disconnect();
    kivConfigGate.connect(&damagedConfig);
    WatchRig third(0x400);
    loadProgramMemory(third.memory);
    ASSERT_TRUE(third.open(temp.file("watch.kdb")));
    third.model.setTitle("T:Watch.2");
    third.model.readSettings();
    kivConfigGate.disconnect();
    ASSERT_EQ(third.model.size(), 4);
    EXPECT_EQ(third.model.entry(3).parent, -1); // a stored mark for removal is no mark
    EXPECT_EQ(third.model.entry(0).item.expression, "g_i");
    EXPECT_EQ(third.model.entry(1).item.expression, "g_c");
    EXPECT_EQ(third.model.entry(2).item.expression, "g_u");
    EXPECT_EQ(third.model.entry(1).viewFormat, 0);
    // A parent at or after the entry moves on with every entry read after it and ends beyond the list.
    EXPECT_EQ(third.model.entry(1).parent, 4);
    EXPECT_EQ(third.model.entry(2).parent, 1);
    EXPECT_EQ(third.model.getDepth(1), 1);
    EXPECT_EQ(third.model.getDepth(2), 2);
    // Collapsing takes the subtree, and the entry stored with the mark for removal stays.
    third.model.collapseEntry(1);
    ASSERT_EQ(third.model.size(), 3);
    EXPECT_EQ(third.model.entry(2).item.expression, "g_s");
}

} // namespace
