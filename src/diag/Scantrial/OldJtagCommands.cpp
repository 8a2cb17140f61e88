// The old JTAG mode: l commands write instruction bytes straight to the emulator's JTAG controller, j
// commands run scans and chain operations through the access, and "=" compares what was read last.

#include "diag/Scantrial/ScanData.h"
#include "diag/Scantrial/ScantrialInterpreter.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace scantrial {

namespace {

// Each byte brings its own leading blank, so 0x0A and 0xFF give " 0A FF" and callers append the
// text straight after a label or bracket.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char item[8];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, " %02X", bytes[i]);
        text += item;
    }
    return text;
}

// The word that starts at p: letters and digits, or one other character.
std::string word(const char* p) {
    // "cnt 5" gives "cnt" and "?" gives "?"; at the end of the line the result is empty, which
    // matches no table entry.
    const char* q = p;
    while (std::isalnum(static_cast<unsigned char>(*q)))
        ++q;
    if (q == p && *q)
        ++q;
    return std::string(p, q);
}

struct NamedCode {
    const char* name;
    int code;
};

// These codes are sent as a single byte. lCmd0() then reads one reply byte, except for 0x14.
constexpr NamedCode CMD0_FUNCTIONS[] = {
    {"getstatus", 0x10}, {"xpinsdelta", 0x11}, {"pinsget", 0x12}, {"xpinsget", 0x13}, {"waittdo0", 0x14}};
// These codes are followed by one parameter byte, which lCmd1() builds.
constexpr NamedCode CMD1_FUNCTIONS[] = {
    {"parselect", 0x18}, {"parset", 0x19}, {"pinschange", 0x1A}, {"xpinschange", 0x1B}, {"extoper", 0x1C}};

// The entry of the table that the word names, without regard to case; null for none.
template <std::size_t N> const NamedCode* namedCode(const NamedCode (&table)[N], const std::string& name) {
    for (const NamedCode& entry : table)
        if (strcasecmp(name.c_str(), entry.name) == 0)
            return &entry;
    return nullptr;
}

// The scan a j sub-command names by its two letters, ended by a blank, the line's end or what may
// follow; null for none.
const char* scanNamed(const char* q) {
    // The letters are used again by jScan(): the first is the operation (w, t or r), the second
    // the register (i or d). Matching is case-sensitive, and the check of the third character
    // keeps longer words from passing as a scan.
    static const char* const SCANS[] = {"wi", "wd", "ti", "td", "ri", "rd"};
    for (const char* scan : SCANS) {
        if (std::strncmp(q, scan, 2) == 0 &&
            (q[2] == '\0' || q[2] == ' ' || q[2] == '\t' || q[2] == ';' || q[2] == '-' || q[2] == '"'))
            return scan;
    }
    return nullptr;
}

// The TAP state call a j sub-command names, `q` past its keyword; null for none.
ScantrialInterpreter::StateCall stateNamed(const char*& q) {
    struct {
        const char* name;
        ScantrialInterpreter::StateCall call;
    } const STATES[] = {{"end", &IOrvJtagAcc::SetEndState},
                        {"goto", &IOrvJtagAcc::GotoState},
                        {"set", &IOrvJtagAcc::SetState}};
    for (const auto& state : STATES)
        if (matchKeyword(q, state.name))
            return state.call;
    return nullptr;
}

} // namespace

// The first character picks the handler. Bare bytes are taken only when the line starts with a
// decimal digit: "0A FF" is written, while "FF 0A" is a wrong command and needs "lw" in front.
// Zero means success; resultLine is cleared for a failed comparison and for an unknown command.
int ScantrialInterpreter::oldJtagCommand(const char* line, const char* p, bool& resultLine) {
    if (*p == 'j')
        return jCommand(p + 1);
    if (*p == 'l')
        return lCommand(p + 1);
    if (std::isdigit(static_cast<unsigned char>(*p)))
        return lWrite(p);
    if (*p == '=') {
        const int result = patternCompare(p + 1);
        if (result != 0)
            resultLine = false;
        return result;
    }
    resultLine = false;
    error(std::string("Wrong command: ") + line);
    error("Use ? for list of commands");
    return 2;
}

