// The interpreter's pin command: the probe's JTAG and extra pins shown by their TI or ARM names, or set.
#include "OrvJtagCmdExec.h"

#include "JtagCmdText.h"

#include <cctype>
#include <cstring>
#include <string>

using jtagcmd::format;
using jtagcmd::isWordChar;
using jtagcmd::itemsEnd;
using jtagcmd::keyword;
using jtagcmd::skipBlanks;

namespace {

struct PinName {
    int group; // 0 the JTAG pins, 1 the extra pins
    int bit;
    const char* ti;
    const char* arm;
    bool settable;
};

const PinName PIN_NAMES[] = {
    {0, 0x20, "TDO", "TDO", false},    {0, 0x10, "RTCK", "RTCK", true},  {0, 0x08, "TRST", "TRST", true},
    {0, 0x04, "TCK", "TCK", true},     {0, 0x02, "TMS", "TMS", true},    {0, 0x01, "TDI", "TDI", true},
    {1, 0x80, "PD", "vSupply", false}, {1, 0x20, "", "DBGACK", false},   {1, 0x04, "", "RESET", true},
    {1, 0x02, "EMU1", "", true},       {1, 0x01, "EMU0", "DBGRQ", true},
};

// What one pin command names: the pins of each group, the levels set, and its options.
struct PinRequest {
    int named[2] = {0, 0}, values[2] = {0, 0};
    bool setting = false, getting = false;
    int options = 0;
};

const char* readPinOption(const char*& p, int& options) {
    if (keyword(p, "/ti"))
        options |= 1;
    else if (keyword(p, "/arm"))
        options |= 2;
    else if (keyword(p, "/bin"))
        options |= 4;
    else
        return "Unknown option of pin (only /ti, /arm and /bin are allowed)";
    return nullptr;
}

// The pin named at `p` by its TI or ARM name, `p` past the name; null for no pin's name.
const PinName* findPin(const char*& p) {
    const PinName* pin = nullptr;
    for (const PinName& candidate : PIN_NAMES) {
        for (const char* name : {candidate.ti, candidate.arm})
            if (*name && !pin) {
                const char* q = p;
                // "=" may follow a name directly, so the name ends at anything but a letter or digit.
                if (strncasecmp(q, name, std::strlen(name)) == 0 && !isWordChar(q[std::strlen(name)])) {
                    p += std::strlen(name);
                    pin = &candidate;
                }
            }
        if (pin)
            break;
    }
    return pin;
}

// One pin, alone to be shown or with "=" and the level to set.
const char* readPinItem(const char*& p, PinRequest& r) {
    const PinName* pin = findPin(p);
    if (!pin)
        return "Unknown name of pin used";
    if (r.named[pin->group] & pin->bit)
        return "Same pin used twice in one command";
    r.named[pin->group] |= pin->bit;
    skipBlanks(p);
    if (*p == '=') {
        ++p;
        skipBlanks(p);
        const char v = char(std::toupper(static_cast<unsigned char>(*p)));
        if (v != '0' && v != '1' && v != 'H' && v != 'L')
            return "Only 0 1 H or L can be used as pin value";
        if (!pin->settable)
            return "This pin cannot be set";
        if (v == '1' || v == 'H')
            r.values[pin->group] |= pin->bit;
        ++p;
        r.setting = true;
    } else
        r.getting = true;
    if (r.setting && r.getting)
        return "Cannot set and get pins in one command";
    skipBlanks(p);
    return nullptr;
}

// The JTAG pins, the extra pins and, with the latch, which extra pins changed since last asked.
void readPinState(IOrvJtagLow& low, bool withLatch, unsigned char* current) {
    low.Cmd0(CMD0_PINS_GET);
    low.Cmd0(CMD0_XPINS_GET);
    if (withLatch)
        low.Cmd0(CMD0_XPINS_DELTA);
    low.Read(withLatch ? 3 : 2, current);
}

void setPins(IOrvJtagLow& low, const PinRequest& r, const unsigned char* current) {
    for (int group = 0; group < 2; ++group)
        if (r.named[group]) {
            const int state = (current[group] & ~r.named[group]) | (r.values[group] & r.named[group]);
            low.Cmd1(group == 0 ? CMD1_PINS_CHANGE : CMD1_XPINS_CHANGE, state & 0x3F);
        }
}

void showJtagPins(std::ostream& d, int pinOptions, int named, const unsigned char* current) {
    d << (pinOptions & 4 ? format("  0x%02llX", current[0]) : std::string(" "));
    for (const PinName& pin : PIN_NAMES)
        if (pin.group == 0 && (named & pin.bit))
            d << " " << pin.ti << ((current[0] & pin.bit) ? "=1" : "=0");
    d << "\n";
}

// The extra pins by the names the options ask for, those changed since last asked marked.
void showExtraPins(std::ostream& d, int pinOptions, int named, const unsigned char* current) {
    d << (pinOptions & 4 ? format("  0x%02llX", current[1]) + format("[*=0x%02llX]", current[2])
                         : std::string(" "));
    int changed = 0;
    for (const PinName& pin : PIN_NAMES) {
        if (pin.group != 1 || !(named & pin.bit))
            continue;
        const bool ti = (pinOptions & 1) && *pin.ti, arm = (pinOptions & 2) && *pin.arm;
        if (!ti && !arm)
            continue;
        d << " " << (ti ? pin.ti : "") << (ti && arm ? "/" : "") << (arm ? pin.arm : "")
          << ((current[1] & pin.bit) ? "=1" : "=0");
        if (current[2] & pin.bit) {
            d << "*";
            ++changed;
        }
    }
    if (changed == 1)
        d << " (* - 1 pin changed)";
    else if (changed > 1)
        d << " (* - " << changed << " pins changed)";
    d << "\n";
}

} // namespace

const char* OrvJtagCmdExec::pins(const char*& p) {
    PinRequest r;
    skipBlanks(p);
    while (!itemsEnd(p)) {
        if (*p == '/') {
            if (const char* error = readPinOption(p, r.options))
                return error;
            continue;
        }
        if (const char* error = readPinItem(p, r))
            return error;
    }
    if (r.options)
        pinOptions_ = r.options & 3 ? r.options : r.options | 3;
    const bool all = !r.named[0] && !r.named[1];
    if (all) {
        r.named[0] = 0x3F;
        r.named[1] = 0xA7;
    }
    const bool withLatch = !r.setting && r.named[1] != 0;
    unsigned char current[3] = {};
    readPinState(*low_, withLatch, current);
    if (r.setting) {
        setPins(*low_, r, current);
        return nullptr;
    }
    if (!display_)
        return nullptr;
    if (r.named[0])
        showJtagPins(*display_, pinOptions_, r.named[0], current);
    if (r.named[1])
        showExtraPins(*display_, pinOptions_, r.named[1], current);
    return nullptr;
}
