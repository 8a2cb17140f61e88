/*
 * Checks the parts that give shell lines their variables: the store of named values, the label
 * table, the call stack of macro frames and the expansion of a line. The stack writes the
 * arguments of a frame into the same local store that expandLine reads through a ShellVarScope, so
 * the frame tests observe it by expanding text. A scope combines local variables, global variables
 * and a lookup function. The nesting depth of an expansion is counted in a variable outside the
 * scope, so the tests also check that it returns to 0 after failures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KivTerm/ShellCallStack.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellVarStore.h"

namespace {

TEST(ShellVarStore, NewestHidesOlderAndRemoveUncoversIt) {
    ShellVarStore store;
    EXPECT_FALSE(store.isNotEmpty());
    // define adds an entry even if the name exists, while set changes the newest one in place.
    // That is why removing the inner value brings back "outer" and not "changed".
    store.define("$$a", "outer", 1);
    store.define("$$a", "inner", 2);
    store.set("$$a", "changed");
    std::string value;
    std::int32_t level = 0;
    ASSERT_EQ(store.get("$$a", value, &level), 1);
    EXPECT_EQ(value, "changed");
    EXPECT_EQ(level, 2);
    EXPECT_EQ(store.get("$$A", value), 0) << "exact comparison";
    EXPECT_EQ(store.get("$$A", value, nullptr, true), 1);
    EXPECT_EQ(store.remove("$$a"), 1);
    ASSERT_EQ(store.get("$$a", value), 1);
    EXPECT_EQ(value, "outer");
    EXPECT_EQ(store.remove("$$a"), 1);
    EXPECT_EQ(store.remove("$$a"), 0);
    store.set("$$new", "x");
    ASSERT_EQ(store.get("$$new", value, &level), 1);
    // A set on an unknown name creates it at level 0. The variable still held 2 from the earlier
    // get, so the 0 must have been written by this one.
    EXPECT_EQ(level, 0);
}

TEST(ShellVarStore, GrowsFromHundredToTwoHundredKeepingEveryValue) {
    ShellVarStore store;
    for (int i = 0; i < 101; ++i) {
        // Checked before each define: with 100 entries present the capacity is still 100, and the
        // entry after that doubles it.
        EXPECT_EQ(store.capacity(), 100);
        store.define("$$v" + std::to_string(i), std::to_string(i * 7), 0);
    }
    EXPECT_EQ(store.capacity(), 200);
    // The position counts from 1. next moves it on and sets it to 0 once the last entry has been
    // handed out, which is how a caller knows when to stop.
    std::int32_t position = 1;
    std::string name;
    std::string value;
    for (int i = 0; i < 101; ++i) {
        ASSERT_EQ(store.next(position, name, value), 1);
        EXPECT_EQ(name, "$$v" + std::to_string(i));
        EXPECT_EQ(value, std::to_string(i * 7));
    }
    EXPECT_EQ(position, 0);
}

TEST(ShellVarStore, TwoShellThreadsDoNotLoseEntries) {
    ShellVarStore store;
    auto writer = [&store](const char* prefix) {
        for (int i = 0; i < 500; ++i) {
            store.define(std::string(prefix) + std::to_string(i), "v", 1);
            // Both threads set the same name. Finding the entry and adding it if absent must be
            // one step under the lock, or two entries could appear.
            store.set("$$shared", prefix);
            std::string value;
            store.get("$$shared", value);
        }
    };
    std::thread a(writer, "$$a");
    std::thread b(writer, "$$b");
    a.join();
    b.join();
    // Two times 500 own names plus the shared one make 1001. Doubling from 100 passes 200, 400 and
    // 800, which is too small, and ends at 1600.
    EXPECT_EQ(store.count(), 1001);
    EXPECT_EQ(store.capacity(), 1600);
}

TEST(ShellLabelTable, SetReplacesAndGetIgnoresCase) {
    ShellLabelTable labels;
    labels.set("Loop", 10);
    labels.set("Loop", 20);
    std::int64_t position = 0;
    ASSERT_EQ(labels.get("LOOP", position), 1);
    EXPECT_EQ(position, 20);
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(labels.get("other", position), 0);
}

// Expands one line and turns a negative result into "<failed>", so success and failure can be
// compared with one string. Messages are handed out on request.
std::string expanded(const ShellVarScope& scope, const std::string& line, std::string* message = nullptr) {
    std::ostringstream messages;
    std::string out;
    const int result = expandLine(scope, &messages, line, out);
    if (message != nullptr)
        *message = messages.str();
    return result < 0 ? "<failed>" : out;
}

TEST(ShellCallStack, FramesDefineArgumentsAndCountLevels) {
    std::atomic<std::int32_t> level{0};
    ShellVarStore locals;
    ShellCallStack frames(level, locals);
    ShellVarScope scope{&locals, nullptr, {}};
    ASSERT_EQ(frames.push(0, {"mac", "a", "b", "c"}), 1);
    EXPECT_EQ(level.load(), 1);
    // The macro name counts as argument 0, so $$argc is 4 while $$args leaves the name out. $$3 is
    // short for $$argv3, and an argument beyond the last is empty instead of an error.
    EXPECT_EQ(expanded(scope, ">$$argc|$$args|$$argv0|$$3|[$$argv7]|$$cmderror|[$$return]"),
              ">4|a b c|mac|c|[]|0|[]");
    std::string message;
    EXPECT_EQ(expanded(scope, "echo $$argvX", &message), "<failed>");
    EXPECT_EQ(message, "\033[4mERROR: Undefined shell variable: $$argvX\033[24m\n");

    // A frame without arguments must hide those of its caller: $$argv0 is empty here, not "mac".
    // The 5 is a return position, which pop hands back below.
    ASSERT_EQ(frames.push(5, {}), 2);
    EXPECT_EQ(expanded(scope, ">$$argc [$$argv0] [$$args]"), ">0 [] []");
    locals.set("$$cmderror", "1");
    std::int64_t back = 0;
    EXPECT_EQ(frames.pop(&back), 1);
    EXPECT_EQ(back, 5);
    EXPECT_EQ(expanded(scope, ">$$argc $$cmderror"), ">4 1") << "the caller sees what the frame left";

    // One frame is left, so nine more reach the limit of 10. The next push is refused and leaves
    // the level as it was.
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(frames.push(0, {"m"}), i);
    EXPECT_EQ(frames.push(0, {"m"}), -1);
    EXPECT_EQ(level.load(), 10);
    frames.popAll();
    EXPECT_EQ(level.load(), 0);
    EXPECT_EQ(frames.pop(), -1);
}

struct ExpandCase {
    const char* line;
    const char* result; // "<failed>" when it fails
    const char* message;
};

class ExpandLine : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandLine, FollowsTheReferenceRules) {
    ShellVarStore locals;
    ShellVarStore globals;
    locals.define("$$x", "1", 1);
    locals.define("$$i", "2", 1);
    globals.define("$$y", "two", 0);
    globals.define("$$a2", "A-two", 0);
    globals.define("$$x", "global-x", 0);
    // The lookup function receives the name without its "$$" and returns 1 when it has filled the
    // value.
    ShellVarScope scope{&locals, &globals, [](std::string_view name, std::string& value) {
                            if (name != "CLKFREQ")
                                return 0;
                            value = "8000";
                            return 1;
                        }};
    std::string message;
    EXPECT_EQ(expanded(scope, GetParam().line, &message), GetParam().result);
    EXPECT_EQ(message, GetParam().message);
}

// Comments are copied unexpanded, and a name about to be written, before "=" or after words such
// as local and inkey, stays a name; "localx" is no such word. In "$$(a$$i)" the inner $$i gives 2,
// so the name is a2 and the result "A-two". The local $$x wins over the global one, and a "$$"
// without a name stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExpandLine,
    testing::Values(ExpandCase{"echo $$x $$y $$CLKFREQ", "echo 1 two 8000", ""},
                    ExpandCase{"echo $$x ; $$undefined", "echo 1 ; $$undefined", ""},
                    ExpandCase{"; note $$undefined", "; note $$undefined", ""},
                    ExpandCase{";$$x", ";$$x", ""}, ExpandCase{"$$x = $$y", "$$x = two", ""},
                    ExpandCase{"local $$x", "local $$x", ""}, ExpandCase{"GLOBAL $$x", "GLOBAL $$x", ""},
                    ExpandCase{"inkey $$x", "inkey $$x", ""}, ExpandCase{"getkey $$x", "getkey $$x", ""},
                    ExpandCase{"getline $$x", "getline $$x", ""}, ExpandCase{"localx $$x", "localx 1", ""},
                    ExpandCase{"echo $$(a$$i) $$( y )", "echo A-two two", ""},
                    ExpandCase{"echo $$ $$- $$", "echo $$ $$- $$", ""},
                    ExpandCase{"echo $$(x", "<failed>", "\033[4mERROR: No matching ) after $$(\033[24m\n"},
                    ExpandCase{"echo $$nope", "<failed>",
                               "\033[4mERROR: Undefined shell variable: $$nope\033[24m\n"},
                    ExpandCase{"echo $$argv12", "echo ", ""}));

TEST(ExpandLine, ResultLongerThanTheLineBufferIsRefused) {
    ShellVarStore globals;
    globals.define("$$big", std::string(5000, 'z'), 0);
    ShellVarScope scope{nullptr, &globals, {}};
    std::string message;
    EXPECT_EQ(expanded(scope, "echo $$big", &message), "<failed>");
    EXPECT_EQ(message, "\033[4mERROR: Line too long after expansion of shell variables\033[24m\n");
    EXPECT_EQ(expanded(scope, "e$$(big)", &message), "<failed>");
    globals.define("$$fits", std::string(1994, 'f'), 0);
    // "echo " has 5 characters and the value 1994, so a result of 1999 is still accepted.
    EXPECT_EQ(expanded(scope, "echo $$fits").size(), 1999u);
    EXPECT_EQ(shellExpandDepth.load(), 0);
}

TEST(ExpandLine, NestingIsBoundedAndTheDepthComesBack) {
    ShellVarStore globals;
    globals.define("$$a", "b", 0);
    globals.define("$$b", "c", 0);
    globals.define("$$c", "done", 0);
    ShellVarScope scope{nullptr, &globals, {}};
    // Works from the inside out: $$a gives b, $$(b) gives c and $$(c) gives "done".
    EXPECT_EQ(expanded(scope, "x $$($$($$a))"), "x done");
    std::string deep = "x ";
    for (int i = 0; i < 40; ++i)
        deep += "$$(";
    deep += "a" + std::string(40, ')');
    std::string message;
    EXPECT_EQ(expanded(scope, deep, &message), "<failed>");
    EXPECT_EQ(message, "\033[4mERROR: Shell variable names nested too deeply\033[24m\n");
    // The refused line is left at a deep level, and every level must still be counted back, or the
    // remainder would reduce the nesting allowed to later lines.
    EXPECT_EQ(shellExpandDepth.load(), 0);
}

TEST(VariableNames, TokensAndDefinableNames) {
    // The length includes the "$$": 2 plus 5 for abc_1. A token may begin with a digit, as $$1
    // does for an argument, but such a name cannot be defined.
    EXPECT_EQ(isVariableToken("$$abc_1 rest"), 7u);
    EXPECT_EQ(isVariableToken("$$1"), 3u);
    EXPECT_EQ(isVariableToken("$$"), 0u);
    EXPECT_EQ(isVariableToken("$x"), 0u);
    EXPECT_TRUE(isDefinableVariable("$$_a1"));
    EXPECT_FALSE(isDefinableVariable("$$1a"));
    EXPECT_FALSE(isDefinableVariable("$$a-b"));
}

} // namespace
