/*
 * Tests the settings logic without any dialog controls: load() turns the module's parameters into
 * plain fields, a test changes the fields, apply() writes them back and cancel() restores what the
 * module held before. The module is scripted and keeps a log of calls, so the order of the writes
 * can be compared as well as the final values. Message requests go to the function given to the
 * page's constructor, which records them in shown and replies from the answers queue.
 */
#include "ArmOrvEmuConfig.h"

#include "VioEmu/VioEmuModule.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

std::string param(VioEmuModule& m, const char* name) {
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    return m.emu->ParamGetValue(name, value) ? value : "<unknown>";
}

struct ArmOrvEmuConfigTest : ::testing::Test {
    VioEmuModule module;
    std::vector<platform::MessageRequest> shown;
    std::deque<int> answers;
    // Declared after shown and answers, because the function uses both and members are destroyed
    // in reverse order. With an empty queue the reply is OK, so a test fills answers just when it
    // needs a different reply or a certain sequence.
    ArmOrvEmuConfig page{[this](const platform::MessageRequest& r) {
        shown.push_back(r);
        int answer = answers.empty() ? platform::AnswerOk : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }};

    void SetUp() override {
        ASSERT_NE(module.script, nullptr);
        const std::pair<const char*, const char*> params[] = {
            {"Processor", "ARM7"},
            {"semihosting_enabled", "0"},
            {"top_of_memory", "8000"},
            {"cmdline", "-v"},
            {"JtagSpeed", "3750"},
            {"JtagHeader", "ARM,trst:c,reset:r"},
            {"JtagInitDelay", "20,r:10"},
            {"BypassTest", "0x6"},
            {"MemFast", "Fast"},
            {"ScratchMem", "0x1000"},
            {"_Patch", "p"},
            {"StepIntoInt", "1"},
        };
        for (auto [name, value] : params)
            module.script->SetParam(name, value);
        // Only the module is set here; load() is left to the tests so that they can change the
        // script first.
        page.setModule(module.emu);
    }
};

TEST_F(ArmOrvEmuConfigTest, LoadsTheModuleValues) {
    page.load();
    EXPECT_EQ(page.topOfMemory, "0x8000");
    EXPECT_EQ(page.cmdline, "-v");
    EXPECT_EQ(page.probe.clock, "3.75MHz");
    // The header "ARM,trst:c,reset:r" has no dbgrq part, and that line then reads as "Low".
    EXPECT_EQ(page.probe.lines, (ArmEmuTexts::ProbeLines{"ARM", "Reset JTAG", "Reset CPU", "Low"}));
    EXPECT_EQ(page.sleep, "20");
    EXPECT_EQ(page.resetDuration, "10");
    // The parameter 0x6 is split: the lowest bit is clear, so bypassTest is 0, and the value stays
    // 6.
    EXPECT_EQ(page.bypassValue, 6);
    EXPECT_EQ(page.bypassTest, 0);
    EXPECT_EQ(page.address, "0x1000");
    EXPECT_FALSE(page.swdAvailable); // the module has no "CoreSightSWJ"
}

TEST_F(ArmOrvEmuConfigTest, ApplyWritesInOrderAndCancelPutsTheKeptValuesBack) {
    page.load();
    // Plain decimal input is accepted and written as hex without a prefix, so 4096 becomes 1000.
    page.topOfMemory = "4096";
    page.probe.clock = "2.5MHz";
    // A duration of 0 drops the "r:" part, so "20,r:10" is written as "20".
    page.resetDuration = "0";
    // Setting the test flag on the loaded value 6 gives the 7 in the log.
    page.bypassTest = 1;
    page.memSpeed = "  Slow ";
    // Drops the calls made so far, so that the exact comparison below sees the writes of apply()
    // alone.
    module.script->ClearCallLog();
    ASSERT_TRUE(page.apply());
    EXPECT_EQ(module.calls(),
              "ParamSet semihosting_enabled=0\nParamSet cmdline=-v\nParamSet top_of_memory=1000\n"
              "ParamSet JtagHeader=ARM,trst:c,reset:r,dbgrq:0\nParamSet BypassTest=7\n"
              "ParamSet JtagSpeed=2500\nParamSet JtagInitDelay=20\nParamSet ScratchMem=0x1000\n"
              "ParamSet MemFast=Slow\n");
    EXPECT_TRUE(shown.empty());

    page.cancel();
    // Values come back in their original spelling: BypassTest as "0x6" rather than "6", and
    // JtagHeader without the dbgrq:0 that apply() added.
    const std::pair<const char*, const char*> kept[] = {
        {"top_of_memory", "8000"}, {"JtagSpeed", "3750"}, {"JtagInitDelay", "20,r:10"},
        {"BypassTest", "0x6"},     {"MemFast", "Fast"},   {"JtagHeader", "ARM,trst:c,reset:r"},
        {"_Patch", "p"},           {"CoreSightSWJ", ""},
    };
    for (auto [name, value] : kept)
        EXPECT_EQ(param(module, name), value) << name;
    // The processor is an ARM7 here, and neither apply() nor cancel() may touch VectorsWatch.
    EXPECT_EQ(module.calls().find("VectorsWatch"), std::string::npos);
}