// Common way out for the l commands that write. low_ is null after a failed open in jSelect() or
// jGeometry(), and then nothing is sent. The trace shows the encoded bytes, so "lcnt 5" appears as
// [lw 85].
int ScantrialInterpreter::lSend(const std::vector<std::uint8_t>& bytes) {
    if (!low_) {
        error("No device selected");
        return 1;
    }
    if (debug_ && !(verbosity_ & NOCMD))
        *out_ << " [lw" << hexBytes(bytes.data(), bytes.size()) << "]\n";
    low_->Write(int(bytes.size()), bytes.data());
    return 0;
}

// The whole line is checked before anything is sent, so an error in a late item leaves the
// controller untouched. A semicolon ends the data.
int ScantrialInterpreter::lWrite(const char* p) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        skipBlanks(p);
        if (*p == '\0' || *p == ';')
            break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != ';')
            ++p;
        const std::string item(start, p);
        for (char c : item) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                error("only hex numbers are allowed");
                return 2;
            }
        }
        // With the digit check above, this leaves one or two hex digits, so std::stoul below
        // cannot throw. "A" is the byte 0x0A; "0x10" is already refused for its x.
        if (item.size() > 2) {
            error("only bytes are allowed");
            return 2;
        }
        // Tested before the push, so the 100th byte is accepted and the 101st refused.
        if (bytes.size() == 100) {
            error("max 100 bytes");
            return 2;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    }
    if (bytes.empty()) {
        error("bytes in hex format expected");
        return 2;
    }
    if (!(verbosity_ & NOIN))
        *out_ << " Writing " << bytes.size() << " bytes:" << hexBytes(bytes.data(), bytes.size()) << "\n";
    return lSend(bytes);
}

int ScantrialInterpreter::lCommand(const char* p) {
    skipBlanks(p);
    if (word(p) == "?") {
        lHelp();
        return 1;
    }
    static const struct {
        const char* keyword;
        int (ScantrialInterpreter::*run)(const char* p);
    } commands[] = {
        {"w", &ScantrialInterpreter::lWrite},   {"r", &ScantrialInterpreter::lRead},
        {"cnt", &ScantrialInterpreter::lCount}, {"tms", &ScantrialInterpreter::lTms},
        {"scan", &ScantrialInterpreter::lScan}, {"cmd0", &ScantrialInterpreter::lCmd0},
        {"cmd1", &ScantrialInterpreter::lCmd1},
    };
    for (const auto& command : commands) {
        // Each keyword is tried on a fresh copy, since matchKeyword() may move the pointer it is
        // given and p is still needed for the next try and for the error text.
        const char* q = p;
        if (matchKeyword(q, command.keyword))
            return (this->*command.run)(q);
    }
    error("Wrong TAP controller command: " + std::string(p));
    lHelp();
    return 1;
}

int ScantrialInterpreter::lRead(const char* p) {
    skipBlanks(p);
    long long n = 0;
    // A missing or out-of-range count returns 2 without a message; the upper limit keeps the read
    // below BUFFER_SIZE.
    if (!readNumber(p, n) || n < 1 || n > BUFFER_SIZE - 1)
        return 2;
    if (!low_) {
        error("No device selected");
        return 1;
    }
    if (debug_ && !(verbosity_ & NOCMD))
        *out_ << " [lr " << n << "]\n";
    std::vector<std::uint8_t> in(static_cast<std::size_t>(n));
    const int got = low_->Read(int(n), in.data());
    // Cut to what really arrived, with a negative answer taken as nothing. recent_ is replaced
    // even after a short read, so a following "=" compares just the received bytes.
    in.resize(static_cast<std::size_t>(std::max(got, 0)));
    recent_ = in;
    if (!quiet())
        *out_ << " Read " << n << " bytes:" << hexBytes(in.data(), in.size()) << "\n";
    if (got != n) {
        error("Only " + std::to_string(std::max(got, 0)) + " bytes read.");
        return 1;
    }
    return 0;
}

