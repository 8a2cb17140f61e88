// The engine against the scriptable test emulator, which records every events call: binding, the
// proxy's calls, activation, single changes, exclusive ends, conditions and clearing.

#include <gtest/gtest.h>

#include "EventsFixture.h"
#include "KivTrace/events/OrvEmuEvtProxy.h"
#include "VioEmu/VioEmuModule.h"

namespace {

// Object indexes of engine.def, in table order.
enum : std::int32_t { Stop = 1, Arm, Mode, Count, Trig, Cnt, M, Wide, Either, Ev, FullEv };

// Drives an engine with engine.def loaded against a test emulator whose script decides which calls
// fail and logs the ones made. A test usually connects, changes the setup, and then compares the
// log with the exact calls expected and the engine's tables with the result. SetUp does not
// connect, because the script's choices about the events interface have to be made before that.
// Reading the log also empties it, so a test reads it once to drop the setup calls and again for
// those it checks.
class CevServEngineTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests use the script without further checks, so a module that gave none stops here.
        ASSERT_NE(emu.script, nullptr);
        std::string error;
        ASSERT_TRUE(engine.loadDefinition(compileFixture("engine.def"), nullptr, error)) << error;
        engine.setEvaluator(&eval);
    }
    // The calls since the last look.
    std::string calls() {
        // The text is copied before the log is cleared, since clearing would lose it.
        const std::string text = emu.calls();
        emu.script->ClearCallLog();
        return text;
    }
    void run(const char* line) {
        std::string error;
        // A failed assertion returns from this helper only, so the calling test goes on and the
        // message names the line that was refused.
        ASSERT_EQ(engine.execute(line, error, 1), 1) << line << ": " << error;
    }

    // Members are destroyed in reverse order, so the engine goes first while the emulator and the
    // evaluator it was given still exist.
    VioEmuModule emu;
    NumberEval eval;
    CevServEngine engine;
};

TEST_F(CevServEngineTest, BindingChoosesTheEventsInterface) {
    struct Case {
        bool offersOwn;
        bool disconnect;
        const char* name;
        bool ready;
    };
    // An emulator with its own events interface is used directly, otherwise the proxy stands in.
    // The proxy alone does not make the hardware ready: the emulator must also implement the
    // disconnect call.
    for (const Case c : {Case{false, false, "OrvEmuEvtProxy", false},
                         Case{false, true, "OrvEmuEvtProxy", true}, Case{true, false, "VioEmuEvt", true}}) {
        // Both choices are made before connect, which looks at them when it picks the interface.
        emu.script->OfferEvt(c.offersOwn);
        emu.script->ImplementEventsDisconnect(c.disconnect);
        CevServEngine bound;
        bound.connect(emu.emu);
        ASSERT_NE(bound.events(), nullptr);
        EXPECT_STREQ(bound.events()->Name(), c.name);
        EXPECT_EQ(bound.isHardwareReady(), c.ready) << c.name;

        // Another emulator, and then none, leave the interface in place.
        VioEmuModule other;
        IOrvEmuEvt* first = bound.events();
        // The interface is picked once. Tests of the pointer show that later connects keep the
        // same object, so a caller holding it is not left with a stale one.
        bound.connect(other.emu);
        EXPECT_EQ(bound.events(), first);
        bound.connect(nullptr);
        EXPECT_EQ(bound.events(), first);
        if (!c.offersOwn)
            EXPECT_STREQ(bound.events()->GetError(), "Not initialized"); // the proxy lost its emulator
        else
            EXPECT_FALSE(bound.isHardwareReady());
    }
    emu.script->OfferEvt(false);
    // Without an emulator on the first connect there is nothing to pick from, so the interface
    // stays null.
    CevServEngine unbound;
    unbound.connect(nullptr);
    EXPECT_EQ(unbound.events(), nullptr);
    EXPECT_FALSE(unbound.isHardwareReady());
}

