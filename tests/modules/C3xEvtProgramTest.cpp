// Event setups programmed into the analysis registers of the simulated target when the CPU starts and
// stops, the trace conditions they hand on, and the texts about the event hardware.

#include "C3xEventRoad.h"
#include "modules/emu_c3x/EvtSetup.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using sim::C3xTarget;
using Writes = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
using Values = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

using EventRoad = C3xEventRoad;

// The full C54x register program in its order: control first, then the rest with the values given
// (420 is always 3, the others 0 unless given).
Writes c54xProgram(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> given) {
    Writes writes = {{421, 0}, {403, 0}, {402, 0}, {401, 0}, {407, 0}, {406, 0}, {404, 0}, {405, 0},
                     {408, 0}, {418, 0}, {419, 0}, {420, 3}, {410, 0}, {409, 0}, {411, 0}, {412, 0}};
    for (const auto& [reg, value] : given)
        std::find_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == reg; })->second =
            value;
    return writes;
}

constexpr std::uint32_t BAD = 0xBAD0; // 0xBAD0BAD0 as a 16-bit register keeps it

struct ProgramCase {
    const char* name;
    C3xTarget::Kind kind;
    const char* processor;
    bool enabled;
    Pairs connections;
    Values values;
    Writes preset;         // register contents before the run
    std::uint32_t hwBreak; // nonzero: a C2xx hardware breakpoint at this address
    Writes applied;
};