int ScantrialInterpreter::lCount(const char* p) {
    skipBlanks(p);
    long long n = 0;
    if (!readNumber(p, n) || n < 1 || n > 131071) {
        error("Counter too big.");
        return 2;
    }
    // A short count travels in one byte with the top bit set: 5 becomes 0x85 and 63 becomes 0xBF.
    if (n <= 63)
        return lSend({static_cast<std::uint8_t>(0x80 + n)});
    // The longer form puts the upper part into the first byte and the low eight bits into the
    // second: 300 is 0x12C and goes out as C1 2C.
    return lSend({static_cast<std::uint8_t>(0xC0 + ((n >> 8) & 0x1F)), static_cast<std::uint8_t>(n & 0xFF)});
}

int ScantrialInterpreter::lTms(const char* p) {
    ScanData data;
    if (const char* message = data.parse(p)) {
        error(message);
        return 2;
    }
    // The lower limit also makes sure there is data before bytes[0] is read.
    if (data.bits < 1 || data.bits > 5) {
        error("Counter too big.");
        return 2;
    }
    const int value = data.bytes[0];
    // Five bits have a form of their own, 0x20 plus the value: 0x15 goes out as 0x35.
    if (data.bits == 5)
        return lSend({static_cast<std::uint8_t>(0x20 + (value & 0x1F))});
    // One to four bits carry their count in bits 4 and 5, where four is written as 0. Three bits
    // of value 5 give 0x40 + 0x30 + 5 = 0x75; four bits of value 9 give 0x49.
    return lSend({static_cast<std::uint8_t>(0x40 + (data.bits % 4) * 16 + (value & 0x0F))});
}

// Builds one mode byte from letters in any order and either case. T and P are flags and may be
// repeated; I, C, 0 and 1 exclude each other and exactly one must be given. "TC" gives 1 + 2 = 3
// and "P1" gives 8 + 6 = 14.
int ScantrialInterpreter::lScan(const char* p) {
    int mode = 0;
    // Starts at -1 because 0 is a real choice, the one for I.
    int tdi = -1;
    for (; *p && *p != ';'; ++p) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        if (c == ' ' || c == '\t')
            continue;
        int code = -1;
        switch (c) {
        case 'T':
            mode |= 1;
            continue;
        case 'P':
            mode |= 8;
            continue;
        case 'I':
            code = 0;
            break;
        case 'C':
            code = 2;
            break;
        case '0':
            code = 4;
            break;
        case '1':
            code = 6;
            break;
        default:
            error(std::string("Wrong mode code ") + *p);
            return 2;
        }
        // A second source is refused even when it repeats the first, as in "II".
        if (tdi >= 0) {
            error(std::string("Attempt to redefine TDI scan mode by parameter ") + *p);
            return 2;
        }
        tdi = code;
    }
    if (tdi < 0) {
        error("TDI scan mode not defined. Specify one of \"ic01\" as a parameter.");
        return 2;
    }
    return lSend({static_cast<std::uint8_t>(mode + tdi)});
}

int ScantrialInterpreter::lCmd0(const char* p) {
    skipBlanks(p);
    const NamedCode* f = namedCode(CMD0_FUNCTIONS, word(p));
    if (!f) {
        error("Wrong lcmd0 parameter.");
        return 2;
    }
    // lSend() fails when low_ is null, so returning here is also what protects the Read() below.
    if (const int result = lSend({static_cast<std::uint8_t>(f->code)}))
        return result;
    // 0x14 has no reply read here, and recent_ keeps its earlier content.
    if (f->code == 0x14)
        return 0;
    std::uint8_t reply = 0;
    if (low_->Read(1, &reply) != 1) {
        error("No reply from the JTAG controller.");
        return 1;
    }
    // The reply counts as data read, so "=" can check it.
    recent_.assign(1, reply);
    if (!quiet()) {
        char text[16];
        std::snprintf(text, sizeof text, " 0x%02x\n", reply);
        *out_ << text;
    }
    return 0;
}