TEST_F(CevServEngineTest, ProxyPassesCallsThrough) {
    // Before it is bound the proxy answers 0 to the calls and an empty string for a text, so
    // callers get a valid pointer to read.
    OrvEmuEvtProxy proxy;
    EXPECT_STREQ(proxy.GetError(), "Not initialized");
    EXPECT_EQ(proxy.EventsClear(), 0);
    EXPECT_EQ(proxy.EventsConnect(1, 2), 0);
    EXPECT_STREQ(proxy.EventsGetText(1), "");

    proxy.bind(emu.emu);
    // Drops whatever binding logged, so that the comparison below starts empty.
    calls();
    const std::uint32_t range[] = {0x10, 0x20};
    EXPECT_EQ(proxy.EventsConnect(0x41, 0x51), 1);
    EXPECT_EQ(proxy.EventsDisconnect(0x41, 0x51), 1);
    // The count of 2 tells how many numbers to take from the array, and both appear at the end of
    // the logged call.
    EXPECT_EQ(proxy.EventsMatchSet(0x20, 0x8002, 2, range), 1);
    EXPECT_EQ(proxy.EventsSetValue(0x30, 7), 1);
    EXPECT_EQ(proxy.EventsMatchClear(0x20), 1);
    EXPECT_EQ(proxy.EventsDisable(), 1);
    EXPECT_EQ(
        calls(),
        "EventsConnect 0x41 0x51\nEventsDisconnect 0x41 0x51\nEventsMatchSet 0x20 0x8002 0x2 0x10 0x20\n"
        "EventsSetValue 0x30 0x7\nEventsMatchClear 0x20\nEventsDisable\n");

    emu.script->SetEventText(0x1234, "Counter: 12");
    EXPECT_STREQ(proxy.EventsGetText(0x1234), "Counter: 12");
    // The text is not fetched by an events call but by an escape request, with the id 0x1234 sent
    // low byte first as 34 12.
    EXPECT_EQ(calls(), "KivEscape 0x4 09 03 34 12 0xC01\n");
    EXPECT_STREQ(proxy.EventsGetText(0x99), ""); // a failed request shows no earlier text

    // The script fails the named call until it is given a null text. The proxy then returns 0 and
    // passes the emulator's text on.
    emu.script->FailEventsCall("EventsEnable", "Events hardware busy");
    EXPECT_EQ(proxy.EventsEnable(), 0);
    EXPECT_STREQ(proxy.GetError(), "Events hardware busy");
    EXPECT_EQ(proxy.EventsIsAvailable(0xFFFF), 1);
    EXPECT_STREQ(proxy.EventsGetInfo(0), "");
}

TEST_F(CevServEngineTest, ActivationProgramsTheWholeSetupInOrder) {
    engine.connect(emu.emu);
    EXPECT_TRUE(engine.isModified()); // a new engine activates before the first run
    for (const char* line : {"Count = 7", "M = 0x20 to 0x40", "M include 0x100", "M exclude pattern 1x0",
                             "Wide = 5", "Trig = Ev", "Stop = Either"})
        run(line);
    // Drops the calls made while the lines ran, leaving the log to the activation.
    calls();
    std::string error;
    EXPECT_TRUE(engine.activate(error));
    // The hardware is cleared first and enabled last, so events do not run on a half-written
    // setup. In between come the values, then each match, emptied before its entries are added,
    // and then the links in table order. The pattern 1x0 goes out as mask 5 and value 4. The last
    // connect is the fixed link from FullEv to Cnt, which has to be programmed like the others.
    EXPECT_EQ(
        calls(),
        "EventsClear\n"
        "EventsSetValue 0x32 0x1\nEventsSetValue 0x31 0x1\nEventsSetValue 0x30 0x7\n"
        "EventsMatchClear 0x20\nEventsMatchSet 0x20 0x2 0x2 0x20 0x40\nEventsMatchSet 0x20 0x1 0x1 0x100\n"
        "EventsMatchSet 0x20 0x8003 0x2 0x5 0x4\n"
        "EventsMatchClear 0x21\nEventsMatchSet 0x21 0x1 0x1 0x5\n"
        "EventsConnect 0x40 0x50\nEventsConnect 0x70 0x60\nEventsConnect 0x41 0x51\n"
        "EventsEnable\n");
    EXPECT_FALSE(engine.isModified());
    // Events the hardware keeps enabled are no suspended setup, and the emulator says why.
    emu.script->FailEventsCall("EventsDisable", "Events hardware busy");
    EXPECT_FALSE(engine.suspend(&error));
    EXPECT_EQ(error, "Events hardware busy");
    EXPECT_FALSE(engine.isSuspended());
    emu.script->FailEventsCall("EventsDisable", nullptr);
    // The error argument may be left out.
    EXPECT_TRUE(engine.suspend());
    EXPECT_TRUE(engine.isSuspended());

    // Events that could not be enabled leave the setup to be programmed again.
    emu.script->FailEventsCall("EventsEnable", "Events hardware busy");
    // The engine is suspended and unmodified at this point, so the modified flag seen below comes
    // from the failed activation.
    EXPECT_FALSE(engine.activate(error));
    EXPECT_EQ(error, "Events hardware busy");
    EXPECT_TRUE(engine.isModified());
    emu.script->FailEventsCall("EventsEnable", nullptr);
    EXPECT_TRUE(engine.activate(error));
    EXPECT_FALSE(engine.isModified());
    // A successful activation also ends the suspension.
    EXPECT_FALSE(engine.isSuspended());
}

