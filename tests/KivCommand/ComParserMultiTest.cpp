// The multi-CPU set over targets of the target manager's table: who joins in, who is started by the
// emulator together with its group, and what is queued into the other targets' terminals.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "CommandFakes.h"
#include "KivCommand/KivComParserMulti.h"
#include "MultiTargets.h"
#include "core/KivProcessGates.h"

namespace {

// One row of a test's target table. The target maker finds it by name, so names within a plan must
// be unique: planned keeps the first row of a repeated name.
struct Planned {
    const char* name;
    bool module; // a module target, grouped by its link; otherwise grouped by its CPU layer
    const char* link;
    const char* cpu; // the link's "cpu" parameter, or the CPU layer's group ("A", "B"); null: none
    bool active;
    const char* multiFlag; // null: no property
};

class MultiTest : public ::testing::Test {
protected:
    // Creates the targets in plan order, so a row's position is the index it has in the set's
    // selected, groupA and groupB arrays. Links are connected last because they need the first
    // target to exist.
    void build(const std::vector<Planned>& plan) {
        // The return type is spelled out because the two branches return pointers to different
        // classes, which a lambda cannot deduce.
        manager.setTargetMaker([this](std::string_view name, const KivTargetKind& madeKind) -> KivTarget* {
            const Planned& p = planned.at(std::string(name));
            auto owned = std::make_unique<MultiParts>(std::string(name), journal, p.link);
            // Taken before the move below; the reference stays valid because only the owning
            // pointer moves into the map, not the object.
            MultiParts& made = *owned;
            parts[std::string(name)] = std::move(owned);
            // Only the first character counts here, so "B" gives group 'B'. A module target
            // instead gets the whole string as a link parameter.
            if (p.cpu != nullptr && !p.module)
                made.cpu.group = p.cpu[0];
            if (p.cpu != nullptr && p.module)
                made.link.setParameter("cpu", p.cpu);
            if (p.module) {
                auto* target = new MultiModuleTarget(name, madeKind, made);
                target->setActiveNow(p.active);
                return target;
            }
            auto* target = new MultiPlainTarget(name, madeKind, made);
            target->setActiveNow(p.active);
            return target;
        });
        for (const Planned& p : plan) {
            // Must come before createTarget, since the maker looks the row up with at(), which
            // throws for an unknown name.
            planned.emplace(p.name, p);
            KivTarget* target = manager.createTarget(p.name, kind);
            ASSERT_NE(target, nullptr);
            // Leaving the property unset differs from setting it to "0": it lets a test cover a
            // target without any flag.
            if (p.multiFlag != nullptr)
                target->setProperty("MultiFlag", p.multiFlag);
        }
        set.connectLinks({&head, &eval, nullptr, manager.target(0)});
        head.nextHandler.connect(&set);
    }
    void SetUp() override {
        kivManagerGate.connect(&manager);
        set.setCoordinator(nullptr);
    }
    // The manager gate is not a member and outlives the fixture, so it has to let go of manager
    // before the members are destroyed. The set is taken out of the chain before it is shut down.
    void TearDown() override {
        head.nextHandler.disconnect();
        set.shutdown();
        kivManagerGate.disconnect();
    }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    // Empties the journal while returning it, so each expectation sees only what the commands
    // since the last call did.
    MultiJournal take() {
        MultiJournal taken;
        taken.swap(journal);
        return taken;
    }

