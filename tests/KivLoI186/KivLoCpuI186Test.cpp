// The 80186 CPU layer against the emulator simulator: run control, registers, ports, the emulator setup
// of the first answer and the status thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "Ice186.h"
#include "Ice186Link.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivTarget.h"
#include "ProgramLogCapture.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const KivTargetKind wex186Kind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};

// Joins the CPU layer to a record server, which talks to the simulated emulator over its link, and
// gives the layer the state, target and memory gates it works through. Each test builds its own
// rig, so emulator contents, log and ages start afresh.
struct CpuRig {
    CpuRig() {
        server.setComm(&link);
        cpu.rspGate().connect(&server);
        cpu.stateGate().connect(&state);
        cpu.targetGate().connect(&target);
        cpu.memGate().connect(&memory);
        memory.rspGate().connect(&server);
        memory.stateGate().connect(&state);
        installTargetDependencies(state);
    }
    ~CpuRig() {
        // The polling thread goes first: it polls through these gates, so taking them away while
        // it still ran would fail its polls in the middle of the teardown.
        cpu.stopStatusPolling(1);
        cpu.rspGate().disconnect();
        cpu.stateGate().disconnect();
        cpu.targetGate().disconnect();
        cpu.memGate().disconnect();
        memory.rspGate().disconnect();
        memory.stateGate().disconnect();
    }
    // Counts how often the text stands in the whole log so far. The search goes on one character
    // after each hit, so overlapping hits count too. Tests use the number to show that a setup
    // step ran once, or ran again.
    std::size_t count(const std::string& text) const {
        const std::string all = log.text();
        std::size_t found = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    }
    std::string property(const char* name) {
        std::string value;
        target.getProperty(name, value);
        return value;
    }
    // Polls once and notifies, as the thread does.
    std::int32_t poll() {
        // The mask is dropped because the tests look at the layer's state instead. The result is 1
        // for an answered poll and 0 for a failed one.
        std::uint32_t mask = 0;
        return cpu.pollOnce(mask);
    }

    // The order of the members matters. The log is built first and destroyed last, so it outlives
    // whatever writes to it, and the link takes a reference to the emulator, which must exist
    // before it.
    ProgramLogCapture log;
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T:RSPServer"};
    KivState state{"T.state"};
    KivTarget target{"T", wex186Kind};
    KivLoMemoryI186 memory{"T.I186mem", 0};
    KivLoCpuI186 cpu{"T.I186cpu"};
};

TEST(KivLoCpuI186Test, TheFirstAnswerSetsTheEmulatorUpAndStartingThePollingRepeatsIt) {
    CpuRig rig;
    // Set before the first poll, because the first answer runs the setup and the setup reads the
    // property. The text is decimal: 32768 is the 0x8000 expected as the base below.
    rig.target.setProperty("PCB", "32768");
    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.cpu.setupState(), KivLoCpuI186::SetUp);
    EXPECT_EQ(rig.property("BUSWIDTH"), "16");
    EXPECT_TRUE(rig.log.contains("BUSWIDTH = 16"));
    EXPECT_TRUE(rig.log.contains("Setting PCB"));
    EXPECT_EQ(rig.emulator.pcbBase(), 0x8000u);
    EXPECT_EQ(rig.cpu.control(KivLoCpu::GET_CLOCK_FREQUENCY, 0, 0, 0, 0), 20000) << "CLKFREQ unset";
    EXPECT_EQ(rig.property("INFO"),
              "Firmware ver=21 info=CPU:86 IROM:000 CLK:20 SPD:01 BAUD:06 TRP:00 VCC:05 UPG:00");
    EXPECT_TRUE(rig.log.contains("Activating setup"));
    EXPECT_EQ(rig.count("Setting clock freq."), 1u);

    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.count("Setting clock freq."), 1u) << "an emulator set up is not set up again";
    EXPECT_EQ(rig.count("Setting PCB"), 1u);

    // A new clock value has no effect by itself, since a further poll leaves a finished setup
    // alone. Starting the polling runs the setup again, which raises the count of the clock step
    // from one to two.
    rig.target.setProperty("CLKFREQ", "16000");
    ASSERT_TRUE(rig.cpu.startStatusPolling());
    ASSERT_TRUE(eventually([&] { return rig.count("Setting clock freq.") == 2; }));
    // The clock line appears in the log while the setup may still be under way, so its end is
    // awaited separately. Stopping the thread on the log line alone could leave the later steps
    // undone.
    ASSERT_TRUE(eventually([&] { return rig.cpu.setupState() == KivLoCpuI186::SetUp; }));
    EXPECT_TRUE(rig.cpu.stopStatusPolling(1));
    EXPECT_EQ(rig.cpu.control(KivLoCpu::GET_CLOCK_FREQUENCY, 0, 0, 0, 0), 16000);
    EXPECT_EQ(rig.count("Setting PCB"), 1u) << "the block is where the target wants it";
    EXPECT_FALSE(rig.cpu.isStatusPolling());
}

