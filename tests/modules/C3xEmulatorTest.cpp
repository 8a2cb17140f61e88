// The C3x emulator object over the driver bridge's link and over a raw network emulator, each answered
// by the shared target model; the target's recorded requests are the check.

#include "C3xFakeProtocol.h"
#include "FramedPeer.h"
#include "UrdoBridge.h"
#include "core/OrvAPILocator.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::C3xTarget;
using sim::UrdoBridge;

// The host's log: records every line with its level; the user's level is set through the client.
class RecordingLog : public OrvLog {
public:
    // The index handed back is the client's position in clients, and names grows in step with it,
    // so entry 0 of both belongs to the first module that registers.
    int AddModule(OrvLogClient* client, const char* name) override {
        clients.push_back(client);
        names.emplace_back(name);
        return int(clients.size()) - 1;
    }
    // The slot is nulled instead of erased: indexes given out earlier stay valid, and a test can
    // still look at clients[0] after the emulator is gone and see that it signed off.
    void RemoveModule(int index) override { clients[std::size_t(index)] = nullptr; }
    // The level is glued to the front of the text without a separator, so a level 1 line reads
    // "1OrvEmuUrdo::TraceInit: BEGIN" and one comparison checks both level and wording.
    void Write(const char* text, int level, int) override {
        lines.emplace_back(std::to_string(level) + text);
    }
    std::vector<OrvLogClient*> clients;
    std::vector<std::string> names, lines;
};

// Hands the log over through the escape call: byte 0 is 255 and the raw bytes of the pointer
// follow. The emulator goes on using that pointer, so it must be destroyed before the log is. A
// failed ASSERT here leaves this helper but not the test that called it.
void attachLog(OrvEmuUrdo& emu, RecordingLog& log) {
    std::vector<std::uint8_t> escape(1 + sizeof(void*));
    escape[0] = 255;
    // The conversion to the base class has to happen before the copy. The receiver gets bare
    // bytes, so nothing could adjust a RecordingLog address to its OrvLog part afterwards.
    OrvLog* pointer = &log;
    std::memcpy(escape.data() + 1, &pointer, sizeof pointer);
    // Starts at 9 so that the check for 0 proves the call wrote the size.
    std::uint16_t outSize = 9;
    ASSERT_EQ(emu.KivEscape(std::uint16_t(escape.size()), escape.data(), &outSize, nullptr), ORV_EMU_OK);
    EXPECT_EQ(outSize, 0);
}

class Notes : public IOrvEmuHostCallback {
public:
    std::vector<std::string> texts;
    void Notify(const char* text, std::uint32_t, std::uint32_t) override { texts.emplace_back(text); }
};

// Connects an emulator object over a bridge to a target of the given family.
struct Road {
    // Members are built in the order they are declared, not as listed here: the bridge needs a
    // finished target, and emu comes last. Destruction runs backwards, so emu goes first, while
    // the bridge and target it may still send a breakpoint clear to are alive.
    explicit Road(C3xTarget::Kind kind, const char* processor)
        : target(kind), bridge(target, processor), emu(std::make_unique<OrvEmuUrdo>()) {
        emu->KivSetCallback(0, &notes);
    }
    // Runs the required order, connect, then init, then a first status read, and returns the first
    // nonzero code. The closing read matters because methods such as CpuGo decide from the last
    // status read whether the CPU is accessible; the bits themselves are dropped here.
    std::uint32_t connect() {
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        if (const std::uint32_t code = emu->KivConnect(&bridge, 0, nullptr, error))
            return code;
        if (const std::uint32_t code = emu->KivInit(nullptr))
            return code;
        std::uint8_t status = 0;
        return emu->CpuStatus(&status);
    }
    std::uint8_t status() {
        // No test expects 0xEE, so a status that was never written cannot pass for a real one.
        std::uint8_t bits = 0xEE;
        EXPECT_EQ(emu->CpuStatus(&bits), ORV_EMU_OK);
        return bits;
    }
    std::string error() {
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu->KivGetError(text);
        return text;
    }
    C3xTarget target;
    UrdoBridge bridge;
    Notes notes;
    std::unique_ptr<OrvEmuUrdo> emu;
};

TEST(C3xEmulator, CreatedThroughTheBroker) {
    // The folder has to be set before the broker is asked for, since getOrvAPI takes no path of
    // its own.
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvEmu", "EUrdo", "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    auto* emu = static_cast<IOrvEmu*>(object);
    EXPECT_STREQ(emu->Name(), "ETMS320");
    EXPECT_EQ(emu->Version(), 234);
    char logo[ORV_TEXT_BUFFER_SIZE];
    EXPECT_EQ(emu->KivLogo(logo), ORV_EMU_OK);
    EXPECT_STREQ(logo, "ETMS320 v.2.34");
    int implemented = 0;
    for (const char* name : {"kivisimplemented", "KivLogo", "TraceFind", "CpuGoTill", "MemFill", "KivTerm",
                             "EventsClear", "CpuPCTraceGet", "KivStatus"}) {
        // Starting from 9 guards the sum: a name whose flag was left unwritten would add 9 and
        // push the total past the expected 4. Unknown or unimplemented names must still return OK
        // and write 0.
        std::uint8_t flag = 9;
        ASSERT_EQ(emu->KivIsImplemented(name, &flag), ORV_EMU_OK);
        implemented += flag;
    }
    EXPECT_EQ(implemented, 4);
    // The object came from the broker and goes back through it; it is not deleted here.
    broker->ObjectRelease(object);
}

