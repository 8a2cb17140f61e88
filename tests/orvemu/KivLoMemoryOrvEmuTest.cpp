// The module-family memory layer over the emulator without hardware, created through the broker; the
// emulator calls pass a recorder on their way, so the tests see how transfers are cut into accesses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "KivDataSrc/KivFileDataPump.h"
#include "OracleTool.h"
#include "RecordingGuiRequests.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VoidrelModule.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuLog.h"

namespace {

struct Access {
    char kind; // 'r', 'w' or 'f'
    std::uint8_t accessSize;
    std::uint32_t address;
    std::uint32_t bytes;
    bool operator==(const Access&) const = default;
};

// Forwards every call to the emulator and records the memory accesses.
class Recorder : public OrvEmuLog {
public:
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t size, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        accesses.push_back({'r', size, addr, len});
        return OrvEmuLog::MemRead(space, size, addr, len, buf);
    }
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t size, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        accesses.push_back({'w', size, addr, len});
        return OrvEmuLog::MemWrite(space, size, addr, len, buf);
    }
    std::uint32_t MemFill(std::uint16_t space, std::uint8_t size, std::uint32_t addr, std::uint32_t len,
                          std::uint16_t bufLen, const std::uint8_t* buf) override {
        accesses.push_back({'f', size, addr, len});
        if (!canFill)
            return OrvEmuLog::MemFill(space, size, addr, len, bufLen, buf);
        // Voidrel cannot fill; here the fill is an emulator's own single write of the repeated pattern.
        std::vector<std::uint8_t> bytes(len);
        for (std::uint32_t i = 0; i < len; ++i)
            bytes[i] = buf[i % bufLen];
        return OrvEmuLog::MemWrite(space, size, addr, len, bytes.data());
    }
    std::vector<Access> take() { return std::exchange(accesses, {}); }

    std::vector<Access> accesses;
    bool canFill = false;
    std::vector<std::vector<std::uint8_t>> escapes;
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* answer) override {
        escapes.emplace_back(cmd, cmd + inSize);
        return OrvEmuLog::KivEscape(inSize, cmd, outSize, answer);
    }
};

// An emulator with a mapper: the ranges it was given, in order; a range that ends at 0xDEAD fails.
class MapperEmu : public Recorder {
public:
    struct Range {
        std::uint32_t address, length;
        std::uint16_t bits;
    };
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        if (std::string(fun) == "MapperSet" || std::string(fun) == "MapperGet") {
            *flag = 1;
            return ORV_EMU_OK;
        }
        return Recorder::KivIsImplemented(fun, flag);
    }
    std::uint32_t MapperCount(std::uint16_t, std::uint16_t* count) override {
        *count = static_cast<std::uint16_t>(ranges.size());
        return ORV_EMU_OK;
    }
    std::uint32_t MapperSet(std::uint16_t, std::uint16_t count, const std::uint32_t* addr,
                            const std::uint32_t* len, const std::uint16_t* attr) override {
        for (std::uint16_t i = 0; i < count; ++i) {
            if (addr[i] + len[i] - 1 == 0xDEAD)
                return 2;
            ranges.push_back({addr[i], len[i], attr[i]});
        }
        return ORV_EMU_OK;
    }
    std::uint32_t MapperGet(std::uint16_t, std::uint16_t index, std::uint16_t, std::uint32_t* addr,
                            std::uint32_t* len, std::uint16_t* attr) override {
        if (index >= ranges.size())
            return 2;
        *addr = ranges[index].address;
        *len = ranges[index].length;
        *attr = ranges[index].bits;
        return ORV_EMU_OK;
    }
    std::uint32_t KivGetError(char* text) override {
        std::strcpy(text, "mapper full");
        return ORV_EMU_OK;
    }
    std::vector<Range> ranges;
};