TEST(KivLoCpuI186Test, AChangeOfTheBusWidthBitRepeatsOnlyTheBusWidthStep) {
    CpuRig rig;
    ASSERT_EQ(rig.poll(), 1);
    // With bit 7 of the configuration set the width reads as 8; the simulator starts with it
    // clear, which reads as 16.
    rig.emulator.setConfiguration(0x80);
    // Taken after the first poll, so the growth checked below can come only from the poll that
    // sees the new bit.
    const std::uint32_t age = rig.state.getAge(KivState::CPU_STATE);
    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.property("BUSWIDTH"), "8");
    EXPECT_TRUE(rig.log.contains("BUSWIDTH = 8"));
    EXPECT_EQ(rig.count("Setting clock freq."), 1u);
    EXPECT_GT(rig.state.getAge(KivState::CPU_STATE), age);
    // The bit has not changed since the last poll, so the width step must not run and log a second
    // time.
    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.count("BUSWIDTH = 8"), 1u);
}

// The common status word follows the emulator's power and run bits, and a change of it makes the status
// age grow, so that what shows the run state in words looks again.
TEST(KivLoCpuI186Test, TheStatusWordCarriesThePowerAndTheRun) {
    CpuRig rig;
    EXPECT_EQ(rig.cpu.getCpuStatus(nullptr), 0u) << "nothing known before the first answer";
    // Bit 0x20 of the status byte stands for power and bit 0x01 for running: 0x30 gives power
    // alone, 0x10 nothing and 0x31 both. Every row differs in these bits from the row before, or
    // from the unknown start, so every row must make the age grow. Two equal neighbours would
    // break that check.
    const struct {
        std::uint8_t status;
        std::uint32_t word;
    } cases[] = {
        {0x30, KivLoCpu::STATUS_POWER},
        {0x10, 0},
        {0x31, KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING},
        {0x30, KivLoCpu::STATUS_POWER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.status));
        std::uint32_t before = 0;
        // The age is read just before the status byte changes, so each row is measured against its
        // own start and not against the beginning of the test.
        rig.cpu.getCpuStatus(&before);
        rig.emulator.setStatusByte(c.status);
        ASSERT_EQ(rig.poll(), 1);
        std::uint32_t age = 0;
        EXPECT_EQ(rig.cpu.getCpuStatus(&age), c.word);
        EXPECT_GT(age, before);
    }
}

TEST(KivLoCpuI186Test, EventFlagsAccumulateUntilTheyAreRead) {
    CpuRig rig;
    rig.emulator.setEventFlags(0x04);
    ASSERT_EQ(rig.poll(), 1);
    // The second poll brings only 0x10, yet the read below gives 0x14, because the layer ORs the
    // flags of successive polls: 0x04 | 0x10.
    rig.emulator.setEventFlags(0x10);
    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.cpu.control(KivLoCpu::EVENT_FLAGS, 0, 0, 0, 0), 0x14);
    // The read above closed the collection. If the old flags were kept, this poll would give 0x34
    // instead of 0x20.
    rig.emulator.setEventFlags(0x20);
    ASSERT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.cpu.control(KivLoCpu::EVENT_FLAGS, 0, 0, 0, 0), 0x20) << "the poll after the read replaces";
}

