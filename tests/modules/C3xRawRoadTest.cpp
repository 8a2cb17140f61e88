// The C3x emulator object on a raw link to the simulated network emulator: firmware check, probe, the
// module's own frames to the target, and the configuration step that loads the logic images.

#include "C3xImageFolder.h"
#include "QvtBox.h"
#include "core/OrvAPILocator.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

using sim::C3xTarget;
using sim::QvtBox;

struct RawRoad {
    explicit RawRoad(C3xTarget::Kind kind = C3xTarget::C2XX) : target(kind), box(target) { box.Open(); }
    std::uint32_t connect() {
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        const std::uint32_t code = emu.KivConnect(&box, 0, nullptr, error);
        connectError = error;
        return code;
    }
    std::string error() {
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu.KivGetError(text);
        return text;
    }
    C3xTarget target;
    QvtBox box;
    OrvEmuUrdo emu;
    std::string connectError;
};

TEST(C3xRawRoad, FirmwareProbeAndTargetRequests) {
    RawRoad road;
    ASSERT_EQ(road.connect(), ORV_EMU_OK) << road.connectError;
    EXPECT_FALSE(road.emu.bridgeMode());
    EXPECT_EQ(road.emu.firmwareVersion(), 0x30);
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK) << road.error();
    EXPECT_EQ(road.emu.kind(), OrvEmuUrdo::C2XX);

    std::uint8_t status = 0;
    ASSERT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);
    EXPECT_EQ(road.target.commands(), (std::vector<int>{0, 3, 13})); // resynchronised once
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(road.emu.MemWrite(0, 2, 0x200, 4, data), ORV_EMU_OK);
    std::uint8_t back[4] = {};
    ASSERT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_OK);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);

    // A refused request is 4; a reply that lost a byte is 5.
    road.target.refuse(UrdoTransport::MEM_READ);
    EXPECT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_LINK_FAILED);
    road.box.loseNextResponseByte();
    EXPECT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_CONNECT_FAILED);
}

// A C3x reached directly: the family the host names gives the word size, the program counter and a
// breakpoint table, so a breakpoint is set, armed at the run and stops it there.
TEST(C3xRawRoad, TheNamedFamilyServesARawC3x) {
    RawRoad road(C3xTarget::C3X);
    road.emu.ParamSet("_Processor", "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK) << road.connectError;
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK) << road.error();
    EXPECT_FALSE(road.emu.bridgeMode());
    EXPECT_EQ(road.emu.kind(), OrvEmuUrdo::C3X);
    std::uint8_t status = 0;
    ASSERT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);

    // Words of four bytes: the second word written lands where the target keeps word 0x101.
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(road.emu.MemWrite(0, 4, 0x100, 8, data), ORV_EMU_OK);
    EXPECT_EQ(road.target.byteAt(0, 0x101 * 4), 5);
    road.target.setPc(0x40);
    std::uint32_t pc = 0;
    ASSERT_EQ(road.emu.CpuRegListGet(1, nullptr, &pc), ORV_EMU_OK);
    EXPECT_EQ(pc, 0x40u);

    const std::uint32_t at = 0x48;
    ASSERT_EQ(road.emu.BreakSet(0, 1, &at), ORV_EMU_OK) << road.error();
    ASSERT_EQ(road.emu.CpuGo(), ORV_EMU_OK);
    // Armed at the run: the stop clears the emulator's breakpoints again.
    const auto& requests = road.target.requests();
    EXPECT_NE(std::find_if(requests.begin(), requests.end(),
                           [](const C3xTarget::Request& r) {
                               return r.command == UrdoTransport::BREAK_SET && r.payload.size() == 5 &&
                                      r.payload[1] == 0x48 && r.payload[2] == 0;
                           }),
              requests.end());
    for (int i = 0; i < 5 && road.emu.CpuStatus(&status) == ORV_EMU_OK && (status & 0x02); ++i) {
    }
    EXPECT_EQ(status & 0x02, 0);
    EXPECT_EQ(road.target.pc(), 0x48u);

    // A family the module does not serve fails the initialisation with its name.
    RawRoad other;
    other.emu.ParamSet("_Processor", "C6x");
    ASSERT_EQ(other.connect(), ORV_EMU_OK);
    EXPECT_EQ(other.emu.KivInit(nullptr), ORV_EMU_CONNECT_FAILED);
    EXPECT_EQ(other.error(), "Processor family \"C6x\" is not supported.");
}