TEST_F(ArmOrvEmuConfigTest, SemihostingIsWrittenAtOnceAndARefusalClearsIt) {
    page.load();
    EXPECT_TRUE(page.semihostingClicked(true));
    EXPECT_EQ(param(module, "semihosting_enabled"), "1");
    // The click has already reached the module without an apply(), so cancel() must put the old
    // "0" back.
    page.cancel();
    EXPECT_EQ(param(module, "semihosting_enabled"), "0");

    module.script->RefuseParam("semihosting_enabled", "no semihosting on this core");
    EXPECT_FALSE(page.semihostingClicked(true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "no semihosting on this core");
    EXPECT_EQ(shown[0].caption, "Semihosting");
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
}

TEST_F(ArmOrvEmuConfigTest, ARefusedWriteFailsApplyAndTheOthersAreStillWritten) {
    page.load();
    page.probe.clock = "20MHz";
    page.memSpeed = "Slow";
    module.script->RefuseParam("JtagSpeed", "clock too fast for this probe");
    // JtagSpeed is written before MemFast. Both are refused, but the second write is still tried
    // and just the first refusal is shown.
    module.script->RefuseParam("MemFast", "second refusal");
    EXPECT_FALSE(page.apply());
    EXPECT_NE(module.calls().find("ParamSet MemFast=Slow"), std::string::npos);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "JtagSpeed");
    EXPECT_EQ(shown[0].text, "clock too fast for this probe");
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
}

TEST_F(ArmOrvEmuConfigTest, XScaleHandlerAddressAdjustedByTheModule) {
    module.script->SetParam("Processor", "XScale");
    module.script->SetParam("HandlerAddr", "0x1000");
    module.script->SetParam("VectorsWatch", "watchHigh");
    module.script->AlignParam("HandlerAddr", 0x800);
    page.load();
    EXPECT_EQ(page.vectors, "Watch High Vectors");
    page.address = "0x1234";
    // One reply for each apply(). 0x1234 aligns down to 0x1000 and is cancelled, so the typed
    // address stays; 0x1a34 aligns to 0x1800 and is accepted, so the field takes the new value.
    answers = {platform::AnswerCancel, platform::AnswerOk};
    EXPECT_FALSE(page.apply());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The HandlerAddr parameter value 0x1234 has been adjusted to 0x1000.");
    EXPECT_EQ(shown[0].buttons, platform::MessageButtons::OkCancel);
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(page.address, "0x1234");

    page.address = "0x1a34";
    EXPECT_TRUE(page.apply());
    EXPECT_EQ(page.address, "0x1800");
    EXPECT_EQ(param(module, "VectorsWatch"), "watchHigh");
    page.cancel();
    EXPECT_EQ(param(module, "HandlerAddr"), "0x1000");

    module.script->RefuseParam("HandlerAddr", "not in RAM");
    // 0x4000 is already a multiple of 0x800, so the refusal is what fails this apply(), not an
    // adjustment.
    page.address = "0x4000";
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(shown.back().text, "not in RAM");
    EXPECT_EQ(shown.back().caption, "HandlerAddr");
}

TEST_F(ArmOrvEmuConfigTest, ClockListThroughTheModuleRestoresTheClock) {
    module.script->SetJtagClock(30000, 60000, 3750, 0);
    page.load();
    page.activate();
    EXPECT_EQ(page.clockList.entries,
              (std::vector<std::string>{"Auto", "Adaptive", "30MHz", "20MHz", "15MHz", "10MHz", "6MHz",
                                        "5MHz", "3MHz", "2MHz", "1MHz", "100kHz", "32kHz"}));
    // Filling the list must leave the module at the clock it had before.
    EXPECT_EQ(module.script->JtagClock(), 3750);
    EXPECT_EQ(page.clockSelection, 0); // neither "3.75MHz" nor the clock from before is in the list
    // With 100 as the last figure the list ends at 1MHz; the 100kHz and 32kHz entries are gone.
    module.script->SetJtagClock(30000, 60000, 5000, 100);
    page.activate();
    EXPECT_EQ(module.script->JtagClock(), 5000);
    EXPECT_EQ(page.clockList.entries.back(), "1MHz");
}

} // namespace