TEST(KivLoCpuI186Test, ThePeripheralBlockLocationCarriesTheMemoryFlagInBit31) {
    CpuRig rig;
    // The value packs two things: bit 31 says that the block lies in memory, and the rest is the
    // base. 0x8000FF00 therefore reaches the emulator as the memory flag 1 and the base 0xFF00.
    EXPECT_EQ(rig.cpu.control(KivLoCpu::SET_PCB_LOCATION, 0x8000FF00u, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.pcbInMemory(), 1);
    EXPECT_EQ(rig.emulator.pcbBase(), 0xFF00u);
    // The control call returns a signed number, and bit 31 makes this one negative, so it is cast
    // before it is compared with the unsigned constant.
    EXPECT_EQ(static_cast<std::uint32_t>(rig.cpu.control(KivLoCpu::GET_PCB_LOCATION, 0, 0, 0, 0)),
              0x8000FF00u);

    ASSERT_TRUE(rig.cpu.writePort(0x28, 0xBEEF));
    std::uint32_t value = 0;
    ASSERT_TRUE(rig.cpu.readPort(0x28, value));
    EXPECT_EQ(value, 0xBEEFu);
}

TEST(KivLoCpuI186Test, PortRequestsAreCheckedBeforeAnythingIsSent) {
    CpuRig rig;
    struct Case {
        std::int32_t code;
        std::uint32_t size, port, data;
        const char* text;
    };
    // Each row breaks a single rule, so its text can come only from that check. A one-byte write
    // takes data up to 0xFF, a two-byte write up to 0xFFFF, port numbers end at 0xFFFF, and sizes
    // 0 and 3 are refused.
    const Case cases[] = {
        {KivLoCpu::WRITE_PORT, 1, 0x20, 0x1FF, "Wrong port value"},
        {KivLoCpu::WRITE_PORT, 2, 0x20, 0x10000, "Wrong port value"},
        {KivLoCpu::WRITE_PORT, 3, 0x20, 0, "Incorrect port size"},
        {KivLoCpu::WRITE_PORT, 1, 0x10000, 0, "Wrong port index"},
        {KivLoCpu::READ_PORT, 2, 0x10000, 0, "Wrong port index"},
        {KivLoCpu::READ_PORT, 0, 0x20, 0, "Incorrect port size"},
    };
    for (const Case& c : cases) {
        rig.log.clear();
        // Empties the simulator's store of records, so that the check after the request speaks for
        // this request alone.
        rig.emulator.takeReceived();
        // A refused request answers 0, which a read of a port holding zero would give as well.
        // Only the log line and the absence of a record tell the two apart.
        EXPECT_EQ(rig.cpu.control(c.code, c.size, c.port, c.data, 0), 0) << c.text;
        EXPECT_TRUE(rig.log.contains(c.text)) << c.text;
        EXPECT_TRUE(rig.emulator.takeReceived().empty()) << c.text;
    }
    EXPECT_EQ(rig.cpu.control(KivLoCpu::WRITE_PORT, 2, 0x20, 0x1234, 0), 1);
    EXPECT_EQ(rig.cpu.control(KivLoCpu::READ_PORT, 2, 0x20, 0, 0), 0x1234);
    // A one-byte read of the word written above gives its low byte, 0x34 of 0x1234.
    EXPECT_EQ(rig.cpu.control(KivLoCpu::READ_PORT, 1, 0x20, 0, 0), 0x34);
}

TEST(KivLoCpuI186Test, RegistersAreServedByTheirEightySixIds) {
    CpuRig rig;
    // A reference to the simulator's own registers: values put in here are what the layer reads,
    // and what the layer writes shows up here without another call.
    auto& r = rig.emulator.registers();
    r[sim::Ice186::AX] = 0x1234;
    r[sim::Ice186::BX] = 0xABCD;
    r[sim::Ice186::ES] = 0x0E00;
    r[sim::Ice186::DS] = 0x0D00;
    r[sim::Ice186::CS] = 0x1000;
    r[sim::Ice186::IP] = 0x0010;
    r[sim::Ice186::SS] = 0x2000;
    r[sim::Ice186::SP] = 0x0100;
    r[sim::Ice186::FLAGS] = 0x0241;
    ASSERT_EQ(rig.poll(), 1);
    // Ids below 8 are whole words, while 8 to 15 are byte halves: 8 and 12 are the low and high
    // byte of AX, 11 and 15 those of BX. Ids from 64 up are single flags. 0x0241 has bits 0, 6 and
    // 9 set, so 66, 68 and 71 read 1 and 64 reads 0.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {0, 0x1234},  {3, 0xABCD},  {8, 0x34},    {12, 0x12}, {11, 0xCD}, {15, 0xAB}, {16, 0x0E00},
        {19, 0x0D00}, {48, 0x0010}, {49, 0x0241}, {66, 1},    {68, 1},    {71, 1},    {64, 0},
    };
    for (const auto& [id, value] : expected) {
        // Starts at a value that no row expects, so a call that reports success without storing
        // anything is caught.
        std::uint32_t got = 0xDEAD;
        ASSERT_TRUE(rig.cpu.getRegister(id, got)) << id;
        EXPECT_EQ(got, value) << id;
    }
    // These ids lie just outside the served ranges: 20 follows the last segment register, 47 and
    // 50 enclose IP and FLAGS, and 63 and 72 enclose the single flags. They are refused for
    // reading and for writing.
    for (std::uint32_t refused : {20u, 47u, 50u, 63u, 72u}) {
        std::uint32_t got = 0;
        EXPECT_FALSE(rig.cpu.getRegister(refused, got)) << refused;
        EXPECT_FALSE(rig.cpu.setRegister(refused, 0)) << refused;
    }
    std::uint32_t linear = 0;
    ASSERT_TRUE(rig.cpu.getPcLinear(linear));
    // The segment times 16 plus the offset: 0x1000 * 16 + 0x0010 = 0x10010. The stack pointer
    // below goes the same way, 0x2000 * 16 + 0x0100 = 0x20100.
    EXPECT_EQ(linear, 0x10010u);
    ASSERT_TRUE(rig.cpu.getSp(linear));
    EXPECT_EQ(linear, 0x20100u);
    CpuAddress pc;
    ASSERT_TRUE(rig.cpu.getPc(pc));
    // A segmented address keeps the segment in the upper 16 bits and the offset in the lower 16,
    // so 1000:0010 is 0x10000010 and not the linear 0x10010.
    EXPECT_EQ(pc.value, 0x10000010u);
    EXPECT_EQ(pc.type, CPU_ADDR_SEGMENTED);

    EXPECT_FALSE(rig.cpu.setPc({0x12345, CPU_ADDR_LINEAR, 0})) << "a linear address names no segment";
    ASSERT_TRUE(rig.cpu.setPc({0x30000040, CPU_ADDR_SEGMENTED, 0}));
    EXPECT_EQ(r[sim::Ice186::CS], 0x3000);
    EXPECT_EQ(r[sim::Ice186::IP], 0x0040);
    // Id 12 is the high byte of AX, so 0x1234 becomes 0x5634 and the low byte must survive.
    ASSERT_TRUE(rig.cpu.setRegister(12, 0x56));
    EXPECT_EQ(r[sim::Ice186::AX], 0x5634);
    // Id 66 is bit 9 of FLAGS: clearing it turns 0x0241 into 0x0041 and leaves the other flags
    // alone.
    ASSERT_TRUE(rig.cpu.setRegister(66, 0));
    EXPECT_EQ(r[sim::Ice186::FLAGS], 0x0041);
}

