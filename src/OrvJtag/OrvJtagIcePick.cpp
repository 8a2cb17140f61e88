/*
 * Executes one command for a TAP router in a JTAG chain and prints the outcome. The command text
 * is parsed into a position, a word, numbers and options; then a probe with all devices in BYPASS
 * counts the chain and finds the router's instruction width and identification. The probe must
 * come first, because the register width, the block numbers and the instruction codes used by the
 * sub-commands are derived from it. The scans place the router's bits among the BYPASS bits of its
 * neighbours. The kind letter outlives the command: an identification printed by one command
 * decides what a later one may do.
 */
#include "OrvJtagIcePick.h"

#include "JtagCmdNumber.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit 31 is clear. marker() fills the rest of its scan with ones, so the highest zero coming back
// is where a match is tried first.
constexpr std::uint32_t MARKER = 0x788ABCDE;
// Every instruction scan has this length, whatever the chain holds: surplus ones fall out at the
// far end and the bits sent last stay in the devices.
constexpr int IR_BITS = 512;

// Process-wide, as the rest of the language's state: another interpreter's "id" enables "ctrl".
struct IcePickState {
    int devices = 0;
    std::uint32_t id = 0;
    // Written by printIcepickId() as 'A', 'B', 'C' or '?'. 'D' comes from showIcePickCode() alone,
    // so a later "id" on the same device takes it back to 'C' until the next "stat".
    char kind = '?';
    unsigned char ir[IR_BITS / 8];
};

IcePickState& state() {
    static IcePickState s;
    return s;
}