TEST(C3xRawRoad, ConnectionAndProbeFailures) {
    {
        RawRoad road;
        road.box.setFirmwareVersion(0x23);
        EXPECT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.connectError,
                  "QVTnet emulator firmware ver. 23 is obsolete. Upgrade to ver. 24 or later.");
    }
    {
        RawRoad road;
        road.box.setSilent(true);
        EXPECT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.connectError, "Cannot access QVT emulator");
    }
    {
        RawRoad road;
        road.box.setProbeAnswer(0x00);
        ASSERT_EQ(road.connect(), ORV_EMU_OK);
        EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.error(), "Cannot initialize the QVTnet or communication error");
        EXPECT_FALSE(road.emu.linkOpen());
    }
}

TEST(C3xRawRoad, StrovikPodStatus) {
    RawRoad road;
    road.emu.ParamSet("Emulator", "Strovik");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK);
    struct Case {
        std::uint8_t pod;
        std::uint8_t status;
    };
    for (const Case& c : {Case{0x40, 8}, Case{0x00, 0}, Case{0x80, 1}, Case{0xA0, 1}}) {
        road.box.setPodStatus(c.pod);
        road.target.clearRequests();
        std::uint8_t status = 0xEE;
        EXPECT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
        EXPECT_EQ(status, c.status) << std::hex << int(c.pod);
        if (c.status == 8 || c.status == 0) {
            EXPECT_TRUE(road.target.requests().empty());
        }
    }
}

class C3xConfigStep : public C3xImageFolder {};

TEST_F(C3xConfigStep, MainFirstThenTraceBeforePod) {
    RawRoad road;
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
    road.emu.ParamSet("_PLD_MAIN", (folder / "main.bsm").c_str());
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    // The main image went to slot 0; without a trace board the pod's image is not loaded.
    ASSERT_EQ(road.box.slots().size(), 1u);
    EXPECT_EQ(road.box.slots().count(0), 1u);
    EXPECT_FALSE(road.emu.traceInstalled());
    EXPECT_EQ(road.error(), "POD logic loaded from file " + (folder / "main.bsm").string() + ".");

    road.emu.ParamSet("_PLD_MAIN", "missing.bsm");
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.error(), "Cannot find PLD image file missing.bsm.");
}

// The host's log: every line with its level in front.
struct Log : OrvLog {
    int AddModule(OrvLogClient* c, const char*) override {
        client = c;
        return 0;
    }
    void Write(const char* text, int level, int) override { lines.push_back(std::to_string(level) + text); }
    OrvLogClient* client = nullptr;
    std::vector<std::string> lines;
};