// What a view of register values compares: every register written while the CPU stands makes the age
// grow, whatever category the write stamps besides the registers' own (the stack window's SP marker
// follows SP = SP + 2 at once).
TEST(KivLoCpuI186Test, EveryRegisterWriteMakesTheRegisterAgeGrow) {
    CpuRig rig;
    ASSERT_EQ(rig.poll(), 1);
    for (const std::uint32_t id :
         {KivLoCpuI186::ID_SP, KivLoCpuI186::ID_AX, KivLoCpuI186::ID_DS, KivLoCpuI186::ID_IP}) {
        SCOPED_TRACE(id);
        std::uint32_t value = 0;
        ASSERT_TRUE(rig.cpu.getRegister(id, value));
        // Always differs from the value read, and stays within 16 bits when the sum runs over:
        // 0xFFFF would become 0x0001.
        const std::uint32_t written = (value + 2) & 0xFFFF;
        // Read after getRegister, so that a refresh caused by the read cannot pass for the growth
        // the write must cause.
        const std::uint32_t before = rig.cpu.getRegisterAge();
        ASSERT_TRUE(rig.cpu.setRegister(id, written));
        EXPECT_GT(rig.cpu.getRegisterAge(), before);
        ASSERT_TRUE(rig.cpu.getRegister(id, value));
        EXPECT_EQ(value, written);
    }
}

