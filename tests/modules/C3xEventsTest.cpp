// Complex-event setups and the C2xx comparator resource, alone and through the emulator object.

#include "C3xEventRoad.h"
#include "modules/emu_c3x/EvtSetup.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::C3xTarget;

TEST(C3xEvents, ListsGrowInStepsOfTenAndKeepPairsOnce) {
    EvtSetupC5x setup;
    std::vector<std::size_t> capacities;
    for (std::uint16_t i = 0; i < 21; ++i) {
        setup.Connect(i, 0x100);
        capacities.push_back(setup.connectionCapacity());
    }
    EXPECT_EQ(capacities[9], 10u);
    EXPECT_EQ(capacities[10], 20u);
    EXPECT_EQ(capacities[19], 20u);
    EXPECT_EQ(capacities[20], 30u);
    setup.Connect(3, 0x100);
    EXPECT_EQ(setup.connectionCount(), 21u);
    setup.Disconnect(3, 0x999);
    EXPECT_EQ(setup.connectionCount(), 21u);
    setup.Disconnect(3, 0x100);
    EXPECT_EQ(setup.FindConnection(3, 0x100), -1);
    EXPECT_EQ(setup.FindConnection(4, 0x100), 3);

    setup.SetValue(7, 1), setup.SetValue(8, 2), setup.SetValue(7, 5);
    EXPECT_EQ(setup.FindValue(7), 0);
    EXPECT_EQ(setup.GetValue(7), 5u);
    EXPECT_EQ(setup.GetValue(99), 0u);
    EXPECT_EQ(setup.ClearValue(99), -1);
    setup.Enable();
    setup.Clear();
    EXPECT_FALSE(setup.enabled());
    EXPECT_EQ(setup.connectionCount(), 0u);
    EXPECT_EQ(setup.GetValue(8), 0u);
}

TEST(C3xEvents, Resources) {
    EvtNoResource none;
    EXPECT_STREQ(none.Name(), "EvtNoResource");
    EXPECT_EQ(none.Allocate(2, 0, 1), -1);
    EXPECT_EQ(none.Release(0), 0);
    EXPECT_EQ(none.State(0), -1);
    EXPECT_EQ(none.Set(0, 2), 0);

    EvtSetupC2xx setup;
    EvtC2xxResources resource(setup);
    std::vector<std::string> shown;
    resource.SetCallback(&shown, [](void* context, const char* text) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(text);
    });
    struct Step {
        const char* what;
        int result;
        int (*call)(EvtC2xxResources&);
    };
    const std::vector<Step> steps = {
        {"state free", 0, [](EvtC2xxResources& r) { return r.State(0); }},
        {"comparator while free", 0, [](EvtC2xxResources& r) { return r.Allocate(1, 0, 1); }},
        {"breakpoint", 0, [](EvtC2xxResources& r) { return r.Allocate(2, -1, 1); }},
        {"state in use", 2, [](EvtC2xxResources& r) { return r.State(0); }},
        {"second breakpoint", -1, [](EvtC2xxResources& r) { return r.Allocate(2, -1, 1); }},
        {"comparator taken", -1, [](EvtC2xxResources& r) { return r.Allocate(1, 0, 1); }},
        {"silent refusal", -1, [](EvtC2xxResources& r) { return r.Allocate(2, -1, 0); }},
        {"other kind", -1, [](EvtC2xxResources& r) { return r.Allocate(3, 0, 1); }},
        {"release other handle", 0, [](EvtC2xxResources& r) { return r.Release(1); }},
        {"release", 1, [](EvtC2xxResources& r) { return r.Release(0); }},
        {"set breakpoint", 1, [](EvtC2xxResources& r) { return r.Set(0, 2); }},
        {"free kind", 2, [](EvtC2xxResources& r) { return r.FreeKind(2); }},
        {"state other handle", 0, [](EvtC2xxResources& r) { return r.State(1); }},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.call(resource), s.result) << s.what;
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Only one HW breakpoint allowed",
                         "Resource used by HW breakpoint.\nRemove HW breakpoint to release the resource."}));
    setup.Connect(0x0303, 0x0401);
    EXPECT_EQ(resource.State(0), 1);
}

using EventRoad = C3xEventRoad;

