// The emulator without hardware as a host sees it: created through the broker of the program folder and
// driven through its synchronised interface.

#include "KivTrace/TraceFileIO.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The register number the run test declares as the program counter through PcIndex. It has no
// fixed meaning by itself: the Cortex-M test finds the program counter in register 15.
constexpr std::uint32_t PC = 0x20;

// The cast is unchecked, so it may only be given objects that were created as IOrvEmu or acquired
// from one.
IOrvEmu* asVoidEmu(IOrvInterface* object) {
    return static_cast<IOrvEmu*>(object);
}

// Each test gets a new emulator from the broker, so registers, memory and parameters start fresh.
// The tests drive it through the synchronised interface, which is acquired from the object the
// broker made.
class VoidrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set before the broker is fetched, since that is where the broker is to
        // come from.
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        object = broker->ObjectCreate("IOrvEmu", "Voidrel", "");
        ASSERT_NE(object, nullptr) << broker->LastError();
        plain = asVoidEmu(object);
        emu = asVoidEmu(plain->AcquireInterface("IOrvEmuSync"));
        ASSERT_NE(emu, nullptr);
    }
    void TearDown() override {
        // Only the object the broker created is released; plain and emu are interfaces of that
        // same object. It can still be null here, because TearDown also runs when an ASSERT in
        // SetUp has failed.
        if (object)
            broker->ObjectRelease(object);
    }

    std::uint32_t reg(std::uint32_t number) {
        // A get that reported success without writing would show as 0xDEAD, not as a believable 0
        // or register number.
        std::uint32_t value = 0xDEAD;
        EXPECT_EQ(emu->CpuRegListGet(1, &number, &value), ORV_EMU_OK);
        return value;
    }
    std::uint8_t status() {
        std::uint8_t bits = 0;
        EXPECT_EQ(emu->CpuStatus(&bits), ORV_EMU_OK);
        return bits;
    }
    // The address counts units of the space, the length counts bytes. The buffer starts at 0, so
    // the 0xFF of unwritten memory can only come from the emulator.
    std::vector<std::uint8_t> read(std::uint16_t space, std::uint32_t addr, std::uint32_t len) {
        std::vector<std::uint8_t> bytes(len);
        EXPECT_EQ(emu->MemRead(space, 1, addr, len, bytes.data()), ORV_EMU_OK);
        return bytes;
    }
    // Tells three cases apart: a parameter with an empty value gives "", a name the emulator does
    // not know gives "(unknown)", and one it accepts without filling in a value gives "unset".
    std::string param(const char* name) {
        char value[ORV_TEXT_BUFFER_SIZE] = "unset";
        return emu->ParamGetValue(name, value) ? value : "(unknown)";
    }

    IOrvAPI* broker = nullptr;
    // Owned by this fixture and handed back to the broker in TearDown.
    IOrvInterface* object = nullptr;
    IOrvEmu* plain = nullptr;
    IOrvEmu* emu = nullptr;
};

// A trace file of `count` four-byte samples.
void writeTrace(const std::string& path, std::uint32_t count) {
    struct Source : OrvTrace {
        std::uint32_t count;
        std::uint16_t Size() override { return 4; }
        std::uint32_t Status(std::uint32_t* n) override {
            *n = count;
            return 0;
        }
        // All samples are zero, so the start index does not matter. Each takes four bytes, as Size
        // says.
        std::uint16_t GetSamples(std::uint32_t, std::uint16_t n, void* buffer) override {
            std::memset(buffer, 0, std::size_t{n} * 4);
            return n;
        }
    } source;
    source.count = count;
    TraceFileIO file;
    // ASSERT leaves only this function; the calling test runs on and fails later for lack of the
    // file.
    ASSERT_EQ(file.Write(source, path.c_str(), nullptr), 1u);
}

TEST_F(VoidrelTest, Identity) {
    std::uint16_t version = 0;
    EXPECT_EQ(emu->KivVersion(&version), ORV_EMU_OK);
    EXPECT_EQ(version, 330);
    char logo[64] = {};
    EXPECT_EQ(emu->KivLogo(logo), ORV_EMU_OK);
    EXPECT_STREQ(logo, "EmuDummy");
    EXPECT_STREQ(emu->Name(), "Voidrel");
    // Interface names are matched without regard to case, and asking again gives the same
    // interface, not a new one.
    EXPECT_EQ(plain->AcquireInterface("iorvemusync"), static_cast<IOrvInterface*>(emu));
    EXPECT_EQ(emu->InterfaceGetCount(), 2);
}

