/*
 * Exchanges short fixed byte commands with the emulator to switch its firmware mode and read a
 * version number. readModuleVersion() picks the mode from the model, lets setModuleMode() enter it
 * and ask, then calls it again for the working mode. The first step that fails ends the sequence,
 * so no later command is sent.
 */
#include "diag/Sondrel/ModeSwitch.h"

#include "interfaces/IOrvCom.h"

namespace sondrel {

namespace {
constexpr int kWorkingMode = 15;
constexpr int kJtagMode = 0;
constexpr int kHoz51Mode = 4;
constexpr std::uint8_t kVersionRegisterFrom = 13;
constexpr std::uint8_t kWithoutVersionRegister = 14;
} // namespace

// `version` is written only after every step has succeeded, so an error text leaves the caller's
// value unchanged.
std::string setModuleMode(IOrvCom* link, int mode, std::uint8_t* version, LegacyClock& clock) {
    if (!link->Reset())
        return "Cannot reset emulator";
    clock.sleep(100);
    const unsigned char change[3] = {0xA5, 0x5A, static_cast<unsigned char>(mode)};
    unsigned char echo[3] = {};
    if (link->txrx(3, change, 3, echo) != 3 || echo[0] != change[0] || echo[1] != change[1] ||
        echo[2] != change[2])
        return "Cannot initialize emulator";
    if (!version)
        return {};
    const unsigned char ask = 0x10;
    unsigned char answer = 0;
    if (link->txrx(1, &ask, 1, &answer) != 1)
        return "Cannot read module version";
    // Only the low four bits count: 0x2D gives 13, which in mode 0 leads to the register read,
    // whose whole byte then replaces it; 0x2E gives 14 and stays.
    std::uint8_t value = answer & 0x0F;
    if (mode == kJtagMode && value >= kVersionRegisterFrom && value != kWithoutVersionRegister) {
        const unsigned char read[3] = {0x18, 0x04, 0x16};
        if (link->txrx(3, read, 1, &answer) != 1)
            return "Cannot read Strovik version register";
        value = answer;
    }
    *version = value;
    return {};
}

bool readModuleVersion(IOrvCom* link, std::ostream* log, std::uint16_t model, std::uint16_t& version,
                       LegacyClock& clock) {
    int mode;
    switch (model) {
    case 2:
    case 3:
    case 5:
    case 6:
        mode = kJtagMode;
        break;
    case 1:
    case 4:
        mode = kHoz51Mode;
        break;
    default:
        return true;
    }
    auto failed = [log](const std::string& text) {
        if (log)
            *log << text << "\n";
        return false;
    };
    std::uint8_t value = 0;
    if (std::string error = setModuleMode(link, mode, &value, clock); !error.empty())
        return failed(error);
    if (mode == kHoz51Mode) {
        const unsigned char ask[2] = {0x15, 0xF0};
        unsigned char answer = 0;
        if (link->txrx(2, ask, 1, &answer) != 1)
            return failed("Cannot read version from HOZ51 emulator");
        value = answer;
    }
    // Stored before the switch back, so it is set even when that switch fails and the result is
    // false.
    version = value;
    if (std::string error = setModuleMode(link, kWorkingMode, nullptr, clock); !error.empty())
        return failed(error);
    return true;
}

} // namespace sondrel