// The pattern must take exactly one unsigned value; output beyond 23 characters would be cut.
std::string hexText(std::uint32_t value, const char* pattern = "0x%X") {
    char text[24];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Bits count from the low end of each byte, the order in which the scans are laid out: bit 10 is
// bit 2 of byte 1.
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
    // Placeholders until IcePickRun::probe() has measured the chain; scan() and readRequest() give
    // meaningful results after that.
    int devices = 0, w = 6, h = 32, base = 2;

    int bypass() const { return w == 2 ? 3 : 0x3F; }
    // Loads v into the router and ones, which is BYPASS, into all other devices. Position 0 takes
    // the last w bits sent, and each device before the router is counted as w bits wide too:
    // position 1 with w = 6 puts v at bits 500 to 505 of 512. The position has to satisfy (pos +
    // 1) * w <= IR_BITS, which probe() checks.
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
        // The ones sent behind the marker are skipped bytewise. With three devices the marker
        // returns in bits 3 to 34, so top stops at byte 4.
        int top = 15;
        while (top >= 0 && out[top] == 0xFF)
            --top;
        // q is the candidate for the marker's bit 31, hence the lower limit of 31. In the
        // three-device case bits 39 to 35 are ones and are passed over, bit 34 is zero, the 32
        // bits match and 34 - 31 = 3 is returned.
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
        // The devices beyond the router, towards TDO, give their bits first, and the router's
        // field begins after them.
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
    // The answer to a request comes out with the following scan, so the request is sent twice and
    // the first result is dropped.
    std::uint32_t read(int k, std::uint32_t request) {
        scan(k, request, true);
        return scan(k, request, true);
    }
    // The block goes into the top four bits and n into the four below; the clear top bit makes it
    // a read. With h = 32, block 2 and n = 1 this gives 0x21000000.
    std::uint32_t readRequest(int block, int n) const {
        return std::uint32_t(block) << (h - 4) | std::uint32_t(n) << (h - 8);
    }
    // The same address layout with the top bit set for a write, and x cut to the h - 8 bits below
    // it. With h = 32, block 2, n = 0 and x = 0x2148 the word is 0xA0002148.
    std::uint32_t writeWord(int block, int n, std::uint32_t x) const {
        return (x & ((1u << (h - 8)) - 1)) | std::uint32_t(block | 8) << (h - 4) |
               std::uint32_t(n) << (h - 8);
    }
    // Needs the top bit clear and bit 0 set; a word of all ones is therefore not taken for a
    // present TAP.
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

// Two fields are shown by name, the rest as decimal numbers. The masks keep the index inside the
// name tables.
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

// Each field starts with its own newline, because the caller's register line is still open, and
// the caller ends the last one. Fields that are zero are left out unless `all` is set.
void listFields(std::ostream& d, std::uint32_t value, bool njcr, bool all) {
    for (const TapField& field : TAP_FIELDS) {
        if (!(field.blocks & (njcr ? 2 : 1)))
            continue;
        // The shift binds before the mask. For 0x2148 the nonzero fields are bits 13, 8, 6 and 3:
        // DebugConnect, TAPSelect, ForcePower and ForceActive.
        const std::uint32_t v = value >> field.first & ((1u << field.width) - 1);
        const bool select = std::strcmp(field.name, "TAPSelect") == 0;
        if (!(all || (select ? (value & 0x100) != 0 : v != 0)))
            continue;
        char bit[8];
        std::snprintf(bit, sizeof bit, "%2d: ", field.first);
        std::string name = field.name;
        name.resize(std::strcmp(field.name, "CorePower") == 0 ? 18 : 17, ' ');
        // The indentation grows by one column for every four bits downwards: 19 spaces for bit 23,
        // 20 for bit 20 and 24 for bit 1.
        d << "\n"
          << std::string(19 + (24 - field.first) / 4, ' ') << bit << name << " = " << fieldValue(field, v);
    }
}

// Leaves the line open so that route() can append its verdict; tapLines() is the variant that ends
// it.
void tapLine(std::ostream* d, const char* which, int n, std::uint32_t value) {
    if (d)
        *d << "  " << which << " SDTR" << n << "  =    " << hexText(value);
}

// A parsed "icp." command: the ICEPICK's position, its sub-command, up to two numbers and the options
// right behind the last number read.
struct IcePickLine {
    // Stays 0, the first ICEPICK, when the command has no leading digit.
    long long position = 0;
    std::string word;
    // The sub-command's text up to the end of the segment, for the unknown sub-command's message.
    const char* wordStart = nullptr;
    // Set by icepickCommand() before parsing: the first line end or '|', or the end of the text.
    const char* end = nullptr;
    std::uint32_t args[2] = {};
    // Tells a number that was given as 0 from one that was left out, since the unused entries of
    // args are 0 as well.
    int count = 0;
    bool noUpdate = false, all = false;
};

// Splits the text after the position into a word of letters and digits and at most two numbers.
// Both options are tested at the same place, right after the numbers, so a command can carry one
// of them: "enable 0 /noupdate" gives count 1 and noUpdate.
void readIcePickSubCommand(const char* p, IcePickLine& line) {
    while (*p == ' ')
        ++p;
    line.wordStart = p;
    while (std::isalnum(static_cast<unsigned char>(*p)))
        ++p;
    line.word.assign(line.wordStart, p);
    while (line.count < 2) {
        while (*p == ' ')
            ++p;
        if (!parseNumber(p, line.args[line.count]))
            break;
        ++line.count;
    }
    while (*p == ' ')
        ++p;
    line.noUpdate = strncasecmp(p, "/noupdate", 9) == 0;
    line.all = strncasecmp(p, "/all", 4) == 0;
}

// One command on the ICEPICK it found: the device count and IR length first, then the sub-command. Its
// errors are written to the display as "ERROR: " and the text.
class IcePickRun {
public:
    // The parsed line is kept by reference and must outlive this object. Call probe() and go on to
    // run() only when it returned 0.
    IcePickRun(IOrvJtagAcc& access, std::ostream* display, const IcePickLine& line)
        : access_(access), d_(display), line_(line), r_(access, int(line.position)) {}

    // The devices of the chain and the ICEPICK's IR and identification; 0 when it was found.
    int probe();
    // The sub-command; a successful one leaves BYPASS in the ICEPICK's IR.
    int run();

private:
    using SubCommand = int (IcePickRun::*)();
    struct Named {
        const char* name;
        SubCommand run;
    };

    int id();
    int ctrl();
    int connect();
    int route();
    int enable();
    int disable();
    int stat();
    void showIcePickCode();
    bool showConnectAndControl();
    void listTapRegisters();
    void updateGeometry();
    void tapLines(const char* which, int n, std::uint32_t value);
    std::uint32_t wordAt(const unsigned char* data) const;
    int fail(const char* message, int result);

    IOrvJtagAcc& access_;
    std::ostream* d_;
    const IcePickLine& line_;
    Router r_;
    std::uint32_t id_ = 0;
    // The instructions, from the IR width found.
    int connect_ = 0, router_ = 0, icePickCode_ = 0;
};

// Hands the result back so that a sub-command can return it directly. Being nonzero, it makes
// run() leave before BYPASS is loaded again.
int IcePickRun::fail(const char* message, int result) {
    if (d_)
        *d_ << "ERROR: " << message << "\n";
    return result;
}

// The 32 bits of a scan that the ICEPICK gave, from the device's place in the chain on.
std::uint32_t IcePickRun::wordAt(const unsigned char* data) const {
    std::uint32_t word = 0;
    for (int i = 0; i < 32; ++i)
        word |= std::uint32_t(icePickBit(data, r_.devices - int(line_.position) - 1 + i)) << i;
    return word;
}

int IcePickRun::probe() {
    IcePickState& s = state();
    // All devices go to BYPASS, so that the first marker scan counts one bit for each of them.
    std::memset(s.ir, 0xFF, sizeof s.ir);
    access_.WriteIR(IR_BITS, s.ir);
    unsigned char out[16];
    r_.devices = r_.marker(out);
    // -1 means the marker was lost, 0 that it came back undelayed, with no device in between. Both
    // end the command without a message.
    if (r_.devices < 1)
        return -1;
    s.devices = r_.devices;
    // A position past the devices found would scan outside the chain and the IR pattern.
    if (line_.position >= r_.devices || (line_.position + 1) * 6 > IR_BITS)
        return fail("ICEPICK position is beyond the devices found in the chain.", 1);
    // The width is found by trying: instruction 0 at two bits, then 4 at six bits. When the router
    // takes it as the identification instruction, its 32-bit register replaces one BYPASS bit and
    // the marker comes 31 bits later, at 34 instead of 3 for three devices.
    r_.w = 2;
    r_.setIr(0);
    if (r_.marker(out) != r_.devices + 31) {
        r_.w = 6;
        r_.setIr(4);
        if (r_.marker(out) != r_.devices + 31)
            return fail("ICEPICK must have 2 or 6 bit IR.", 1);
    }
    // The last marker scan pushed the identification out ahead of the marker, so it is read from
    // that buffer without another scan.
    id_ = wordAt(out);
    s.id = id_;
    r_.h = r_.w == 2 ? 24 : 32;
    r_.base = r_.w == 2 ? 0 : 2;
    // The codes are masked out of the all-ones instruction: 3, 2 and 1 at two bits, 7, 2 and 5 at
    // six bits.
    connect_ = r_.bypass() & 7;
    router_ = r_.bypass() & 2;
    icePickCode_ = r_.bypass() & 5;
    if (d_)
        *d_ << "ICEPICK found: NDEV=" << r_.devices << " IR = " << r_.w << " ID = " << hexText(id_, "0x%08X")
            << "\n";
    return 0;
}

int IcePickRun::run() {
    // "connect" and "disconnect" share a method, as do "enable" and "enablecore"; these methods
    // look at the word again to tell which was given.
    static const Named subCommands[] = {
        {"id", &IcePickRun::id},
        {"ctrl", &IcePickRun::ctrl},
        {"connect", &IcePickRun::connect},
        {"disconnect", &IcePickRun::connect},
        {"route", &IcePickRun::route},
        {"enable", &IcePickRun::enable},
        {"enablecore", &IcePickRun::enable},
        {"disable", &IcePickRun::disable},
        {"stat", &IcePickRun::stat},
    };
    for (const Named& named : subCommands) {
        if (strcasecmp(line_.word.c_str(), named.name) != 0)
            continue;
        if (const int result = (this->*named.run)())
            return result;
        r_.setIr(r_.bypass());
        return 0;
    }
    if (d_)
        *d_ << "ERROR: Unknown ICEPICK sub-command: " << std::string(line_.wordStart, line_.end) << "\n";
    return 0;
}

void IcePickRun::tapLines(const char* which, int n, std::uint32_t value) {
    tapLine(d_, which, n, value);
    if (d_)
        *d_ << "\n";
}

// After enabling or disabling TAPs the chain's geometry follows, unless "/noupdate" was given.
void IcePickRun::updateGeometry() {
    if (line_.noUpdate)
        return;
    access_.SetEndState(JTAG_RUN_TEST_IDLE);
    r_.setIr(r_.bypass());
    access_.ClockTCK(10);
}

// A number given replaces the identification found. Printing it also stores the kind, on which
// ctrl() depends.
int IcePickRun::id() {
    printIcepickId(d_, line_.count ? line_.args[0] : id_);
    return 0;
}

// Needs an earlier "id" or "stat" to have stored kind C or D; probe() alone does not set it. The
// value is ORed with 0x81000000, the read request 0x01000000 plus the write bit, so 0x5 is sent as
// 0x81000005.
int IcePickRun::ctrl() {
    IcePickState& s = state();
    if (s.kind != 'C' && s.kind != 'D')
        return fail("Only ICEPICK_C or newer supports 'ctrl' sub-command.", 2);
    r_.setIr(router_);
    const std::uint32_t old = r_.read(32, 0x01000000);
    if (d_)
        *d_ << "  OLD CONTROL=    " << hexText(old) << "\n";
    if (line_.count) {
        r_.scan(32, line_.args[0] | 0x81000000, false);
        if (d_)
            *d_ << "  SET CONTROL=    " << hexText(line_.args[0] | 0x81000000) << "\n";
        access_.ClockTCK(10);
        // The register is read back for the display alone; without one this scan does not take
        // place.
        if (d_)
            *d_ << "  NEW CONTROL=    " << hexText(r_.read(32, 0x01000000)) << "\n";
    }
    return 0;
}

// The low four bits of the key go out under the write bit 0x80: 0x89 for "connect" and 0x86 for
// "disconnect", told apart by the word's first letter. A number on the command line replaces the 9
// or the 6.
int IcePickRun::connect() {
    const char first = line_.word[0];
    const std::uint32_t key = line_.count ? line_.args[0] : (first == 'c' || first == 'C') ? 9 : 6;
    r_.setIr(connect_);
    r_.scan(8, 0x80 | (key & 0xF), false);
    return 0;
}

// Reads the register first and writes the second number, if there is one, only when that answer
// was valid. A failed check is appended to the "old" line.
int IcePickRun::route() {
    if (!line_.count)
        return fail("Tap index and value is expected.", 2);
    const int n = int(line_.args[0]);
    r_.setIr(router_);
    const std::uint32_t request = r_.readRequest(r_.base, n);
    const std::uint32_t old = r_.read(r_.h, request);
    tapLine(d_, "old", n, old);
    // A set top bit means there is no such TAP. Otherwise the top byte must repeat the block and
    // number requested, 0x21 for block 2 and TAP 1; anything else counts as not connected.
    if ((old >> (r_.h - 1)) & 1) {
        if (d_)
            *d_ << " - ERROR(NOT PRESENT)\n";
    } else if ((old >> (r_.h - 8)) != (request >> (r_.h - 8))) {
        if (d_)
            *d_ << " - ERROR(NOT CONNECTED)\n";
    } else {
        if (d_)
            *d_ << "\n";
        if (line_.count > 1) {
            const std::uint32_t routed = r_.writeWord(r_.base, n, line_.args[1]);
            r_.scan(r_.h, routed, false);
            tapLines("set", n, routed);
            access_.ClockTCK(10);
        }
    }
    return 0;
}

// Connects, checks that the TAP is there and writes its register. Without a number it works on TAP
// 0; "enablecore" addresses block 6, listed as NJCR by "stat", instead of the base block.
int IcePickRun::enable() {
    const int n = int(line_.args[0]);
    const int block = strcasecmp(line_.word.c_str(), "enablecore") == 0 ? 6 : r_.base;
    // The default sets DebugConnect, TAPSelect, ForcePower and ForceActive.
    const std::uint32_t value = line_.count > 1 ? line_.args[1] : 0x2148;
    // The scans that follow must not end in Run-Test/Idle; updateGeometry() goes there once the
    // registers are written.
    access_.SetEndState(JTAG_SELECT_DR);
    r_.setIr(connect_);
    r_.scan(8, 0x89, false);
    r_.setIr(router_);
    if (!r_.present(r_.read(r_.h, r_.readRequest(block, n))))
        return fail("TAP not present (cannot enable it).", 1);
    // Two writes: first all bits with bit 9, TAPVisible, clear, then the same with it set. For
    // block 2, TAP 0 and the default value these are 0xA0002148 and 0xA0002348.
    r_.scan(r_.h, r_.writeWord(block, n, value & ~0x200u), false);
    const std::uint32_t set = r_.writeWord(block, n, value | 0x200);
    r_.scan(r_.h, set, false);
    tapLines("set", n, set);
    tapLines("new", n, r_.read(r_.h, r_.readRequest(block, n)));
    r_.scan(r_.h, 0, false);
    updateGeometry();
    return 0;
}

// With a number this handles that one TAP, without it TAPs 0 to 15. A missing TAP is an error only
// when it was named; the sweep passes over it.
int IcePickRun::disable() {
    const bool one = line_.count != 0;
    access_.SetEndState(JTAG_SELECT_DR);
    r_.setIr(connect_);
    r_.scan(8, 0x89, false);
    r_.setIr(router_);
    for (int i = one ? int(line_.args[0]) : 0; i < (one ? int(line_.args[0]) + 1 : 16); ++i) {
        const std::uint32_t old = r_.read(r_.h, r_.readRequest(r_.base, i));
        if (!r_.present(old)) {
            if (one)
                return fail("TAP not present (cannot disable it).", 1);
            continue;
        }
        // Bit 8 is TAPSelect: a TAP that is not selected is left alone, even when a value was
        // given.
        if (!(old & 0x100))
            continue;
        // Without a second number the old contents go back with bit 8 cleared. writeWord()
        // replaces the old address bits, so 0x22002148 from TAP 2 in block 2 is written as
        // 0xA2002048.
        const std::uint32_t set = r_.writeWord(r_.base, i, line_.count > 1 ? line_.args[1] : old & ~0x100u);
        r_.scan(r_.h, set, false);
        tapLines("set", i, set);
        tapLines("new", i, r_.read(r_.h, r_.readRequest(r_.base, i)));
    }
    updateGeometry();
    return 0;
}

// The identification is printed first because it sets the kind tested next. For kinds other than C
// and D the connection is not examined and no automatic connect takes place.
int IcePickRun::stat() {
    IcePickState& s = state();
    printIcepickId(d_, line_.count ? line_.args[0] : id_);
    bool connected = true;
    if (s.kind == 'C' || s.kind == 'D') {
        showIcePickCode();
        connected = showConnectAndControl();
    } else
        r_.setIr(router_);
    if (!connected) {
        if (d_)
            *d_ << "  * Auto-connecting (to display TAP registers)\n";
        r_.setIr(connect_);
        r_.scan(8, 0x89, false);
        r_.setIr(router_);
    }
    listTapRegisters();
    if (!connected) {
        if (d_)
            *d_ << "  * Aut-disconnecting after display\n";
        // Undoes the temporary connection, so that showing the status leaves the ICEPICK
        // disconnected as it was found.
        r_.setIr(connect_);
        r_.scan(8, 0x86, false);
    }
    return 0;
}

// The ICEPICKCODE register and, for the kinds that have them, its fields; a D code makes the kind D.
void IcePickRun::showIcePickCode() {
    IcePickState& s = state();
    r_.setIr(icePickCode_);
    unsigned char code[16] = {};
    // 32 bits for the router and one for each other device make devices + 31.
    access_.ReadDR(r_.devices + 31, code);
    access_.Flush();
    const std::uint32_t c = wordAt(code);
    if (d_)
        *d_ << "  ICEPICKCODE=" << hexText(c) << "\n";
    const bool kindD = (c & 0xF0) == 0xD0;
    if (kindD)
        s.kind = 'D';
    if (!d_ || ((c & 0xFFF0) != 0x1CC0 && !kindD))
        return;
    const auto field = [&](const char* label, int first, int width) {
        *d_ << label << (c >> first & ((1u << width) - 1)) << "\n";
    };
    field("              MajorVersion = ", 28, 4);
    field("              MinorVersion = ", 24, 4);
    // The two layouts split bits 8 to 23 differently: EmuTaps# is five bits from bit 13 in a D
    // code and four bits from bit 16 otherwise.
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

// The CONNECT and CONTROL registers; true when the ICEPICK is connected.
bool IcePickRun::showConnectAndControl() {
    r_.setIr(connect_);
    const std::uint32_t connect = r_.read(8, 0);
    const bool connected = (connect & 0xF) == 9;
    if (d_)
        *d_ << "  CONNECT=    " << hexText(connect) << (connected ? " (connected)\n" : " (not connected)\n");
    r_.setIr(router_);
    if (d_)
        *d_ << "  CONTROL=    " << hexText(r_.read(32, 0x01000000)) << "\n";
    return connected;
}

// The TAP registers block by block: a kind D ICEPICK has four blocks, the others one.
void IcePickRun::listTapRegisters() {
    struct Block {
        int number;
        const char* name;
        int first;
    };
    const Block kindDBlocks[] = {{r_.base, "SDRT", 0}, {3, "SDRT", 16}, {6, "NJCR", 0}, {7, "NJCR", 16}};
    const Block oneBlock[] = {{r_.base, "SDRT", 0}};
    const bool listD = state().kind == 'D';
    for (const Block& block : listD ? std::vector<Block>(std::begin(kindDBlocks), std::end(kindDBlocks))
                                    : std::vector<Block>(std::begin(oneBlock), std::end(oneBlock))) {
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t v = r_.read(r_.h, r_.readRequest(block.number, i));
            if (!d_)
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "  %s%-2d  =    0x%08X", block.name, block.first + i, v);
            *d_ << line;
            const bool njcr = block.name[0] == 'N';
            // The top bit is tested before bit 0, because a word with both set is an invalid
            // answer and not a present TAP.
            if ((v >> (r_.h - 1)) & 1)
                *d_ << " - ERROR(NOT PRESENT)\n";
            else if (!(v & 1))
                *d_ << " - NOT PRESENT\n";
            else {
                *d_ << (njcr ? " - PRESENT, " : v & 0x100 ? " - SELECTED, " : " - NOT SELECTED, ");
                listFields(*d_, v, njcr, line_.all);
                *d_ << "\n";
            }
        }
    }
}

} // namespace

