// The command chain: forwarding and nesting of results, help in chain order, the chain a target
// builds, deletion while a command runs, and the shell entering the chain.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "CommandFakes.h"
#include "KivCommand/KivCommandChain.h"
#include "KivTerm/KivShell1.h"

namespace {

// The two tables overlap in two ways. BOTH stands in each, so the order of the sets decides who
// runs it. LOAD takes one name here but the literal words X Y in laterTable, so LOAD X Y fails
// this table's syntax and has to travel on. The null entry ends a table.
const char* const fileTable[] = {"load: LOAD $name(string) ! load a file", "both: BOTH", nullptr};
const char* const laterTable[] = {"both: BOTH", "loadx: LOAD X Y", "later: LATER", nullptr};

// Links head to file to later. Members are destroyed in reverse order, so each set goes while the
// handler in front of it still exists and its gate can be cleared.
struct SmallChain {
    KivCommand head{"Small.MainCommandHandler"};
    StandInSet file{"Small.KivComParserFileIO", fileTable, "File I/O"};
    StandInSet later{"Small.KivComParserLater", laterTable, "Later"};
    SmallChain() {
        head.nextHandler.connect(&file);
        file.nextHandler.connect(&later);
    }
};

TEST(CommandChain, ResultsNestBackThroughTheSets) {
    SmallChain chain;
    std::ostringstream out;
    // The three answers to tell apart: 0 when no set knows the word, -99 when the word is known
    // but no syntax fits, 1 when a set ran the command.
    EXPECT_EQ(chain.head.execute("NOTHING HERE", nullptr, &out), 0);
    EXPECT_EQ(chain.head.execute("LOAD", nullptr, &out), -99);
    EXPECT_EQ(chain.head.execute("BOTH", nullptr, &out), 1);
    EXPECT_EQ(chain.file.tags(), std::vector<std::string>{"both"});
    EXPECT_TRUE(chain.later.tags().empty()); // an earlier set keeps the line from later ones
    // The file set knows the word but a later set takes the whole line.
    EXPECT_EQ(chain.head.execute("LOAD X Y", nullptr, &out), 1);
    EXPECT_EQ(chain.later.tags(), std::vector<std::string>{"loadx"});

    chain.later.result = -7;
    EXPECT_EQ(chain.head.execute("LATER", nullptr, &out), -7);
    // A 0 from behind becomes -99 only in a set that recognised the command word.
    chain.later.result = 0;
    // The file set's table has no LATER, so it hands the 0 on unchanged. It does know LOAD, so in
    // the next line the same 0 from the later set comes out as -99.
    EXPECT_EQ(chain.head.execute("LATER", nullptr, &out), 0);
    EXPECT_EQ(chain.head.execute("LOAD X Y", nullptr, &out), -99);
}

TEST(CommandChain, AnEndlessOrClosingNextHandlerEndsTheChain) {
    KivCommand head("Lone.MainCommandHandler");
    std::ostringstream out;
    EXPECT_EQ(head.execute("BOTH", nullptr, &out), 0);
    EXPECT_EQ(head.help(&out, nullptr), 0);
    {
        StandInSet file("Lone.file", fileTable);
        head.nextHandler.connect(&file);
        EXPECT_EQ(head.execute("BOTH", nullptr, &out), 1);
    }
    // The set's destructor disconnected the gate that led to it.
    EXPECT_EQ(head.nextHandler.connectedServer(), nullptr);
    // The same call gave 1 while the set lived. It falls back to the answer of a lone head,
    // because the cleared gate no longer leads to the destroyed set.
    EXPECT_EQ(head.execute("BOTH", nullptr, &out), 0);
}

TEST(CommandChain, ShapeOfTheTargetsChain) {
    const std::vector<std::string> common = {
        ".KivComParserGui",    ".KivComParserCpu",      ".KivComParserMem",   ".KivComParserFileIO",
        ".KivComParserBreak",  ".KivComParserHLL",      ".KivComParserTrace", ".KivComParserMapper",
        ".KivComParserHSetup", ".KivComParserCoverage", ".KivComParserDebug", ".KivComParserCommDebug",
        ".KivComParserMulti"};
    auto suffixes = [](const KivChainShape& shape) {
        std::vector<std::string> names;
        for (const KivChainRow& row : commandChainRows(shape))
            names.emplace_back(row.suffix);
        return names;
    };
    EXPECT_EQ(suffixes({}), common);
    KivChainShape i186;
    i186.ownTraceLayer = false; // the 80186 target always names its trace set the same way
    // For this shape neither flag shows in the rows: the trace set keeps its name and no bank row
    // is added.
    i186.hasBankManager = true;
    EXPECT_EQ(suffixes(i186), common);

    // The values are positional. Across the module cases below, a false second value renames row 6
    // to .NewTrace, a true third one adds .KivComParserBank, a true fourth one adds
    // .KivComParserTargetDep behind it, and a false fifth one drops the events setup.
    KivChainShape module{true, false, true, true};
    std::vector<std::string> expected = common;
    expected[6] = ".NewTrace";
    expected.push_back(".KivComParserBank");
    expected.push_back(".KivComParserTargetDep");
    EXPECT_EQ(suffixes(module), expected);
    module = {true, true, false, true};
    expected = common;
    expected.push_back(".KivComParserTargetDep");
    EXPECT_EQ(suffixes(module), expected);
    // A module target without a complex-events engine has no events setup set; the 80186's stays.
    module = {true, true, false, false, false};
    expected = common;
    // Index 8, counted from 0, is .KivComParserHSetup; a change in the order of the common list
    // moves it.
    expected.erase(expected.begin() + 8);
    EXPECT_EQ(suffixes(module), expected);
    i186.hasEventsEngine = false;
    EXPECT_EQ(suffixes(i186), common);
    EXPECT_STREQ(commandChainRows({})[12].title, "Multiple CPU execution control");
}

// A set that brings its own evaluator gate and leaves the base's unconnected.
class OwnEvalSet : public StandInSet {
public:
    using StandInSet::StandInSet;
    // The body runs before ownEval and headGate are destroyed, so shutdown() still finds both
    // gates whole.
    ~OwnEvalSet() override { shutdown(); }
    // The links arrive as const, so a copy with a null evaluator goes to the base. The base still
    // connects the universe and the target from that copy, while its own evalGate stays empty; the
    // real evaluator then goes to ownEval.
    void connectLinks(const KivCommandLinks& links) override {
        KivCommandLinks mine = links;
        mine.eval = nullptr;
        KivComParser::connectLinks(mine);
        ownEval.connect(links.eval);
        headGate.connect(links.head);
    }
    // Base classes are constructed before members, so name() already gives the set's full name
    // here.
    KivGate<KivCommandEval> ownEval{name() + ".kivEval"};
    KivGate<KivCommand> headGate{name() + ".kivCommand"};
};

TEST(CommandChain, BuiltChainLinksEverySetAndHelpsInChainOrder) {
    FakeEval eval;
    CpuAddressUniverse universe("Built.universe");
    StandInTarget target(nullptr, "Built");
    KivSlaves slaves;
    std::vector<KivComParser*> sets;
    const char* const table[] = {"x: X ! the x command", nullptr};
    // This shape gives 14 rows, the 13 common ones and the bank row. The factory below returns
    // null for one of them, which leaves 13 sets.
    const std::vector<KivChainRow> rows = commandChainRows({true, true, true, false});
    KivCommand* head =
        buildCommandChain("Built", rows,
                          [&](const KivChainRow& row, const std::string& name) -> KivComParser* {
                              if (std::string(row.suffix) == ".KivComParserHLL")
                                  return nullptr; // a set the target does not have yet
                              KivComParser* set = std::string(row.suffix) == ".KivComParserCommDebug"
                                                      ? new OwnEvalSet(name, table, row.title)
                                                      : new StandInSet(name, table, row.title);
                              sets.push_back(set);
                              return set;
                          },
                          slaves, {nullptr, &eval, &universe, &target});
    ASSERT_EQ(sets.size(), rows.size() - 1);
    // The head is kept in slaves too: 13 sets and one head make 14, the same number as the rows
    // although one row has no set.
    EXPECT_EQ(slaves.size(), rows.size());
    EXPECT_EQ(head->name(), "Built.MainCommandHandler");
    EXPECT_EQ(head->nextHandler.connectedServer(), sets[0]);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        KivComParser* set = sets[i];
        const bool own = set->name() == "Built.KivComParserCommDebug";
        EXPECT_EQ(set->evalGate.connectedServer(), own ? nullptr : &eval) << set->name();
        EXPECT_EQ(set->addrUnivGate.connectedServer(), &universe);
        EXPECT_EQ(set->targetGate.connectedServer(), &target);
        // The row without a set leaves no gap: the Break set's next handler is the Trace set. The
        // last set's gate stays empty, which ends the chain.
        EXPECT_EQ(set->nextHandler.connectedServer(), i + 1 < sets.size() ? sets[i + 1] : nullptr);
        if (own) {
            auto* ownSet = static_cast<OwnEvalSet*>(set);
            EXPECT_EQ(ownSet->ownEval.connectedServer(), &eval);
            EXPECT_EQ(ownSet->headGate.connectedServer(), head);
        }
    }
    // Only the first set runs X; the help walks every set in chain order under its title.
    std::ostringstream out;
    EXPECT_EQ(head->execute("x", nullptr, &out), 1);
    EXPECT_EQ(out.str(), "Built.KivComParserGui x\n");
    out.str("");
    head->help(&out, nullptr);
    std::string expected;
    for (const KivChainRow& row : rows)
        if (std::string(row.suffix) != ".KivComParserHLL")
            expected +=
                std::string("\033[5m") + row.title + "\033[25m\n\t\033[7mX\033[27m \n\t\t- the x command\n";
    EXPECT_EQ(out.str(), expected);
    // The head and the sets belong to slaves, so neither head nor the pointers in sets may be used
    // after this call.
    slaves.releaseAll();
}