class MemoryTarget : public OrvEmuTargetPort {
public:
    explicit MemoryTarget(IOrvEmu* emulator) : emu(emulator) {}
    IOrvEmu* emulator() override { return emu; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return "ARM7TDMI"; }
    BankManager* bankManager() override { return banks; }
    void systemLog(std::string_view text) override { lines.emplace_back(text); }
    void executeVio(const char* command) override { vioCommands.emplace_back(command); }
    IOrvEmu* emu;
    std::vector<std::string> vioCommands;
    BankManager* banks = nullptr;
    std::vector<std::string> lines;
};

class VoidrelMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(voidrel_.emu, nullptr) << voidrel_.error;
        ASSERT_EQ(voidrel_.emu->KivInit(nullptr), ORV_EMU_OK);
        recorder_.setTarget(voidrel_.emu);
    }
    // A layer of space 0 with the given record, on the recorder, connected to a run state.
    KivLoMemoryOrvEmu& layer(const MemoryMapRecord& record) {
        memory_ = std::make_unique<KivLoMemoryOrvEmu>(target_, "T.mem", 0, record);
        memory_->stateGate().connect(&state_);
        return *memory_;
    }
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count * memory_->getElementSize() + 1);
        EXPECT_EQ(memory_->readData(address, count, bytes.data(), 0), 0);
        bytes.resize(count * std::max<std::uint32_t>(1, memory_->getElementSize()));
        return bytes;
    }
    // Fills the bytes with their own low address byte, straight through the emulator.
    void prefill(std::uint32_t address, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(address + i);
        ASSERT_EQ(voidrel_.emu->MemWrite(0, 1, address, length, bytes.data()), ORV_EMU_OK);
    }

    VoidrelModule voidrel_;
    Recorder recorder_;
    MemoryTarget target_{&recorder_};
    KivState state_{"T.state"};
    std::unique_ptr<KivLoMemoryOrvEmu> memory_;
};

TEST_F(VoidrelMemoryTest, WrittenBytesReadBackAndTheMemoryAgeAdvances) {
    KivLoMemoryOrvEmu& memory = layer({});
    const std::uint32_t before = memory.getDataKivAsk(0, 1);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(memory.writeData(0x2001, sizeof bytes, bytes, 0, 0, 0), 0);
    EXPECT_GT(memory.getDataKivAsk(0, 1), before);
    EXPECT_EQ(read(0x2001, 9), std::vector<std::uint8_t>(bytes, bytes + 9));

    // Without notification the age stays.
    const std::uint32_t after = memory.getDataKivAsk(0, 1);
    ASSERT_EQ(memory.writeData(0x2001, 1, bytes, 0, 1, 0), 0);
    EXPECT_EQ(memory.getDataKivAsk(0, 1), after);
    EXPECT_EQ(memory.readData(0x2001, 0, nullptr, 0), 0);
}

TEST_F(VoidrelMemoryTest, ARangePastTheLastAddressIsRefusedWholeAndAddressZeroKeepsItsBytes) {
    KivLoMemoryOrvEmu& memory = layer({});
    prefill(0, 4);
    prefill(0xFFFFFFFC, 4);
    recorder_.take();
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    std::uint8_t back[4] = {};
    EXPECT_EQ(memory.writeData(0xFFFFFFFE, 4, bytes, 0, 0, 0), -1);
    EXPECT_EQ(memory.fillData(0xFFFFFFFE, 4, bytes, 1, 0, 0), -1);
    EXPECT_EQ(memory.readData(0xFFFFFFFE, 4, back, 0), -1);
    EXPECT_EQ(recorder_.take(), std::vector<Access>{}) << "nothing reached the emulator";
    EXPECT_EQ(read(0, 4), (std::vector<std::uint8_t>{0, 1, 2, 3}));
    // The last units themselves are there.
    ASSERT_EQ(memory.writeData(0xFFFFFFFE, 2, bytes, 0, 0, 0), 0);
    EXPECT_EQ(read(0xFFFFFFFC, 4), (std::vector<std::uint8_t>{0xFC, 0xFD, 0x12, 0x34}));
}

