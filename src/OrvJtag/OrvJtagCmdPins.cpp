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

} // namespace

const char* OrvJtagCmdExec::pins(const char*& p) {
    int named[2] = {0, 0}, values[2] = {0, 0};
    bool setting = false, getting = false;
    int options = 0;
    skipBlanks(p);
    while (!itemsEnd(p)) {
        if (*p == '/') {
            if (keyword(p, "/ti"))
                options |= 1;
            else if (keyword(p, "/arm"))
                options |= 2;
            else if (keyword(p, "/bin"))
                options |= 4;
            else
                return "Unknown option of pin (only /ti, /arm and /bin are allowed)";
            continue;
        }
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
        if (!pin)
            return "Unknown name of pin used";
        if (named[pin->group] & pin->bit)
            return "Same pin used twice in one command";
        named[pin->group] |= pin->bit;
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
                values[pin->group] |= pin->bit;
            ++p;
            setting = true;
        } else
            getting = true;
        if (setting && getting)
            return "Cannot set and get pins in one command";
        skipBlanks(p);
    }
    if (options)
        pinOptions_ = options & 3 ? options : options | 3;
    const bool all = !named[0] && !named[1];
    if (all) {
        named[0] = 0x3F;
        named[1] = 0xA7;
    }
    const bool withLatch = !setting && named[1] != 0;
    low_->Cmd0(CMD0_PINS_GET);
    low_->Cmd0(CMD0_XPINS_GET);
    if (withLatch)
        low_->Cmd0(CMD0_XPINS_DELTA);
    unsigned char current[3] = {};
    low_->Read(withLatch ? 3 : 2, current);
    if (setting) {
        for (int group = 0; group < 2; ++group)
            if (named[group]) {
                const int state = (current[group] & ~named[group]) | (values[group] & named[group]);
                low_->Cmd1(group == 0 ? CMD1_PINS_CHANGE : CMD1_XPINS_CHANGE, state & 0x3F);
            }
        return nullptr;
    }
    if (!display_)
        return nullptr;
    std::ostream& d = *display_;
    if (named[0]) {
        d << (pinOptions_ & 4 ? format("  0x%02llX", current[0]) : std::string(" "));
        for (const PinName& pin : PIN_NAMES)
            if (pin.group == 0 && (named[0] & pin.bit))
                d << " " << pin.ti << ((current[0] & pin.bit) ? "=1" : "=0");
        d << "\n";
    }
    if (named[1]) {
        d << (pinOptions_ & 4 ? format("  0x%02llX", current[1]) + format("[*=0x%02llX]", current[2])
                              : std::string(" "));
        int changed = 0;
        for (const PinName& pin : PIN_NAMES) {
            if (pin.group != 1 || !(named[1] & pin.bit))
                continue;
            const bool ti = (pinOptions_ & 1) && *pin.ti, arm = (pinOptions_ & 2) && *pin.arm;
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
    return nullptr;
}
