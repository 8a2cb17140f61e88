// Command sets: table compile with comments and target filters, dispatch with the syntax-error code,
// the help filter and the parameter accessors.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "CommandFakes.h"

namespace {

// A row reads "tag: syntax ! help". An exclamation mark before the tag hides the row from plain
// help and is not part of the tag. Order matters, because the first row that matches the whole
// line wins.
const char* const fileTable[] = {
    "load:   LOAD $name(string) $offset[value*0-1] ! load a file",
    "loadh:  LOAD HEX $name(string) ! load hex file",
    "!probe: PROBE /load ! Load PROBE module",
    "!probe: PROBE $param(all) ! Execute PROBE command",
    "!txrxb: TXRXB $n(value) ! hidden transfer",
    nullptr,
};

// A line starting with "=" affects the rows after it, and only if it names the selected target.
// Otherwise the current state carries on: with WEX186 selected, DELTA survives "=NOTHING" because
// "=WEX186 OTHER" had already switched rows on.
const char* const filteredTable[] = {
    "* Short forms of general commands",
    "a: ALPHA",
    "=!WEX186",
    "* WEX186 specific commands",
    "b: BETA",
    "=WEX186 OTHER",
    "c: GAMMA",
    "=NOTHING",
    "d: DELTA",
    nullptr,
};

// Finds out which rows were compiled by running one line for each. A row that was filtered out
// answers 0 and adds nothing, so the result keeps the order of the lines.
std::vector<std::string> tags(StandInSet& set, const char* const* lines) {
    std::vector<std::string> result;
    std::ostringstream out;
    for (const char* const* line = lines; *line != nullptr; ++line)
        if (set.execute(*line, nullptr, &out) > 0)
            result.push_back(set.tags().back());
    return result;
}

TEST(ComParserTable, CommentsAndFiltersByTheSelectedTarget) {
    const char* const lines[] = {"ALPHA", "BETA", "GAMMA", "DELTA", nullptr};
    // Compiled in the constructor, before any gate: filter lines change nothing.
    StandInSet builtIn("Filter.builtIn", filteredTable);
    EXPECT_EQ(tags(builtIn, lines), (std::vector<std::string>{"a", "b", "c", "d"}));

    const struct {
        const char* selected;
        std::vector<std::string> tags;
    } cases[] = {
        {"WEX186", {"a", "c", "d"}}, // "=!WEX186" switches off, "=WEX186 OTHER" on again
        {"OTHER", {"a", "b", "c", "d"}}, {"WEX", {"a", "c", "d"}}, // a substring, first occurrence decides
        {"NOT", {"a", "b", "c", "d"}},   {nullptr, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        StandInTarget target(c.selected);
        StandInSet set("Filter.later", nullptr);
        // The gate has to be connected before addCommands, because the filters are applied while
        // the table compiles, not when a command runs.
        set.targetGate.connect(&target);
        set.addCommands(filteredTable);
        // The fallback text is needed because a null character pointer must not be streamed.
        EXPECT_EQ(tags(set, lines), c.tags) << (c.selected ? c.selected : "(none)");
        set.targetGate.disconnect();
    }
}

// Covers the result codes a caller has to tell apart: the handler's own result, -99 for a known
// command with wrong syntax, and 0 for a line the set does not recognise.
TEST(ComParserDispatch, FirstFullMatchRunsWithItsBareTagAndLine) {
    StandInSet set("Dispatch.set", fileTable);
    EXPECT_EQ(set.descriptorCount(), 4u); // the option without a kind is dropped
    std::ostringstream out;

    // With the "/load" row dropped, the second PROBE row takes the option as ordinary text, so it
    // arrives in "param".
    EXPECT_EQ(set.execute("PROBE /load", nullptr, &out), 1);
    EXPECT_EQ(set.tags().back(), "probe");
    EXPECT_STREQ(set.last().getString("param", 0), "/load");

    // Command words match in either case, but the handler gets the line as it was typed.
    EXPECT_EQ(set.execute("txrxb 7", nullptr, &out), 1);
    EXPECT_EQ(set.tags().back(), "txrxb");
    EXPECT_EQ(set.last().commandLine, "txrxb 7");

    EXPECT_EQ(set.execute("LOAD HEX a.hex", nullptr, &out), 1);
    EXPECT_EQ(set.tags().back(), "load"); // the first descriptor takes "HEX" as the file name

    set.result = -1;
    EXPECT_EQ(set.execute("LOAD a.out", nullptr, &out), -1);
    set.result = 0; // a set that answers 0 reads as unrecognised further up
    EXPECT_EQ(set.execute("LOAD a.out", nullptr, &out), 0);

    // LOAD is known but its required name is missing, which gives -99 and not the 0 of an unknown
    // word.
    EXPECT_EQ(set.execute("LOAD", nullptr, &out), -99);
    EXPECT_EQ(set.execute("UNKNOWN", nullptr, &out), 0);
    EXPECT_EQ(set.execute(nullptr, nullptr, &out), 0);
}

// Values are kept as text and evaluated only when a number is asked for, so "ten" and "bad" are
// both accepted by the syntax and differ only in getNumber.
TEST(ComParserParams, AccessorsForAbsentNamesAndIndexes) {
    const char* const table[] = {"b: BREAK CLEAR $addr[value*0-10] /ADD(string)", "s: SET $v(value)",
                                 nullptr};
    StandInSet set("Params.set", table);
    FakeEval eval;
    ASSERT_EQ(set.execute("BREAK CLEAR", nullptr, nullptr), 1);
    KivCommandParams params = set.last();
    EXPECT_EQ(params.getString("addr", 0), nullptr);
    EXPECT_EQ(params.getCount("addr"), 0);
    EXPECT_EQ(params.getOption("ADD"), nullptr);

    // The option is typed as "/add" but stored under the table's spelling "ADD", with the value
    // "1" because none was given.
    ASSERT_EQ(set.execute("BREAK CLEAR 0x10 ten bad /add", nullptr, nullptr), 1);
    params = set.last();
    EXPECT_EQ(params.getCount("addr"), 3);
    EXPECT_STREQ(params.getString("addr", 1), "ten");
    EXPECT_EQ(params.getString("addr", 3), nullptr);
    EXPECT_EQ(params.getString("addr", -1), nullptr);
    EXPECT_EQ(params.getString("ADDR", 0), nullptr); // names compare case-sensitively
    EXPECT_EQ(params.getCount("missing"), 0);
    EXPECT_STREQ(params.getOption("ADD"), "1");
    EXPECT_EQ(params.getOption("add"), nullptr);

    KivGate<KivCommandEval> gate("Params.eval");
    // A 0 from getNumber may also mean no evaluator, text that does not evaluate, or an absent
    // name or index. Code that must tell these from a real zero has to check getCount or getString
    // first.
    EXPECT_EQ(params.getNumber("addr", 0, gate), 0u); // no evaluator behind the gate
    gate.connect(&eval);
    EXPECT_EQ(params.getNumber("addr", 0, gate), 0x10u);
    EXPECT_EQ(params.getNumber("addr", 1, gate), 10u);
    EXPECT_EQ(params.getNumber("addr", 2, gate), 0u); // does not evaluate
    EXPECT_EQ(params.getNumber("addr", 9, gate), 0u);
    EXPECT_EQ(params.getNumber("none", 0, gate), 0u);
}

const char* const bankTable[] = {
    "bankd:  BANK DEF $deffile(string) ! define banks from DEF file",
    "!bankx: BANK SECRET ! internal",
    nullptr,
};
// The help text of "sync" mentions BANK, so a filter can hit this set without any of its command
// words matching.
const char* const otherTable[] = {
    "sync: SYNC $what(string) ! sync with BANK state",
    "ab: AB ! two letters",
    "!h2: HIDDEN ! also hidden",
    nullptr,
};

// Help is asked of the first set only and reaches the second through nextHandler, so the output
// follows the chain.
std::string help(const char* filter) {
    StandInSet bank("Help.bank", bankTable, "Bank control");
    StandInSet other("Help.other", otherTable, "Other");
    bank.nextHandler.connect(&other);
    std::ostringstream out;
    bank.help(&out, filter);
    return out.str();
}

// No filter lists the visible rows, and a leading "!" lists hidden rows only, narrowed by any text
// after it. A set without a hit prints no title either. A single letter finds nothing, even though
// "a" occurs in BANK.
TEST(ComParserHelp, FilterRulesInChainOrder) {
    const std::string bankTitle = "\033[5mBank control\033[25m\n";
    const std::string otherTitle = "\033[5mOther\033[25m\n";
    // Command words are shown in reverse video and parameters in angle brackets, each followed by
    // a space, which leaves one before the line break.
    const std::string bankd =
        "\t\033[7mBANK\033[27m \033[7mDEF\033[27m <deffile> \n\t\t- define banks from DEF file\n";
    const std::string bankx = "\t\033[7mBANK\033[27m \033[7mSECRET\033[27m \n\t\t- internal\n";
    const std::string sync = "\t\033[7mSYNC\033[27m <what> \n\t\t- sync with BANK state\n";
    const std::string ab = "\t\033[7mAB\033[27m \n\t\t- two letters\n";
    const std::string h2 = "\t\033[7mHIDDEN\033[27m \n\t\t- also hidden\n";

    EXPECT_EQ(help(nullptr), bankTitle + bankd + otherTitle + sync + ab);
    EXPECT_EQ(help(""), bankTitle + bankd + otherTitle + sync + ab);
    EXPECT_EQ(help("!"), bankTitle + bankx + otherTitle + h2);
    EXPECT_EQ(help("a"), "");
    // Matching ignores case and looks at the help text too, which brings in "sync". The hidden
    // "bankx" stays out because the filter has no "!".
    EXPECT_EQ(help("bank"), bankTitle + bankd + otherTitle + sync);
    EXPECT_EQ(help("ab"), otherTitle + ab);
    EXPECT_EQ(help("!secret"), bankTitle + bankx);
    // The word occurs only in the title, and a title hit lists the visible rows of its set.
    EXPECT_EQ(help("control"), bankTitle + bankd);
    EXPECT_EQ(help("nothing like it"), "");
}

// TWO is in both tables, so each dispatch must return 1 whichever table is in place. A moment with
// an empty or half-built table would show up as 0.
TEST(ComParserConcurrency, TableReplacedWhileAnotherThreadDispatches) {
    const char* const first[] = {"one: ONE $n(value)", "two: TWO", nullptr};
    const char* const second[] = {"two: TWO", "three: THREE $s(string) ! help", nullptr};
    StandInSet set("Replace.set", first);
    std::atomic<bool> stop{false};
    std::thread dispatcher([&] {
        std::ostringstream out;
        while (!stop) {
            const std::int32_t result = set.execute("TWO", nullptr, &out);
            ASSERT_EQ(result, 1);
            set.help(&out, "");
            // Clears the collected help text so that the stream does not grow with each round.
            out.str("");
        }
    });
    for (int i = 0; i < 2000; ++i)
        set.addCommands(i % 2 ? first : second);
    stop = true;
    // The thread uses set and stop by reference, so it must end before they go out of scope.
    dispatcher.join();
    // The last pass has i = 1999, which is odd and installs the first table. Its two rows show
    // that addCommands replaces the table and does not append to it.
    EXPECT_EQ(set.descriptorCount(), 2u);
}

} // namespace