TEST_F(VoidrelMemoryTest, PiecesShorterThanAnAccessAreReadAsTheWholeAlignedAccess) {
    MemoryMapRecord record;
    record.accessSize = 4;
    layer(record);
    prefill(0x1000, 16);
    recorder_.take();
    EXPECT_EQ(read(0x1002, 3), (std::vector<std::uint8_t>{0x02, 0x03, 0x04}));
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'r', 4, 0x1000, 4}, {'r', 4, 0x1004, 4}}));

    // Whole accesses in the middle go out at once, rounded down to the access size.
    EXPECT_EQ(read(0x1001, 12).back(), 0x0C);
    EXPECT_EQ(recorder_.take(),
              (std::vector<Access>{{'r', 4, 0x1000, 4}, {'r', 4, 0x1004, 8}, {'r', 4, 0x100C, 4}}));
}

TEST_F(VoidrelMemoryTest, AWriteShorterThanAnAccessKeepsTheNeighbouringBytes) {
    MemoryMapRecord record;
    record.accessSize = 4;
    KivLoMemoryOrvEmu& memory = layer(record);
    prefill(0x1000, 8);
    recorder_.take();
    const std::uint8_t byte = 0xEE;
    ASSERT_EQ(memory.writeData(0x1005, 1, &byte, 0, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'r', 4, 0x1004, 4}, {'w', 4, 0x1004, 4}}));
    EXPECT_EQ(read(0x1004, 4), (std::vector<std::uint8_t>{0x04, 0xEE, 0x06, 0x07}));
}

TEST_F(VoidrelMemoryTest, BlocksSplitTransfersAndBringTheirOwnAccessSize) {
    MemoryMapRecord record;
    record.blocks = {{0x3008, 0x300F, 2}};
    layer(record);
    prefill(0x3000, 0x20);
    recorder_.take();
    const auto bytes = read(0x3000, 0x18);
    EXPECT_EQ(bytes[0x08], 0x08);
    EXPECT_EQ(bytes[0x17], 0x17);
    // The piece before the block takes the block's size, as the block is the one chosen.
    EXPECT_EQ(recorder_.take(),
              (std::vector<Access>{{'r', 2, 0x3000, 8}, {'r', 2, 0x3008, 8}, {'r', 0, 0x3010, 8}}));
}

TEST_F(VoidrelMemoryTest, UnreadableMemoryReadsAsThePatternAndUnwritableMemoryRefusesWrites) {
    KivLoMemoryOrvEmu& memory = layer({});
    prefill(0x4000, 8);
    ASSERT_EQ(memory.clrAttr(0x4002, 0x4004, KIV_ATTR_READ | KIV_ATTR_WRITE), 1);
    recorder_.take();
    EXPECT_EQ(read(0x4001, 5), (std::vector<std::uint8_t>{0x01, 0xAD, 0xDE, 0xAD, 0x05}));
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'r', 0, 0x4001, 1}, {'r', 0, 0x4005, 1}}));

    // A write stops at the first address it may not write.
    const std::uint8_t bytes[] = {9, 9, 9};
    EXPECT_EQ(memory.writeData(0x4001, 3, bytes, 0, 0, 0), -1);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, 0x4001, 1}}));
    // Flags bit 0 writes regardless of the map.
    EXPECT_EQ(memory.writeData(0x4002, 3, bytes, 1, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, 0x4002, 3}}));

    // Write protection skips writes and fills, except forced writes.
    memory.setWriteProtected(1);
    recorder_.take();
    EXPECT_EQ(memory.writeData(0x4006, 1, bytes, 0, 0, 0), 0);
    EXPECT_EQ(memory.fillData(0x4006, 2, bytes, 1, 0, 0), 0);
    EXPECT_TRUE(recorder_.take().empty());
}

TEST_F(VoidrelMemoryTest, OneElementMemoryIsAccessedOneAlignedElementAtATime) {
    KivLoMemoryOrvEmu& memory = layer({});
    ASSERT_EQ(memory.setAttr(0x5000, 0x50FF, KIV_ATTR_ONE_ELEM), 1);
    prefill(0x5000, 16);
    recorder_.take();
    read(0x5001, 9);
    EXPECT_EQ(recorder_.take(),
              (std::vector<Access>{
                  {'r', 0, 0x5001, 1}, {'r', 0, 0x5002, 2}, {'r', 0, 0x5004, 4}, {'r', 0, 0x5008, 2}}));
}