int ScantrialInterpreter::lCmd1(const char* p) {
    skipBlanks(p);
    const std::string function = word(p);
    const NamedCode* f = namedCode(CMD1_FUNCTIONS, function);
    if (!f) {
        error("Wrong lcmd1 parameter.");
        return 2;
    }
    p += function.size();
    skipBlanks(p);
    // The two pin functions take an operator letter and a six-bit value; the others take a plain
    // byte.
    const bool pins = f->code == 0x1A || f->code == 0x1B;
    int op = 0;
    if (pins) {
        static const char OPERATORS[] = "SXOA";
        // The test of *p matters at the end of the line: strchr() also finds the terminating zero
        // of OPERATORS, which would give a fifth operator.
        const char* found =
            *p ? std::strchr(OPERATORS, std::toupper(static_cast<unsigned char>(*p))) : nullptr;
        if (!found) {
            error(std::string("Incorrect pin operator '") + (*p ? std::string(1, *p) : "") + "'.");
            return 2;
        }
        op = int(found - OPERATORS);
        ++p;
        skipBlanks(p);
    }
    long long value = 0;
    // For the pin functions bits 6 and 7 must be clear in the value, since the operator goes
    // there.
    if (!readNumber(p, value) || (pins && (value & 0xFF) > 0x3F)) {
        error("Wrong range");
        return 2;
    }
    // The operator's place in "SXOA" becomes the top two bits: O is 2, so O with value 5 sends 2 *
    // 64 + 5 = 0x85. jChangePins() uses the same layout for its signs.
    const int sent = pins ? int(value & 0x3F) + op * 64 : int(value & 0xFF);
    return lSend({static_cast<std::uint8_t>(f->code), static_cast<std::uint8_t>(sent)});
}

void ScantrialInterpreter::lHelp() {
    *out_ << "  lw <hex bytes>         - write 1 to 100 bytes to the controller (also: bytes alone)\n"
             "  lr <n>                 - read n bytes (1..2047)\n"
             "  lcnt <n>               - scan count (1..131071)\n"
             "  ltms <data>            - 1 to 5 TMS bits\n"
             "  lscan <T P I|C|0|1>    - scan mode: T get TDO, P partial, TDI from data/cycle/0/1\n"
             "  lcmd0 getstatus|xpinsdelta|pinsget|xpinsget|waittdo0\n"
             "  lcmd1 parselect|parset|extoper <n>, pinschange|xpinschange S|X|O|A <n>\n";
}

// Help is answered even without jtag_; every other sub-command needs it. "geo" and "sel" open an
// access themselves, so they run without one, while the rest report a missing access here or in
// their handler. q moves past keywords, and p stays at the sub-command for the error text.
int ScantrialInterpreter::jCommand(const char* p) {
    skipBlanks(p);
    const char* q = p;
    if (word(p) == "?") {
        jHelp();
        return 1;
    }
    if (!jtag_) {
        error("Command not allowed in this configuration.");
        return 1;
    }
    if (matchKeyword(q, "geo"))
        return jGeometry(q);
    if (matchKeyword(q, "sel")) {
        skipBlanks(q);
        long long n = 0;
        const bool hasNumber = readNumber(q, n);
        // The cap keeps a huge number huge when it is narrowed to int, so jSelect() sees it as out
        // of range rather than as some small index.
        return jSelect(q, hasNumber, hasNumber ? int(std::min<long long>(n, 1 << 30)) : -1);
    }
    if (matchKeyword(q, "clk"))
        return deviceSelected() ? jClock(q) : 1;
    // scanNamed() does not move q, so the two letters are skipped here.
    if (const char* scan = scanNamed(q))
        return jScan(q + 2, scan);
    if (const StateCall call = stateNamed(q))
        return jState(q, call);
    if (matchKeyword(q, "i")) {
        if (!deviceSelected())
            return 1;
        access_->Initialize();
        access_->Flush();
        return 0;
    }
    if (std::strncmp(q, "xg", 2) == 0 || std::strncmp(q, "xd", 2) == 0)
        return deviceSelected() ? jPins(q[1] == 'd') : 1;
    if (std::strncmp(q, "xc", 2) == 0)
        return deviceSelected() ? jChangePins(q + 2) : 1;
    error("Wrong JTAGAcc sub-command: " + std::string(p));
    jHelp();
    return 1;
}

// Selected here means that an access is open, which includes the whole chain, where selected_ is
// -1.
bool ScantrialInterpreter::deviceSelected() {
    if (!access_) {
        error("No device selected");
        return false;
    }
    return true;
}

