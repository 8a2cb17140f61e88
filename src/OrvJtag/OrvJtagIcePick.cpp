#include "OrvJtagIcePick.h"

#include "JtagCmdNumber.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t MARKER = 0x788ABCDE;
constexpr int IR_BITS = 512;

// Process-wide, as the rest of the language's state: another interpreter's "id" enables "ctrl".
struct IcePickState {
    int devices = 0;
    std::uint32_t id = 0;
    char kind = '?';
    unsigned char ir[IR_BITS / 8];
};

IcePickState& state() {
    static IcePickState s;
    return s;
}

std::string hexText(std::uint32_t value, const char* pattern = "0x%X") {
    char text[24];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

bool icePickBit(const unsigned char* data, int bit) {
    return data[bit / 8] >> (bit % 8) & 1;
}

void setIcePickBit(unsigned char* data, int bit, bool value) {
    if (value)
        data[bit / 8] = static_cast<unsigned char>(data[bit / 8] | 1 << (bit % 8));
    else
        data[bit / 8] = static_cast<unsigned char>(data[bit / 8] & ~(1 << (bit % 8)));
}

bool parseNumber(const char*& p, std::uint32_t& value) {
    return jtagNumber32(p, value);
}

// The ICEPICK at position `pos` of a chain of `devices`, with its IR width and register width.
class Router {
public:
    Router(IOrvJtagAcc& access, int pos) : a_(access), pos_(pos) {}

    IOrvJtagAcc& a_;
    int pos_;
    int devices = 0, w = 6, h = 32, base = 2;

    int bypass() const { return w == 2 ? 3 : 0x3F; }
    void setIr(int v) {
        std::memset(state().ir, 0xFF, sizeof state().ir);
        const int first = IR_BITS - (pos_ + 1) * w;
        for (int i = 0; i < w; ++i)
            setIcePickBit(state().ir, first + i, (v >> i) & 1);
        a_.WriteIR(IR_BITS, state().ir);
        a_.Flush();
    }
    // The device count from where the marker comes back, -1 when it does not.
    int marker(unsigned char* out) {
        unsigned char in[16];
        std::memset(in, 0xFF, sizeof in);
        for (int i = 0; i < 4; ++i)
            in[i] = static_cast<unsigned char>(MARKER >> (8 * i));
        std::memset(out, 0, 16);
        a_.TransferDR(128, in, out);
        a_.Flush();
        int top = 15;
        while (top >= 0 && out[top] == 0xFF)
            --top;
        for (int q = top * 8 + 7; q >= 31; --q) {
            if (icePickBit(out, q))
                continue;
            bool match = true;
            for (int i = 0; i < 32 && match; ++i)
                match = icePickBit(out, q - 31 + i) == bool((MARKER >> i) & 1);
            if (match)
                return q - 31;
        }
        return -1;
    }
    // A data scan that reaches only the router's register of width k.
    std::uint32_t scan(int k, std::uint32_t value, bool read) {
        const int length = devices - 1 + k;
        unsigned char in[16], out[16] = {};
        std::memset(in, 0xFF, sizeof in);
        const int at = devices - pos_ - 1;
        for (int i = 0; i < k; ++i)
            setIcePickBit(in, at + i, (value >> i) & 1);
        if (!read) {
            a_.WriteDR(length, in);
            a_.Flush();
            return 0;
        }
        a_.TransferDR(length, in, out);
        a_.Flush();
        std::uint32_t result = 0;
        for (int i = 0; i < k; ++i)
            result |= std::uint32_t(icePickBit(out, at + i)) << i;
        return result;
    }
    std::uint32_t read(int k, std::uint32_t request) {
        scan(k, request, true);
        return scan(k, request, true);
    }
    std::uint32_t readRequest(int block, int n) const {
        return std::uint32_t(block) << (h - 4) | std::uint32_t(n) << (h - 8);
    }
    std::uint32_t writeWord(int block, int n, std::uint32_t x) const {
        return (x & ((1u << (h - 8)) - 1)) | std::uint32_t(block | 8) << (h - 4) |
               std::uint32_t(n) << (h - 8);
    }
    bool present(std::uint32_t value) const { return !((value >> (h - 1)) & 1) && (value & 1); }
};

// The fields of a TAP register as the status listing shows them: blocks 1 SDRT, 2 NJCR, 3 both.
struct TapField {
    int first, width;
    const char* name;
    int blocks;
};

const TapField TAP_FIELDS[] = {
    {23, 1, "BlockTRST", 1}, {21, 1, "PowerLossDetected", 3}, {20, 1, "InhibitSleep", 3},
    {19, 1, "TAPPower", 1},  {19, 1, "CorePower", 2},         {18, 1, "UnnaturalReset", 1},
    {17, 1, "InReset", 3},   {14, 3, "ResetControl", 3},      {13, 1, "DebugConnect", 3},
    {11, 2, "DebugMode", 3}, {10, 1, "DebugAttention", 3},    {9, 1, "TAPVisible", 1},
    {8, 1, "TAPSelect", 1},  {7, 1, "PowerDownDesired", 3},   {6, 1, "ForcePower", 1},
    {5, 1, "Power", 3},      {4, 1, "ClockDownDesired", 3},   {3, 1, "ForceActive", 3},
    {2, 1, "Clock", 3},      {1, 1, "CoreAccessible", 2},
};

std::string fieldValue(const TapField& field, std::uint32_t v) {
    static const char* const resets[] = {"NormalReset",  "WaitInReset",  "BlockReset",   "AssertAndHoldReset",
                                         "4 - reserved", "5 - reserved", "6 - reserved", "7 - reserved"};
    // The fourth debug mode has no name of its own.
    static const char* const modes[] = {"Default", "MonitorStop", "RealTime", "3 - reserved"};
    if (std::strcmp(field.name, "ResetControl") == 0)
        return resets[v & 7];
    if (std::strcmp(field.name, "DebugMode") == 0)
        return modes[v & 3];
    return std::to_string(v);
}

void listFields(std::ostream& d, std::uint32_t value, bool njcr, bool all) {
    for (const TapField& field : TAP_FIELDS) {
        if (!(field.blocks & (njcr ? 2 : 1)))
            continue;
        const std::uint32_t v = value >> field.first & ((1u << field.width) - 1);
        const bool select = std::strcmp(field.name, "TAPSelect") == 0;
        if (!(all || (select ? (value & 0x100) != 0 : v != 0)))
            continue;
        char bit[8];
        std::snprintf(bit, sizeof bit, "%2d: ", field.first);
        std::string name = field.name;
        name.resize(std::strcmp(field.name, "CorePower") == 0 ? 18 : 17, ' ');
        d << "\n"
          << std::string(19 + (24 - field.first) / 4, ' ') << bit << name << " = " << fieldValue(field, v);
    }
}

void tapLine(std::ostream* d, const char* which, int n, std::uint32_t value) {
    if (d)
        *d << "  " << which << " SDTR" << n << "  =    " << hexText(value);
}

} // namespace