TEST_F(VoidrelMemoryTest, FillsUseTheEmulatorUntilItSaysItCannot) {
    KivLoMemoryOrvEmu& memory = layer({});
    recorder_.canFill = true;
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(memory.fillData(0x6000, 0x10, &byte, 1, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'f', 0, 0x6000, 0x10}}));
    EXPECT_EQ(read(0x600F, 1).front(), 0x5A);

    // Voidrel itself answers that it cannot fill: the layer writes, and from then on only writes.
    recorder_.canFill = false;
    recorder_.take();
    const std::uint8_t other = 0x33;
    ASSERT_EQ(memory.fillData(0x6000, 4, &other, 1, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'f', 0, 0x6000, 4}, {'w', 0, 0x6000, 4}}));
    EXPECT_EQ(memory.fillByEmulator(), 0u);
    ASSERT_EQ(memory.fillData(0x6004, 4, &other, 1, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, 0x6004, 4}}));
    EXPECT_EQ(read(0x6000, 9),
              (std::vector<std::uint8_t>{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x5A}));
}

TEST_F(VoidrelMemoryTest, WideElementFillsAdvanceByUnits) {
    ASSERT_EQ(voidrel_.module->ParamSet("MemSpec", "0=2"), 1);
    MemoryMapRecord record;
    record.elemSize = 16;
    KivLoMemoryOrvEmu& memory = layer(record);
    EXPECT_EQ(memory.getElementSize(), 2u);
    // Two units of two bytes; five units leave half a pattern at the end.
    const std::uint8_t pattern[] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(memory.fillData(0x100, 5, pattern, 2, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, 0x100, 8}, {'w', 0, 0x104, 2}}));
    EXPECT_EQ(read(0x100, 5),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22}));
}

TEST_F(VoidrelMemoryTest, ControlCodesMarkProgramLoadsAndHandOutBankParameters) {
    MemoryMapRecord record;
    record.bankSize = 0x4000;
    record.bankBase = 0x8000;
    record.bankMax = 7;
    record.bankStyle = 2;
    KivLoMemoryOrvEmu& memory = layer(record);
    EXPECT_EQ(memory.control(KivLoMemoryOrvEmu::LOAD_START, 0, 0, 0, 0), 1);
    EXPECT_EQ(memory.control(KivLoMemoryOrvEmu::LOAD_END, 0, 0, 0, 0), 1);
    EXPECT_EQ(recorder_.escapes, (std::vector<std::vector<std::uint8_t>>{{0x0A, 0x01}, {0x0A, 0x02}}));
    EXPECT_EQ(target_.vioCommands, std::vector<std::string>{"closeall"});
    const std::int32_t expected[] = {0x4000, 0x8000, 7, 2, 0};
    for (std::uint32_t a1 = 0; a1 < 5; ++a1)
        EXPECT_EQ(memory.control(KivLoMemoryOrvEmu::BANK_PARAMETER, a1, 0, 0, 0), expected[a1]) << a1;
    EXPECT_EQ(memory.control(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(memory.isSupported(0), 0); // Voidrel has no mapper

    MemoryTarget absent{nullptr};
    KivLoMemoryOrvEmu alone(absent, "U.mem", 0, record);
    std::uint8_t byte = 0;
    EXPECT_EQ(alone.control(KivLoMemoryOrvEmu::LOAD_START, 0, 0, 0, 0), 0);
    EXPECT_EQ(alone.readData(0, 1, &byte, 0), -1);
    EXPECT_EQ(alone.writeData(0, 1, &byte, 0, 0, 0), -1);
}

TEST_F(VoidrelMemoryTest, BankedAddressesReachTheLinearPlaceOfTheirBank) {
    BankManager banks;
    std::string error;
    std::ostringstream out;
    ASSERT_TRUE(banks.execCommand("@ 0xE000 0x2000", &error, out, true)) << error;
    target_.banks = &banks;
    KivLoMemoryOrvEmu& memory = layer({});
    // Bank 3 of the window 0xE000-0xFFFF follows banks 0 to 2 in the linear memory.
    const std::uint8_t code[] = {0xB3, 0x03};
    ASSERT_EQ(memory.writeData(0x0030E000, 2, code, 0, 0, 0), 0);
    EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, 0x14000, 2}}));
    std::uint8_t back[2] = {};
    ASSERT_EQ(voidrel_.emu->MemRead(0, 1, 0x14000, 2, back), ORV_EMU_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 2), std::vector<std::uint8_t>(code, code + 2));
    ASSERT_EQ(memory.readData(0x0030E001, 1, back, 0), 0);
    EXPECT_EQ(back[0], 0x03);
    const std::uint8_t zero = 0;
    ASSERT_EQ(memory.fillData(0x0030E000, 1, &zero, 1, 0, 0), 0);
    recorder_.take();
    // Plain addresses, inside the window or not, stay where they are.
    for (std::uint32_t plain : {0x1000u, 0xE010u, 0x14002u}) {
        ASSERT_EQ(memory.writeData(plain, 1, code, 0, 0, 0), 0);
        EXPECT_EQ(recorder_.take(), (std::vector<Access>{{'w', 0, plain, 1}})) << std::hex << plain;
    }
    target_.banks = nullptr;
}