TEST(CommandChain, DeletingTheChainWaitsForARunningCommand) {
    GateLocking locking;
    KivSlaves slaves;
    StandInSet* last = nullptr;
    const char* const table[] = {"slow: SLOW", nullptr};
    KivCommand* head =
        buildCommandChain("Slow", {{".a", "A"}, {".b", "B"}},
                          [&](const KivChainRow& row, const std::string& name) -> KivComParser* {
                              // Only .b gets the SLOW command, and last must end up pointing at
                              // it, so the test relies on the rows being built in order. The line
                              // passes through .a first, so the command is running inside the
                              // whole chain when the deletion starts.
                              last = new StandInSet(name, std::string(row.suffix) == ".b" ? table : nullptr);
                              return last;
                          },
                          slaves, {});
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    // Runs on the command thread and holds it inside the set: it reports that it got there, then
    // waits for release. The predicate keeps a spurious wake-up from letting the command finish
    // early.
    last->onExecute = [&](const char*) {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    std::int32_t result = 0;
    std::thread command([&] { result = head->execute("SLOW", nullptr, nullptr); });
    {
        // Deletion may start only once the command is known to be inside the set; otherwise
        // releaseAll() could win the race and there would be nothing to wait for.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        slaves.releaseAll();
        deleted = true;
    });
    // Gives the deleter time to finish wrongly. A slow machine cannot make the next check fail,
    // since deleted stays false as long as releaseAll() waits. That check must not become an
    // ASSERT: returning here would destroy two joinable threads, which ends the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(deleted.load());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // result is a plain integer written by the command thread, so it may be read only after this
    // join.
    command.join();
    deleter.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(result, 1);
}

TEST(CommandChain, TheShellReportsWhatTheChainAnswers) {
    SmallChain chain;
    KivShell1 shell("Small.internalShell");
    shell.commandHandler.connect(&chain.head);
    // The cases stand for the chain's answers 1, -99 and 0. The shell adds no text to a 1 and
    // turns the other two into its own error lines, naming the command word in the HELP hint.
    const struct {
        const char* line;
        const char* output;
    } cases[] = {
        {"BOTH", "Small.KivComParserFileIO both\n"},
        {"LOAD", "\033[4mERROR: Bad command syntax!\nUse HELP LOAD for syntax.\033[24m\n"},
        {"NOTHING", "\033[4mERROR: Unrecognized command!\033[24m\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string(c.line) + "\n");
        std::ostringstream out;
        shell.runLines("", in, out, 0, 0, nullptr);
        EXPECT_EQ(out.str(), c.output) << c.line;
    }
    shell.commandHandler.disconnect();
}

} // namespace