TEST_F(C3xConfigStep, TraceBoardIsInitialisedWithTheKeptSettingsAndFollowsTheRuns) {
    Log log; // outlives the emulator, which leaves it when it goes
    RawRoad road;
    sim::TraceBoard& board = road.box.installTraceBoard();
    board.clock = 48000;
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    // Settings made before there is a model are only kept.
    EXPECT_EQ(road.emu.ParamSet("_TraceClock", "50000"), 1);
    EXPECT_EQ(road.emu.ParamSet("_TraceFilter", "0x3"), 1);
    EXPECT_EQ(road.emu.ParamSet("_TraceSkip", "2,3"), 1);
    EXPECT_EQ(road.emu.ParamSet("_RawTS", "1"), 1);
    EXPECT_TRUE(board.requests().empty());
    road.emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
    road.emu.ParamSet("_PLD_TRACE", (folder / "pod.bsm").c_str());
    road.emu.ParamSet("_PLD_MAIN", (folder / "main.bsm").c_str());
    ASSERT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    ASSERT_NE(road.emu.activeTrace(), nullptr);
    EXPECT_TRUE(road.emu.traceInstalled());
    // Main logic in slot 0, the trace board's in slot 2, then the pod's in slot 1.
    EXPECT_EQ(road.box.slots().size(), 3u);
    EXPECT_EQ(road.box.slots().count(1), 1u);
    // Recognition, then the kept settings in order (clock, filter; skip counts and the stamp flag stay
    // with the model), then the status read once.
    EXPECT_EQ(board.codes(), (std::vector<int>{0, 1, 6, 5, 17, 16, 4, 13}));
    EXPECT_EQ(board.requests()[4], (std::vector<std::uint8_t>{'q', 17, 0x50, 0xC3, 0, 0}));
    EXPECT_EQ(board.requests()[5], (std::vector<std::uint8_t>{'q', 16, 1, 0, 3}));
    char value[ORV_TEXT_BUFFER_SIZE];
    road.emu.ParamGetValue("_TraceClock", value);
    EXPECT_STREQ(value, "48000"); // the clock in effect replaces the one asked for

    char info[ORV_TEXT_BUFFER_SIZE];
    ASSERT_EQ(road.emu.KivInfo(0, info), ORV_EMU_OK);
    EXPECT_STREQ(info, "Trace: 1000 samples depth");
    std::uint16_t outSize = 0;
    std::uint8_t results[2] = {};
    const std::uint8_t traceQuery[] = {9, 5};
    ASSERT_EQ(road.emu.KivEscape(2, traceQuery, &outSize, results), ORV_EMU_OK);
    EXPECT_EQ(results[0] | results[1] << 8, 1);
    std::uint32_t count = 0, status = 0;
    std::uint16_t size = 0;
    EXPECT_EQ(road.emu.TraceMaxCount(&count), ORV_EMU_OK);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(road.emu.TraceSize(&size), ORV_EMU_OK);
    EXPECT_EQ(size, 26);

    // The commands that need the board: its self test, and its FPGA from the given list into slot 4.
    struct Command {
        const char* name;
        std::string param;
        std::uint32_t result;
        std::string text;
    };
    for (const Command& c :
         {Command{"Debug", "3", ORV_EMU_OK, "Test OK."},
          Command{"Spartan", "", ORV_EMU_LINK_FAILED, "A name if the Spartan image file is not given."},
          Command{"Spartan", (folder / "main.bsm").string(), ORV_EMU_OK, ""}}) {
        char text[ORV_TEXT_BUFFER_SIZE] = "x";
        EXPECT_EQ(road.emu.ExecuteCmd(c.name, c.param.c_str(), text, 0, nullptr), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The test, then the status read after it.
    ASSERT_GE(board.requests().size(), 2u);
    EXPECT_EQ(board.requests().end()[-2], (std::vector<std::uint8_t>{'q', 15, 3, 0, 0, 0}));
    EXPECT_EQ(board.codes().back(), 4);
    EXPECT_EQ(road.box.slots().count(4), 1u);

    // A second initialisation replaces the model; its lines are written at the user's level.
    std::vector<std::uint8_t> escape(1 + sizeof(void*), 255);
    OrvLog* sink = &log;
    std::memcpy(escape.data() + 1, &sink, sizeof sink);
    ASSERT_EQ(road.emu.KivEscape(std::uint16_t(escape.size()), escape.data(), &outSize, nullptr), ORV_EMU_OK);
    ASSERT_NE(log.client, nullptr);
    log.client->level = 1;
    board.status = {0, 0, 40, 0};
    ASSERT_EQ(road.emu.TraceInit(), ORV_EMU_OK);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"1OrvEmuUrdo::TraceInit: BEGIN", "1OrvEmuUrdo::TraceTerm: BEGIN",
                                        "1OrvEmuUrdo::TraceTerm: OK", "1OrvEmuUrdo::TraceStatus: BEGIN",
                                        "1OrvEmuUrdo::TraceStatus:  status=0, count=35\n OK",
                                        "1OrvEmuUrdo::TraceInit: OK"}));
    log.client->level = 2;
    log.lines.clear();
    EXPECT_EQ(road.emu.TraceStatus(&status, &count), ORV_EMU_OK); // ended: answered from what was kept
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(road.emu.TraceStop(), ORV_EMU_OK);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"1OrvEmuUrdo::TraceStop: BEGIN", "2TraceFirm::Stop()",
                                        "2TraceFirm::Stop()=TRUE OK", "1OrvEmuUrdo::TraceStop: OK"}));
    log.client->level = -1;

    // Started while the CPU is stopped: recording waits for the next run.
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK);
    ASSERT_EQ(road.emu.CpuStatus(&results[0]), ORV_EMU_OK);
    board.clearRequests();
    EXPECT_EQ(road.emu.TraceStart(), ORV_EMU_OK);
    EXPECT_TRUE(board.requests().empty());
    ASSERT_EQ(road.emu.CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(board.codes().front(), 7);

    // While it runs the emulator hands out its program-counter samples, never more than asked for.
    road.box.setPcSamples({0x100, 0x102, 0x104});
    std::uint32_t pcs[3] = {};
    std::uint8_t got = 9;
    ASSERT_EQ(road.emu.CpuPCTraceGet(2, &got, pcs), ORV_EMU_OK);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(pcs, pcs + 3), (std::vector<std::uint32_t>{0x100, 0x102, 0}));

    // Recording ended: the first status call asks the board, the second answers the kept values.
    board.status = {0, 10, 120, 0};
    board.clearRequests();
    EXPECT_EQ(road.emu.TraceStatus(&status, &count), ORV_EMU_OK);
    EXPECT_EQ(road.emu.TraceStatus(&status, &count), ORV_EMU_OK);
    const std::vector<int> asked = board.codes();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 4), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(count, 115u); // the two hidden at the start and three at the end are not counted

    // A step with single-step tracing off starts recording and stops it again.
    ASSERT_EQ(road.emu.CpuStop(), ORV_EMU_OK);
    ASSERT_EQ(road.emu.CpuStatus(&results[0]), ORV_EMU_OK);
    EXPECT_EQ(road.emu.ParamSet("_TraceSStep", "0"), 1);
    board.clearRequests();
    road.emu.CpuStep();
    const std::vector<int> codes = board.codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 2), (std::vector<int>{7, 8}));
    board.clearRequests();
    EXPECT_EQ(road.emu.TraceStop(), ORV_EMU_OK);
    EXPECT_EQ(board.codes(), std::vector<int>{8});
}