TEST_F(VoidrelMemoryTest, MapperServedBitsStartFromTheMappingAndStayOutOfTheMap) {
    MemoryMapRecord record;
    record.servicedMapping = KIV_ATTR_USER | KIV_ATTR_KIV;
    record.mapping = KIV_ATTR_KIV;
    KivLoMemoryOrvEmu& memory = layer(record);
    std::uint16_t word = 0;
    ASSERT_EQ(memory.getAttr(0x10, 1, &word), 1);
    EXPECT_EQ(word, 0x7); // (~serviced & 0xF) | mapping, low four bits
    EXPECT_EQ(memory.getAttrMask(4), KIV_ATTR_KIV);
    EXPECT_EQ(memory.getServicedMapping(), KIV_ATTR_USER | KIV_ATTR_KIV);
    // Without a mapper the served bits are dropped and the rest still changes; bits 0 clear.
    ASSERT_EQ(memory.changeAttr(0x10, 0x1F, KIV_ATTR_USER | KIV_ATTR_WRITE, KIV_ATTR_USER), 1);
    ASSERT_EQ(memory.getAttr(0x10, 1, &word), 1);
    EXPECT_EQ(word, 0x3);
}

// A memory the Mapper record does not name starts outside target and emulator memory, but its own map
// takes the user bit: MAP can mark it like any range. The emulator's bit is not its to offer.
TEST_F(VoidrelMemoryTest, AMemoryTheMapperDoesNotNameKeepsTheUserBitInItsOwnMap) {
    MemoryMapRecord record;
    record.servicedMapping = KIV_ATTR_USER | KIV_ATTR_KIV;
    KivLoMemoryOrvEmu& memory = layer(record);
    std::uint16_t word = 0;
    ASSERT_EQ(memory.getAttr(0x10, 1, &word), 1);
    EXPECT_EQ(word, 0x7);
    EXPECT_EQ(memory.getAttrMask(4), 0);
    ASSERT_EQ(memory.changeAttr(0x10, 0x1F, KIV_ATTR_USER | KIV_ATTR_KIV, KIV_ATTR_USER), 1);
    ASSERT_EQ(memory.getAttr(0x10, 1, &word), 1);
    EXPECT_EQ(word, 0x7 | KIV_ATTR_USER);
    ASSERT_EQ(memory.getAttr(0x20, 1, &word), 1);
    EXPECT_EQ(word, 0x7);
}

