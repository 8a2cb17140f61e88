// A module-family universe over the emulator without hardware, created through the broker: memory
// through a minimal source over MemRead/MemWrite behind the data-source cache, registers through the
// register source on a CPU layer that asks the emulator.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLo/KivState.h"
#include "StubLoCpu.h"
#include "VoidrelModule.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivDataSrcOrvEmuCpu.h"

namespace {

// Target memory as a memory layer serves it: writes mark the run state, whose memory age is the data age.
class UniverseMemory : public KivDataSrc {
public:
    UniverseMemory(IOrvEmu* emu, KivState& state) : KivDataSrc("T.mem", 1, 0), emu_(emu), state_(state) {}
    // Runs shutdown() here because this destructor's body executes while the overrides and emu_
    // still exist; by the base destructor they are gone.
    ~UniverseMemory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // Counted before the call, so a failing read counts too. The test tells a cache hit from a
        // real read by this number.
        ++emulatorReads;
        return emu_->MemRead(0, 1, address, count, static_cast<std::uint8_t*>(buffer)) == ORV_EMU_OK ? 0 : -1;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        const std::uint32_t result =
            emu_->MemWrite(0, 1, address, count, static_cast<const std::uint8_t*>(buffer));
        // Marked whether or not the write succeeded, so a write that failed partway also moves the
        // memory age. The result is kept first and turned into 0 or -1 afterwards.
        state_.change(KivState::MEMORY_STATE);
        return result == ORV_EMU_OK ? 0 : -1;
    }
    // Address and count are ignored: there is one age for the whole memory, so a write to one
    // address ages every cached range.
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override {
        return state_.getAge(KivState::MEMORY_STATE);
    }

    int emulatorReads = 0;

private:
    // Borrowed, like state_: both must outlive this object.
    IOrvEmu* emu_;
    KivState& state_;
};

// A CPU layer reduced to the emulator's register list.
class EmuCpu : public StubLoCpu {
public:
    EmuCpu(IOrvEmu* emu, KivState& state) : StubLoCpu("T.cpu"), emu_(emu), state_(state) {}
    // A register list of length one: the by-value id serves as the list, and the emulator puts the
    // answer straight into value.
    bool getRegister(std::uint32_t id, std::uint32_t& value) override {
        return emu_->CpuRegListGet(1, &id, &value) == ORV_EMU_OK;
    }
    bool setRegister(std::uint32_t id, std::uint32_t value) override {
        const bool done = emu_->CpuRegListSet(1, &id, &value) == ORV_EMU_OK;
        // Marks PC_STATE, whereas getStateAge() reports the age of CPU_STATE. The mark is made
        // even when the emulator refused the value.
        state_.change(KivState::PC_STATE);
        return done;
    }
    std::uint32_t getStateAge() override { return state_.getAge(KivState::CPU_STATE); }

private:
    IOrvEmu* emu_;
    KivState& state_;
};

TEST(VoidrelUniverseTest, WritesAndCachedReadsReachTheEmulator) {
    VoidrelModule voidrel;
    IOrvEmu* emu = voidrel.emu;
    ASSERT_NE(emu, nullptr) << voidrel.error;
    {
        // The inner block ends every object holding the raw emulator pointer before voidrel's
        // destructor releases the emulator.
        KivState state("T.state");
        installTargetDependencies(state);
        UniverseMemory memory(emu, state);
        KivDataSrcCache cache("T.mem.cache", 0, 1, 0);
        cache.sourceGate().connect(&memory);
        EmuCpu cpu(emu, state);
        KivDataSrcOrvEmuCpu registers("T.reg", 32);
        registers.cpuGate().connect(&cpu);

        CpuAddressUniverseOrvEmu universe("ARM7TDMI", "T.univ");
        CpuAddressSpace code("T.Code", "Code");
        code.setIndex(CPU_SPACE_CODE);
        // The space gets two routes to the same memory: this one direct, the next through the
        // cache, whose own source is again memory.
        code.dataSrc().connect(&memory);
        code.cacheDataSrc().connect(&cache);
        CpuAddressSpace reg("T.Reg", "Reg");
        reg.setIndex(CPU_SPACE_REG);
        // The register source fills both roles, so no KivDataSrcCache stands between this space
        // and the registers.
        reg.dataSrc().connect(&registers);
        reg.cacheDataSrc().connect(&registers);
        ASSERT_TRUE(universe.addSpace(&code));
        ASSERT_TRUE(universe.addSpace(&reg));

        const CpuAddress at{0x2000, CPU_ADDR_LINEAR, CPU_SPACE_MEMORY}; // folds to the code space
        const std::uint8_t written[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(universe.writeData(at, 4, written, 0), 0);
        std::uint8_t back[4] = {};
        ASSERT_EQ(universe.readData(at, 4, back, 0, true), 0);
        EXPECT_EQ(std::memcmp(back, written, 4), 0);
        // The write did not go through readData, so the count is 1 after the first read, stays 1
        // for the repeat and becomes 2 once the age changes.
        EXPECT_EQ(memory.emulatorReads, 1);
        // Cleared so that the next comparison cannot pass on bytes left from the first read.
        std::memset(back, 0, 4);
        ASSERT_EQ(universe.readData(at, 4, back, 0, true), 0);
        EXPECT_EQ(std::memcmp(back, written, 4), 0);
        EXPECT_EQ(memory.emulatorReads, 1) << "served from the cache";
        // Only the age moves, the bytes stay the same, so the read count is what shows the
        // refetch.
        state.change(KivState::MEMORY_STATE);
        ASSERT_EQ(universe.readData(at, 4, back, 0, true), 0);
        EXPECT_EQ(memory.emulatorReads, 2) << "a new memory age reads again";

        const CpuAddress r5{5, CPU_ADDR_REGISTER, CPU_SPACE_REG};
        const std::uint32_t value = 0x12345678;
        // Success is 1 here for the one register, where the memory calls above return 0.
        ASSERT_EQ(universe.writeData(r5, 1, &value, 0), 1);
        std::uint32_t read = 0;
        ASSERT_EQ(universe.readData(r5, 1, &read, 0, true), 1);
        EXPECT_EQ(read, value);
        std::uint32_t direct = 0;
        std::uint32_t number = 5;
        // Asks the emulator directly, past the universe and the register source, to show that the
        // value really arrived there.
        ASSERT_EQ(emu->CpuRegListGet(1, &number, &direct), ORV_EMU_OK);
        EXPECT_EQ(direct, value);

        // Each connection made above is undone while both of its ends are still alive.
        registers.cpuGate().disconnect();
        cache.sourceGate().disconnect();
        code.dataSrc().disconnect();
        code.cacheDataSrc().disconnect();
        reg.dataSrc().disconnect();
        reg.cacheDataSrc().disconnect();
    }
}

} // namespace