TEST_F(VoidrelTest, ImplementedMethodsAndTheirFixedAnswers) {
    std::uint8_t flag = 0;
    // Method names are matched without regard to case as well.
    for (const char* name : {"KivLogo", "cpugo", "MemFill", "TRACEFIND", "BreakSet", "CpuGoTill"}) {
        emu->KivIsImplemented(name, &flag);
        EXPECT_EQ(flag, 1) << name;
    }
    // ExecuteCmd and GetVar answer when called, but are not among the methods it says it has.
    for (const char* name :
         {"BreakClr", "KivIsImplemented", "MapperGet", "KivConnect", "ExecuteCmd", "GetVar"}) {
        emu->KivIsImplemented(name, &flag);
        EXPECT_EQ(flag, 0) << name;
    }
    EXPECT_EQ(emu->KivEscape(0, nullptr, nullptr, nullptr), ORV_EMU_BAD_ARGUMENT);
    const std::uint32_t address = 0x100;
    // Being listed as implemented does not promise success: CpuGoTill answers that the link
    // failed, and MemFill below even that it is not implemented.
    EXPECT_EQ(emu->CpuGoTill(1, &address), ORV_EMU_LINK_FAILED);
    const std::uint8_t pattern = 0;
    EXPECT_EQ(emu->MemFill(0, 1, 0, 4, 1, &pattern), ORV_EMU_NOT_IMPLEMENTED);
    EXPECT_EQ(emu->BreakClr(0, 1, &address), ORV_EMU_NOT_IMPLEMENTED);
    EXPECT_EQ(emu->EventsClear(), ORV_EMU_OK);
    EXPECT_EQ(emu->EventsSetValue(1, 2), ORV_EMU_OK);
    // Events it enables it can take off again: a suspended setup.
    EXPECT_EQ(emu->EventsDisable(), ORV_EMU_OK);
    EXPECT_EQ(emu->EventsMatchClear(1), ORV_EMU_NOT_IMPLEMENTED);
}

// The order of the names is fixed, and an index one past the last gives 0. Names are matched
// without regard to case, while a processor name is given back as it was written.
TEST_F(VoidrelTest, Parameters) {
    EXPECT_EQ(emu->ParamCount(), 4);
    char name[ORV_TEXT_BUFFER_SIZE];
    const char* expected[] = {"MemSpec", "TraceSpec", "PcIndex", "Processor"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(emu->ParamGetName(i, name), 1);
        EXPECT_STREQ(name, expected[i]);
    }
    EXPECT_EQ(emu->ParamGetName(4, name), 0);

    // No core named: the unwinder and the loader see no Cortex-M.
    EXPECT_EQ(param("Processor"), "");
    EXPECT_EQ(emu->ParamSet("processor", "Cortex-M3"), 1);
    EXPECT_EQ(param("PROCESSOR"), "Cortex-M3");

    EXPECT_EQ(param("TraceSpec"), "tdummy");
    EXPECT_EQ(param("pcindex"), "");
    // The number comes back in one form, 0x and eight digits, however short it was entered.
    EXPECT_EQ(emu->ParamSet("PCINDEX", "0x1f"), 1);
    EXPECT_EQ(param("PcIndex"), "0x0000001f");
    // Decimal 31 has no 0x and does not parse. The call still returns 1 and removes the value set
    // before, so success here does not mean that an index is set.
    EXPECT_EQ(emu->ParamSet("PcIndex", "31"), 1);
    EXPECT_EQ(param("PcIndex"), "") << "a value that does not parse means none";
    EXPECT_EQ(emu->ParamSet("memspec", "0=1 3=4"), 1);
    EXPECT_EQ(param("MemSpec"), "0=1 3=4");
    // Only a name that is not in the list makes ParamSet return 0.
    EXPECT_EQ(emu->ParamSet("Speed", "1"), 0);
    EXPECT_EQ(param("Speed"), "(unknown)");
}