int ScantrialInterpreter::jState(const char* q, StateCall call) {
    skipBlanks(q);
    long long n = 0;
    // The number is checked before the access, so a bad one returns 2 even with nothing selected,
    // and without a message.
    if (!readNumber(q, n) || n > 15)
        return 2;
    if (!deviceSelected())
        return 1;
    (access_->*call)(int(n));
    return 0;
}

// The caller has already checked access_. A missing sign means the same as "=", with operator bits
// 0. "|21" sends 0x21 | 0x80 = 0xA1.
int ScantrialInterpreter::jChangePins(const char* q) {
    skipBlanks(q);
    int op = 0;
    switch (*q) {
    case '=':
        ++q;
        break;
    case '^':
        op = 0x40;
        ++q;
        break;
    case '|':
        op = 0x80;
        ++q;
        break;
    case '&':
        op = 0xC0;
        ++q;
        break;
    default:
        break;
    }
    skipBlanks(q);
    unsigned value = 0;
    if (!std::isxdigit(static_cast<unsigned char>(*q)))
        return 2;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'))
        q += 2;
    for (; std::isxdigit(static_cast<unsigned char>(*q)); ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        const unsigned digit = std::isdigit(c) ? unsigned(c - '0') : unsigned(std::tolower(c) - 'a' + 10);
        // Digits are hex with or without the prefix, and only the last four count: "12345" leaves
        // 0x2345, of which the low six bits are used below.
        value = ((value << 4) | digit) & 0xFFFF;
    }
    access_->ChangeXPins(int(value & 0x3F) | op);
    // Prints the operand just sent, not the pins as they are afterwards.
    showPins(int(value & 0x3F));
    return 0;
}

int ScantrialInterpreter::jSelect(const char*, bool hasNumber, int device) {
    // Checked before anything is closed, so a wrong index leaves the present selection open and
    // usable.
    if (hasNumber && (device < 0 || device >= jtag_->GetDeviceCount())) {
        error("Device index out of range.");
        return 1;
    }
    // An open access with selected_ at -1 came from JtagOpen() and is closed by JtagClose(); one
    // with an index came from DeviceOpen() and needs DeviceClose() with that index. selected_ must
    // therefore always tell how access_ was opened.
    if (access_)
        selected_ < 0 ? jtag_->JtagClose() : jtag_->DeviceClose(selected_);
    // Cleared before the new open, so a failure leaves no pointers to the closed access behind.
    access_ = nullptr;
    low_ = nullptr;
    selected_ = -1;
    if (!hasNumber) {
        access_ = jtag_->JtagOpen();
        if (!access_) {
            error("Cannot select whole JTAG (JtagOpen failed).");
            return 1;
        }
        low_ = access_->GetLow();
        *out_ << "Whole JTAG selected.\n";
        return 0;
    }
    access_ = jtag_->DeviceOpen(device);
    if (!access_) {
        // No access is open now: the commands that need one say so until a later "sel" or "geo" opens one.
        error("Cannot select specified device (DeviceOpen failed).");
        return 1;
    }
    selected_ = device;
    low_ = access_->GetLow();
    *out_ << "Device #" << device << " selected.\n";
    return 0;
}

// Reads the lengths up to the first thing that is not a number, separated by blanks or a comma:
// "4,5 8" gives three devices. The chain is then defined with the whole JTAG open, and device 0 is
// selected at the end.
int ScantrialInterpreter::jGeometry(const char* p) {
    std::vector<int> lengths;
    for (;;) {
        skipBlanks(p);
        long long n = 0;
        if (!readNumber(p, n))
            break;
        lengths.push_back(int(std::min<long long>(n, 1 << 20)));
        if (*p == ',')
            ++p;
    }
    if (access_)
        selected_ < 0 ? jtag_->JtagClose() : jtag_->DeviceClose(selected_);
    selected_ = -1;
    access_ = jtag_->JtagOpen();
    low_ = access_ ? access_->GetLow() : nullptr;
    if (!access_) {
        error("Cannot select whole JTAG (JtagOpen failed).");
        return 1;
    }
    // Without lengths the chain is one device with an IR of 4 bits, and the whole chain stays
    // selected instead of device 0.
    if (lengths.empty()) {
        const int four = 4;
        jtag_->SetGeometry(1, &four);
        return 0;
    }
    for (std::size_t i = 0; i < lengths.size(); ++i)
        *out_ << "Device #" << i << " - IR=" << lengths[i] << "\n";
    // On failure the whole-chain access opened above stays in use.
    if (!jtag_->SetGeometry(int(lengths.size()), lengths.data())) {
        error("Cannot define JTAG chain.");
        return 1;
    }
    // The whole chain is open with selected_ at -1, so jSelect() closes it by JtagClose() before
    // it opens device 0. It does not use its first argument.
    return jSelect(p, true, 0);
}

