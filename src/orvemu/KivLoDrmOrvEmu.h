#pragma once
// The debug-resource layer of module targets: user breakpoints stay in the emulator between runs, the
// temporaries of a run-to replace them for one run, and the complex-event signals go to the emulator
// as one escape command. Software breakpoints, where the CPU definition asks for them, are planted in
// target memory around each run; banked code goes through the target's bank manager.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "KivDrm/KivLoDrm.h"
#include "core/DefTree.h"
#include "modules/frame/SoftBrk.h"
#include "orvemu/OrvEmuTargetPort.h"

class KivLoDrmOrvEmu : public KivLoDrm {
public:
    static const KivDrmSignal signals[];

    explicit KivLoDrmOrvEmu(std::string_view name);
    ~KivLoDrmOrvEmu() override;

    // Stands for the layer's gate to its target; null disconnects.
    void setTarget(OrvEmuTargetPort* target);
    // Replaces the software-breakpoint object; a code length of 0 means hardware breakpoints.
    void installSoftBrk(IOrvEmu* emulator, std::uint8_t memoryType, std::int32_t codeLength, const void* code,
                        std::int32_t capacity);
    // Software breakpoints as the CPU definition's "Breakpoints" record asks for them: its "Memory" type,
    // its "Length" and the "OpCode" as the break code. False when the definition has no such record;
    // the breakpoints stay in hardware then.
    bool installSoftBrk(IOrvEmu* emulator, const DefTree& cpuDefinition);

    std::int32_t isSupported(std::int32_t feature) override;
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address, std::uint32_t attribute,
                          std::int32_t running) override;
    std::int32_t clearBreaks(std::int32_t kind, std::int32_t running) override;
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t a3,
                            std::uintptr_t a4, std::uintptr_t a5) override;

    SoftBrk* softBrk() { return softBrk_.get(); }
    bool hardwareBreakpoints() const { return hardware_; }
    std::int32_t armed() const { return armed_; }

private:
    bool implemented(IOrvEmu* emu, const char* function);
    void probeCapabilities(IOrvEmu* emu);
    std::uint32_t composeAttribute(std::uint32_t address, std::uint32_t attribute, bool withMode);
    std::int32_t rearm(IOrvEmu* emu);
    std::int32_t armTemporaries(IOrvEmu* emu);
    std::int32_t sendEvents();
    std::int32_t readPcSamples(IOrvEmu* emu);
    void beforeRun(IOrvEmu* emu, std::int32_t& result);
    void afterStop(IOrvEmu* emu);

    std::recursive_mutex targetLock_;
    OrvEmuTargetPort* target_ = nullptr;
    KivBreakList userBreaks_;
    KivBreakList tempBreaks_;
    std::unique_ptr<SoftBrk> softBrk_;
    std::uint16_t eventMask_ = 0;
    std::uint16_t eventAddress_ = 0;
    bool hardware_ = true;
    bool probed_ = false;
    std::uint8_t capability_ = 0;
    // The capability as probed: the breakpoint types (bits 2 and 3) the emulator can give.
    std::uint8_t offered_ = 0;
    std::uint32_t globalAttribute_ = 0xC0000001;
    std::int32_t armed_ = 0;
    std::int32_t pcSampling_ = -1;
};
