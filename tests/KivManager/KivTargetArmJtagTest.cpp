// Reconfiguring an ARM target on a JTAG emulator whose board stays as it was: the ARM settings page has
// applied itself, so only the virtual I/O and the views hear of the new emulator configuration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "KivManager/KivReconfigPages.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivVioService.h"
#include "ModuleTargetRig.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvVio.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

std::vector<std::int32_t> events;

class EventVio final : public KivVioService, public OrvVioChannel {
public:
    void link(const char*, IOrvInterface*) override {}
    void start() override {}
    void stop() override {}
    int execute(const char*, IOrvTerminal*) override { return 0; }
    void OnEvent(std::int32_t event, std::uint32_t&) override {
        if (event != ORV_VIO_EVENT_STATUS)
            events.push_back(event);
    }
    std::int32_t serveStop(std::uint32_t) override { return NoRequest; }
    bool isWaitingForInput() override { return false; }
    void cancelInput() override {}
    std::string errorText() override { return {}; }
};

std::string parameter(KivTargetOrvEmu& target, const char* name) {
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    return target.emulator()->ParamGetValue(name, value) != 0 ? value : "?";
}

class KivTargetArmJtagTest : public ModuleTargetTest {
protected:
    KivTargetArmJtagTest() {
        KivTargetOrvEmu::setVioFactory(
            []() -> std::unique_ptr<KivVioService> { return std::make_unique<EventVio>(); });
        events.clear();
    }
    ~KivTargetArmJtagTest() override {
        KivTargetOrvEmu::setVioFactory(nullptr);
        setReconfigSheetRunner({});
    }
};

TEST_F(KivTargetArmJtagTest, AnUnchangedBoardOnlyTellsTheVirtualIoAndTheViews) {
    CurrentFolder jtag(std::string(KIV_EMULATOR_CONFIGS) + "/jtag");
    KivTargetOrvEmu target("A1", orvEmuKind);
    activate(target);
    events.clear();                 // what activation told the virtual I/O
    target.SelectedTarget = "ARM7"; // the ARM settings page belongs to the ARM families
    std::vector<std::vector<KivReconfigSheet::PageKind>> shown;
    setReconfigSheetRunner([&](KivReconfigSheet& sheet) {
        shown.push_back(sheet.pages);
        return true; // OK, board and device as they were
    });
    KivState& state = *target.activation()->state;
    const std::uint32_t before = state.getAge(0x80);
    const std::string setsBefore = parameter(target, "ParamSets");

    EXPECT_EQ(target.reconfigure(1), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<KivReconfigSheet::PageKind>{KivReconfigSheet::PageKind::Arm,
                                                                 KivReconfigSheet::PageKind::Jtag}));
    EXPECT_EQ(events, std::vector<std::int32_t>{ORV_VIO_EVENT_CONFIG});
    EXPECT_GT(state.getAge(0x80), before);
    // Nothing else was applied: the emulator was asked to change nothing.
    EXPECT_EQ(parameter(target, "ParamSets"), setsBefore);

    // A cancelled sheet applies nothing and tells nobody.
    events.clear();
    setReconfigSheetRunner([](KivReconfigSheet&) { return false; });
    EXPECT_EQ(target.reconfigure(1), 0);
    EXPECT_TRUE(events.empty());

    // A board changed on the page is applied as usual, with no shortcut: the emulator holds the new
    // device with the board it had, and the virtual I/O reads the settings again once it is all done.
    events.clear();
    setReconfigSheetRunner([](KivReconfigSheet& sheet) {
        sheet.boardDid = "3";
        return true;
    });
    EXPECT_EQ(target.reconfigure(1), 1);
    EXPECT_EQ(events, std::vector<std::int32_t>{ORV_VIO_EVENT_CONFIG});
    EXPECT_EQ(parameter(target, "BoardDID"), "3");
    EXPECT_EQ(parameter(target, "BoardCfg"), "Board");
    EXPECT_NE(parameter(target, "ParamSets"), setsBefore);
    ASSERT_EQ(target.activate(false), 1);
}

} // namespace
