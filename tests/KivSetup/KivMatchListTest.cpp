// The match dialog's list without the dialog: value-list mode over the evaluator, complex-event mode
// over a stand-in engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "KivExpr/KivEval.h"
#include "KivManager/eventsetup/KivMatchList.h"

namespace {

// The engine's side: one Match object (index 3) with a pattern width, its entries and a value reader.
class FakeMatchServer : public KivMatchServer {
public:
    // Writes the width whatever the index is, but accepts just index 3, the one MatchRig gives its
    // list.
    bool matchObject(std::int32_t index, int& width) override {
        width = patternWidth;
        return index == 3;
    }
    std::vector<CevServMatch> matches(std::int32_t) override { return entries; }
    // Takes the list whole in place of the old one and keeps the index, so a test can tell a write
    // to object 3 from no write at all.
    bool setMatches(std::int32_t index, const std::vector<CevServMatch>& e) override {
        written = index;
        entries = e;
        return true;
    }
    bool parseValue(const std::string& text, std::uint32_t& value, std::string& error) override {
        char* end = nullptr;
        // Base 0 lets the prefix choose the number base: "0x10" gives 16, "10" gives 10. The value
        // is stored before the text is checked, so it must not be used after a false return.
        value = static_cast<std::uint32_t>(std::strtoul(text.c_str(), &end, 0));
        // The whole text has to be a number: "zz" stops the conversion at its first character and
        // is refused. An empty text needs its own test, because there the end pointer already
        // stands on the terminator.
        if (text.empty() || *end != '\0') {
            error = "Bad number";
            return false;
        }
        return true;
    }
    int patternWidth = 16;
    std::vector<CevServMatch> entries;
    int written = -1;
};

// Holds a list ready to be started in either mode. Without a server the evaluator is connected and
// the list works on its From and To texts; with one it works on match items of object 3. The
// server is borrowed and must outlive the rig.
struct MatchRig {
    explicit MatchRig(const char* title, FakeMatchServer* server = nullptr) {
        list.title = title;
        list.server = server;
        list.objectIndex = 3;
        if (server == nullptr)
            list.evalGate.connect(&eval);
        // The callback holds this rig's address, so a rig must stay where it was built and not be
        // copied or moved. Caption and text are joined with a bar, so one string checks both.
        list.message = [this](const std::string& caption, const std::string& text) {
            messages.push_back(caption + "|" + text);
        };
    }
    // Types as a user would: the caret returned for one character is the place of the next.
    void type(const std::string& text, int caret = 0) {
        for (char c : text)
            caret = list.patternCharacter(c, caret);
    }
    // Declared before the list, so it is destroyed after it and the list's gate does not outlive
    // the evaluator it is connected to.
    KivEval eval{"T1:KivEval"};
    KivMatchList list;
    std::vector<std::string> messages;
};

// The title alone tells the two kinds of list apart here, since both rigs are set up alike. The
// exclude choice stays hidden for the data list too; it appears with a server.
TEST(KivMatchListTest, AddressListsOfferNoPatternsDataListsDo) {
    MatchRig address("Address Match 1");
    address.list.start();
    EXPECT_FALSE(address.list.patternShown || address.list.typeShown || address.list.replaceShown);
    MatchRig data("Data Match 1");
    data.list.start();
    EXPECT_TRUE(data.list.patternShown && data.list.typeShown && data.list.replaceShown);
    EXPECT_FALSE(data.list.excludeShown);
    EXPECT_EQ(data.list.patternText, std::string(16, 'x'));
}

TEST(KivMatchListTest, ValuesAndRangesAreCheckedBeforeTheyAreAdded) {
    MatchRig rig("Address Match 1");
    // The two text lists run in parallel: the item at one index has its From in one and its To in
    // the other. They are filled before start(), which builds the lines from them.
    rig.list.fromTexts = {"0x10"};
    rig.list.toTexts = {"0x20"};
    rig.list.start();
    EXPECT_EQ(rig.list.lines(), (std::vector<std::string>{"0x10 .. 0x20"}));
    EXPECT_EQ(rig.list.fromText, "0x10") << "the selected item in the fields";

    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    // The refusals in turn: a From above its To (10 is greater than 5 in decimal and in
    // hexadecimal alike), a To without a From, and a name the evaluator does not know. Each must
    // give exactly one message and leave the single existing item alone.
    for (const Case& c : {Case{"10", "5", "Illegal range!|'From' value must be <= 'To' value"},
                          Case{"", "5", "Address Match 1|No value typed!"},
                          Case{"nosuch", "", "Undefined value!|Undefined value!\nnosuch"}}) {
        rig.messages.clear();
        rig.list.fromText = c.from;
        rig.list.toText = c.to;
        rig.list.add();
        EXPECT_EQ(rig.messages, (std::vector<std::string>{c.message}));
        EXPECT_EQ(rig.list.fromTexts.size(), 1u);
        EXPECT_EQ(rig.list.toText, c.to) << "the fields stay as typed";
    }
    // An empty To means a single value: add() stores From in both lists, and the line then shows
    // "5" rather than a range.
    rig.list.fromText = "5";
    rig.list.toText = "";
    rig.list.add();
    EXPECT_EQ(rig.list.fromTexts, (std::vector<std::string>{"0x10", "5"}));
    EXPECT_EQ(rig.list.toTexts, (std::vector<std::string>{"0x20", "5"}));
    EXPECT_EQ(rig.list.lines().back(), "5");
}

TEST(KivMatchListTest, PatternsAreTypedOverAndGiveTheirTexts) {
    MatchRig rig("Data Match 2");
    rig.list.start();
    rig.list.typeChanged(KivMatchList::PatternType);
    EXPECT_FALSE(rig.list.fromEnabled);
    // Typing replaces characters from caret 0 on, so the pattern keeps its 16 places: "10x" and
    // the 13 that were there.
    rig.type("10x");
    EXPECT_EQ(rig.list.patternText, "10x" + std::string(13, 'x'));
    // The blank turns the leading 1 into x and returns the same caret, whereas a typed 0, 1 or x
    // moves it on.
    EXPECT_EQ(rig.list.patternCharacter(' ', 0), 0) << "a blank cycles in place";
    EXPECT_EQ(rig.list.patternText, "x0x" + std::string(13, 'x'));
    // Valid carets run from 0 to 15 for 16 places, so 16 is the first one outside.
    EXPECT_EQ(rig.list.patternCharacter('1', 16), 16) << "outside the pattern nothing changes";
    rig.list.add();
    // The word "pattern" in the To list marks the item as a pattern; its characters are in the
    // From list at the same index.
    EXPECT_EQ(rig.list.toTexts, (std::vector<std::string>{"pattern"}));
    EXPECT_EQ(rig.list.lines(), (std::vector<std::string>{"pattern x0x" + std::string(13, 'x')}));

    // Set directly, so the letter reaches the check in add() without passing through
    // patternCharacter().
    rig.list.patternText = "10a";
    rig.list.add();
    EXPECT_EQ(rig.messages,
              (std::vector<std::string>{
                  "Illegal pattern character!|Only 0, 1 and x are allowed in pattern definitions"}));
    EXPECT_EQ(rig.list.fromTexts.size(), 1u);
}

TEST(KivMatchListTest, ComplexEventItemsCarryNumbersAndGoBackToTheEngineOnOk) {
    FakeMatchServer server;
    // The entry holds flags, low and high values, then the two texts they came from. Its line
    // shows the text, a tab and the value in hexadecimal.
    server.entries = {{CevServMatch::Range, 1, 1, "1", "1"}};
    MatchRig rig("Match m1", &server);
    rig.list.start();
    EXPECT_TRUE(rig.list.excludeShown);
    EXPECT_EQ(rig.list.lines(), (std::vector<std::string>{"1\t; 0x1"}));

    rig.list.excludeIndex = 1;
    rig.list.fromText = "0x10";
    rig.list.toText = "0x1F";
    rig.list.add();
    // Before the tab stands the text as typed, after it the parsed numbers, hence 0x1F and then
    // 0x1f.
    EXPECT_EQ(rig.list.lines().back(), "exclude 0x10 to 0x1F\t; 0x10 to 0x1f");

    rig.list.excludeIndex = 0;
    rig.list.typeChanged(KivMatchList::PatternType);
    rig.type("1x0");
    rig.list.add();
    // A reference into the item list, good until the list changes; the checks below come before
    // the next add().
    const CevServMatch& pattern = rig.list.matchItems.back();
    EXPECT_EQ(pattern.flags, CevServMatch::Pattern);
    // The first character typed is bit 15. In 1x0 bits 15 and 13 are defined, 0x8000 + 0x2000 =
    // 0xA000, and of these just bit 15 must be 1, which gives 0x8000.
    EXPECT_EQ(pattern.low, 0xA000u) << "the defined bits";
    EXPECT_EQ(pattern.high, 0x8000u) << "the bits that must be 1";
    EXPECT_EQ(rig.list.lines().back(), "include pattern 1x0" + std::string(13, 'x'));

    // A refused item leaves To empty as typed: the corrected From alone is the next item.
    rig.messages.clear();
    rig.list.typeChanged(KivMatchList::ValueRange);
    rig.list.fromText = "zz";
    rig.list.add();
    EXPECT_EQ(rig.messages, (std::vector<std::string>{"Bad number|Bad number\nzz"}));
    EXPECT_EQ(rig.list.toText, "");
    rig.list.fromText = "0x30";
    rig.list.add();
    EXPECT_EQ(rig.list.lines().back(), "include 0x30\t; 0x30");
    // Takes the 0x30 item out again, which leaves three for the engine: the loaded entry, the
    // excluded range and the pattern.
    rig.list.matchItems.pop_back();

    // Adding items works on the list's own copy; the server sees nothing before ok().
    EXPECT_EQ(server.written, -1);
    rig.list.ok();
    EXPECT_EQ(server.written, 3);
    EXPECT_EQ(server.entries, rig.list.matchItems);
    EXPECT_EQ(server.entries.size(), 3u);
}

TEST(KivMatchListTest, ReplaceWithoutSelectionAddsClearWithoutSelectionKeeps) {
    FakeMatchServer server;
    MatchRig rig("Match m1", &server);
    rig.list.start();
    EXPECT_EQ(rig.list.selected(), -1);
    rig.list.fromText = "7";
    // With nothing selected there is no item to replace, so 7 is added. The new item is then the
    // selected one, which the second replace() relies on.
    rig.list.replace();
    ASSERT_EQ(rig.list.matchItems.size(), 1u);
    rig.list.fromText = "8";
    rig.list.toText = "";
    rig.list.replace();
    ASSERT_EQ(rig.list.matchItems.size(), 1u) << "the selected item replaced";
    EXPECT_EQ(rig.list.matchItems[0].low, 8u);
    rig.list.select(-1);
    // Clearing needs a selection: at -1 the item stays, at 0 it goes and the selection returns to
    // -1.
    rig.list.clear();
    EXPECT_EQ(rig.list.matchItems.size(), 1u);
    rig.list.select(0);
    rig.list.clear();
    EXPECT_TRUE(rig.list.matchItems.empty());
    EXPECT_EQ(rig.list.selected(), -1);
}

TEST(KivMatchListTest, ASelectedPatternComesBackIntoTheFields) {
    MatchRig rig("Data Match 1");
    // A leading exclamation mark makes the item an exclusion. It is taken off for the pattern
    // field and comes back as exclude index 1.
    rig.list.fromTexts = {"5", "!10x"};
    rig.list.toTexts = {"5", "pattern"};
    rig.list.start();
    rig.list.select(1);
    rig.list.showSelected();
    EXPECT_EQ(rig.list.typeIndex, KivMatchList::PatternType);
    EXPECT_EQ(rig.list.patternText, "10x");
    EXPECT_EQ(rig.list.excludeIndex, 1);
    // The short pattern is right-aligned in the toggle line: 13 x characters fill the high places
    // and 10x takes the lowest three.
    EXPECT_EQ(std::string(rig.list.pattern.text()), std::string(13, 'x') + "10x");
    EXPECT_TRUE(rig.list.patternEnabled);
    EXPECT_FALSE(rig.list.fromEnabled);
}

} // namespace