int ScantrialInterpreter::jScan(const char* p, const char* kind) {
    if (!access_) {
        error("No device selected");
        return 1;
    }
    const bool ir = kind[1] == 'i';
    const char op = kind[0];
    ScanData data;
    // A read takes only a bit count, no data; the limit of BUFFER_SIZE * 8 bits is what fits into
    // out.
    if (op == 'r') {
        skipBlanks(p);
        long long n = 0;
        if (!readNumber(p, n) || n < 1 || n > BUFFER_SIZE * 8) {
            error("No <count> specified");
            return 2;
        }
        data.bits = int(n);
    } else if (const char* message = data.parse(p)) {
        error(message);
        return 2;
    }
    if (op != 'r' && !(verbosity_ & NOIN))
        showBuffer("IN_BUF", data.bits, data.bytes.data());
    // Starts as zeros, so whatever the access does not fill in shows as zero.
    std::vector<std::uint8_t> out(BUFFER_SIZE, 0);
    int result = 0;
    if (op == 'w')
        result = ir ? access_->WriteIR(data.bits, data.bytes.data())
                    : access_->WriteDR(data.bits, data.bytes.data());
    else if (op == 't')
        result = ir ? access_->TransferIR(data.bits, data.bytes.data(), out.data())
                    : access_->TransferDR(data.bits, data.bytes.data(), out.data());
    else
        result = ir ? access_->ReadIR(data.bits, out.data()) : access_->ReadDR(data.bits, out.data());
    // Reads answer the count of reply bytes of their last chunk; only a negative answer is a failure.
    if (result < 0) {
        const char* text = access_->ErrorText(result, 1);
        error(text && *text ? text : "Scan failed.");
        return 1;
    }
    if (op != 'w') {
        // The reply is turned before it is kept, so a following "=" compares the same bit order
        // that is printed.
        if (data.reversed)
            reverseBits(out.data(), data.bits);
        // Rounded up to whole bytes: 10 bits keep 2. A write never gets here, so the data of the
        // last read stays available to "=".
        recent_.assign(out.begin(), out.begin() + (data.bits + 7) / 8);
        showBuffer("OUT_BUF", data.bits, out.data());
    }
    return 0;
}

// Prints the value and the names of the set bits: 0x21 gives "PINS: 0x21 BRKIN BRKOUT". Bits
// without a name show only in the number. jChangePins() passes six bits, so POWER can appear only
// through jPins().
void ScantrialInterpreter::showPins(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "PINS: 0x%02x", value & 0xFF);
    *out_ << text;
    static const struct {
        int bit;
        const char* name;
    } PINS[] = {{0, " BRKIN"}, {1, " OCDSEN"}, {2, " RESET"}, {5, " BRKOUT"}, {7, " POWER"}};
    for (const auto& pin : PINS)
        if (value & (1 << pin.bit))
            *out_ << pin.name;
    *out_ << "\n";
}

int ScantrialInterpreter::jPins(bool delta) {
    showPins(delta ? access_->GetXPinsDelta() : access_->GetXPins());
    return 0;
}