TEST_F(VoidrelTest, AParameterFileThatNamesItselfIsReadOnce) {
    TempFolder folder;
    const std::string path = folder.file("in.par");
    // The line that names the file itself comes first, so PcIndex is set only if reading goes on
    // after that line is passed over. The unnamed stream closes the file at the end of the
    // statement, before it is read.
    std::ofstream(path) << "@" << path << "=\nPcIndex=0x1f\n";
    // A name that starts with @ stands for a parameter file, and no value is needed with it.
    EXPECT_EQ(emu->ParamSet(("@" + path).c_str(), nullptr), 1);
    EXPECT_EQ(param("PcIndex"), "0x0000001f");
}

TEST_F(VoidrelTest, RegistersReadTheirOwnNumberUntilTheFirstReset) {
    // Nothing has been written yet, so register 5 reads as 5. After the reset it reads 0 until it
    // is written.
    EXPECT_EQ(reg(5), 5u);
    EXPECT_EQ(emu->CpuReset(), ORV_EMU_OK);
    EXPECT_EQ(reg(5), 0u);
    const std::uint32_t number = 5, value = 7;
    EXPECT_EQ(emu->CpuRegListSet(1, &number, &value), ORV_EMU_OK);
    EXPECT_EQ(reg(5), 7u);

    // Many registers, read back as a list.
    std::vector<std::uint32_t> numbers, values;
    // Numbers 1000 to 1099 with the values 0, 3, 6 up to 297, so a register mixed up with another
    // would show in the comparison.
    for (std::uint32_t i = 0; i < 100; ++i) {
        numbers.push_back(1000 + i);
        values.push_back(i * 3);
    }
    ASSERT_EQ(emu->CpuRegListSet(100, numbers.data(), values.data()), ORV_EMU_OK);
    std::vector<std::uint32_t> back(100);
    ASSERT_EQ(emu->CpuRegListGet(100, numbers.data(), back.data()), ORV_EMU_OK);
    EXPECT_EQ(back, values);

    // Not while running.
    emu->CpuGo();
    std::uint32_t out = 0;
    EXPECT_EQ(emu->CpuRegListGet(1, &number, &out), ORV_EMU_REFUSED);
    EXPECT_EQ(emu->CpuRegListSet(1, &number, &value), ORV_EMU_REFUSED);
}

