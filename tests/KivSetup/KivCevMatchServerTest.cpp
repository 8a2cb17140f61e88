// The match list in complex-event mode on the real complex-events engine: what the list reads of a Match
// object, the engine's evaluator for the values typed, and entries written back in a form the engine's
// own script reader takes again.

#include <gtest/gtest.h>

#include <sstream>

#include "EventsFixture.h"
#include "KivSetup/KivCevMatchServer.h"

namespace {

// M has four pattern bits and Wide has none, which covers both widths a list can meet. Ev is there
// as an object that is no Match and has to be refused.
const char* const Description = R"(Ident = "DefEvt";
Layout { w = 200; h = 100; }
Match { Name = M; Index = 32; Min = 16; Max = 4096; Pattern = 4; }
Match { Name = Wide; Index = 33; }
Out { Name = Ev; Index = 64; }
In { Name = Trig; Index = 80; }
Links { Link { To = Trig; From = Ev M Wide; } }
)";

// Wires a match list to a live engine as the dialog would be. The engine keeps a pointer to the
// evaluator and the server a reference to the engine, so the members are declared in that order
// and destroyed in reverse. The message handler captures this, so a rig must stay where it was
// built.
struct EngineRig {
    EngineRig() {
        std::string error;
        EXPECT_TRUE(engine.loadDefinition(compileText(Description), nullptr, error)) << error;
        engine.setEvaluator(&eval);
        list.server = &server;
        list.objectIndex = index("M");
        list.message = [this](const std::string& caption, const std::string& text) {
            messages.push_back(caption + "|" + text);
        };
    }
    std::int32_t index(const char* name) { return engine.findObject(name, -1); }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the next
    // line.
    void run(const char* line) {
        std::string error;
        ASSERT_EQ(engine.execute(line, error, 1), 1) << line << ": " << error;
    }
    // Reads through a server of its own, so the result is what the engine holds and not the list's
    // working copy.
    std::vector<CevServMatch> entries(const char* name) {
        return KivCevMatchServer(engine).matches(index(name));
    }
    // Sets the fields that the dialog's controls would fill; add() then turns them into an entry.
    // An exclude index of 1 makes an excluding entry, 0 an including one.
    void typeItem(int type, int exclude, const char* from, const char* to) {
        list.typeIndex = type;
        list.excludeIndex = exclude;
        list.fromText = from;
        list.toText = to;
    }

    NumberEval eval;
    CevServEngine engine;
    KivCevMatchServer server{engine};
    KivMatchList list;
    std::vector<std::string> messages;
};

TEST(KivCevMatchServerTest, TheListEditsTheEntriesOfAMatchObject) {
    EngineRig rig;
    for (const char* line : {"M = 0x20 to 0x40", "M include 0x100", "M exclude pattern 1x0"})
        rig.run(line);
    rig.list.title = "M";
    rig.list.start();
    EXPECT_EQ(rig.list.patternText, "xxxx") << "the object's pattern width";
    EXPECT_TRUE(rig.list.excludeShown && rig.list.typeShown && rig.list.replaceShown);
    // Each line is the script text, then a tab and the evaluated value. Pattern entries have no
    // value part.
    EXPECT_EQ(rig.list.lines(), (std::vector<std::string>{"0x20 to 0x40\t; 0x20 to 0x40",
                                                          "include 0x100\t; 0x100", "exclude pattern 1x0"}));

    // Row 1 is "include 0x100". Once it is cleared the pattern entry moves up to row 1, so the
    // range added next lands at index 2.
    rig.list.select(1);
    rig.list.clear();
    rig.typeItem(KivMatchList::ValueRange, 1, "0x10", "0x1F");
    rig.list.add();
    rig.list.typeChanged(KivMatchList::PatternType);
    rig.list.excludeIndex = 0;
    int caret = 0;
    // Each call returns the caret for the next character, so "1x0" overwrites the first three
    // places of "xxxx" and leaves "1x0x".
    for (char c : std::string("1x0"))
        caret = rig.list.patternCharacter(c, caret);
    rig.list.add();
    EXPECT_EQ(rig.list.lines()[2], "exclude 0x10 to 0x1F\t; 0x10 to 0x1f");
    // In "1x0x" bits 3 and 1 are fixed, which gives the mask 1010 = 0xA; of these bit 3 is set,
    // which gives the value 1000 = 0x8.
    EXPECT_EQ(rig.list.matchItems.back(), (CevServMatch{CevServMatch::Pattern, 0xA, 0x8, "1x0x", ""}));
    // The list already has four rows (three, less one, plus two) while the engine still has its
    // three.
    EXPECT_EQ(rig.entries("M").size(), 3u) << "nothing reaches the engine before OK";

    rig.list.ok();
    EXPECT_EQ(rig.entries("M"), rig.list.matchItems);

    // The engine writes what the dialog gave it as a script that an engine reads back to the same entries.
    std::ostringstream script;
    rig.engine.saveScript(script, 0);
    // A second rig starts from the same description without entries, so whatever M holds after the
    // script came from the script.
    EngineRig fresh;
    std::istringstream in(script.str());
    std::string error;
    ASSERT_TRUE(fresh.engine.runScript(in, error, true)) << error << "\n" << script.str();
    EXPECT_EQ(fresh.entries("M"), rig.list.matchItems) << script.str();
}