TEST(KivLoCpuI186Test, AStepOverCliLeavesInterruptsOffAndAnyOtherStepRestoresThem) {
    // 0xFA is CLI and 0x90 is NOP, both one byte long, so IP moves from 0x0010 to 0x0011 in either
    // case. A fresh rig for each keeps the flags of one step out of the other.
    for (const std::uint8_t opcode : {std::uint8_t{0xFA}, std::uint8_t{0x90}}) {
        CpuRig rig;
        auto& r = rig.emulator.registers();
        r[sim::Ice186::CS] = 0x1000;
        r[sim::Ice186::IP] = 0x0010;
        r[sim::Ice186::FLAGS] = 0x0202;
        // 1000:0010 is linear 0x10010, the place from which the step takes its instruction.
        rig.emulator.memory()[0x10010] = opcode;
        ASSERT_EQ(rig.poll(), 1);
        EXPECT_GT(rig.cpu.step(), 0);
        EXPECT_EQ(r[sim::Ice186::IP], 0x0011);
        // Bit 0x200 is the interrupt flag, set before the step. It must be gone after CLI, whose
        // effect belongs to the program, and still be there after NOP.
        EXPECT_EQ(r[sim::Ice186::FLAGS] & 0x200, opcode == 0xFA ? 0 : 0x200) << int(opcode);
    }
}

TEST(KivLoCpuI186Test, WithoutTheRecordServerRunControlFails) {
    ProgramLogCapture log;
    // No gate is connected here. Callers must know both failure values: go, stop and the two steps
    // answer -1, while reset and control answer 0.
    KivLoCpuI186 cpu{"Lonely.I186cpu"};
    EXPECT_EQ(cpu.go(0), -1);
    EXPECT_EQ(cpu.stop(), -1);
    EXPECT_EQ(cpu.step(), -1);
    EXPECT_EQ(cpu.lineStep(), -1);
    EXPECT_EQ(cpu.reset(), 0);
    EXPECT_EQ(cpu.control(KivLoCpu::GET_CLOCK_FREQUENCY, 0, 0, 0, 0), 0);
    EXPECT_TRUE(log.contains("No rsp connected"));
    std::uint32_t value = 0;
    EXPECT_FALSE(cpu.getRegister(0, value));
    EXPECT_FALSE(cpu.readPort(0, value));
}

TEST(KivLoCpuI186Test, AStatusReplyShorterThanItsFormatIsAFailedPoll) {
    CpuRig rig;
    // The fault spoils one reply only: the poll below fails, and the next one succeeds and takes
    // linkFailed back to 0. The setup must not count as done after a reply that could not be used.
    rig.emulator.injectFault(sim::Ice186::Fault::Empty);
    EXPECT_EQ(rig.poll(), 0);
    EXPECT_EQ(rig.cpu.linkFailed(), 1u);
    EXPECT_TRUE(rig.log.contains("Status reply too short"));
    EXPECT_NE(rig.cpu.setupState(), KivLoCpuI186::SetUp);
    EXPECT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.cpu.linkFailed(), 0u);
}