void printIcepickId(std::ostream* display, std::uint32_t code) {
    IcePickState& s = state();
    const char* text;
    if ((code & 0xFF) == 0x2F) {
        text = " (ICEPICK-C or ICEPICK-D)";
        s.kind = 'C';
    } else if ((code >> 16 & 0xFFF) == 0x1CB) {
        text = " (ICEPICK-B)";
        s.kind = 'B';
    } else if ((code >> 16 & 0xFFF) == 0x1CE) {
        text = " (ICEPICK-A)";
        s.kind = 'A';
    } else {
        text = " (unknown)";
        s.kind = '?';
    }
    if (display)
        *display << "  IDCODE=     " << hexText(code) << text << "\n";
}

void printIcepickHelp(std::ostream& out) {
    static const char* const lines[] = {
        "icp.[<pos>]<cmd> ... - ICEPICK commands",
        "    id [0x<id>]       - Display/force ICEPICK ID register.",
        "    stat [0x<id>] [/all] - Show status (with forced register).",
        "    connect [<v>]     - Connect (write 0x9 to CONNECT register).",
        "    disconnect [<n>]  - Disconnect (optonal value to be written).",
        "    ctrl [0x<v>]      - Get/Set CONTROL register.",
        "    route <n> [0x<v>] - Get/Set SDTR<n> register.",
        "    enable <tap> [0x<v>] [/noupdate] - Enable specified TAP (with optional value to set).",
        "    disable [<tap>] [/noupdate]  - Disable all (or specifed) TAPs.",
        "       The /noupdate will prevent the update of JTAG geometry after the operation.",
        "  Optional <pos> is decimal number specifying ICEPICK location in chain (0 is default).",
        "  This sequence is enabling device #0 and #2 in first ICEPICK (#0).",
        "      icp.disable      ; Disable all devices on ICEPICK.",
        "      icp enable 0     ; Enable device #0 in ICEPICK.",
        "      icp enable 2     ; Enable device #2 in ICEPICK.",
        "  This sequence is enabling device #0 in two ICEPICKs.",
        "      icp.0 disable            ; Disable all devices on ICEPICK#0.",
        "      icp.1 disable            ; Disable all devices on ICEPICK#1.",
        "      icp.0 enable 0 /noupdate ; Enable device #0 in ICEPICK#0, but do not update geometry.",
        "      icp.1 enable 0           ; Enable device #0 in ICEPICK#1 and update geomery (in both "
        "ICEPICKs).",
        "  See manual for more detailed desciption when working with more than one ICEPICK device.",
    };
    for (const char* line : lines)
        out << line << "\n";
}