TEST_F(C3xConfigStep, OldFirmwareLoadsNothing) {
    RawRoad road;
    road.box.setFirmwareVersion(0x1E);
    ASSERT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
    road.emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    EXPECT_EQ(road.error(), "This firmware version 1e does not support QVTnet dynamic configuration.\n");
    EXPECT_TRUE(road.box.slots().empty());
}

} // namespace

// The bridge's link object created by the module through the broker from "_UrdoDLL".
namespace {

class C3xCreatedLink : public testing::Test {
protected:
    void SetUp() override {
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
        ASSERT_TRUE(library.open(MODULE)) << library.error();
        calls = library.function<const char* (*)()>("testUrdoCalls");
        destroyed = library.function<int (*)()>("testUrdoDestroyed");
        ASSERT_TRUE(calls && destroyed);
        calls();
    }
    const std::string MODULE = std::string(KIV_TESTLIB_DIR) + "/testmod_urdolink.so";
    platform::Library library;
    const char* (*calls)() = nullptr;
    int (*destroyed)() = nullptr;
};

TEST_F(C3xCreatedLink, AttachedSetAndOpenedInOrder) {
    RawRoad road;
    road.emu.ParamSet("_UrdoDLL", MODULE.c_str());
    road.emu.ParamSet("_UrdoAPI", "api.so");
    road.emu.ParamSet("_Processor", "C3x");
    road.emu.ParamSet("_Model", "VC33");
    road.emu.ParamSet("BoardCfg", "cfg");
    road.emu.ParamSet("Emulator", "Strovik");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    const int before = destroyed();
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK) << road.error();
    EXPECT_STREQ(calls(), "LinkAttach ComLow link;ParamSet Emulator=Strovik;ParamSet _UrdoAPI=api.so;"
                          "ParamSet _Processor=C3x;ParamSet _Model=VC33;ParamSet BaseAddr=;ParamSet _Led=YES;"
                          "ParamSet BoardCfg=;ParamSet BoardDID=;ParamSet _UrdoFlags=2;Open;");
    EXPECT_TRUE(road.emu.bridgeMode());
    EXPECT_EQ(road.emu.kind(), OrvEmuUrdo::C3X);

    // The Strovik settings pass to the created link; the first power resets it.
    EXPECT_EQ(road.emu.ParamSet("JtagSpeed", "5"), 1);
    EXPECT_STREQ(calls(), "ParamSet urdo.JtagSpeed=5;");
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(road.emu.ParamGetValue("JtagSpeed", value), 1);
    EXPECT_STREQ(value, "5");
    road.box.setPodStatus(0x80);
    std::uint8_t status = 0;
    EXPECT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);
    EXPECT_STREQ(calls(), "Reset;");
    char info[ORV_TEXT_BUFFER_SIZE] = {};
    road.emu.KivInfo(0, info);
    EXPECT_STREQ(info, "QVTnet firmware ver. 0\nUrdo: URDO 3.12\nTrace: N/A");

    // Initialising again gives the old link back to the broker first.
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK);
    EXPECT_EQ(destroyed(), before + 1);
}

TEST_F(C3xCreatedLink, OpenFailureIsFourWithTheLinksText) {
    RawRoad road;
    road.emu.ParamSet("_UrdoDLL", MODULE.c_str());
    road.emu.ParamSet("_UrdoFlags", "fail");
    road.emu.ParamSet("BoardCfg", "cfg");
    road.emu.ParamSet("BoardDID", "did");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    const int before = destroyed();
    EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.error(), "The driver library cannot be loaded");
    EXPECT_EQ(destroyed(), before + 1);
    EXPECT_NE(std::string(calls()).find("ParamSet BoardCfg=cfg;ParamSet BoardDID=did;"), std::string::npos);
    EXPECT_FALSE(road.emu.linkOpen());

    road.emu.ParamSet("_UrdoDLL", "NoSuchLink");
    EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_CONNECT_FAILED);
}

} // namespace