// An ELF's image in HEX and S-records, pumped through the layer into the emulator and saved back, is
// what objcopy makes of the ELF.
TEST_F(VoidrelMemoryTest, PumpRoundTripOfAnElfImage) {
    const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
    if (!std::ifstream(elf))
        KIV_TOOL_MISSING() << "the cross compiler is not installed";
    MemoryMapRecord record;
    record.accessSize = 4;
    KivLoMemoryOrvEmu& memory = layer(record);
    TempFolder folder;
    const std::string raw = folder.file("raw.bin");
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "binary", elf, raw}, &ok);
    ASSERT_TRUE(ok);
    std::ifstream input(raw, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(input)), {});
    for (const char* format : {"ihex", "srec"}) {
        const std::string image = folder.file(std::string("image.") + (format[0] == 'i' ? "hex" : "srec"));
        captureOutput({"arm-none-eabi-objcopy", "-O", format, elf, image}, &ok);
        ASSERT_TRUE(ok);
        // objcopy fills the gaps between sections with zeros.
        ASSERT_EQ(memory.fillData(0, 0x20000, "", 1, 0, 0), 0);
        recorder_.take();
        KivFileDataPump pump;
        ASSERT_EQ(pump.transfer(nullptr, image.c_str(), &memory, 0, 0xFFFFFFFF, 0, KivFileDataPump::Write),
                  0);
        ASSERT_TRUE(pump.startAddressKnown());
        const auto writes = recorder_.take();
        ASSERT_FALSE(writes.empty());
        std::uint32_t first = writes.front().address;
        std::ostringstream out;
        ASSERT_EQ(pump.copyFromDataSrc(&memory, &out, first,
                                       first + static_cast<std::uint32_t>(expected.size()) - 1),
                  0);
        EXPECT_TRUE(out.str() == expected) << format;
    }
}

TEST(KivLoMemoryOrvEmuMapper, MappedBitsGoThroughTheEmulatorsMapperAndComeBackFromIt) {
    MapperEmu emu;
    MemoryTarget target{&emu};
    MemoryMapRecord record;
    record.servicedMapping = KIV_ATTR_USER | KIV_ATTR_KIV;
    record.mapping = KIV_ATTR_KIV;
    KivLoMemoryOrvEmu memory(target, "T.mem", 3, record);
    EXPECT_EQ(memory.isSupported(0), 1);
    EXPECT_EQ(memory.isSupported(1), 1);

    // Emulation memory over 0x100-0x1FF: the mapper gets the mapped bit, the map the range's bits.
    ASSERT_EQ(memory.changeAttr(0x100, 0x1FF, KIV_ATTR_KIV, KIV_ATTR_KIV), 1);
    ASSERT_EQ(emu.ranges.size(), 1u);
    EXPECT_EQ(emu.ranges[0].address, 0x100u);
    EXPECT_EQ(emu.ranges[0].length, 0x100u);
    EXPECT_EQ(emu.ranges[0].bits, KIV_ATTR_KIV);
    std::uint16_t words[3] = {};
    ASSERT_EQ(memory.getAttr(0xFF, 3, words), 1);
    EXPECT_EQ(words[0] & KIV_ATTR_KIV, 0);
    EXPECT_EQ(words[1] & KIV_ATTR_KIV, KIV_ATTR_KIV);

    // What the emulator's mapper reports is taken into the map when attributes are asked for.
    emu.ranges.push_back({0x400, 0x10, KIV_ATTR_KIV});
    ASSERT_EQ(memory.getAttr(0x400, 1, words), 1);
    EXPECT_EQ(words[0] & KIV_ATTR_KIV, KIV_ATTR_KIV);
    EXPECT_EQ(words[0] & KIV_ATTR_READ, KIV_ATTR_READ) << "the other bits stay";

    // A refused mapper change shows the emulator's text in a box the GUI manager puts up later, and
    // changes nothing.
    RecordingGuiRequests gui;
    ASSERT_EQ(memory.changeAttr(0x500, 0xDEAD, KIV_ATTR_KIV, KIV_ATTR_KIV), 0);
    EXPECT_EQ(gui.ofCode(24),
              (std::vector<RecordingGuiRequests::Request>{{24, "Krestovan/T|mapper full|", 0}}));
    ASSERT_EQ(memory.getAttr(0x600, 1, words), 1);
    EXPECT_EQ(words[0] & KIV_ATTR_KIV, 0);
}

} // namespace