TEST_F(CevServEngineTest, ExclusiveEndsDropTheirOldLinkWithoutDisconnecting) {
    // Without the disconnect call the hardware is not ready, and single changes would not show up
    // in the log.
    emu.script->ImplementEventsDisconnect(true);
    engine.connect(emu.emu);
    std::string error;
    EXPECT_TRUE(engine.setLink("Trig", "Ev", error));
    // The link from Ev to Trig loses its "=" in the table as 10>6 gains one. The log shows a
    // connect for the new link and no disconnect for the old one.
    EXPECT_TRUE(engine.setLink("Cnt", "Ev", error)); // Ev feeds one input at a time
    EXPECT_EQ(calls(), "EventsConnect 0x40 0x50\nEventsConnect 0x40 0x51\n");
    EXPECT_EQ(linksText(engine), "10>5 7>5 10>6= 7>6 10>9 7>9 11>1 9>1 11>6=!");
    EXPECT_TRUE(engine.setLink("Trig", "Ev", error));
    // Here the input is the exclusive end: Trig gives up Ev, object 10, for M, object 7, so the
    // mark moves from 10>5 to 7>5.
    EXPECT_TRUE(engine.setLink("Trig", "M", error)); // Trig takes one source at a time
    EXPECT_EQ(linksText(engine), "10>5 7>5= 10>6 7>6 10>9 7>9 11>1 9>1 11>6=!");
    calls();
    EXPECT_TRUE(engine.setLink("Trig", "M", error));     // already connected: nothing is sent
    // Connecting a fixed link that is already connected succeeds without sending a call.
    EXPECT_TRUE(engine.setLink("Cnt", "FullEv", error)); // fixed
    EXPECT_EQ(calls(), "");
}

