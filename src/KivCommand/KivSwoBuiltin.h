#pragma once
// The SWO controller inside the program, for emulators whose SWO receiver is driven directly: it sends
// short register commands over the target's link, programs the target's TPIU through emulator memory
// accesses and sets the link parameters that frame and show the SWO data. Mode, pin, speed and framing
// live in the emulator and the link; the controller keeps nothing between commands.
//
//     ENABLE UART 24 Mhz/2      PIN TRACECLK      ITM 3 TEXT      TPIU DIV 7      RD 9      STAT

#include <cstdint>

class IOrvCom;
class IOrvProtocol;
class IOrvTerminal;
class KivTargetOrvEmu;

class KivSwoBuiltin {
public:
    explicit KivSwoBuiltin(KivTargetOrvEmu& target);

    // Null when the command succeeded, else the error text (constant, not owned). Output goes to the
    // terminal when one is given.
    const char* execute(const char* text, IOrvTerminal* terminal);

    // The receiver's register commands on the link.
    static constexpr std::uint8_t writeRegister = 0x1F;
    static constexpr std::uint8_t readRegister = 0x1E;
    // The receiver register's code for index 0 to 15.
    static std::uint8_t registerCode(int index) {
        return static_cast<std::uint8_t>(index < 8 ? 0x20 + index : 0x28 + index);
    }
    // TPIU registers of the target, reached through emulator memory.
    static constexpr std::uint32_t tpiuPrescaler = 0xE0040010;
    static constexpr std::uint32_t tpiuPinProtocol = 0xE00400F0;
    static constexpr std::uint32_t tpiuFormatter = 0xE0040304;
    static constexpr std::uint32_t tpiuDeviceId = 0xE0040FC8;

private:
    IOrvProtocol* protocol_;
    IOrvCom* link_;
    KivTargetOrvEmu& target_;
};