int icepickCommand(IOrvJtagAcc* access, const char* text, std::ostream* display) {
    std::ostream* d = display;
    const char* p = text ? text : "";
    while (*p == ' ')
        ++p;
    if (!*p || *p == '?') {
        if (d)
            printIcepickHelp(*d);
        return 0;
    }
    const char* end = p;
    while (*end && *end != '\n' && *end != '\r' && *end != '|')
        ++end;
    if (d)
        *d << "Exec: icp." << std::string(p, end) << "\n";
    const auto fail = [&](const char* message, int result) {
        if (d)
            *d << "ERROR: " << message << "\n";
        return result;
    };
    if (!access)
        return fail("No JTAG access in ICEPICK command", 1);
    long long position = 0;
    if (std::isdigit(static_cast<unsigned char>(*p)) && !jtagDecimal(p, position))
        return fail("ICEPICK IR position must be specified.", 1);
    if (d)
        *d << "Accessing ICEPICK #" << position << "\n";
    while (*p == ' ')
        ++p;
    const char* wordStart = p;
    while (std::isalnum(static_cast<unsigned char>(*p)))
        ++p;
    const std::string word(wordStart, p);
    std::uint32_t args[2] = {};
    int count = 0;
    while (count < 2) {
        while (*p == ' ')
            ++p;
        if (!parseNumber(p, args[count]))
            break;
        ++count;
    }
    while (*p == ' ')
        ++p;
    const bool noUpdate = strncasecmp(p, "/noupdate", 9) == 0;
    const bool all = strncasecmp(p, "/all", 4) == 0;

    IcePickState& s = state();
    Router r(*access, int(position));
    std::memset(s.ir, 0xFF, sizeof s.ir);
    access->WriteIR(IR_BITS, s.ir);
    unsigned char out[16];
    r.devices = r.marker(out);
    if (r.devices < 1)
        return -1;
    s.devices = r.devices;
    // A position past the devices found would scan outside the chain and the IR pattern.
    if (position >= r.devices || (position + 1) * 6 > IR_BITS)
        return fail("ICEPICK position is beyond the devices found in the chain.", 1);
    r.w = 2;
    r.setIr(0);
    if (r.marker(out) != r.devices + 31) {
        r.w = 6;
        r.setIr(4);
        if (r.marker(out) != r.devices + 31)
            return fail("ICEPICK must have 2 or 6 bit IR.", 1);
    }
    std::uint32_t id = 0;
    for (int i = 0; i < 32; ++i)
        id |= std::uint32_t(icePickBit(out, r.devices - int(position) - 1 + i)) << i;
    s.id = id;
    r.h = r.w == 2 ? 24 : 32;
    r.base = r.w == 2 ? 0 : 2;
    const int CONNECT = r.bypass() & 7, ROUTER = r.bypass() & 2, ICEPICKCODE = r.bypass() & 5;
    if (d)
        *d << "ICEPICK found: NDEV=" << r.devices << " IR = " << r.w << " ID = " << hexText(id, "0x%08X")
           << "\n";

    const auto update = [&] {
        if (noUpdate)
            return;
        access->SetEndState(JTAG_RUN_TEST_IDLE);
        r.setIr(r.bypass());
        access->ClockTCK(10);
    };
    const char* name = word.c_str();
    if (strcasecmp(name, "id") == 0) {
        printIcepickId(d, count ? args[0] : id);
    } else if (strcasecmp(name, "ctrl") == 0) {
        if (s.kind != 'C' && s.kind != 'D')
            return fail("Only ICEPICK_C or newer supports 'ctrl' sub-command.", 2);
        r.setIr(ROUTER);
        const std::uint32_t old = r.read(32, 0x01000000);
        if (d)
            *d << "  OLD CONTROL=    " << hexText(old) << "\n";
        if (count) {
            r.scan(32, args[0] | 0x81000000, false);
            if (d)
                *d << "  SET CONTROL=    " << hexText(args[0] | 0x81000000) << "\n";
            access->ClockTCK(10);
            if (d)
                *d << "  NEW CONTROL=    " << hexText(r.read(32, 0x01000000)) << "\n";
        }
    } else if (strcasecmp(name, "connect") == 0 || strcasecmp(name, "disconnect") == 0) {
        const std::uint32_t key = count ? args[0] : (name[0] == 'c' || name[0] == 'C') ? 9 : 6;
        r.setIr(CONNECT);
        r.scan(8, 0x80 | (key & 0xF), false);
    } else if (strcasecmp(name, "route") == 0) {
        if (!count)
            return fail("Tap index and value is expected.", 2);
        const int n = int(args[0]);
        r.setIr(ROUTER);
        const std::uint32_t request = r.readRequest(r.base, n);
        const std::uint32_t old = r.read(r.h, request);
        tapLine(d, "old", n, old);
        if ((old >> (r.h - 1)) & 1) {
            if (d)
                *d << " - ERROR(NOT PRESENT)\n";
        } else if ((old >> (r.h - 8)) != (request >> (r.h - 8))) {
            if (d)
                *d << " - ERROR(NOT CONNECTED)\n";
        } else {
            if (d)
                *d << "\n";
            if (count > 1) {
                const std::uint32_t routed = r.writeWord(r.base, n, args[1]);
                r.scan(r.h, routed, false);
                tapLine(d, "set", n, routed);
                if (d)
                    *d << "\n";
                access->ClockTCK(10);
            }
        }
    } else if (strcasecmp(name, "enable") == 0 || strcasecmp(name, "enablecore") == 0) {
        const int n = int(args[0]);
        const int block = strcasecmp(name, "enablecore") == 0 ? 6 : r.base;
        const std::uint32_t value = count > 1 ? args[1] : 0x2148;
        access->SetEndState(JTAG_SELECT_DR);
        r.setIr(CONNECT);
        r.scan(8, 0x89, false);
        r.setIr(ROUTER);
        if (!r.present(r.read(r.h, r.readRequest(block, n))))
            return fail("TAP not present (cannot enable it).", 1);
        r.scan(r.h, r.writeWord(block, n, value & ~0x200u), false);
        const std::uint32_t set = r.writeWord(block, n, value | 0x200);
        r.scan(r.h, set, false);
        tapLine(d, "set", n, set);
        if (d)
            *d << "\n";
        tapLine(d, "new", n, r.read(r.h, r.readRequest(block, n)));
        if (d)
            *d << "\n";
        r.scan(r.h, 0, false);
        update();
    } else if (strcasecmp(name, "disable") == 0) {
        access->SetEndState(JTAG_SELECT_DR);
        r.setIr(CONNECT);
        r.scan(8, 0x89, false);
        r.setIr(ROUTER);
        for (int i = count ? int(args[0]) : 0; i < (count ? int(args[0]) + 1 : 16); ++i) {
            const std::uint32_t old = r.read(r.h, r.readRequest(r.base, i));
            if (!r.present(old)) {
                if (count)
                    return fail("TAP not present (cannot disable it).", 1);
                continue;
            }
            if (!(old & 0x100))
                continue;
            const std::uint32_t set = r.writeWord(r.base, i, count > 1 ? args[1] : old & ~0x100u);
            r.scan(r.h, set, false);
            tapLine(d, "set", i, set);
            if (d)
                *d << "\n";
            tapLine(d, "new", i, r.read(r.h, r.readRequest(r.base, i)));
            if (d)
                *d << "\n";
        }
        update();
    } else if (strcasecmp(name, "stat") == 0) {
        printIcepickId(d, count ? args[0] : id);
        bool connected = true;
        if (s.kind == 'C' || s.kind == 'D') {
            r.setIr(ICEPICKCODE);
            unsigned char code[16] = {};
            access->ReadDR(r.devices + 31, code);
            access->Flush();
            std::uint32_t c = 0;
            for (int i = 0; i < 32; ++i)
                c |= std::uint32_t(icePickBit(code, r.devices - int(position) - 1 + i)) << i;
            if (d)
                *d << "  ICEPICKCODE=" << hexText(c) << "\n";
            const bool kindD = (c & 0xF0) == 0xD0;
            if (kindD)
                s.kind = 'D';
            if (d && ((c & 0xFFF0) == 0x1CC0 || kindD)) {
                const auto field = [&](const char* label, int first, int width) {
                    *d << label << (c >> first & ((1u << width) - 1)) << "\n";
                };
                field("              MajorVersion = ", 28, 4);
                field("              MinorVersion = ", 24, 4);
                if (kindD) {
                    field("              **Reserved** = ", 22, 2);
                    field("              TestTaps#    = ", 18, 4);
                    field("              EmuTaps#     = ", 13, 5);
                    field("         non-JTAGTaps#     = ", 8, 5);
                } else {
                    field("              TestTaps#    = ", 20, 4);
                    field("              EmuTaps#     = ", 16, 4);
                }
                field("              **Reserved** = ", 3, 1);
                field("              DietoDie     = ", 2, 1);
                field("              ClockVoting  = ", 1, 1);
                field("              ReducedTCK   = ", 0, 1);
            }
            r.setIr(CONNECT);
            const std::uint32_t connect = r.read(8, 0);
            connected = (connect & 0xF) == 9;
            if (d)
                *d << "  CONNECT=    " << hexText(connect)
                   << (connected ? " (connected)\n" : " (not connected)\n");
            r.setIr(ROUTER);
            if (d)
                *d << "  CONTROL=    " << hexText(r.read(32, 0x01000000)) << "\n";
        } else
            r.setIr(ROUTER);
        if (!connected) {
            if (d)
                *d << "  * Auto-connecting (to display TAP registers)\n";
            r.setIr(CONNECT);
            r.scan(8, 0x89, false);
            r.setIr(ROUTER);
        }
        struct Block {
            int number;
            const char* name;
            int first;
        };
        const Block kindDBlocks[] = {{r.base, "SDRT", 0}, {3, "SDRT", 16}, {6, "NJCR", 0}, {7, "NJCR", 16}};
        const Block oneBlock[] = {{r.base, "SDRT", 0}};
        const bool listD = s.kind == 'D';
        for (const Block& block : listD ? std::vector<Block>(std::begin(kindDBlocks), std::end(kindDBlocks))
                                        : std::vector<Block>(std::begin(oneBlock), std::end(oneBlock))) {
            for (int i = 0; i < 16; ++i) {
                const std::uint32_t v = r.read(r.h, r.readRequest(block.number, i));
                if (!d)
                    continue;
                char line[64];
                std::snprintf(line, sizeof line, "  %s%-2d  =    0x%08X", block.name, block.first + i, v);
                *d << line;
                const bool njcr = block.name[0] == 'N';
                if ((v >> (r.h - 1)) & 1)
                    *d << " - ERROR(NOT PRESENT)\n";
                else if (!(v & 1))
                    *d << " - NOT PRESENT\n";
                else {
                    *d << (njcr ? " - PRESENT, " : v & 0x100 ? " - SELECTED, " : " - NOT SELECTED, ");
                    listFields(*d, v, njcr, all);
                    *d << "\n";
                }
            }
        }
        if (!connected) {
            if (d)
                *d << "  * Aut-disconnecting after display\n";
            r.setIr(CONNECT);
            r.scan(8, 0x86, false);
        }
    } else {
        if (d)
            *d << "ERROR: Unknown ICEPICK sub-command: " << std::string(wordStart, end) << "\n";
        return 0;
    }
    r.setIr(r.bypass());
    return 0;
}