TEST(C3xEmulator, Parameters) {
    OrvEmuUrdo emu;
    struct Case {
        const char* name;
        const char* set; // null: only read
        int setResult;
        const char* value; // what reads back
    };
    // The rows run in order on one object, so a read-back depends on the rows above it. "5" is
    // refused for _TraceSkip and the earlier "3,4" stays; "12" is taken as decimal and reads back
    // as 0xc. With model C30, JtagSM reads 1 under c54x but 0 once the processor is C3x again.
    // BoardDID gets 22 characters and keeps 19.
    const std::vector<Case> cases = {
        {"_Led", nullptr, 0, "YES"},
        {"_UrdoFlags", nullptr, 0, "2"},
        {"Emulator", nullptr, 0, "QVTN"},
        {"_TraceFilter", nullptr, 0, "0x1"},
        {"_TraceClock", nullptr, 0, "67000"},
        {"_TraceSkip", "3,4", 1, "3,4"},
        {"_TraceSkip", "5", 0, "3,4"},
        {"_TraceClock", "fast", 0, "67000"},
        {"_TraceFilter", "0x1f", 1, "0x1f"},
        {"_TraceFilter", "12", 1, "0xc"},
        {"_TraceFilter", "zz", 0, "0xc"},
        {"_Verbose", "0x10", 1, "0x10"},
        {"_RawTS", "x", 0, "0"},
        {"emulator", "strovik", 1, "Strovik"},
        {"Emulator", "anything", 1, "QVTN"},
        {"SyncPipelineMode", "0", 1, "0"},
        {"_Processor", "C3x", 1, "C3x"},
        {"JtagSM", nullptr, 0, "0"},
        {"_Model", "VC33", 1, "VC33"},
        {"JtagSM", "7", 1, "1"},
        {"_Processor", "c54x", 1, "c54x"},
        {"_Model", "C30", 1, "C30"},
        {"JtagSM", nullptr, 0, "1"},
        {"_Processor", "C3x", 1, "C3x"},
        {"JtagSM", nullptr, 0, "0"},
        {"BoardDID", "0123456789012345678901", 1, "0123456789012345678"},
    };
    for (const Case& c : cases) {
        // A refused set returns 0, and the read below it then proves that the old value survived.
        if (c.set) {
            EXPECT_EQ(emu.ParamSet(c.name, c.set), c.setResult) << c.name << "=" << c.set;
        }
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(emu.ParamGetValue(c.name, value), 1) << c.name;
        EXPECT_STREQ(value, c.value) << c.name;
    }
    char value[ORV_TEXT_BUFFER_SIZE] = "x";
    EXPECT_EQ(emu.ParamSet("JtagSpeed", "3"), 0); // a network emulator has no such setting
    EXPECT_EQ(emu.ParamGetValue("JtagSpeed", value), 0);
    EXPECT_EQ(emu.ParamSet("nothing", "1"), 0);
    EXPECT_EQ(emu.ParamSet(nullptr, "1"), 0);
    EXPECT_EQ(emu.ParamCount(), 24);
    // Names are indexed from 0, so with 24 parameters 23 is the last valid index. Index 24 returns
    // 0 and also empties the buffer, which would otherwise still hold "MemFast".
    EXPECT_EQ(emu.ParamGetName(23, value), 1);
    EXPECT_STREQ(value, "MemFast");
    EXPECT_EQ(emu.ParamGetName(24, value), 0);
    EXPECT_STREQ(value, "");
}

TEST(C3xEmulator, ConnectionFailuresAndTheProtocolLayer) {
    C3xTarget target;
    UrdoBridge closed(target, "C3x");
    closed.setOpened(false);
    OrvEmuUrdo emu;
    // The old text shows that a failed connect overwrites the caller's buffer.
    char error[ORV_EMU_ERROR_TEXT_SIZE] = "old";
    EXPECT_EQ(emu.KivConnect(&closed, 0, nullptr, error), ORV_EMU_CONNECT_FAILED);
    EXPECT_STREQ(error, "A communication channel is not opened");
    // A null link gives the same code as a closed one. The object is not spoiled by either
    // failure: the same emu connects successfully further down.
    EXPECT_EQ(emu.KivConnect(nullptr, 0, nullptr, error), ORV_EMU_CONNECT_FAILED);

    // A protocol layer handed in stands for the link beneath it.
    UrdoBridge open(target, "C3x");
    C3xFakeProtocol layer;
    // The layer needs its link before it is handed over, because the emulator reaches the bridge
    // through it.
    layer.Attach(&open);
    EXPECT_EQ(emu.KivConnect(static_cast<IOrvProtocol*>(&layer), 0, nullptr, error), ORV_EMU_OK);
    EXPECT_TRUE(emu.bridgeMode());
    EXPECT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
    EXPECT_EQ(emu.kind(), OrvEmuUrdo::C3X);
}

TEST(C3xEmulator, ProcessorFamilyOfTheBridge) {
    struct Case {
        const char* processor;
        std::uint32_t result;
        int kind;
        const char* error;
    };
    // The target is a C3X in every row, so the kind found comes from the processor name the bridge
    // reports, not from the target. Names are matched without regard to case, as "c54x" and "C2XX"
    // show.
    for (const Case& c : {Case{"C3x", 0, OrvEmuUrdo::C3X, ""}, Case{"c54x", 0, OrvEmuUrdo::C54X, ""},
                          Case{"C2XX", 0, OrvEmuUrdo::C2XX, ""}, Case{"C5x", 0, OrvEmuUrdo::C5X, ""},
                          Case{"C6x", 5, -1, "Processor family \"C6x\" is not supported."},
                          Case{"", 5, -1, "Processor family has not been defined."}}) {
        Road road(C3xTarget::C3X, c.processor);
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        // Connecting succeeds even for an unsupported family; the name is judged in KivInit, which
        // returns 5 and leaves the link closed.
        ASSERT_EQ(road.emu->KivConnect(&road.bridge, 0, nullptr, error), ORV_EMU_OK);
        EXPECT_EQ(road.emu->KivInit(nullptr), c.result) << c.processor;
        EXPECT_EQ(road.error(), c.error) << c.processor;
        // For the failing rows kind is -1 and is not compared, since no family was settled.
        if (c.kind >= 0) {
            EXPECT_EQ(road.emu->kind(), c.kind) << c.processor;
        }
        EXPECT_EQ(road.emu->linkOpen(), c.result == 0);
    }
}