TEST(KivLoCpuI186Test, TheThreadSeesAScriptedStopAndTheRegistersFollow) {
    CpuRig rig;
    rig.emulator.scriptStop({3, 0x2000, 0x0010});
    ASSERT_EQ(rig.poll(), 1);
    ASSERT_GT(rig.cpu.go(0), 0);
    EXPECT_TRUE(rig.cpu.isRunning());
    // Taken after go, so the growth checked below belongs to the stop and not to the start.
    const std::uint32_t age = rig.state.getAge(KivState::CPU_STATE);
    ASSERT_TRUE(rig.cpu.startStatusPolling());
    ASSERT_TRUE(eventually([&] { return !rig.cpu.running(); }));
    EXPECT_TRUE(rig.cpu.stopStatusPolling(1));
    EXPECT_FALSE(rig.cpu.isRunning());
    EXPECT_GT(rig.state.getAge(KivState::CPU_STATE), age);
    CpuAddress pc;
    ASSERT_TRUE(rig.cpu.getPc(pc));
    // The program counter is the scripted stop's segment and offset, 2000:0010.
    EXPECT_EQ(pc.value, 0x20000010u) << "the register block is read again after the stop";
    EXPECT_EQ(rig.cpu.control(KivLoCpu::TRACE_ACTIVE, 0, 0, 0, 0), 0);
}

TEST(KivLoCpuI186Test, TheThreadSendsTheExtendedStatusAndTheEchoOnTheirPolls) {
    CpuRig rig;
    ASSERT_EQ(rig.poll(), 1);
    ASSERT_GT(rig.cpu.go(0), 0);
    // Drops the records of the poll and the go above, so that the count below begins with the
    // thread's own first poll.
    rig.emulator.takeReceived();
    ASSERT_TRUE(rig.cpu.startStatusPolling());
    // Polls come quickly while the CPU runs; a dozen are enough to see both rhythms.
    std::vector<Bytes> received;
    // The simulator hands its records over once and forgets them, so they are gathered here over
    // many looks. Without that, the count of polls would begin anew at each look.
    const auto take = [&] {
        for (Bytes& record : rig.emulator.takeReceived())
            received.push_back(std::move(record));
    };
    EXPECT_TRUE(eventually([&] {
        take();
        return std::count_if(received.begin(), received.end(), [](const Bytes& r) { return r[0] == 0xA9; }) >=
               12;
    }));
    // The thread is stopped before the last look, so no record can arrive after it and the exact
    // counts below hold.
    ASSERT_TRUE(rig.cpu.stopStatusPolling(1));
    take();
    int polls = 0;
    // Both lists keep the number of polls seen so far when the record came; the echoes also keep
    // the counter byte sent in the record. This works because the records are walked in the order
    // of arrival.
    std::vector<int> extended;
    std::vector<std::pair<int, int>> echoes;
    for (const Bytes& record : received) {
        if (record[0] == 0xA9)
            ++polls;
        else if (record[0] == 0xCC)
            extended.push_back(polls);
        else if (record[0] == 0x0F && record.size() == 5 && record[1] == 3)
            echoes.emplace_back(polls, record[4]);
    }
    ASSERT_GE(polls, 12);
    for (int poll : extended)
        EXPECT_EQ(poll % 6, 0) << poll;
    // One extended status follows every sixth poll, so 12 polls give two, after polls 6 and 12.
    EXPECT_EQ(extended.size(), static_cast<std::size_t>(polls / 6));
    for (const auto& [poll, n] : echoes) {
        EXPECT_EQ(poll % 10, 1) << poll;
        EXPECT_EQ(n, poll) << "the echo carries the poll counter";
    }
    // Echoes go with polls 1, 11, 21 and so on, so the division rounds up: 10 polls give one echo,
    // 11 give two.
    EXPECT_EQ(echoes.size(), static_cast<std::size_t>((polls + 9) / 10));
    EXPECT_FALSE(rig.server.failed());
}

TEST(KivLoCpuI186Test, AWrongEchoMarksTheRecordServerFailed) {
    CpuRig rig;
    // The echo comes back with a wrong value. One goes out with the thread's first poll, so the
    // failure does not need a long run to show.
    rig.emulator.spoilEcho(0x77);
    ASSERT_TRUE(rig.cpu.startStatusPolling());
    ASSERT_TRUE(
        eventually([&] { return rig.log.contains("Record synchronization lost - rsp failure forced!"); }));
    ASSERT_TRUE(rig.cpu.stopStatusPolling(1));
    // The failed mark stays on the server after the thread has ended.
    EXPECT_TRUE(rig.server.failed());
}

} // namespace