TEST(C3xEvents, ChecksRefuseAndUndo) {
    {
        EventRoad c54(C3xTarget::C54X, "C54x");
        ASSERT_EQ(c54.emu.EventsSetValue(0x000F, 1), ORV_EMU_OK);
        EXPECT_EQ(c54.emu.EventsConnect(0x0502, 0x000A), ORV_EMU_BAD_ARGUMENT);
        EXPECT_FALSE(c54.emu.eventSetup()->hasConnection(0x0502, 0x000A));
        EXPECT_EQ(c54.errorText(), "External signal EMU0 or EMU1 already used.");
        ASSERT_EQ(c54.emu.EventsSetValue(0x000F, 0), ORV_EMU_OK);
        ASSERT_EQ(c54.emu.EventsConnect(0x0501, 0x000A), ORV_EMU_OK);
        EXPECT_EQ(c54.errorText(), "");
        EXPECT_EQ(c54.emu.EventsConnect(0x2003, 0x000A), ORV_EMU_BAD_ARGUMENT);
        EXPECT_EQ(c54.errorText(), "External signal EMU0 already used.");
        // A refused value leaves the earlier one in place.
        ASSERT_EQ(c54.emu.EventsSetValue(0x000D, 7), ORV_EMU_OK);
        EXPECT_EQ(c54.emu.EventsSetValue(0x000F, 1), ORV_EMU_BAD_ARGUMENT);
        EXPECT_EQ(c54.emu.eventSetup()->FindValue(0x000F) >= 0, true);
        EXPECT_EQ(c54.emu.eventSetup()->GetValue(0x000F), 0u);
        // With a setup that no check passes, every value is refused: an earlier value comes back, a new
        // id is gone again.
        ASSERT_EQ(c54.emu.EventsSetValue(0x3001, 5), ORV_EMU_OK);
        c54.emu.eventSetup()->Connect(0x2003, 0x000A);
        EXPECT_EQ(c54.emu.EventsSetValue(0x3001, 9), ORV_EMU_BAD_ARGUMENT);
        EXPECT_EQ(c54.emu.eventSetup()->GetValue(0x3001), 5u);
        EXPECT_EQ(c54.emu.EventsSetValue(0x3002, 1), ORV_EMU_BAD_ARGUMENT);
        EXPECT_EQ(c54.emu.eventSetup()->FindValue(0x3002), -1);
        EXPECT_EQ(c54.errorText(), "External signal EMU0 already used.");
    }
    {
        EventRoad c2(C3xTarget::C2XX, "C2xx");
        ASSERT_EQ(c2.emu.EventsConnect(0x0201, 0x0401), ORV_EMU_OK);
        EXPECT_EQ(c2.emu.EventsConnect(0x2003, 0x0401), ORV_EMU_BAD_ARGUMENT);
        EXPECT_EQ(c2.errorText(), "External signal EMU0 already used.");
    }
    EventRoad c3(C3xTarget::C3X, "C3x");
    EXPECT_EQ(c3.emu.EventsClear(), ORV_EMU_REFUSED);
    EXPECT_EQ(c3.emu.EventsEnable(), ORV_EMU_REFUSED);
    EXPECT_EQ(c3.emu.EventsDisable(), ORV_EMU_REFUSED);
    EXPECT_EQ(c3.emu.EventsConnect(1, 2), ORV_EMU_REFUSED);
    EXPECT_EQ(c3.emu.EventsSetValue(1, 2), ORV_EMU_REFUSED);
    EXPECT_EQ(c3.emu.EventsDisconnect(1, 2), ORV_EMU_REFUSED);
}

TEST(C3xEvents, EnabledOrDisabledOnlyWhileStoppedUnderControl) {
    EventRoad road(C3xTarget::C54X, "C54x");
    road.target.setStatusReadsPerRun(100);
    ASSERT_EQ(road.emu.CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.emu.EventsEnable(), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu.EventsDisable(), ORV_EMU_REFUSED);
    EXPECT_FALSE(road.emu.eventSetup()->enabled());
    // Connections and values may change at any time.
    EXPECT_EQ(road.emu.EventsConnect(0x0102, 0x000A), ORV_EMU_OK);
    ASSERT_EQ(road.emu.CpuStop(), ORV_EMU_OK);
    std::uint8_t status = 0;
    road.target.setExtraStatus(C3xTarget::NOT_UNDER_CONTROL);
    road.emu.CpuStatus(&status);
    EXPECT_EQ(road.emu.EventsEnable(), ORV_EMU_REFUSED);
    road.target.setExtraStatus(0);
    road.emu.CpuStatus(&status);
    EXPECT_EQ(road.emu.EventsEnable(), ORV_EMU_OK);
    EXPECT_TRUE(road.emu.eventSetup()->enabled());
    EXPECT_EQ(road.emu.EventsDisable(), ORV_EMU_OK);
    EXPECT_FALSE(road.emu.eventSetup()->enabled());
}

TEST(C3xEvents, OneC2xxHardwareBreakpointAtATime) {
    class HostNotes : public IOrvEmuHostCallback {
    public:
        std::vector<std::string> texts;
        void Notify(const char* text, std::uint32_t, std::uint32_t) override { texts.emplace_back(text); }
    } notes;
    EventRoad road(C3xTarget::C2XX, "C2xx");
    road.emu.KivSetCallback(0, &notes);
    const std::uint32_t first = 0x100, second = 0x200, hard = 8;
    ASSERT_EQ(road.emu.BreakSetAttr(0, 1, &first, &hard), ORV_EMU_OK);
    EXPECT_EQ(static_cast<EvtSetupC2xx*>(road.emu.eventSetup())->hwBreakAddress, 0x100u);
    EXPECT_EQ(road.emu.BreakSetAttr(0, 1, &second, &hard), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(notes.texts, std::vector<std::string>{"Only one HW breakpoint allowed"});
    ASSERT_EQ(road.emu.BreakClr(0, 1, &first), ORV_EMU_OK);
    EXPECT_EQ(road.emu.BreakSetAttr(0, 1, &second, &hard), ORV_EMU_OK);
    ASSERT_EQ(road.emu.BreakClear(0), ORV_EMU_OK);
    EXPECT_EQ(road.emu.BreakSetAttr(0, 1, &first, &hard), ORV_EMU_OK);
}

} // namespace
