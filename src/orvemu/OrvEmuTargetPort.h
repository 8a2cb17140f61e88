#pragma once
// What the module-family layers need of their target. The target implements it; tests stand in for it.

#include <cstdint>
#include <string>
#include <string_view>

class BankManager;
class IOrvEmu;
class IOrvMemAcc;

class OrvEmuTargetPort {
public:
    // The emulator interface (the synchronised one when the module offers it), null while not connected.
    virtual IOrvEmu* emulator() = 0;
    virtual std::string targetName() = 0;
    virtual std::string cpuName() = 0;
    // Null when the target has no code banks.
    virtual BankManager* bankManager() = 0;
    // The flash module while a flash load is active, else null. Asked once per transfer, so that a
    // transfer goes one way from its start to its end.
    virtual IOrvMemAcc* flashPath() { return nullptr; }
    // The user-visible system log.
    virtual void systemLog(std::string_view text) = 0;
    // The instruction-set mode at the address, 0 when the CPU has one only.
    virtual std::uint32_t asmMode(std::uint32_t) { return 0; }
    // The byte order of the memory at the address: 0x200 big-endian, 0x400 little-endian, 0 not known.
    virtual std::uint32_t memoryByteOrder(std::uint32_t) { return 0; }
    // The target's virtual I/O object runs the command without output; nothing without one.
    virtual void executeVio(const char*) {}
    // Arming temporary breakpoints cleared the emulator's events; the complex-event setup goes back in.
    virtual void reactivateComplexEvents() {}

protected:
    ~OrvEmuTargetPort() = default;
};