TEST_F(CevServEngineTest, LinkMessages) {
    struct Case {
        const char* input;
        const char* output;
        const char* error;
    };
    // The input is checked before the output. An object that exists but is of the wrong kind gets
    // the same message as an unknown name, and two good ends without a link between them in the
    // table get a message of their own.
    for (const Case& c : {Case{"Nope", "Ev", "Object Nope is not an input"},
                          Case{"Count", "Ev", "Object Count is not an input"},
                          Case{"Trig", "Nope", "Object Nope is not an output"},
                          Case{"Trig", "Stop", "Object Stop is not an output"},
                          Case{"Stop", "Ev", "Link to Stop from Ev is not allowed"}}) {
        // A new string for each row, so a text cannot come from the row before.
        std::string error;
        EXPECT_FALSE(engine.setLink(c.input, c.output, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(linksText(engine), "10>5 7>5 10>6 7>6 10>9 7>9 11>1 9>1 11>6=!");
}

TEST_F(CevServEngineTest, RefusedSingleChangesLeaveModelAndControls) {
    emu.script->ImplementEventsDisconnect(true);
    engine.connect(emu.emu);
    engine.createControls();
    std::string error;
    // Activating clears the modified flag, so the check below can tell whether a refused change
    // set it again.
    ASSERT_TRUE(engine.activate(error));
    emu.script->FailEventsCall("EventsSetValue", "refused");
    emu.script->FailEventsCall("EventsConnect", "refused");
    engine.setValue(Arm, "", 0);
    engine.setValue(Mode, "", 7);
    EXPECT_EQ(engine.getObject(Arm)->value, 1u);
    EXPECT_TRUE(engine.getObject(Arm)->control.checked);
    // The check box and the combo box show the old value again, not the one that was refused.
    EXPECT_EQ(engine.getObject(Mode)->control.selected, 1);
    EXPECT_FALSE(engine.setLink("Trig", "Ev", error));
    // A refused connect is told by the return value alone and leaves the text empty.
    EXPECT_EQ(error, "");
    EXPECT_EQ(linksText(engine), "10>5 7>5 10>6 7>6 10>9 7>9 11>1 9>1 11>6=!");
    EXPECT_FALSE(engine.isModified());

    emu.script->FailEventsCall("EventsSetValue", nullptr);
    calls();
    engine.setValue(Mode, "", 7);
    EXPECT_EQ(calls(), "EventsSetValue 0x31 0x7\n");
    // The control holds the position in the list, not the value: 7 is the number of "count", the
    // third item, so the position is 2. The hardware was sent the 7.
    EXPECT_EQ(engine.getObject(Mode)->control.selected, 2);
    EXPECT_TRUE(engine.isModified());
}

TEST_F(CevServEngineTest, ConditionsEnableAndFillControls) {
    CevServEngine conditions;
    std::string error;
    ASSERT_TRUE(conditions.loadDefinition(compileFixture("conditions.def"), nullptr, error));
    conditions.connect(emu.emu);
    conditions.createControls();
    // Table indexes of conditions.def, where 0 is the canvas and 2 the group G.
    enum : std::int32_t { ArmBox = 1, ModeBox = 3, Sel, Lost, Limit };
    auto state = [&] {
        std::string text;
        // Each control is written as "+" or "-" for enabled or not, its name, and the names of its
        // current items. The checks can then show which list a condition chose.
        for (std::int32_t i : {ArmBox, Sel, Lost, Limit}) {
            const CevObject& object = *conditions.getObject(i);
            text += std::string(object.control.enabled ? "+" : "-") + object.name;
            for (const CevValueItem& item : object.control.items)
                text += "," + item.name;
            text += " ";
        }
        return text;
    };
    EXPECT_EQ(state(), "-Arm -Sel -Lost -Limit "); // Lost's only value list names no dependency
    // Changing Mode is enough: the engine goes through the controls that depend on it and sets
    // their state and their items.
    conditions.setValue(ModeBox, "", 1);
    EXPECT_EQ(state(), "+Arm +Sel,a,b -Lost +Limit ");
    EXPECT_EQ(conditions.getObject(Sel)->value, 1u); // the chosen list's default
    // The list's default value 1 belongs to its second item, b, so the control follows the new
    // value.
    EXPECT_EQ(conditions.getObject(Sel)->control.selected, 1);
    conditions.setValue(ModeBox, "", 2); // a list of one item leaves nothing to choose
    EXPECT_EQ(state(), "+Arm -Sel,only -Lost +Limit ");
    EXPECT_TRUE(conditions.getObject(Lost)->disabledByCondition);
    conditions.setValue(ModeBox, "", 0);
    // With Mode at 0 Sel is disabled but keeps the items of the last list that applied.
    EXPECT_EQ(state(), "-Arm -Sel,only -Lost -Limit ");
    EXPECT_TRUE(conditions.getObject(Limit)->disabledByCondition);
}

TEST_F(CevServEngineTest, ClearReturnsToDefaults) {
    engine.connect(emu.emu);
    run("Count = 9");
    run("Arm = off");
    run("M = 0x20");
    run("Cnt = Ev");
    run("descr something");
    std::string error;
    // Activating first makes the setup unmodified, so the flag checked after clearing is set by
    // the clearing.
    ASSERT_TRUE(engine.activate(error));
    calls();
    engine.clear();
    EXPECT_EQ(calls(), "EventsClear\n");
    EXPECT_TRUE(engine.isModified()); // the link went back
    EXPECT_EQ(engine.getObject(Count)->value, 5u);
    EXPECT_EQ(engine.getObject(Arm)->value, 1u);
    EXPECT_EQ(engine.getObject(M)->matches.size(), 0u);
    EXPECT_EQ(engine.getDescription(), "");
    // The link from Ev to Cnt is gone, while the fixed one from FullEv is connected as it was
    // after loading.
    EXPECT_EQ(linksText(engine), "10>5 7>5 10>6 7>6 10>9 7>9 11>1 9>1 11>6=!");
    std::ostringstream listing;
    engine.saveScript(listing, 0);
    EXPECT_EQ(listing.str(), "evt Arm=on\nevt Count=5 ; 0x5\nevt M clear\nevt Wide clear\n");

    // Without a window nothing differs the second time; with one, the combo box is set again.
    ASSERT_TRUE(engine.activate(error));
    // The setup is already at its defaults, so clearing finds no link to take back and the flag
    // stays off.
    engine.clear();
    EXPECT_FALSE(engine.isModified());
    engine.createControls();
    engine.clear();
    EXPECT_TRUE(engine.isModified());
    EXPECT_EQ(calls().find("EventsSetValue 0x32 0x1\n") != std::string::npos, true); // the check box
}

TEST_F(CevServEngineTest, CommittingReadsTheTypedTextsOfAvailableEditBoxes) {
    EXPECT_EQ(engine.getControl(Count), nullptr); // no window yet
    engine.createControls();
    ASSERT_NE(engine.getControl(Count), nullptr);
    // An output has no control to show a value in, so the answer stays null after the controls are
    // made.
    EXPECT_EQ(engine.getControl(Ev), nullptr);
    std::string error;
    // Stands in for typing: the text changes and the object's value does not until the boxes are
    // committed.
    engine.getControl(Count)->text = "0x21";
    EXPECT_TRUE(engine.commitEditBoxes(error));
    EXPECT_EQ(engine.getObject(Count)->value, 0x21u);
    engine.getControl(Count)->text = "";
    EXPECT_TRUE(engine.commitEditBoxes(error)); // an empty box reads as 0
    EXPECT_EQ(engine.getObject(Count)->value, 0u);
    engine.getControl(Count)->text = "many";
    EXPECT_FALSE(engine.commitEditBoxes(error));
    EXPECT_EQ(error, "Error evaluating many");
    // Even when the line is only validated, a text that cannot be evaluated makes it fail.
    EXPECT_EQ(engine.execute("activate", error, 0), 0); // the line reads the boxes first
    EXPECT_EQ(error, "Error evaluating many");
}

// An edit box given "on" by an EVT line, or typed so, holds 1 when it is committed, as the line read it;
// "off", "yes" and "no" likewise, in any case.
TEST_F(CevServEngineTest, TheWordsAnEvtLineTakesForNumbersAreTheSameNumbersInAnEditBox) {
    engine.createControls();
    std::string error;
    ASSERT_EQ(engine.execute("Count = on", error, 1), 1) << error;
    // The box keeps the word as entered. The number behind it comes from evaluating that word
    // again on a commit.
    EXPECT_EQ(engine.getControl(Count)->text, "on");
    EXPECT_EQ(engine.execute("activate", error, 1), 1) << error;
    EXPECT_EQ(engine.getObject(Count)->value, 1u);
    std::ostringstream listing;
    engine.saveScript(listing, 0);
    // The listing shows the word with its number behind the semicolon, so it can be read back as
    // entered.
    EXPECT_NE(listing.str().find("evt Count=on ; 0x1\n"), std::string::npos) << listing.str();
    for (const auto& [typed, value] :
         std::vector<std::pair<const char*, std::uint32_t>>{{"OFF", 0}, {"Yes", 1}, {"no", 0}, {"On", 1}}) {
        engine.getControl(Count)->text = typed;
        EXPECT_TRUE(engine.commitEditBoxes(error)) << typed << ": " << error;
        EXPECT_EQ(engine.getObject(Count)->value, value) << typed;
    }
}

TEST_F(CevServEngineTest, MatchListsAndBreakLinks) {
    std::string error;
    // A count of 0 needs no array. It also gives up the reserved room, as the capacity drops to 0.
    EXPECT_TRUE(engine.setMatches(M, 0, nullptr));
    EXPECT_EQ(engine.getObject(M)->matchCapacity, 0);
    EXPECT_TRUE(engine.addMatch("M", 0, 0x20, "0x20", 0, "", error));
    EXPECT_EQ(engine.getObject(M)->matchCapacity, 20);
    // Room is reserved in steps of 20, so 41 entries need three steps and the capacity becomes 60.
    std::vector<CevServMatch> many(41, CevServMatch{CevServMatch::Range, 1, 2, "1", "2"});
    EXPECT_TRUE(engine.setMatches(M, 41, many.data()));
    EXPECT_EQ(engine.getObject(M)->matchCapacity, 60);
    std::int32_t count = 0;
    EXPECT_NE(engine.getMatches(M, count), nullptr);
    EXPECT_EQ(count, 41);
    // For an object that is no match the count is set to 0 as well, so the 41 from the call before
    // does not remain beside a null pointer.
    EXPECT_EQ(engine.getMatches(Count, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(engine.setMatches(Count, 0, nullptr));
    EXPECT_FALSE(engine.addMatch("Count", 0, 1, "1", 0, "", error));
    EXPECT_EQ(error, "Object Count is not the match");

    // Only a source without "Full" in its name makes a break link.
    EXPECT_FALSE(engine.hasBreakLink());
    ASSERT_TRUE(engine.setLink("Stop", "FullEv", error));
    EXPECT_FALSE(engine.hasBreakLink());
    ASSERT_TRUE(engine.setLink("Stop", "Either", error));
    EXPECT_TRUE(engine.hasBreakLink());
}

} // namespace

// Dropping one object on another connects the link between them, or disconnects it if it was
// connected, whichever end the drag starts from. The first Link record expands to two links, from
// O to A and from O to U, so the fixed link from F to A has number 2. Objects 1 to 4 are A, U, O
// and F with the same numbers as ids, which lets the drops and the logged calls be read alike.
TEST(CevLinkDropTest, ADroppedLinkTogglesOnlyBetweenAvailableEnds) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileText(R"(Ident = "DefEvt";
In { Name = A; Index = 1; }
In { Name = U; Index = 2; Option = 1; }
Out { Name = O; Index = 3; }
Out { Name = F; Index = 4; }
Links {
    Link { To = A U; From = O; }
    Link { To = A; From = F; Mode = fixed; }
}
)"),
                                      nullptr, error))
        << error;
    VioEmuModule emu;
    emu.script->ImplementEventsDisconnect(true);
    engine.connect(emu.emu);
    // Removes what connecting logged, so each comparison below sees the calls of one drop.
    emu.script->ClearCallLog();
    const auto state = [&](std::int32_t link) { return engine.getLink(link)->state; };

    EXPECT_EQ(engine.dropLink(3, 1), 0u);
    EXPECT_EQ(state(0), 1u);
    EXPECT_EQ(emu.calls(), "EventsConnect 0x3 0x1\n");
    emu.script->ClearCallLog();
    // The drag runs from the input to the output, yet the call still names the output first.
    EXPECT_EQ(engine.dropLink(1, 3), 0u) << "from the input back to the output";
    EXPECT_EQ(state(0), 0u);
    EXPECT_EQ(emu.calls(), "EventsDisconnect 0x3 0x1\n");
    emu.script->ClearCallLog();

    // Onto itself, onto empty canvas, between unlinked objects and on a fixed link: nothing changes.
    for (const auto& [from, over] : {std::pair(3, 3), std::pair(3, -1), std::pair(3, 4), std::pair(4, 1)})
        EXPECT_EQ(engine.dropLink(from, over), 0u) << from << ">" << over;
    EXPECT_EQ(state(2), 1u);
    EXPECT_EQ(engine.dropLink(3, 2), 0x01u) << "an unavailable end answers its option bits";
    EXPECT_EQ(state(1), 0u);
    // Covers the drops since the log was last cleared: neither the ones without effect nor the one
    // on the unavailable U sent a call.
    EXPECT_EQ(emu.calls(), "");

    emu.script->FailEventsCall("EventsConnect", "busy");
    // A refusal by the hardware has an answer of its own, and the link stays disconnected in the
    // table as well.
    EXPECT_EQ(engine.dropLink(3, 1), CevServEngine::DropFailed);
    EXPECT_EQ(state(0), 0u);
    EXPECT_TRUE(engine.isModified());
}