int ScantrialInterpreter::jClock(const char* p) {
    skipBlanks(p);
    // Without a number SetClock() gets -1, and its answer is printed the same way as after a
    // change.
    long long n = -1;
    if (!readNumber(p, n))
        n = -1;
    const int c = access_->SetClock(int(std::min<long long>(n, 1 << 30)));
    char text[64];
    // The answer is in kHz. 12500 prints as 12.500 MHz and 800 as 800 KHz; the padding keeps 1005
    // from reading as 1.5.
    if (c >= 1000)
        std::snprintf(text, sizeof text, " CLOCK: %d.%03d MHz\n", c / 1000, c % 1000);
    else if (c > 0)
        std::snprintf(text, sizeof text, " CLOCK: %d KHz\n", c);
    else
        std::snprintf(text, sizeof text, " CLOCK: 0 (adaptive)\n");
    *out_ << text;
    return 0;
}

void ScantrialInterpreter::jHelp() {
    *out_ << "  jgeo [<ir length> ...]  - define the chain (no lengths: one device, IR 4)\n"
             "  jsel [<n>]              - select device n, or the whole chain\n"
             "  ji                      - initialize (reset the TAP)\n"
             "  jend|jgoto|jset <state> - end state, go to state, set state (0..15)\n"
             "  jwi|jwd <data>          - write IR or DR\n"
             "  jti|jtd <data>          - transfer IR or DR\n"
             "  jri|jrd <n>             - read n bits of IR or DR\n"
             "  jxg|jxd                 - extra pins, or their changes\n"
             "  jxc [=|^|'|'|&]<hex>    - change extra pins\n"
             "  jclk [<kHz>]            - set or show the JTAG clock\n"
             "     <data> is <count> <hex digits> or a bit string (\"hl01\"); data are shifted from the\n"
             "     least significant bit unless \"-\" is given.\n"
             "     All commands end in Run-Test/Idle and all except 'i' should start in it too.\n";
}

void ScantrialInterpreter::showBuffer(const char* name, int bits, const std::uint8_t* data) {
    if (quiet())
        return;
    char text[64];
    std::snprintf(text, sizeof text, " %10s[%3d]: ", name, bits);
    *out_ << text;
    const bool hex = showForms_ & SHOW_HEX32;
    if (hex) {
        // Words come lowest first, each put together with its first byte lowest: 78 56 34 12 shows
        // as 12345678. The second limit of the inner loop stops at the last byte in use, so 40
        // bits take just one byte for the second word.
        for (int word = 0; word * 32 < bits; ++word) {
            std::uint32_t value = 0;
            for (int b = 0; b < 4 && word * 4 + b < (bits + 7) / 8; ++b)
                value |= std::uint32_t(data[word * 4 + b]) << (8 * b);
            std::snprintf(text, sizeof text, " %08x   ", value);
            *out_ << text;
        }
        *out_ << "\n";
    }
    if (showForms_ & SHOW_BASE2) {
        // The label's line is already used up by the hex form, so the bits start on a new,
        // indented line.
        if (hex)
            *out_ << std::string(17, ' ');
        for (int bit = bits - 1; bit >= 0; --bit) {
            *out_ << ((data[bit / 8] >> (bit % 8)) & 1 ? '1' : '0');
            // Groups follow byte borders counted from bit 0, so 10 bits print as two digits, a
            // blank and eight digits.
            if (bit % 8 == 0 && bit != 0)
                *out_ << ' ';
        }
        *out_ << "\n";
    }
    // With neither form chosen, the label still needs its line ended.
    if (!(showForms_ & (SHOW_HEX32 | SHOW_BASE2)))
        *out_ << "\n";
}