// Walks one emulator through its states: connected but not initialised, initialised but not
// accessible, stopped, and running. In the states that refuse a call, the empty request list
// proves the refusal was made locally, without touching the target.
TEST(C3xEmulator, MethodChecks) {
    Road road(C3xTarget::C3X, "C3x");
    std::uint8_t status = 0;
    std::uint32_t value = 0, code = 0x2420;
    std::uint8_t bytes[4];
    // Before KivInit nothing talks to the target.
    EXPECT_EQ(road.emu->CpuStatus(&status), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.emu->CpuGo(), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.emu->MemRead(0, 4, 0, 4, bytes), ORV_EMU_LINK_FAILED);
    EXPECT_TRUE(road.target.requests().empty());

    road.target.setExtraStatus(C3xTarget::NOT_UNDER_CONTROL);
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    EXPECT_EQ(road.status(), 0x00); // not under emulation control: not accessible
    // The status read just made has sent requests of its own; they are dropped so that the
    // emptiness check below covers the refused calls alone.
    road.target.clearRequests();
    EXPECT_EQ(road.emu->CpuGo(), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->CpuStep(), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->CpuStop(), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->CpuReset(), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->CpuRegListGet(1, &code, &value), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->MemRead(0, 4, 0, 4, bytes), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->BreakSet(0, 1, &value), ORV_EMU_REFUSED);
    EXPECT_TRUE(road.target.requests().empty());

    road.target.setExtraStatus(0);
    // This read is more than a check. The emulator still believes the CPU is inaccessible until it
    // sees the new status, and CpuGo below would be refused without it.
    EXPECT_EQ(road.status(), 0x01);
    // A long run keeps the target running over the status reads that follow; otherwise it could
    // stop by itself before the running state is tested.
    road.target.setStatusReadsPerRun(100);
    ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.status(), 0x03);
    road.target.clearRequests();
    EXPECT_EQ(road.emu->CpuGo(), ORV_EMU_REFUSED); // running: nothing is sent
    EXPECT_EQ(road.emu->CpuRegListGet(1, &code, &value), ORV_EMU_REFUSED);
    EXPECT_TRUE(road.target.requests().empty());
    // Stop is accepted while running, unlike go and register reads, though it was refused while
    // the CPU was not accessible.
    EXPECT_EQ(road.emu->CpuStop(), ORV_EMU_OK);
}