    const KivTargetKind kind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
    MultiJournal journal;
    std::map<std::string, Planned> planned;
    // Declared after journal, which the parts write to, and before manager, so the parts are
    // destroyed after it. Tests may change a part after build, and its target sees the change.
    std::map<std::string, std::unique_ptr<MultiParts>> parts;
    KivManager manager{"Multi.KivManager"};
    FakeEval eval;
    KivCommand head{"M.MainCommandHandler"};
    KivComParserMulti set{"M.KivComParserMulti"};
};

// Both targets carry the flag "7", so the refusal comes from the number of active targets and not
// from the flags. MLOG meets this check too, ahead of its own check for a coordinator.
TEST_F(MultiTest, OneActiveTargetRefusesEveryCommand) {
    build({{"T0", true, "QVTnet", nullptr, true, "7"}, {"T1", true, "QVTnet", nullptr, false, "7"}});
    for (const char* line :
         {"MGO", "MGO ALL", "MSTOP", "MSTOP ALL", "MRESET", "MRESET ALL", "MLOG", "MLOG on"})
        EXPECT_EQ(run(line),
                  std::make_pair(-1, std::string("ERROR: Only one CPU is active - command not allowed\n")))
            << line;
    EXPECT_TRUE(journal.empty());
}

class MultiGroupsTest : public MultiTest {
protected:
    // The digit in each name is the target's index. Link names match in either case (A0, B1), and
    // N2 shows that a "cpu" parameter gives no group on a QVTnet link.
    void SetUp() override {
        MultiTest::SetUp();
        build({
            {"A0", true, "Dravcom", "c50", true, "7"},
            {"B1", true, "DRAVCOM", "CR32A", true, "7"},
            {"N2", true, "QVTnet", "C50", true, "7"},
            {"B3", false, "QVTnet", "B", true, "7"},
            {"R4", true, "QVTnet", nullptr, true, "1"},
            {"I5", true, "Dravcom", "C50", false, "7"},
            {"U6", true, "QVTnet", nullptr, true, nullptr},
            {"A7", false, "QVTnet", "A", true, "0x7"},
        });
    }
};

// Without ALL a target must be active and have the wanted bit in its flag: R4's 1 lacks the go
// bit, I5 is inactive and U6 has no flag. With ALL the flags are ignored, but I5 still stays out.
TEST_F(MultiGroupsTest, SelectionAndGroupsFollowFlagsLinksAndCpuLayers) {
    set.selectTargets(manager, false, KivComParserMulti::flagGo);
    // A7's flag is not an unsigned decimal number, so it cannot be read.
    EXPECT_EQ((std::vector<int>(set.selected.begin(), set.selected.begin() + 8)),
              (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    // Groups hold selected targets only: A7 belongs to A by its CPU layer but is missing here, and
    // joins once ALL selects it.
    EXPECT_EQ((std::vector<int>(set.groupA.begin(), set.groupA.begin() + 8)),
              (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ((std::vector<int>(set.groupB.begin(), set.groupB.begin() + 8)),
              (std::vector<int>{0, 1, 0, 1, 0, 0, 0, 0}));
    set.selectTargets(manager, true, 0);
    EXPECT_EQ((std::vector<int>(set.selected.begin(), set.selected.begin() + 8)),
              (std::vector<int>{1, 1, 1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(set.groupA[7], 1);
}

// Group A comes first, then B, then the ungrouped targets, which is why B3 precedes N2 despite its
// higher index. Grouped targets get their user breaks before the multi-go, while ungrouped ones
// get a plain go.
TEST_F(MultiGroupsTest, GoStopAndResetReachTheirTargetsInGroupOrder) {
    EXPECT_EQ(run("MGO"), std::make_pair(1, std::string()));
    EXPECT_EQ(take(), (MultiJournal{"A0 user-breaks", "A0 multi-go", "B1 user-breaks", "B1 multi-go",
                                    "B3 user-breaks", "B3 multi-go", "N2 go"}));
    EXPECT_EQ(run("MSTOP"), std::make_pair(1, std::string()));
    EXPECT_EQ(take(), (MultiJournal{"A0 stop", "B1 stop", "B3 stop", "N2 stop"}));
    // Group A alone is reset with group B.
    EXPECT_EQ(run("MRESET"), std::make_pair(1, std::string()));
    // R4 appears here alone of the flag-selected commands, because its flag 1 holds the reset bit
    // but neither the go nor the stop bit.
    EXPECT_EQ(take(), (MultiJournal{"B1 reset", "B3 reset", "N2 reset", "R4 reset"}));
    EXPECT_EQ(run("MGO ALL"), std::make_pair(1, std::string()));
    EXPECT_EQ(take(), (MultiJournal{"A0 user-breaks", "A0 multi-go", "A7 user-breaks", "A7 multi-go",
                                    "B1 user-breaks", "B1 multi-go", "B3 user-breaks", "B3 multi-go", "N2 go",
                                    "R4 go", "U6 go"}));
    EXPECT_EQ(run("MSTOP ALL").first, 1);
    // Eight rows less the inactive I5 leave seven.
    EXPECT_EQ(take().size(), 7u);
    EXPECT_EQ(run("MRESET ALL").first, 1);
    // Of those seven, A0 and A7 are left to group B's reset, which leaves five lines.
    EXPECT_EQ(take(), (MultiJournal{"B1 reset", "B3 reset", "N2 reset", "R4 reset", "U6 reset"}));
}

// One terminal that cannot take the line is enough to turn the result into -1, although three of
// the four selected targets were queued.
TEST_F(MultiGroupsTest, BusyTerminalIsReportedAndTheOthersStillGetTheLine) {
    parts.at("N2")->terminal.busy = true;
    EXPECT_EQ(run("MSTOP"), std::make_pair(-1, std::string("ERROR: N2 busy - command not queued\n")));
    EXPECT_EQ(take(), (MultiJournal{"A0 stop", "B1 stop", "B3 stop"}));
}

// Seven active targets pass the check on the CPU count, so the command gets as far as the missing
// coordinator set up by the fixture.
TEST_F(MultiGroupsTest, LogNeedsCoordinatedInstances) {
    EXPECT_EQ(run("MLOG on"),
              std::make_pair(-1, std::string("Command allowed only if /target option is used.\n")));
}

} // namespace