// Compares recent_, filled by the last lr, lcmd0 or j scan that read data, with a hex pattern and
// an optional mask. Returns 0 on a match; a mismatch and an unreadable pattern or mask both return
// 1. The data sets the length: pattern bytes beyond it are not looked at, and with no data any
// readable pattern matches.
int ScantrialInterpreter::patternCompare(const char* p) {
    auto readPattern = [](const char*& q, std::vector<std::uint8_t>& bytes, bool& repeat) {
        skipBlanks(q);
        std::string digits;
        while (std::isxdigit(static_cast<unsigned char>(*q)) || *q == ' ' || *q == '\t') {
            if (*q != ' ' && *q != '\t')
                digits += *q;
            ++q;
        }
        if (digits.empty())
            return false;
        bytes.assign((digits.size() + 1) / 2, 0);
        // Digits are taken from the right, so the pattern is written as one number with byte 0
        // last: "12 34" gives 0x34, 0x12. An odd count leaves the top half of the last byte zero:
        // "123" gives 0x23, 0x01.
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const char c = digits[digits.size() - 1 - i];
            const int nibble =
                std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            bytes[i / 2] |= std::uint8_t(nibble << (4 * (i % 2)));
        }
        skipBlanks(q);
        repeat = std::strncmp(q, "[..]", 4) == 0;
        if (repeat)
            q += 4;
        return true;
    };
    std::vector<std::uint8_t> pattern;
    std::vector<std::uint8_t> mask;
    bool repeat = false;
    bool maskRepeat = false;
    bool hasMask = false;
    bool ok = readPattern(p, pattern, repeat);
    if (ok) {
        skipBlanks(p);
        if (matchKeyword(p, "mask")) {
            hasMask = true;
            ok = readPattern(p, mask, maskRepeat);
        }
    }
    // Past its end a repeating pattern starts again, so "AA[..]" fits data of any length. Without
    // the repeat mark the missing bytes are 0: further data must then be zero, while a short mask
    // makes further data ignored.
    auto byteOf = [](const std::vector<std::uint8_t>& bytes, bool repeats, std::size_t k) -> std::uint8_t {
        if (k < bytes.size())
            return bytes[k];
        return repeats && !bytes.empty() ? bytes[k % bytes.size()] : 0;
    };
    // The size stands for no mismatch, as no index can reach it.
    std::size_t bad = recent_.size();
    if (ok) {
        for (std::size_t k = 0; k < recent_.size(); ++k) {
            const std::uint8_t m = hasMask ? byteOf(mask, maskRepeat, k) : 0xFF;
            if ((recent_[k] & m) != (byteOf(pattern, repeat, k) & m)) {
                bad = k;
                break;
            }
        }
        if (bad == recent_.size())
            return 0;
        const std::uint8_t d = recent_[bad];
        const std::uint8_t pat = byteOf(pattern, repeat, bad);
        const std::uint8_t m = hasMask ? byteOf(mask, maskRepeat, bad) : 0xFF;
        char text[160];
        if (hasMask)
            std::snprintf(
                text, sizeof text,
                "    Mismatch in data byte %zu: data ((0x%x & 0x%x)=0x%x) != pattern ((0x%x & 0x%x)=0x%x)\n",
                bad, d, m, d & m, pat, m, pat & m);
        else
            std::snprintf(text, sizeof text, "    Mismatch in data byte %zu: data 0x%x != pattern 0x%x\n",
                          bad, d, pat);
        *out_ << text;
        auto bitsOf = [](std::uint8_t v) {
            std::string s;
            for (int b = 7; b >= 0; --b)
                s += (v >> b) & 1 ? '1' : '0';
            return s;
        };
        // As wide as eight bits and a blank, which keeps the other two lines aligned when Data
        // begins with the byte before the bad one.
        const std::string blank(9, ' ');
        std::string data = "    Data:    ";
        std::string patternLine = "    Pattern: ";
        std::string compare = "    Compare: ";
        if (bad > 0) {
            data += bitsOf(recent_[bad - 1]) + " ";
            patternLine += blank;
            compare += blank;
        }
        data += bitsOf(d);
        patternLine += bitsOf(pat);
        for (int b = 7; b >= 0; --b) {
            const int bitMask = 1 << b;
            // Bits outside the mask stay blank, differing ones get X and equal ones "=". Data 0x0F
            // against pattern 0x0E without a mask gives "=======X".
            compare += !(m & bitMask) ? ' ' : ((d ^ pat) & bitMask ? 'X' : '=');
        }
        if (bad + 1 < recent_.size())
            data += " " + bitsOf(recent_[bad + 1]);
        *out_ << data << "\n" << patternLine << "\n" << compare << "\n";
    }
    error("Read data do not match the pattern");
    if (!failureMessage_.empty()) {
        // The error text leaves out the first character of failureMessage_, while prompt() gets
        // all of it. substr(1) would throw on an empty string, hence the check.
        error(failureMessage_.substr(1));
        prompt(failureMessage_.c_str());
    }
    return 1;
}

} // namespace scantrial