// Stores the kind even when display is null. A low byte of 0x2F cannot tell C from D and counts as
// C; otherwise bits 16 to 27 decide, and the top four bits are ignored, so 0x11CB0000 is an
// ICEPICK-B.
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

// Null or blank text and '?' print the help, which is why access is checked only afterwards.
int icepickCommand(IOrvJtagAcc* access, const char* text, std::ostream* display) {
    const char* p = text ? text : "";
    while (*p == ' ')
        ++p;
    if (!*p || *p == '?') {
        if (display)
            printIcepickHelp(*display);
        return 0;
    }
    IcePickLine line;
    line.end = p;
    while (*line.end && *line.end != '\n' && *line.end != '\r' && *line.end != '|')
        ++line.end;
    if (display)
        *display << "Exec: icp." << std::string(p, line.end) << "\n";
    const auto fail = [&](const char* message) {
        if (display)
            *display << "ERROR: " << message << "\n";
        return 1;
    };
    if (!access)
        return fail("No JTAG access in ICEPICK command");
    if (std::isdigit(static_cast<unsigned char>(*p)) && !jtagDecimal(p, line.position))
        return fail("ICEPICK IR position must be specified.");
    if (display)
        *display << "Accessing ICEPICK #" << line.position << "\n";
    readIcePickSubCommand(p, line);
    // `run` refers to `line`, which lives as long in this scope. A nonzero probe result ends the
    // command before the sub-command is looked up.
    IcePickRun run(*access, display, line);
    if (const int result = run.probe())
        return result;
    return run.run();
}
