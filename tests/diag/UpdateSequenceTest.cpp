// The steps after a Strovik is connected over USB, driven tick by tick: identification, the offer to an
// outdated emulator, the link test, the update with "Strovik-USB.upg", the timer stopped; ticks that
// arrive while a box is open do nothing.

#include "diag/Sondrel/UpdateSequence.h"

#include "UpdateBench.h"

#include <gtest/gtest.h>

namespace {

using namespace updatebench;
using sondrel::UpdateSequence;

// Runs an UpdateSequence on simulated ticks with its steps replaced by lambdas that add a line to
// calls, so a test can check which steps ran and in what order. getInfo copies model, serial and
// level into the bench only when that step runs, so a test may change them after construction and
// before the first tick. The lambdas hold this, so a Sequence must stay where it was built.
// Message boxes go through the bench, which records them and supplies the answers.
struct Sequence {
    Bench bench;
    std::vector<std::string> calls;
    bool testPasses = true;
    std::uint16_t model = 3;
    std::uint32_t serial = 4711;
    int level = 5;
    std::unique_ptr<UpdateSequence> sequence;

    Sequence() {
        UpdateSequence::Steps steps;
        steps.getInfo = [this] {
            calls.push_back("getInfo");
            bench.context.eepromModel = model;
            bench.context.eepromSerial = serial;
            bench.settings.firmwareLevel = level;
        };
        steps.testConnection = [this] {
            calls.push_back("testConnection");
            return testPasses;
        };
        // The file name goes into the list at this moment, because the setting is empty again once
        // the sequence has finished.
        steps.updateFirmware = [this] { calls.push_back("update " + bench.settings.updateFile); };
        steps.stopTimer = [this] { calls.push_back("stop"); };
        sequence = std::make_unique<UpdateSequence>(bench.context, steps);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            sequence->onTimer(0);
    }
};

TEST(UpdateSequence, OutdatedFirmwareIsOfferedTestedAndUpdated) {
    Sequence s;
    // The first tick runs getInfo, the second shows the box and tests the link, and the remaining
    // two update and stop.
    s.ticks(4);
    EXPECT_EQ(s.calls,
              (std::vector<std::string>{"getInfo", "testConnection", "update Strovik-USB.upg", "stop"}));
    ASSERT_EQ(s.bench.boxes.size(), 1u);
    EXPECT_EQ(s.bench.boxes[0].caption, "Strovik Firmware Update");
    EXPECT_EQ(s.bench.boxes[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(s.bench.boxes[0].icon, platform::MessageIcon::Question);
    EXPECT_EQ(s.bench.boxes[0].text.rfind("The Strovik emulator firmware is outdated.\n\nCAUTION:", 0), 0u);
    EXPECT_TRUE(s.bench.settings.updateFile.empty());
    EXPECT_EQ(s.sequence->step(), 4);
}

TEST(UpdateSequence, NothingToDoStopsAfterTwoFurtherTicks) {
    struct Case {
        const char* name;
        std::function<void(Sequence&)> arrange;
        bool prompt;
        bool tested;
    } cases[] = {
        {"serial 98765", [](Sequence& s) { s.serial = 98765; }, false, false},
        {"model not identified", [](Sequence& s) { s.model = 65535; }, false, false},
        {"firmware level 6", [](Sequence& s) { s.level = 6; }, false, false},
        {"a HOZ51 connection", [](Sequence& s) { s.bench.connect.connectLine = "Emu=Strovik;HOZ51"; }, false,
         false},
        {"not a Strovik", [](Sequence& s) { s.bench.connect.emulator = "QVTnet"; }, false, false},
        {"the user declines", [](Sequence& s) { s.bench.answers = {platform::AnswerNo}; }, true, false},
        {"the link test fails", [](Sequence& s) { s.testPasses = false; }, true, true},
    };
    for (const Case& c : cases) {
        Sequence s;
        c.arrange(s);
        // The second tick reaches the decision and goes to step 100 instead of 2; the timer is
        // stopped only by the tick after it.
        s.ticks(2);
        EXPECT_EQ(s.sequence->step(), 100) << c.name;
        EXPECT_EQ(s.bench.boxes.size(), c.prompt ? 1u : 0u) << c.name;
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "testConnection"), c.tested ? 1 : 0) << c.name;
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "stop"), 0) << c.name;
        s.ticks(1);
        EXPECT_EQ(s.calls.back(), "stop") << c.name;
        EXPECT_TRUE(s.bench.settings.updateFile.empty()) << c.name;
    }
}

TEST(UpdateSequence, TicksDuringAnOpenBoxDoNothing) {
    Sequence s;
    s.ticks(1);
    int nested = 0;
    // Replaces the bench's handler after the sequence was built, which works because the sequence
    // uses the shared context when it shows a box. The nested ticks arrive while the second tick
    // is still on the stack.
    s.bench.context.message = [&](const platform::MessageRequest&) {
        EXPECT_TRUE(s.sequence->tickInProgress());
        for (int i = 0; i < 3; ++i, ++nested)
            s.sequence->onTimer(0);
        return int(platform::AnswerYes);
    };
    s.ticks(1);
    // Three nested ticks mean one box; a second box would have made it six.
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"getInfo", "testConnection"}));
    EXPECT_EQ(s.sequence->step(), 2);
    EXPECT_FALSE(s.sequence->tickInProgress());

    // Other timers never drive it; a new connection starts it again.
    s.sequence->onTimer(1);
    EXPECT_EQ(s.sequence->step(), 2);
    s.sequence->restart();
    s.ticks(1);
    EXPECT_EQ(s.calls.back(), "getInfo");
}

} // namespace