// Standing in for a Cortex-M core, a reset takes SP and PC from the vector table that the offset
// register points at, and clears the rest as the core does; any other core keeps every register at 0.
TEST_F(VoidrelTest, ACortexMResetTakesStackAndStartFromTheVectorTable) {
    // Stores each word with its lowest byte first: 0x13D becomes 3D 01 00 00. An ASSERT that fails
    // in here leaves only the lambda, not the test.
    auto words = [this](std::uint32_t address, std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        ASSERT_EQ(emu->MemWrite(0, 4, address, static_cast<std::uint32_t>(bytes.size()), bytes.data()),
                  ORV_EMU_OK);
    };
    // Written to register 7 before each reset, to show that the reset clears what an earlier run
    // left behind.
    const std::uint32_t r7 = 7, stale = 0x20000014;
    struct Case {
        const char* processor;
        std::uint32_t vtor; // 0: never written
        std::uint32_t sp, pc, lr, xpsr;
    };
    const Case cases[] = {
        {"Cortex-M3", 0, 0x20010000, 0x13C, 0xFFFFFFFF, 0x01000000},
        {"cortex-m4", 0x08000000, 0x20008000, 0x08000100, 0xFFFFFFFF, 0x01000000},
        {"ARM7TDMI", 0, 0, 0, 0, 0},
    };
    // A table holds the stack pointer and then the start address, whose bit 0 marks Thumb code and
    // is not part of the program counter: 0x13D starts at 0x13C. The second table has other
    // values, so the result shows which of them was read.
    words(0, {0x20010000, 0x13D});
    words(0x08000000, {0x20008000, 0x08000101});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processor);
        ASSERT_EQ(emu->ParamSet("Processor", c.processor), 1);
        // The cases share one memory, so the offset of the case before must be overwritten.
        // 0xFFFFFFFF is what unwritten memory reads as, so it stands for a register never set, and
        // the reset then uses the table at 0.
        words(0xE000ED08, {c.vtor == 0 ? 0xFFFFFFFFu : c.vtor});
        ASSERT_EQ(emu->CpuRegListSet(1, &r7, &stale), ORV_EMU_OK);
        ASSERT_EQ(emu->CpuReset(), ORV_EMU_OK);
        // Registers 13, 14, 15 and 16 are the stack pointer, link register, program counter and
        // status register. The ARM7TDMI row gets 0 in all four although a table lies at 0.
        EXPECT_EQ(reg(13), c.sp);
        EXPECT_EQ(reg(15), c.pc);
        EXPECT_EQ(reg(14), c.lr);
        EXPECT_EQ(reg(16), c.xpsr);
        EXPECT_EQ(reg(7), 0u);
    }
}
TEST_F(VoidrelTest, MemoryKeepsWhatWasWrittenAndReadsFFElsewhere) {
    EXPECT_EQ(read(0, 0x1000, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    const std::uint8_t first[4] = {1, 2, 3, 4};
    const std::uint8_t second[2] = {9, 8};
    // The second write covers addresses 11 and 12 inside the first, which spans 10 to 13: 1 2 3 4
    // becomes 1 9 8 4, with 0xFF on both sides.
    ASSERT_EQ(emu->MemWrite(0, 1, 10, 4, first), ORV_EMU_OK);
    ASSERT_EQ(emu->MemWrite(0, 1, 11, 2, second), ORV_EMU_OK);
    EXPECT_EQ(read(0, 9, 6), (std::vector<std::uint8_t>{0xFF, 1, 9, 8, 4, 0xFF}));

    // Writes that bridge, cover and sit inside earlier ones: the latest bytes win everywhere.
    const std::uint8_t third[3] = {5, 5, 5};
    ASSERT_EQ(emu->MemWrite(0, 1, 20, 3, third), ORV_EMU_OK);
    const std::uint8_t bridge[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // The bridge spans 13 to 20 and so replaces the last byte of the first block and the first
    // byte of the third. The two 5s left are at 21 and 22, and 23 was never written.
    ASSERT_EQ(emu->MemWrite(0, 1, 13, 8, bridge), ORV_EMU_OK);
    EXPECT_EQ(read(0, 10, 14), (std::vector<std::uint8_t>{1, 9, 8, 7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 0xFF}));
    // Writes over 10 to 13 once more; the 7 at 14 belongs to the bridge and has to stay.
    ASSERT_EQ(emu->MemWrite(0, 1, 10, 4, first), ORV_EMU_OK);
    EXPECT_EQ(read(0, 10, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 7}));

    EXPECT_EQ(read(1, 10, 2), (std::vector<std::uint8_t>{0xFF, 0xFF})) << "spaces are kept apart";
}

// Space 3 has two bytes to an address, so the three bytes fill 0x10 and the first half of 0x11.
// Reading from 0x11 therefore starts at the third byte, and the other half still reads 0xFF.
TEST_F(VoidrelTest, AddressesCountUnitsOfTheSpace) {
    // The entry 13=1 comes first and contains the text 3=1. Space 3 gets its 2 only if the whole
    // number is compared.
    ASSERT_EQ(emu->ParamSet("MemSpec", "13=1 3=2"), 1);
    const std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(emu->MemWrite(3, 2, 0x10, 3, bytes), ORV_EMU_OK);
    EXPECT_EQ(read(3, 0x10, 4), (std::vector<std::uint8_t>{1, 2, 3, 0xFF}));
    EXPECT_EQ(read(3, 0x11, 2), (std::vector<std::uint8_t>{3, 0xFF}));
}

TEST_F(VoidrelTest, WritesThatCannotBeKeptAreRefused) {
    const std::uint8_t byte = 0x42;
    // Ten different spaces can hold data. Writing to one of them again is still possible
    // afterwards, as the writes to spaces 0 and 1 below show.
    for (std::uint16_t space = 0; space < 10; ++space)
        ASSERT_EQ(emu->MemWrite(space, 1, 0, 1, &byte), ORV_EMU_OK);
    EXPECT_EQ(emu->MemWrite(10, 1, 0, 1, &byte), ORV_EMU_BAD_ARGUMENT) << "an eleventh space";
    // The refused write left nothing behind, and reading a space that holds nothing is no error.
    EXPECT_EQ(read(10, 0, 1), (std::vector<std::uint8_t>{0xFF}));

    std::vector<std::uint8_t> big(0x100000, 0x11);
    // 0x100000 bytes in one write are too many, one byte less is accepted. The last byte kept is
    // then at 0xFFFFE.
    EXPECT_EQ(emu->MemWrite(0, 1, 0, 0x100000, big.data()), ORV_EMU_BAD_ARGUMENT);
    EXPECT_EQ(emu->MemWrite(0, 1, 0, 0xFFFFF, big.data()), ORV_EMU_OK);
    EXPECT_EQ(read(0, 0xFFFFE, 2), (std::vector<std::uint8_t>{0x11, 0xFF}));

    const std::uint8_t top[2] = {1, 2};
    // Of the two bytes only the first has an address left in the space; the write is accepted all
    // the same, and that byte can be read back.
    EXPECT_EQ(emu->MemWrite(1, 1, 0xFFFFFFFF, 2, top), ORV_EMU_OK) << "the last address of the space";
    EXPECT_EQ(read(1, 0xFFFFFFFF, 1), (std::vector<std::uint8_t>{1}));
}

// A run ends after a number of status calls, not after a time: ten report 0x03, the next one 0x01.
// It starts on the breakpoint at 0x100 and does not stop there but at 0x200, and the run after
// that comes round to 0x100 again.
TEST_F(VoidrelTest, ARunStopsAtTheNextBreakpointAlternately) {
    // Tells the emulator which register to set to the breakpoint's address when a run stops.
    ASSERT_EQ(emu->ParamSet("PcIndex", "0x20"), 1);
    ASSERT_EQ(emu->CpuReset(), ORV_EMU_OK);
    const std::uint32_t pcNumber = PC, start = 0x100;
    ASSERT_EQ(emu->CpuRegListSet(1, &pcNumber, &start), ORV_EMU_OK);
    const std::uint32_t breaks[2] = {0x100, 0x200};
    ASSERT_EQ(emu->BreakSet(0, 2, breaks), ORV_EMU_OK);

    for (std::uint32_t expected : {0x200u, 0x100u, 0x200u}) {
        ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(status(), 0x03) << "status call " << i + 1;
        EXPECT_EQ(status(), 0x01);
        // Read only after the status shows the stop, because registers are refused during a run.
        EXPECT_EQ(reg(PC), expected);
    }
    // The last run ended by itself at a breakpoint, so there is nothing left to stop.
    EXPECT_EQ(emu->CpuStop(), ORV_EMU_REFUSED);
}

TEST_F(VoidrelTest, WithoutBreakpointsTheTargetRunsUntilStopped) {
    const std::uint32_t address = 0x100;
    ASSERT_EQ(emu->BreakSet(0, 1, &address), ORV_EMU_OK);
    // The breakpoint is set and then cleared, so the test also shows that clearing takes away its
    // effect on a run.
    ASSERT_EQ(emu->BreakClear(0), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    // Thirty calls are well past the ten after which a run with breakpoints stops.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(status(), 0x03);
    EXPECT_EQ(emu->CpuStop(), ORV_EMU_OK);
    EXPECT_EQ(status(), 0x01);
    EXPECT_EQ(emu->CpuStop(), ORV_EMU_REFUSED);
}

TEST_F(VoidrelTest, TraceNeedsKivInit) {
    std::uint32_t word = 0, count = 9;
    // The call is refused but still fills in both values: the count given as 9 comes back as 0.
    EXPECT_EQ(emu->TraceStatus(&word, &count), ORV_EMU_REFUSED);
    EXPECT_EQ(word, 0x80u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(emu->TraceStart(), ORV_EMU_REFUSED);
    std::uint16_t size = 0;
    EXPECT_EQ(emu->TraceSize(&size), ORV_EMU_REFUSED);
}

// The series is numbered from 0, and a stop moves on to the next number; when that file is missing
// it starts again at 0. With files 0 and 1 the counts go 3, 5, 3, 5. A stop, a single step and the
// end of a trace recording each move it on.
TEST_F(VoidrelTest, EachStopShowsTheNextTraceFileOfTheSeries) {
    TempFolder folder;
    const std::string base = folder.file("tdummy");
    writeTrace(base + "_f0_0.trc", 3);
    writeTrace(base + "_f0_1.trc", 5);
    // The base name is set before KivInit, which loads the first file of the series.
    ASSERT_EQ(emu->ParamSet("TraceSpec", base.c_str()), 1);
    ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);

    std::uint32_t word = 0, count = 0;
    ASSERT_EQ(emu->TraceStatus(&word, &count), ORV_EMU_OK);
    EXPECT_EQ(count, 3u);
    std::uint16_t size = 0;
    ASSERT_EQ(emu->TraceSize(&size), ORV_EMU_OK);
    EXPECT_EQ(size, 4);
    std::uint32_t capacity = 0;
    ASSERT_EQ(emu->TraceMaxCount(&capacity), ORV_EMU_OK);
    // The capacity is the sample count of the loaded file, not a fixed size.
    EXPECT_EQ(capacity, 3u);

    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    // Bit 0 of the status word is set during a run and cleared by the stop.
    emu->TraceStatus(&word, &count);
    EXPECT_EQ(word & 0x01, 0x01u) << "recording while running";
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
    emu->TraceStatus(&word, &count);
    EXPECT_EQ(word & 0x01, 0u);
    EXPECT_EQ(count, 5u) << "run 1";
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    emu->TraceStatus(&word, &count);
    EXPECT_EQ(count, 3u) << "no run 2: back to run 0";

    ASSERT_EQ(emu->TraceStart(), ORV_EMU_OK);
    ASSERT_EQ(emu->TraceStop(), ORV_EMU_OK);
    emu->TraceStatus(&word, &count);
    EXPECT_EQ(count, 5u);
    std::uint16_t format = 9;
    ASSERT_EQ(emu->TraceGetFormat(&format), ORV_EMU_OK);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(emu->TraceInit(), ORV_EMU_OK);
}

TEST_F(VoidrelTest, SamplesOfTheLoadedTraceFileAreDeliveredUpToItsEnd) {
    std::uint16_t count = 2;
    // Room for five samples of four bytes, so that samples delivered beyond the end of the trace
    // would land in the buffer and be noticed.
    std::uint8_t samples[5 * 4] = {};
    EXPECT_EQ(emu->TraceGetSamples(0, &count, samples), ORV_EMU_REFUSED) << "before KivInit";
    // A refused call sets the count to 0, so a caller that looks only at the count finds no
    // samples.
    EXPECT_EQ(count, 0);

    TempFolder folder;
    const std::string base = folder.file("tdummy");
    // A single file without a run number in its name is found too.
    writeTrace(base + ".trc", 3);
    ASSERT_EQ(emu->ParamSet("TraceSpec", base.c_str()), 1);
    ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);
    std::memset(samples, 0xEE, sizeof samples);
    count = 5;
    // Five samples are asked for from index 1 on, but the trace has three, so two come. They fill
    // bytes 0 to 7, and byte 8 keeps its 0xEE.
    ASSERT_EQ(emu->TraceGetSamples(1, &count, samples), ORV_EMU_OK);
    EXPECT_EQ(count, 2) << "samples 1 and 2 only";
    EXPECT_EQ(samples[7], 0);
    EXPECT_EQ(samples[8], 0xEE) << "nothing written past the delivered samples";
    count = 1;
    // An index equal to the sample count is no error; it succeeds with no samples.
    ASSERT_EQ(emu->TraceGetSamples(3, &count, samples), ORV_EMU_OK);
    EXPECT_EQ(count, 0) << "past the end";
    EXPECT_EQ(emu->TraceGetSamples(0, nullptr, samples), ORV_EMU_BAD_ARGUMENT);
    count = 1;
    EXPECT_EQ(emu->TraceGetSamples(0, &count, nullptr), ORV_EMU_BAD_ARGUMENT);
}

} // namespace