TEST(C3xEmulator, StatusWordTable) {
    struct Case {
        std::uint32_t extra;
        bool running;
        std::uint8_t status;
    };
    // Bit 0 of the result means accessible and bit 1 running, so a running CPU gives 0x01 | 0x02 =
    // 0x03, and BIT16 adds 0x04 to give 0x05. Bits 4 and 9 of the status word replace the whole
    // result with 0x80, without the accessible bit.
    for (const Case& c : {Case{0, false, 0x01}, Case{C3xTarget::BIT16, false, 0x05},
                          Case{C3xTarget::NOT_UNDER_CONTROL, false, 0x00}, Case{1u << 4, false, 0x80},
                          Case{1u << 9, false, 0x80}, Case{0, true, 0x03}}) {
        Road road(C3xTarget::C3X, "C3x");
        ASSERT_EQ(road.connect(), ORV_EMU_OK);
        if (c.running) {
            road.target.setStatusReadsPerRun(100);
            ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
        }
        // Set after the start on purpose: the extra bits could make CpuGo refuse if the emulator
        // had already seen them.
        road.target.setExtraStatus(c.extra);
        EXPECT_EQ(road.status(), c.status) << std::hex << c.extra;
    }
    // A failed status request reads as 0x80 with the exchange's code; a lost reply is a link failure.
    Road road(C3xTarget::C3X, "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.refuse(UrdoTransport::STATUS);
    std::uint8_t status = 0;
    EXPECT_EQ(road.emu->CpuStatus(&status), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(status, 0x80);
    // The position is counted from the requests made so far, so the fault does not depend on how
    // many requests connecting needed.
    road.bridge.injectAt(road.bridge.requestCount() + 2, UrdoBridge::Fault::Lost);
    EXPECT_EQ(road.emu->CpuStatus(&status), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(status, 0x80);
}

// A reset takes a C3x to its reset vector, the word at address 0, and leaves its stack pointer.
TEST(C3xEmulator, AResetTakesTheC3xToItsResetVector) {
    Road road(C3xTarget::C3X, "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    // The word is stored low byte first, so these four bytes are 0x00000040, the address the PC
    // must hold after the reset.
    const std::uint8_t vector[4] = {0x40, 0x00, 0x00, 0x00};
    ASSERT_EQ(road.emu->MemWrite(0, 4, 0, 4, vector), ORV_EMU_OK);
    // The register number sits above the low byte of the code: 33 << 8 | 32 is 0x2120, register
    // 33.
    const std::uint32_t sp = 33 << 8 | 32, stack = 0x809F00;
    ASSERT_EQ(road.emu->CpuRegListSet(1, &sp, &stack), ORV_EMU_OK);
    // Differs from the vector, so finding 0x40 afterwards can come only from the reset.
    road.target.setPc(0x123);
    ASSERT_EQ(road.emu->CpuReset(), ORV_EMU_OK);
    EXPECT_EQ(road.target.pc(), 0x40u);
    std::uint32_t value = 0;
    ASSERT_EQ(road.emu->CpuRegListGet(1, &sp, &value), ORV_EMU_OK);
    EXPECT_EQ(value, stack);
}

TEST(C3xEmulator, RunStopsAtTheNextBreakpointAndStopActionsRunOnce) {
    Road road(C3xTarget::C3X, "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.setPc(0x100);
    const std::uint32_t breaks[] = {0x100, 0x180, 0x200};
    ASSERT_EQ(road.emu->BreakSet(0, 3, breaks), ORV_EMU_OK);
    // The run lasts three status reads: the one that closes CpuGo, the status() that still sees
    // 0x03, and the one that sees 0x01.
    road.target.setStatusReadsPerRun(3);
    road.target.clearRequests();
    ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    // The breakpoint at the PC is stepped over first, then the breakpoints are armed and the run starts.
    const std::vector<int> expected = {6, 10, 3, 13, 9, 8, 8, 8, 10, 3, 13};
    // 6 reads the PC, which stands on a breakpoint, so a first 10 steps off it and 3, 13 read the
    // status. Then 9 clears old breakpoints, three 8s arm 0x100, 0x180 and 0x200, and a second 10
    // starts the run, closed by another 3, 13.
    EXPECT_EQ(road.target.commands(), expected);
    EXPECT_EQ(road.status(), 0x03);
    road.target.clearRequests();
    EXPECT_EQ(road.status(), 0x01);
    EXPECT_EQ(road.target.pc(), 0x180u);
    // The status read that first sees the stop also sends 9, taking the breakpoints out of the
    // target. The next read sends 3, 13 alone, so the stop action is not repeated.
    EXPECT_EQ(road.target.commands(), (std::vector<int>{3, 13, 9}));
    road.target.clearRequests();
    EXPECT_EQ(road.status(), 0x01);
    EXPECT_EQ(road.target.commands(), (std::vector<int>{3, 13}));
}

TEST(C3xEmulator, C2xxStaysOnTheBreakpointAfterTheOneAtThePc) {
    Road road(C3xTarget::C2XX, "C2xx");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.setPc(0x40);
    const std::uint32_t breaks[] = {0x40, 0x41};
    ASSERT_EQ(road.emu->BreakSet(0, 2, breaks), ORV_EMU_OK);
    road.target.clearRequests();
    // The step off 0x40 lands on 0x41, which is a breakpoint too. The go must end there: starting
    // a run would carry the CPU past a breakpoint it has already reached. CpuGo still reports OK.
    ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.target.pc(), 0x41u);
    EXPECT_FALSE(road.target.running());
    // Command 8 arms a breakpoint; its absence shows that the run proper was never prepared.
    for (int command : road.target.commands())
        EXPECT_NE(command, 8);
    EXPECT_EQ(road.status(), 0x01);
}

TEST(C3xEmulator, MemorySplitsAtTheLimitAndWrapsAtTheTopOfTheRange) {
    Road road(C3xTarget::C5X, "C5x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    // setByte counts bytes while MemRead takes word addresses, hence 0xFFF0 * 2. From 0xFFF0 to
    // the top are 16 words or 32 bytes, so byte 32 of the pattern belongs at address 0.
    for (int i = 0; i < 600; ++i)
        road.target.setByte(0, (i < 32 ? 0xFFF0u * 2 + std::uint64_t(i) : std::uint64_t(i - 32)),
                            std::uint8_t(i));
    road.target.clearRequests();
    std::vector<std::uint8_t> bytes(600);
    ASSERT_EQ(road.emu->MemRead(0, 2, 0xFFF0, 600, bytes.data()), ORV_EMU_OK);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;
    for (const auto& r : road.target.requests()) {
        ASSERT_EQ(r.command, 4);
        // Decodes a little-endian 32-bit field of the payload; the address starts at byte 1 and
        // the length in bytes at byte 5.
        const auto u32 = [&](int at) {
            return std::uint32_t(r.payload[std::size_t(at)] | r.payload[std::size_t(at) + 1] << 8 |
                                 r.payload[std::size_t(at) + 2] << 16 |
                                 std::uint32_t(r.payload[std::size_t(at) + 3]) << 24);
        };
        requests.push_back({u32(1), u32(5)});
    }
    // The first piece ends at the top of the range after 32 bytes. The rest goes in pieces of at
    // most 256 bytes, which is 128 words, so the addresses advance 0, 128, 256. The lengths add up
    // to 600.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0xFFF0, 32}, {0, 256}, {128, 256}, {256, 56}};
    EXPECT_EQ(requests, expected);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(bytes[std::size_t(i)], std::uint8_t(i)) << i;
}

TEST(C3xEmulator, MemoryWritesReadsAndTheirRefusals) {
    Road road(C3xTarget::C3X, "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.addRom(0, 0x1000, 0x1FFF);
    std::vector<std::uint8_t> data(40);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(0xA0 + i);
    ASSERT_EQ(road.emu->MemWrite(0, 4, 0x80, 40, data.data()), ORV_EMU_OK);
    std::vector<std::uint8_t> back(40);
    ASSERT_EQ(road.emu->MemRead(0, 4, 0x80, 40, back.data()), ORV_EMU_OK);
    EXPECT_EQ(back, data);
    // The ROM was declared on the target, so the refusal comes back from there and surfaces as a
    // link failure, not as a bad argument.
    EXPECT_EQ(road.emu->MemWrite(0, 4, 0x1000, 4, data.data()), ORV_EMU_LINK_FAILED);

    // Part of a word: read whole, merged on write.
    const std::uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(road.emu->MemWrite(0, 4, 0x80, 3, three), ORV_EMU_OK);
    std::uint8_t word[5] = {};
    ASSERT_EQ(road.emu->MemRead(0, 4, 0x80, 5, word), ORV_EMU_OK);
    // The fourth byte keeps its old 0xA3 because the word was merged, and 0xA4 is the untouched
    // start of the next word. The five-byte read also shows that a length need not be a whole
    // number of words.
    EXPECT_EQ(std::vector<std::uint8_t>(word, word + 5), (std::vector<std::uint8_t>{1, 2, 3, 0xA3, 0xA4}));

    struct Case {
        std::uint16_t space;
        std::uint32_t addr, len;
        std::uint32_t result;
    };
    std::uint8_t buffer[64] = {};
    // Space 2 holds eight registers of 8 bytes, so it ends at 64. Reading 16 bytes at 56 would end
    // at 72 and is refused, while 16 at 48 ends exactly at 64 and passes. Space 3 is refused
    // outright.
    for (const Case& c : {Case{2, 56, 16, 2}, Case{2, 64, 8, 2}, Case{2, 48, 16, 0}, Case{3, 0, 4, 2}}) {
        EXPECT_EQ(road.emu->MemRead(c.space, 4, c.addr, c.len, buffer), c.result) << c.space << " " << c.addr;
    }
    // Extended-precision registers: R7 is registers 14 (32 bits) and 15 (8 bits).
    road.target.setReg(14, 0x11223344);
    // One bit more than the upper part holds: 0x1FF must come back as 0xFF, with the surplus bit
    // cut off.
    road.target.setReg(15, 0x1FF);
    ASSERT_EQ(road.emu->MemRead(2, 4, 56, 8, buffer), ORV_EMU_OK);
    std::uint32_t low = 0, high = 0;
    std::memcpy(&low, buffer, 4);
    std::memcpy(&high, buffer + 4, 4);
    EXPECT_EQ(low, 0x11223344u);
    EXPECT_EQ(high, 0xFFu);
}

TEST(C3xEmulator, RegistersByCodeAndTheC54xSpecialCases) {
    Road road(C3xTarget::C54X, "C54x");
    road.emu->ParamSet("SyncPipelineMode", "0");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.setReg(4, 0x1234), road.target.setReg(5, 0x5678);
    road.target.setReg(7, 0xAAAA), road.target.setReg(8, 0x0001);
    road.target.setReg(0x12, 0x99);
    // Codes 0 and 1 are assembled from two target registers, low half first: 4 and 5 give 0x5678
    // << 16 | 0x1234 = 0x56781234, and 7 and 8 give 0x0001AAAA. Code 0x1210 names register 0x12
    // directly.
    const std::uint32_t codes[] = {0, 1, 0x1210};
    std::uint32_t values[3] = {};
    ASSERT_EQ(road.emu->CpuRegListGet(3, codes, values), ORV_EMU_OK);
    EXPECT_EQ(values[0], 0x56781234u);
    EXPECT_EQ(values[1], 0x0001AAAAu);
    EXPECT_EQ(values[2], 0x99u);
    // Writing code 1 must split the value the same way: 0xCAFE goes to register 7 and 0xBEEF to
    // register 8.
    const std::uint32_t code = 1, value = 0xBEEFCAFE;
    ASSERT_EQ(road.emu->CpuRegListSet(1, &code, &value), ORV_EMU_OK);
    EXPECT_EQ(road.target.reg(7), 0xCAFEu);
    EXPECT_EQ(road.target.reg(8), 0xBEEFu);

    road.target.clearRequests();
    const std::uint32_t pcValue = 0x300;
    // A null code list stands for the PC and is valid for a single register; with a count of 2 the
    // call below is a bad argument.
    ASSERT_EQ(road.emu->CpuRegListSet(1, nullptr, &pcValue), ORV_EMU_OK);
    EXPECT_EQ(road.target.commands(), (std::vector<int>{7, 7})); // the PC is written twice
    EXPECT_EQ(road.emu->CpuRegListGet(2, nullptr, values), ORV_EMU_BAD_ARGUMENT);

    // Sub-addressed registers: index register 0x20, data register 0x21, sub-addresses 5 and 6.
    road.target.setByte(1, 0x21 * 2, 0x77);
    std::uint8_t bytes[4] = {};
    road.target.clearRequests();
    // The address packs index register, data register and sub-address as 0x20, 0x21 and 0x05. Four
    // bytes are two words, so sub-addresses 5 and 6 are read, with the index written (5) before
    // the data is fetched (4) for each.
    ASSERT_EQ(road.emu->MemRead(0xFF01, 2, 0x202105, 4, bytes), ORV_EMU_OK);
    EXPECT_EQ(road.target.commands(), (std::vector<int>{5, 4, 5, 4}));
    EXPECT_EQ(road.target.requests()[2].payload.back(), 0); // sub-address 6, high byte
    EXPECT_EQ(road.target.requests()[2].payload[9], 6);
    EXPECT_EQ(bytes[0], 0x77);
}

TEST(C3xEmulator, BreakpointAttributes) {
    struct Case {
        const char* processor;
        C3xTarget::Kind kind;
        std::uint32_t attr;
        std::uint32_t result;
        const char* note;
        std::uint32_t stored;
    };
    // A C3x given 12, which is 4 | 8, keeps just 4 without complaint, whereas a C54x refuses 8 and
    // notifies the host. A C2xx takes 4 or 8 but refuses 1, this time without a note.
    const std::vector<Case> cases = {
        {"C3x", C3xTarget::C3X, 4, 0, "", 4},
        {"C3x", C3xTarget::C3X, 12, 0, "", 4},
        {"C54x", C3xTarget::C54X, 8, 4, "HW breakpoints not allowed for this CPU", 0},
        {"C5x", C3xTarget::C5X, 1, 0, "", 1},
        {"C2xx", C3xTarget::C2XX, 4, 0, "", 4},
        {"C2xx", C3xTarget::C2XX, 1, 4, "", 0},
        {"C2xx", C3xTarget::C2XX, 8, 0, "", 8},
    };
    for (const Case& c : cases) {
        Road road(c.kind, c.processor);
        ASSERT_EQ(road.connect(), ORV_EMU_OK);
        const std::uint32_t address = 0x50;
        EXPECT_EQ(road.emu->BreakSetAttr(0, 1, &address, &c.attr), c.result) << c.processor << " " << c.attr;
        EXPECT_EQ(road.notes.texts.empty() ? "" : road.notes.texts.back(), std::string(c.note));
        std::uint32_t stored = 0;
        // Reading the attribute back shows that a refused breakpoint was not stored: the query
        // itself then fails with 4.
        EXPECT_EQ(road.emu->BreakGetAttr(0, 1, &address, &stored), c.result ? 4u : 0u);
        if (!c.result) {
            EXPECT_EQ(stored, c.stored);
        }
    }
    // A software breakpoint on a C2xx needs writable memory: the trial insertion leaves it unchanged.
    Road road(C3xTarget::C2XX, "C2xx");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.target.addRom(0, 0x8000, 0xFFFF);
    road.target.setByte(0, 0x50 * 2, 0x12);
    const std::uint32_t rom = 0x9000, ram = 0x50, soft = 4;
    EXPECT_EQ(road.emu->BreakSetAttr(0, 1, &rom, &soft), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.notes.texts.back(), "Cannot set SW breakpoint in ROM memory");
    EXPECT_EQ(road.emu->BreakSetAttr(0, 1, &ram, &soft), ORV_EMU_OK);
    // The trial wrote to this address, so the original 0x12 must have been put back.
    EXPECT_EQ(road.target.byteAt(0, 0x50 * 2), 0x12);
    EXPECT_EQ(road.emu->BreakClr(0, 1, &ram), ORV_EMU_OK);
    // Clearing removes the entry, so clearing the same address again finds nothing and fails.
    EXPECT_EQ(road.emu->BreakClr(0, 1, &ram), ORV_EMU_LINK_FAILED);
}

TEST(C3xEmulator, InfoEscapesAndCommands) {
    Road road(C3xTarget::C3X, "C3x");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    char info[ORV_TEXT_BUFFER_SIZE] = "x";
    // Just index 0 is answered here; for index 1 the buffer is emptied as well, so a caller never
    // shows stale text.
    EXPECT_EQ(road.emu->KivInfo(1, info), ORV_EMU_BAD_ARGUMENT);
    EXPECT_STREQ(info, "");
    EXPECT_EQ(road.emu->KivInfo(0, info), ORV_EMU_OK);
    EXPECT_STREQ(info, "QVTnet firmware ver. 0\nTrace: N/A");

    std::uint16_t outSize = 0;
    std::uint8_t results[8] = {9, 9};
    const std::uint8_t traceQuery[] = {9, 5};
    EXPECT_EQ(road.emu->KivEscape(2, traceQuery, &outSize, results), ORV_EMU_OK);
    EXPECT_EQ(outSize, 2);
    // The answer is 16 bits, low byte first. The results start as 9, 9, so zero proves that both
    // bytes were written.
    EXPECT_EQ(results[0] | results[1] << 8, 0);
    const std::uint8_t eventQuery[] = {9, 3, 0, 0};
    EXPECT_EQ(road.emu->KivEscape(4, eventQuery, &outSize, results), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->KivEscape(0, traceQuery, &outSize, results), ORV_EMU_BAD_ARGUMENT);

    // Pointers travel whole: 1 + pointer bytes for the log sink, 2 + pointer bytes for the owner.
    RecordingLog sink;
    int owner = 0;
    std::vector<std::uint8_t> escape(1 + sizeof(void*));
    escape[0] = 255;
    void* pointer = static_cast<OrvLog*>(&sink);
    std::memcpy(escape.data() + 1, &pointer, sizeof pointer);
    EXPECT_EQ(road.emu->KivEscape(std::uint16_t(escape.size()), escape.data(), &outSize, results),
              ORV_EMU_OK);
    EXPECT_EQ(road.emu->logSink(), static_cast<OrvLog*>(&sink));
    EXPECT_EQ(sink.names, std::vector<std::string>{"OrvEmuUrdo"});
    // Five bytes hold the marker and a 4-byte pointer. Where pointers take 8 bytes the same escape
    // is too short and must be refused instead of read as a truncated address.
    EXPECT_EQ(road.emu->KivEscape(5, escape.data(), &outSize, results), sizeof(void*) == 4 ? 0u : 2u);
    escape.assign(2 + sizeof(void*), 0);
    // The owner escape has a second byte before the pointer, so the address starts at offset 2,
    // not 1.
    escape[0] = 254, escape[1] = 1;
    pointer = &owner;
    std::memcpy(escape.data() + 2, &pointer, sizeof pointer);
    EXPECT_EQ(road.emu->KivEscape(std::uint16_t(escape.size()), escape.data(), &outSize, results),
              ORV_EMU_OK);
    EXPECT_EQ(road.emu->loaderOwner(), &owner);

    struct Case {
        const char* name;
        const char* param;
        std::uint32_t result;
        const char* text; // the start of the answer
    };
    for (const Case& c :
         {Case{"Debug", "x", 2, "Syntax: emu exec Debug <case_no>"}, Case{"debug", "3", 3, ""},
          Case{"Dump", "", 4, "Dump is not implemented yet."},
          Case{"Spartan", "", 4, "This firmware version 0 does not support QVTnet dynamic configuration."},
          Case{"help", "", 0, "Available commands: Debug, Dump, Spartan."}}) {
        char text[ORV_TEXT_BUFFER_SIZE] = "";
        EXPECT_EQ(road.emu->ExecuteCmd(c.name, c.param, text, 0, nullptr), c.result) << c.name;
        // Compares as many characters as the expected text has, so an answer may go on after it.
        // An empty expectation therefore passes with whatever text comes back.
        EXPECT_EQ(std::string(text).substr(0, std::strlen(c.text)), c.text) << c.name;
    }
    // The emulator leaves the host's log when it goes, while the log is still there.
    road.emu.reset();
    EXPECT_EQ(sink.clients[0], nullptr);
}

// A raw network emulator: firmware version over the framing, the probe, and the version check.
TEST(C3xEmulator, TraceMethodsWithoutATraceModel) {
    Road road(C3xTarget::C2XX, "C2xx");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    RecordingLog log;
    attachLog(*road.emu, log);
    // At level 1 both the BEGIN and OK lines and the errors are written, which the exact
    // comparisons below rely on.
    log.clients[0]->level = 1;

    // Before the configuration step has loaded the pod's logic the trace may not be initialised.
    EXPECT_EQ(road.emu->TraceInit(), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(log.lines, std::vector<std::string>{"1OrvEmuUrdo::TraceInit: BEGIN"});
    EXPECT_EQ(road.emu->activeTrace(), nullptr);

    log.lines.clear();
    // Values of 7 show that refused calls still write zero into their outputs, so a caller that
    // ignores the code does not read leftovers.
    std::uint32_t count = 7, status = 7;
    std::uint16_t size = 7, format = 7;
    EXPECT_EQ(road.emu->TraceMaxCount(&count), ORV_EMU_REFUSED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(road.emu->TraceSize(&size), ORV_EMU_REFUSED);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(road.emu->TraceStatus(&status, &count), ORV_EMU_REFUSED);
    EXPECT_EQ(road.emu->TraceGetFormat(&format), ORV_EMU_OK);
    EXPECT_EQ(format, 0);
    std::uint8_t pcCount = 9;
    std::uint32_t pcs[2];
    EXPECT_EQ(road.emu->CpuPCTraceGet(2, &pcCount, pcs), ORV_EMU_REFUSED);
    EXPECT_EQ(pcCount, 0);
    // Started while stopped and without a model: nothing is recorded, the run still goes ahead.
    EXPECT_EQ(road.emu->TraceStart(), ORV_EMU_OK);
    EXPECT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.emu->TraceStop(), ORV_EMU_REFUSED);
    // Every trace method called since the clear leaves a BEGIN line and then its outcome, errors
    // at level 0 and the rest at level 1. CpuPCTraceGet and CpuGo were called in between and must
    // not appear.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "1OrvEmuUrdo::TraceMaxCount: BEGIN", "0OrvEmuUrdo::TraceMaxCount: **ERROR**",
                  "1OrvEmuUrdo::TraceSize: BEGIN", "0OrvEmuUrdo::TraceSize: **ERROR**",
                  "1OrvEmuUrdo::TraceStatus: BEGIN", "0OrvEmuUrdo::TraceStatus: **ERROR**",
                  "1OrvEmuUrdo::TraceGetFormat: BEGIN", "1OrvEmuUrdo::TraceGetFormat:  format=0\n OK",
                  "1OrvEmuUrdo::TraceStart: BEGIN", "1OrvEmuUrdo::TraceStart: OK",
                  "1OrvEmuUrdo::TraceStop: BEGIN", "0OrvEmuUrdo::TraceStop: **ERROR**"}));

    // At level 0 only the errors are written; at -1 nothing.
    log.lines.clear();
    log.clients[0]->level = 0;
    road.emu->TraceMaxCount(&count);
    log.clients[0]->level = -1;
    // A second identical call at level -1: the single line expected below can then only come from
    // the call at level 0.
    road.emu->TraceMaxCount(&count);
    EXPECT_EQ(log.lines, std::vector<std::string>{"0OrvEmuUrdo::TraceMaxCount: **ERROR**"});

    // The kept settings are only stored while there is no model.
    EXPECT_EQ(road.emu->ParamSet("_TraceClock", "50000"), 1);
    EXPECT_EQ(road.emu->ParamSet("_TraceSkip", "3,4"), 1);
    char value[ORV_TEXT_BUFFER_SIZE];
    road.emu->ParamGetValue("_TraceClock", value);
    EXPECT_STREQ(value, "50000");
    road.emu->ParamGetValue("_TraceSkip", value);
    EXPECT_STREQ(value, "3,4");
    // The log is declared after road, so the emulator has to go first here too.
    road.emu.reset();
    EXPECT_EQ(log.clients[0], nullptr);
}

// The trace trigger of a C2xx setup is applied when a started recording meets a run; its filter becomes
// the emulator's own filter setting.
TEST(C3xEmulator, StartedTraceArmsTheSetupsTriggerWhenTheCpuStarts) {
    Road road(C3xTarget::C2XX, "C2xx");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    ASSERT_EQ(road.emu->EventsSetValue(0x3001, 1), ORV_EMU_OK);
    char value[ORV_TEXT_BUFFER_SIZE];
    // A run without TraceStart must leave the filter at its default, which separates the effect of
    // the trigger from that of merely starting the CPU.
    ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    road.emu->ParamGetValue("_TraceFilter", value);
    EXPECT_STREQ(value, "0x1"); // not started: untouched
    ASSERT_EQ(road.emu->CpuStop(), ORV_EMU_OK);
    // The read lets the emulator see that the CPU has stopped before the trace is started.
    road.status();
    EXPECT_EQ(road.emu->TraceStart(), ORV_EMU_OK);
    road.emu->ParamGetValue("_TraceFilter", value);
    EXPECT_STREQ(value, "0x1"); // stopped: waits for the run
    ASSERT_EQ(road.emu->CpuGo(), ORV_EMU_OK);
    road.emu->ParamGetValue("_TraceFilter", value);
    // Both conditions are now met, a started trace and a starting CPU, and the setup's filter has
    // replaced 0x1.
    EXPECT_STREQ(value, "0xfb");
}

TEST(C3xEmulator, RawConnectionChecksTheFirmware) {
    struct Case {
        std::uint16_t version;
        std::uint32_t result;
        const char* error;
    };
    for (const Case& c :
         {Case{0x24, 0, ""},
          Case{0x23, 5, "QVTnet emulator firmware ver. 23 is obsolete. Upgrade to ver. 24 or later."}}) {
        sim::FramedPeer peer("QVTnet");
        peer.Open();
        // Answers the one-byte request 0xCC with the version, low byte first, and refuses the
        // rest. Connecting to version 0x24 still succeeds, so those refusals do not count as
        // failures. The version is shown in hexadecimal: 0x23 appears as "23".
        peer.setHandler([&](const std::vector<unsigned char>& request) {
            if (request.size() == 1 && request[0] == 0xCC)
                return sim::FramedResponse{true, {std::uint8_t(c.version), std::uint8_t(c.version >> 8)}};
            return sim::FramedResponse{false, {}};
        });
        OrvEmuUrdo emu;
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        EXPECT_EQ(emu.KivConnect(&peer, 0, nullptr, error), c.result);
        EXPECT_STREQ(error, c.error);
        EXPECT_FALSE(emu.bridgeMode());
        // A second object shares the first one's link and skips the check.
        OrvEmuUrdo second;
        C3xTarget target;
        UrdoBridge other(target, "C3x");
        // The second object is given a bridge yet reports bridgeMode false, because the link
        // already held by the living first object wins. This holds in the obsolete row too, where
        // the first object's own connect returned 5.
        EXPECT_EQ(second.KivConnect(&other, 0, nullptr, error), ORV_EMU_OK);
        EXPECT_FALSE(second.bridgeMode());
        // The count is static and covers the whole process, so an emulator left alive by another
        // test would break this check, and its link would be shared here as well.
        EXPECT_EQ(OrvEmuUrdo::liveCount(), 2);
    }
}

TEST(C3xEmulator, DestructionClearsTheEmulatorsBreakpointsOnlyWhenAccessible) {
    // The inner scope ends the emulator's life while target and bridge live on, so the requests
    // sent by its destructor can still be examined.
    for (bool accessible : {true, false}) {
        C3xTarget target;
        UrdoBridge bridge(target, "C3x");
        {
            OrvEmuUrdo emu;
            char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
            ASSERT_EQ(emu.KivConnect(&bridge, 0, nullptr, error), ORV_EMU_OK);
            ASSERT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
            target.setExtraStatus(accessible ? 0 : C3xTarget::NOT_UNDER_CONTROL);
            std::uint8_t status = 0;
            // The destructor goes by the status last read, so the changed condition must be read
            // once before the object dies.
            emu.CpuStatus(&status);
            target.clearRequests();
        }
        // 9 is the breakpoint clear. It is sent although this test set no breakpoint, and nothing
        // is sent when the CPU was not accessible.
        EXPECT_EQ(target.commands(), accessible ? std::vector<int>{9} : std::vector<int>{});
    }
}

} // namespace

namespace {

// A C54x step over an instruction that unsettles the pipeline resynchronises it: the PC is read and
// written back twice. Mode 1 waits for the state to run down; any other nonzero mode always does it.
TEST(C3xEmulator, C54xPipelineAfterAStep) {
    struct Case {
        const char* mode;
        std::uint16_t opcode;
        bool synchronised;
    };
    // Mode 2 resynchronises even after 0x1234, an ordinary opcode here, while mode 1 does not do
    // so within this single step for either opcode tried.
    for (const Case& c : {Case{"2", 0xF273, true}, Case{"2", 0x1234, true}, Case{"1", 0xF273, false},
                          Case{"1", 0xFB85, false}, Case{"0", 0xF273, false}}) {
        Road road(C3xTarget::C54X, "C54x");
        road.emu->ParamSet("SyncPipelineMode", c.mode);
        ASSERT_EQ(road.connect(), ORV_EMU_OK);
        road.target.setPc(0x40);
        // The PC counts 16-bit words, so address 0x40 is bytes 0x80 and 0x81, low byte first.
        road.target.setByte(0, 0x80, std::uint8_t(c.opcode));
        road.target.setByte(0, 0x81, std::uint8_t(c.opcode >> 8));
        road.target.clearRequests();
        ASSERT_EQ(road.emu->CpuStep(), ORV_EMU_OK) << c.mode << " " << std::hex << c.opcode;
        std::vector<int> commands = road.target.commands();
        // Cuts off what precedes the step, since that part differs with the mode. If no 10 was
        // sent, the result is empty and the comparison fails.
        const std::vector<int> afterGo(std::find(commands.begin(), commands.end(), 10), commands.end());
        // The synchronised sequence puts a PC read (6) and two PC writes (7, 7) between the step
        // and the status pair 3, 13, so the status is taken after the PC has been restored.
        const std::vector<int> expected =
            c.synchronised ? std::vector<int>{10, 6, 7, 7, 3, 13} : std::vector<int>{10, 3, 13};
        EXPECT_EQ(afterGo, expected) << c.mode << " " << std::hex << c.opcode;
        // The instruction is looked at only with a nonzero mode.
        EXPECT_EQ(commands.front(), std::string(c.mode) == "0" ? 10 : 6);
    }
}

} // namespace