TEST(KivCevMatchServerTest, ValuesAreReadWithTheEnginesEvaluator) {
    EngineRig rig;
    rig.list.title = "M";
    rig.list.start();
    // The range row compares evaluated numbers, 10 against 5. The row without a 'From' value uses
    // the list's title as its caption.
    struct Case {
        const char* from;
        const char* to;
        const char* message; // empty: added
    } cases[] = {
        // The reason stands in the box's text too, whole, as the caption is cut to the box's width.
        {"zz", "", "Error evaluating zz|Error evaluating zz"},
        {"0x10", "oops", "Error evaluating oops|Error evaluating oops"},
        {"10", "5", "Illegal range!|'From' value must be <= 'To' value"},
        {"", "5", "M|No value typed!"},
        {"5", "", ""},
    };
    for (const Case& c : cases) {
        rig.messages.clear();
        const std::size_t before = rig.list.matchItems.size();
        rig.typeItem(KivMatchList::ValueRange, 0, c.from, c.to);
        rig.list.add();
        if (*c.message == '\0') {
            EXPECT_TRUE(rig.messages.empty()) << c.from;
            ASSERT_EQ(rig.list.matchItems.size(), before + 1);
            // An empty 'To' is filled from 'From', so the single value 5 is stored as the range 5
            // to 5 in numbers and texts.
            EXPECT_EQ(rig.list.matchItems.back(), (CevServMatch{CevServMatch::Range, 5, 5, "5", "5"}));
        } else {
            EXPECT_EQ(rig.messages, (std::vector<std::string>{c.message})) << c.from;
            EXPECT_EQ(rig.list.matchItems.size(), before);
        }
    }

    // An engine without an evaluator reads no numbers: the texts are taken as they are.
    rig.engine.setEvaluator(nullptr);
    rig.messages.clear();
    rig.typeItem(KivMatchList::ValueRange, 0, "zz", "");
    rig.list.add();
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_EQ(rig.list.matchItems.back(), (CevServMatch{CevServMatch::Range, 0, 0, "zz", "zz"}));
}

TEST(KivCevMatchServerTest, OnlyMatchObjectsGiveAWidthAndTakeEntries) {
    EngineRig rig;
    KivCevMatchServer& server = rig.server;
    // The start value 16 differs from both expected widths, so each successful call is seen to
    // overwrite it.
    int width = 16;
    EXPECT_TRUE(server.matchObject(rig.index("M"), width));
    EXPECT_EQ(width, 4);
    EXPECT_TRUE(server.matchObject(rig.index("Wide"), width));
    EXPECT_EQ(width, 0) << "no patterns in the description: the list keeps its own width";
    EXPECT_FALSE(server.matchObject(rig.index("Ev"), width));
    EXPECT_FALSE(server.matchObject(-1, width));
    // objectCount() is one past the last valid index, the upper counterpart of -1.
    EXPECT_FALSE(server.matchObject(rig.engine.objectCount(), width));

    const std::vector<CevServMatch> one{{CevServMatch::Range, 0x10, 0x20, "0x10", "0x20"}};
    EXPECT_FALSE(server.setMatches(rig.index("Ev"), one));
    EXPECT_TRUE(server.matches(rig.index("Ev")).empty());
    EXPECT_TRUE(server.setMatches(rig.index("Wide"), one));
    EXPECT_EQ(server.matches(rig.index("Wide")), one);
    // An empty vector is a valid request and removes the entries, unlike the refusal for Ev above.
    EXPECT_TRUE(server.setMatches(rig.index("Wide"), {}));
    EXPECT_TRUE(server.matches(rig.index("Wide")).empty());

    // On a Match without patterns the list keeps 16 bits; a single value the engine read shows as one.
    rig.run("Wide = 0x30");
    // The list serves one object at a time; start() has to run again after the index changes to
    // load the new object's entries and width.
    rig.list.objectIndex = rig.index("Wide");
    rig.list.title = "Wide";
    rig.list.start();
    EXPECT_EQ(rig.list.patternText, std::string(16, 'x'));
    EXPECT_EQ(rig.list.lines(), (std::vector<std::string>{"0x30\t; 0x30"}));
}

} // namespace