TEST(C3xEvtProgram, ApplyOnRunAndDisarmOnStop) {
    const std::uint16_t A = 0x000A;
    const ProgramCase cases[] = {
        {"C54x call and return",
         C3xTarget::C54X,
         "C54x",
         true,
         {{0x0102, A}, {0x0103, A}},
         {},
         {{421, 0x0008}},
         0,
         c54xProgram({{421, 1}, {403, 3}})},
        {"C54x disabled touches bit 0 only",
         C3xTarget::C54X,
         "C54x",
         false,
         {{0x0102, A}},
         {},
         {{421, 0x0031}},
         0,
         {{421, 0x0030}}},
        {"C54x preset alone clears bit 0",
         C3xTarget::C54X,
         "C54x",
         true,
         {},
         {{0x0603, 5}},
         {},
         0,
         {{421, 0}}},
        {"C54x preset alone keeps other control bits",
         C3xTarget::C54X,
         "C54x",
         true,
         {},
         {{0x0603, 5}},
         {{421, 0x0010}},
         0,
         c54xProgram({{421, 0x0010}, {402, 5}})},
        {"C54x comparators, counter and every source",
         C3xTarget::C54X,
         "C54x",
         true,
         {{0x0302, 0x0702},
          {0x0301, 0x0712},
          {0x0304, 0x0712},
          {0x0402, 0x0802},
          {0x0403, 0x0802},
          {0x0801, 0x0602},
          {0x0701, 0x0602},
          {0x0701, A},
          {0x0711, A},
          {0x0801, A},
          {0x0601, A},
          {0x2003, A}},
         {{0x0703, 0x12345678},
          {0x0713, 0xABCD0001},
          {0x0305, 1},
          {0x000D, 1},
          {0x0603, 4},
          {0x0803, 7},
          {0x0804, 8},
          {0x0805, 9}},
         {},
         0,
         c54xProgram({{421, 0x0011},
                      {403, 0x0B60},
                      {402, 4},
                      {401, 13},
                      {406, 1},
                      {404, 0x5678},
                      {405, 0x0001},
                      {408, 1},
                      {418, 0x1234},
                      {419, 0xABCD},
                      {410, 1},
                      {409, 7},
                      {411, 8},
                      {412, 9}})},
        {"C54x counter source without its comparator, count-only flag",
         C3xTarget::C54X,
         "C54x",
         true,
         {{0x0711, 0x0602}, {0x0801, 0x0602}, {0x0401, 0x0802}, {0x0101, A}},
         {{0x000F, 1}, {0x0305, 1}},
         {{421, 0x0030}},
         0,
         c54xProgram({{421, 0x0009}, {403, 0x0008}})},
        {"C54x cycle counter counts as configured",
         C3xTarget::C54X,
         "C54x",
         true,
         {{0x0201, 0x0602}, {0x0601, A}},
         {{0x000E, 1}},
         {},
         0,
         c54xProgram({{421, 0x0021}, {403, 0x0100}})},
        {"C5x disabled", C3xTarget::C5X, "C5x", false, {{0x0102, A}}, {}, {{35, 0x8001}}, 0, {{35, 0}}},
        {"C5x comparator source without a comparator",
         C3xTarget::C5X,
         "C5x",
         true,
         {{0x0701, A}},
         {},
         {},
         0,
         {{35, 0x8001}, {42, 0}, {40, BAD}, {39, 0}, {38, 0}, {37, BAD}, {41, BAD}, {43, 0}}},
        {"C5x every register",
         C3xTarget::C5X,
         "C5x",
         true,
         {{0x0701, A},
          {0x0801, A},
          {0x0601, A},
          {0x0501, A},
          {0x0711, A},
          {0x0303, 0x0702},
          {0x0302, 0x0702},
          {0x0401, 0x0802},
          {0x0402, 0x0802},
          {0x0202, 0x0602}},
         {{0x000D, 1}, {0x000E, 1}, {0x0703, 0x1234}, {0x0603, 2}, {0x0803, 0x55}},
         {},
         0,
         {{35, 0x8031}, {42, 0x1234}, {40, 1}, {39, 0x0360}, {38, 2}, {37, 13}, {41, 3}, {43, 0x55}}},
        {"C5x count-only flag, one data mode",
         C3xTarget::C5X,
         "C5x",
         true,
         {{0x0501, A}, {0x0102, A}, {0x0402, 0x0802}, {0x0701, 0x0602}},
         {{0x000F, 1}, {0x000D, 1}},
         {},
         0,
         {{35, 0x8009}, {42, 0}, {40, BAD}, {39, 0x0001}, {38, 0}, {37, 14}, {41, 1}, {43, 0}}},
        {"C2xx disabled",
         C3xTarget::C2XX,
         "C2xx",
         false,
         {{0x0103, 0x0301}},
         {},
         {{505, 0x0031}},
         0,
         {{505, 0x0030}}},
        {"C2xx comparator, signals and control",
         C3xTarget::C2XX,
         "C2xx",
         true,
         {{0x0103, 0x0301}, {0x0101, 0x0301}, {0x0303, 0x0401}, {0x0202, 0x0401}, {0x2003, 0x0401}},
         {{0x0302, 0x1234}, {0x0402, 1}, {0x0403, 1}},
         {},
         0,
         {{501, 0x1234}, {502, 1}, {504, 0x0620}, {505, 0x0031}}},
        {"C2xx without connections",
         C3xTarget::C2XX,
         "C2xx",
         true,
         {{0x0201, 0x0401}},
         {},
         {},
         0,
         {{501, 0}, {502, 0}, {504, 0x0200}, {505, 1}}},
        // The first present of interrupt, return, call and branch into the mode sink decides.
        {"C2xx interrupt before branch",
         C3xTarget::C2XX,
         "C2xx",
         true,
         {{0x0101, 0x0301}, {0x0104, 0x0301}},
         {},
         {},
         0,
         {{501, 0}, {502, 2}, {504, 0}, {505, 1}}},
        {"C2xx call before branch",
         C3xTarget::C2XX,
         "C2xx",
         true,
         {{0x0101, 0x0301}, {0x0102, 0x0301}},
         {},
         {},
         0,
         {{501, 0}, {502, 0}, {504, 0}, {505, 1}}},
        {"C2xx branch",
         C3xTarget::C2XX,
         "C2xx",
         true,
         {{0x0101, 0x0301}},
         {},
         {},
         0,
         {{501, 0}, {502, 3}, {504, 0}, {505, 1}}},
        {"C2xx hardware breakpoint while disabled",
         C3xTarget::C2XX,
         "C2xx",
         false,
         {{0x0104, 0x0301}},
         {{0x0302, 0x9999}},
         {},
         0x0456,
         {{501, 0x0456}, {502, 2}, {504, 0x0020}, {505, 1}}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventRoad road(c.kind, c.processor);
        for (const auto& [reg, value] : c.preset)
            road.target.setReg(reg, value);
        if (c.hwBreak) {
            const std::uint32_t hard = 8;
            ASSERT_EQ(road.emu.BreakSetAttr(0, 1, &c.hwBreak, &hard), ORV_EMU_OK);
        }
        for (const auto& [from, to] : c.connections)
            ASSERT_EQ(road.emu.EventsConnect(from, to), ORV_EMU_OK);
        for (const auto& [id, value] : c.values)
            ASSERT_EQ(road.emu.EventsSetValue(id, value), ORV_EMU_OK);
        ASSERT_EQ(c.enabled ? road.emu.EventsEnable() : road.emu.EventsDisable(), ORV_EMU_OK);
        road.target.setStatusReadsPerRun(100);
        road.target.clearRequests();
        ASSERT_EQ(road.emu.CpuGo(), ORV_EMU_OK);
        EXPECT_EQ(road.target.registerWrites(), c.applied);
        // The writes come before the run starts.
        const auto commands = road.target.commands();
        const auto go = std::find(commands.begin(), commands.end(), 10);
        EXPECT_EQ(std::count(go, commands.end(), 7), 0);

        const std::uint16_t control = c.kind == C3xTarget::C54X ? 421 : c.kind == C3xTarget::C5X ? 35 : 505;
        const std::uint32_t before = road.target.reg(control) | 0x0100;
        road.target.setReg(control, before);
        road.target.clearRequests();
        ASSERT_EQ(road.emu.CpuStop(), ORV_EMU_OK);
        std::uint8_t status = 0;
        ASSERT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
        EXPECT_EQ(road.target.registerWrites(), (Writes{{control, before & ~1u}}));
        // A status read while stopped disarms nothing more.
        road.target.clearRequests();
        road.emu.CpuStatus(&status);
        EXPECT_TRUE(road.target.registerWrites().empty());
    }
}

TEST(C3xEvtProgram, QueryTexts) {
    {
        EventRoad c54(C3xTarget::C54X, "C54x");
        c54.target.setReg(400, 0xFFFF);
        EXPECT_EQ(c54.query(11),
                  "  Instruction.Call\n  Instruction.Ret\n  Instruction.B\n  Int or trap taken\n"
                  "  Instruction.Disc\n  Cpu cycle\n  Prog Addr Match 1\n  Data Addr Match");
        c54.target.setReg(400, 0x0620);
        EXPECT_EQ(c54.query(11), "  Prog Addr Match 1\n  Ext Signal.EMU0\n  Ext Signal.EMU1");
        c54.target.setReg(413, 0x1), c54.target.setReg(414, 0xABCD), c54.target.setReg(415, 0x12345);
        EXPECT_EQ(c54.query(12), "  0x0001\n  0xABCD\n  0x2345\n");
        c54.target.setReg(300, 0x0300), c54.target.setReg(402, 0x0402);
        EXPECT_EQ(c54.query(0x0604), "0x0402");
        c54.target.setReg(421, 0x0008);
        EXPECT_EQ(c54.query(0x0604), "0x0300");
        EXPECT_EQ(c54.query(13), "#4");
        // The register holding the control is read first, each time.
        c54.target.clearRequests();
        c54.query(11);
        ASSERT_GE(c54.target.requests().size(), 2u);
        EXPECT_EQ(c54.target.requests()[0].payload[0], 421 & 0xFF);
        EXPECT_EQ(c54.target.requests()[1].payload[0], 400 & 0xFF);
    }
    {
        EventRoad c5(C3xTarget::C5X, "C5x");
        c5.target.setReg(36, 0x07FF);
        EXPECT_EQ(c5.query(11), "Instruction.Call\nInstruction.Ret\nInstruction.B\nInt or trap taken\n"
                                "Instruction.Disc\nCpu cycle\nProg Addr Match\nData Addr Match\n"
                                "Event Counter.Zero\nExt Signal.EMU0\nExt Signal.EMU1");
        c5.target.setReg(44, 1), c5.target.setReg(45, 2), c5.target.setReg(46, 3);
        c5.target.setReg(300, 0x300), c5.target.setReg(38, 0x38);
        // Without bit 15 of the control the counter texts stay as they were: empty.
        EXPECT_EQ(c5.query(12), "");
        EXPECT_EQ(c5.query(0x0604), "");
        c5.target.setReg(35, 0x8000);
        EXPECT_EQ(c5.query(12), "0x0001\n0x0002\n0x0003\n");
        EXPECT_EQ(c5.query(0x0604), "0x0038");
        c5.target.setReg(35, 0x8008);
        EXPECT_EQ(c5.query(0x0604), "0x0300");
        EXPECT_EQ(c5.query(0x0605), "#4");
    }
    EventRoad c2(C3xTarget::C2XX, "C2xx");
    EXPECT_EQ(c2.query(11), "#4");
}

TEST(C3xEvtProgram, QueryEscapeArguments) {
    {
        EventRoad c3(C3xTarget::C3X, "C3x");
        EXPECT_EQ(c3.query(11), "#3");
    }
    EventRoad road(C3xTarget::C54X, "C54x");
    road.target.setReg(400, 0x0001);
    const std::uint8_t escape[] = {9, 3, 11, 0};
    std::uint16_t size = 0;
    EXPECT_EQ(road.emu.KivEscape(4, escape, &size, nullptr), ORV_EMU_OK);
    size = 10;
    EXPECT_EQ(road.emu.KivEscape(4, escape, &size, nullptr), ORV_EMU_BAD_ARGUMENT);
    EXPECT_EQ(road.emu.KivEscape(3, escape, &size, nullptr), ORV_EMU_BAD_ARGUMENT);
    EXPECT_EQ(road.emu.KivEscape(4, escape, nullptr, nullptr), ORV_EMU_BAD_ARGUMENT);
    // A text longer than the room given is refused with the room it needs, and nothing is written.
    EXPECT_EQ(road.query(11, 5), "#2");
    char text[32] = "untouched";
    size = 5;
    EXPECT_EQ(road.emu.KivEscape(4, escape, &size, reinterpret_cast<std::uint8_t*>(text)),
              ORV_EMU_BAD_ARGUMENT);
    EXPECT_EQ(size, 19);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(road.query(11, 19), "  Instruction.Call");
}

struct TraceCalls final : IEvtTrace {
    std::uint8_t parameter = 0;
    std::vector<std::string> calls;
    std::uint8_t FilterParameter() override { return parameter; }
    void SetFilter(std::uint8_t filter) override { calls.push_back("filter " + std::to_string(filter)); }
    void StartDefine(int kind, int mode) override {
        calls.push_back("start " + std::to_string(kind) + " " + std::to_string(mode));
    }
    void StopDefine(int kind, int events) override {
        calls.push_back("stop " + std::to_string(kind) + " " + std::to_string(events));
    }
};

TEST(C3xEvtProgram, ArmTraceFilterAndConditions) {
    struct Case {
        const char* name;
        bool c54x, running;
        std::uint8_t parameter;
        Pairs connections;
        std::vector<std::uint16_t> values;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"C2xx all",
         false,
         false,
         3,
         {{0x2003, 0x2002}, {0x2003, 0x0401}, {0x0900, 0x2001}},
         {0x3001, 0x3006, 0x3007},
         {"filter 122", "start 2 2", "stop 2 96"}},
        {"C2xx none", false, true, 0, {{0x2003, 0x000A}}, {}, {"filter 255", "start 2 0", "stop 2 0"}},
        {"C54x stopped",
         true,
         false,
         0x05,
         {{0x0900, 0x2001}, {0x2003, 0x000A}},
         {0x3002, 0x3007},
         {"filter 245", "start 2 1", "stop 2 64"}},
        {"C54x running",
         true,
         true,
         0x02,
         {{0x0900, 0x2001}, {0x2003, 0x2002}},
         {0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x3006},
         {"filter 2", "start 2 2", "stop 2 32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvtSetupC2xx c2;
        EvtSetupC54x c54;
        EvtSetup& setup = c.c54x ? static_cast<EvtSetup&>(c54) : c2;
        TraceCalls trace;
        trace.parameter = c.parameter;
        setup.SetTrace(&trace);
        for (const auto& [from, to] : c.connections)
            setup.Connect(from, to);
        for (const std::uint16_t id : c.values)
            setup.SetValue(id, 1);
        setup.ArmTrace(c.running);
        EXPECT_EQ(trace.calls, c.calls);
    }
    // The C5x setup does not take part in trace.
    EvtSetupC5x c5;
    TraceCalls trace;
    c5.SetTrace(&trace);
    c5.Connect(0x0900, 0x2001);
    c5.ArmTrace(true);
    EXPECT_TRUE(trace.calls.empty());
}

} // namespace
