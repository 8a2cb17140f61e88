#pragma once
// The data space of a target on the emulator without hardware, as the windows read it after a stop: the
// memory layer over the emulator, the data-source cache before it, and an address universe whose space 6
// is the two of them. The run state's changes make the cache stale.

#include <string>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLo/KivState.h"
#include "VoidrelModule.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

class BenchPort : public OrvEmuTargetPort {
public:
    explicit BenchPort(IOrvEmu* emu) : emu_(emu) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "Bench"; }
    std::string cpuName() override { return "Cortex"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

// Check emulatorMissing() before use: without the emulator module nothing is connected.
class VoidrelDataSpace {
public:
    VoidrelDataSpace() {
        if (!started)
            return;
        memory.stateGate().connect(&runState);
        cache.sourceGate().connect(&memory);
        data.setIndex(CPU_SPACE_DATA);
        data.dataSrc().connect(&memory);
        data.cacheDataSrc().connect(&cache);
        universe.addSpace(&data);
    }
    ~VoidrelDataSpace() {
        if (!started)
            return;
        data.dataSrc().disconnect();
        data.cacheDataSrc().disconnect();
        cache.sourceGate().disconnect();
        memory.stateGate().disconnect();
    }
    // The reason, or empty when the emulator is there.
    std::string emulatorMissing() const {
        return voidrel.emu == nullptr ? "no emulator without hardware: " + voidrel.error : std::string();
    }

    VoidrelModule voidrel;
    bool started{start(voidrel)};
    BenchPort port{voidrel.emu};
    MemoryMapRecord record{mapOf(0, 0xFFFF)};
    KivState runState{"bench.state"};
    KivLoMemoryOrvEmu memory{port, "bench.data", CPU_SPACE_DATA, record};
    KivDataSrcCache cache{"bench.cache", 0, 1, 0};
    CpuAddressUniverse universe{"bench.univ"};
    CpuAddressSpace data{"bench.univ.data", "Data"};

private:
    // The emulator is initialised before the layers over it are made.
    static bool start(VoidrelModule& module) {
        if (module.emu != nullptr)
            module.emu->KivInit(nullptr);
        return module.emu != nullptr;
    }
    static MemoryMapRecord mapOf(std::uint32_t min, std::uint32_t max) {
        MemoryMapRecord map;
        map.min = min;
        map.max = max;
        return map;
    }
};
