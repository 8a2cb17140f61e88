#include "OrvJtagCmdExec.h"

#include "JtagCmdNumber.h"
#include "OrvJtagDap.h"
#include "OrvJtagIcePick.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Buffers shared by every interpreter of the process: a compare may refer to another one's read.
constexpr int WRITE_BYTES = 1004, READ_BYTES = 1040, MASK_BYTES = 1000, ITEM_BYTES = 1000;
struct SharedScanState {
    unsigned char write[WRITE_BYTES];
    unsigned char read[READ_BYTES];
    unsigned char mask[MASK_BYTES];
    unsigned char item[ITEM_BYTES];
    int readLength = -1;
    int maskLength = -1;
    // The log of scripts: open while `logging`, though its file may have failed to open.
    bool logging = false;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> logFile;
    std::ostream log{nullptr};
};

SharedScanState& shared() {
    static SharedScanState state;
    return state;
}

const char* const STATE_NAMES[16] = {
    "TestLogicReset", "RunTestIdle", "SElectDr",  "CAptureDr", "SHiftDr", "Exit1Dr", "PAuseDr", "Exit2Dr",
    "UPdateDr",       "SElectIr",    "CAptureIr", "SHiftIr",   "Exit1Ir", "PAuseIr", "Exit2Ir", "UPdateIr"};

std::string abbreviation(const char* name) {
    std::string a;
    for (const char* c = name; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)) || std::isdigit(static_cast<unsigned char>(*c)))
            a.push_back(*c);
    return a;
}

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

bool segmentEnd(const char* p) {
    return *p == '\0' || *p == '|' || *p == '\r' || *p == '\n';
}

bool itemsEnd(const char* p) {
    return segmentEnd(p) || *p == '=' || *p == ';' || (p[0] == '/' && p[1] == '/');
}

void skipSegment(const char*& p) {
    while (!segmentEnd(p))
        ++p;
}

// A keyword at p, without regard to case; on a match the word, one "." and blanks are skipped.
bool keyword(const char*& p, const char* word) {
    const std::size_t n = std::strlen(word);
    if (strncasecmp(p, word, n) != 0)
        return false;
    if (word[n - 1] != '.' && isWordChar(p[n]))
        return false;
    p += n;
    while (isWordChar(*p))
        ++p;
    if (*p == '.')
        ++p;
    skipBlanks(p);
    return true;
}

bool decimal(const char*& p, long long& value) {
    return jtagDecimal(p, value);
}

void setBit(unsigned char* buffer, int bit, bool value) {
    if (value)
        buffer[bit / 8] = static_cast<unsigned char>(buffer[bit / 8] | 1 << (bit % 8));
    else
        buffer[bit / 8] = static_cast<unsigned char>(buffer[bit / 8] & ~(1 << (bit % 8)));
}

bool getBit(const unsigned char* buffer, int bit) {
    return buffer[bit / 8] >> (bit % 8) & 1;
}

std::string format(const char* pattern, long long a, long long b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

void printBitRows(std::ostream& out, const std::string& label, const unsigned char* data, int n,
                  const std::string& suffix, int perRow) {
    out << label;
    const int bytes = (n + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        if (i > 0 && i % perRow == 0)
            out << "\n" << label;
        out << (i % perRow == 0 ? " " : "_");
        for (int b = 0; b < 8 && i * 8 + b < n; ++b)
            out << (getBit(data, i * 8 + b) ? '1' : '0');
    }
    out << suffix << "\n";
}

void printScanResult(std::ostream& out, const char* name, const unsigned char* data, int n) {
    if (n <= 0)
        return;
    const bool b = getBit(data, n - 1);
    int run = 0;
    while (run < n && getBit(data, n - 1 - run) == b)
        ++run;
    std::string suffix;
    int shown = n;
    if (run == n) {
        shown = 0;
        suffix = format(" - all bits=%lld", b);
    } else {
        shown = std::max(n - run, std::min(32, n));
        run = n - shown;
        if (run < 16)
            shown = n;
        else {
            shown = (shown + 7) / 8 * 8;
            suffix = format(" - %lld bits=%lld follow", n - shown, b);
        }
    }
    const std::string header = " " + std::string(name) + format(" %lld bits:", n);
    out << header;
    const std::string indent(header.size(), ' ');
    for (int i = 0; i < (shown + 7) / 8; ++i) {
        if (i > 0 && i % 8 == 0)
            out << "\n" << indent;
        out << format("     0x%02llX", data[i]);
    }
    out << suffix << "\n";
    if (shown > 0)
        printBitRows(out, indent, data, shown, suffix, 8);
}

// One scan data item into `item`; its length in bits through `bits`.
const char* parseItem(const char*& p, unsigned char* item, int& bits) {
    std::memset(item, 0, ITEM_BYTES);
    bits = 0;
    if (*p == ':')
        return ": must be adjacent to data";
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return "Data to scan must start from digit";
    const auto count = [&](const char*& q, long long& n, bool optional) -> const char* {
        if (*q != ':')
            return optional ? nullptr : "";
        ++q;
        if (!decimal(q, n) || n <= 0)
            return "Decimal number expected after :";
        return nullptr;
    };
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        int given = 0;
        while (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            std::string digits;
            while (std::isxdigit(static_cast<unsigned char>(*p)) || (*p == '_' && !digits.empty())) {
                if (*p != '_')
                    digits.push_back(*p);
                ++p;
            }
            if (digits.empty())
                return "Hex number expected";
            const int start = given / 8;
            const int n = int(digits.size());
            if (start + (n + 1) / 2 > ITEM_BYTES)
                return "Scan data longer than the buffer";
            for (int i = 0; i < n; ++i) {
                const int v = std::isdigit(static_cast<unsigned char>(digits[std::size_t(n - 1 - i)]))
                                  ? digits[std::size_t(n - 1 - i)] - '0'
                                  : std::tolower(digits[std::size_t(n - 1 - i)]) - 'a' + 10;
                item[start + i / 2] = static_cast<unsigned char>(item[start + i / 2] | v << (4 * (i % 2)));
            }
            given = (start + (n + 1) / 2) * 8;
            skipBlanks(p);
        }
        if (*p != ':')
            return ": must follow sequence of hex numbers";
        long long n = 0;
        if (const char* error = count(p, n, false))
            return *error ? error : "Decimal number expected after :";
        if (n < given - 8)
            return "Hex data longer than size specified";
        if (n > ITEM_BYTES * 8)
            return "Scan data longer than the buffer";
        for (int i = int(n); i < given; ++i)
            setBit(item, i, false);
        bits = int(n);
        return nullptr;
    }
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        p += 2;
        std::string digits;
        while (*p == '0' || *p == '1' || (*p == '_' && !digits.empty())) {
            if (*p != '_')
                digits.push_back(*p);
            ++p;
        }
        if (digits.empty() || std::isdigit(static_cast<unsigned char>(*p)))
            return "Binary data must be 0 or 1 digits";
        long long n = static_cast<long long>(digits.size());
        if (const char* error = count(p, n, true))
            return error;
        if (n < static_cast<long long>(digits.size()))
            return "Binary data longer than size specified";
        if (n > ITEM_BYTES * 8)
            return "Scan data longer than the buffer";
        for (std::size_t i = 0; i < digits.size(); ++i)
            setBit(item, int(i), digits[digits.size() - 1 - i] == '1');
        bits = int(n);
        return nullptr;
    }
    if ((p[0] == '0' || p[0] == '1') && (p[1] == 's' || p[1] == 'S') && !isWordChar(p[2])) {
        const bool one = p[0] == '1';
        p += 2;
        long long n = 1;
        if (const char* error = count(p, n, true))
            return error;
        if (n > ITEM_BYTES * 8)
            return "Scan data longer than the buffer";
        for (int i = 0; i < int(n); ++i)
            setBit(item, i, one);
        bits = int(n);
        return nullptr;
    }
    long long value = 0;
    if (!decimal(p, value))
        return "Decimal number expected";
    if (*p != ':') {
        if (value != 0 && value != 1)
            return ": must follow decimal number different than 0 or 1";
        item[0] = static_cast<unsigned char>(value);
        bits = 1;
        return nullptr;
    }
    long long n = 0;
    if (const char* error = count(p, n, false))
        return error;
    if (n > ITEM_BYTES * 8)
        return "Scan data longer than the buffer";
    for (int i = 0; i < 32 && i < n; ++i)
        setBit(item, i, (std::uint32_t(value) >> i) & 1);
    bits = int(n);
    return nullptr;
}

// Data items up to the end of the items into `buffer` (of `capacity` bytes); options go to `option`.
const char* parseData(const char*& p, unsigned char* buffer, int capacity, int& bits,
                      const std::function<const char*(const char*&)>& option) {
    bits = 0;
    std::memset(buffer, 0, std::size_t(capacity));
    skipBlanks(p);
    while (!itemsEnd(p)) {
        if (*p == '/') {
            if (const char* error = option(p))
                return error;
            skipBlanks(p);
            continue;
        }
        bool reversed = false;
        if (*p == '-') {
            reversed = true;
            ++p;
            skipBlanks(p);
        }
        int n = 0;
        unsigned char* item = shared().item;
        if (const char* error = parseItem(p, item, n))
            return error;
        if (bits + n > capacity * 8)
            return "Scan data longer than the buffer";
        for (int i = 0; i < n; ++i)
            setBit(buffer, bits + i, getBit(item, reversed ? n - 1 - i : i));
        bits += n;
        skipBlanks(p);
    }
    return nullptr;
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- binding

void OrvJtagCmdExec::attach(IOrvJtag* jtag, std::ostream* stream) {
    jtag_ = jtag;
    if (jtag) {
        access_ = reinterpret_cast<IOrvJtagAcc*>(jtag->AcquireInterface("IOrvJtagAcc"));
        low_ = reinterpret_cast<IOrvJtagLow*>(jtag->AcquireInterface("IOrvJtagLow"));
    }
    if (!access_) {
        IOrvAPI* api = getOrvAPI();
        IOrvInterface* object = api ? api->ObjectCreate(IORV_JTAG_NAME, "OrvJtag", "") : nullptr;
        if (object) {
            own_ = static_cast<IOrvJtag*>(object);
            if (jtag)
                own_->LinkAttach(IORV_JTAG_NAME, static_cast<IOrvInterface*>(jtag));
            access_ = own_->JtagOpen();
            low_ = reinterpret_cast<IOrvJtagLow*>(own_->AcquireInterface("IOrvJtagLow"));
            jtag_ = own_;
        }
    }
    flush();
    out_ = defaultDisplay_ = display_ = stream;
    flush_ = true;
}

void OrvJtagCmdExec::detach() {
    if (own_) {
        own_->JtagClose();
        if (IOrvAPI* api = getOrvAPI())
            api->ObjectRelease(own_);
        own_ = nullptr;
    }
    jtag_ = nullptr;
    access_ = nullptr;
    low_ = nullptr;
}

void OrvJtagCmdExec::flush() {
    if (access_)
        access_->Flush();
    if (low_)
        low_->Execute();
}

// ---- help

void OrvJtagCmdExec::printJtagHelp(std::ostream& out) {
    static const char* const lines[] = {
        "j.<cmd> ...       - JTAG commands:",
        "  Basic scanning:",
        "    i [*<cnt>] [<ms>] ... - Initialize JTAG (sequence of TMS pulses and/or TRST=0 for 'ms').",
        "    wi|wd|ti|td <data> ... [/partial] - Write/Transfer(write&read) data on IR/DR.",
        "    ri|rd|ci|cd <nbits> ...  [/partial] - Read/reCirculate bits on IR/DR.",
        "        The <data> is sequence of one or more of the following items:",
        "            [-]0x<hex>:<nbits>      - Hex number on <nbits> bits.",
        "            [-]<decimal>:<nbits>    - Decimal number on <nbits> bits.",
        "            [-]0b<bin>[:<nbits>]    - Binary with optional number of bits.",
        "            0|1                     - Single bit 0 or 1.",
        "            1s:<nbits>              - Specified number of 1-s.",
        "            0s:<nbits>              - Specified number of 0-s.",
        "        The <nbits> defines number of bits (decimal number).",
        "        LSB (Least Significant Bit) is scanned first.",
        "        Minus (-) used before will assure that last bit (MSB) is scanned first.",
        "        Underscore (_) can be used as separator inside of number and is ignored.",
        "        First item is always scanned first (the - reverses bits in single item only).",
        "  Clock control:",
        "    clk               - Display JTAG clock.",
        "    clk <freq>[KHz|MHz]|adaptive|rtck - Set JTAG clock (default unit is KHz].",
        "    clk save|restore  - Save and restore saved JTAG clock.",
        "  JTAG chain geometry control:",
        "    geo               - Delete JTAG geometry (no pre/post bits).",
        "    geo <n> ...       - Set JTAG geometry (IR sizes for all devices).",
        "    sel [<dev>]       - Select device 'dev' (0 is fist one) or de-select (no pre/post)",
        "  JTAG state control:",
        "    gs <state> [*cnt] - Go to specified state (by scanning) with optional TCK loop cycles.",
        "    ss <state>        - Set specified state (without scanning).",
        "    es <state>        - Set end-state state (for future scan operations).",
        "  Manual pin control:",
        "    pin [<name> ...] [/ti] [/arm] [/bin] - Show all or specified pin[s].",
        "        /ti - use names on TI14 probe. /arm - use names on ARM probe. /bin - binary value.",
        "    pin <name>=0|1|H|L ... - Set specified pin[s].",
        "  Extra operations:",
        "    disp [on|off]     - Display control (on/off).",
        "    stat              - Show state of JTAG (power, error, change of pins etc.).",
        "    show              - Show current JTAG state and other settings.",
        "    pause [<ms>]      - Flush and pause for <ms> miliseconds (500 is default).",
        "    flush [on|off]    - Flush control (on - flush after every command - default).",
        "  Scan data compare operations:",
        "    = <data>          - Compare recent scan result with <data>.",
        "    = /setmask <data> - Set mask for subsequent compare operations.",
        "    = /mask <data>    - Compare recent scan with <data> using mask.",
        "Names of JTAG states (use capital letters and digits as an abbreviation):",
    };
    for (const char* line : lines)
        out << line << "\n";
    const int groups[3][2] = {{0, 1}, {2, 8}, {9, 15}};
    for (const auto& g : groups) {
        out << "     ";
        for (int s = g[0]; s <= g[1]; ++s)
            out << " " << abbreviation(STATE_NAMES[s]) << "=" << STATE_NAMES[s];
        out << "\n";
    }
}

void OrvJtagCmdExec::generalHelp() {
    if (!out_)
        return;
    *out_ << "General Command Syntax:\n"
          << "  <number>  <line>   - repeat line <number> of times\n"
          << "  <number>S <line>   - repeat line <number> of seconds\n"
          << "  - <command>        - turn off display for command\n"
          << "  + <command>        - turn on display for command\n";
    printJtagHelp(*out_);
    printIcepickHelp(*out_);
}

// ---- lines

const char* OrvJtagCmdExec::executeLine(const char* text) {
    display_ = defaultDisplay_;
    if (!text || !*text || *text == '?') {
        generalHelp();
        return nullptr;
    }
    const char* p = text;
    skipBlanks(p);
    if (*p == ';' || (p[0] == '/' && p[1] == '/'))
        return nullptr;
    long long count = 0;
    if (decimal(p, count)) {
        if (*p == 's' || *p == 'S') {
            ++p;
            count = -count;
        }
    }
    skipBlanks(p);
    if (!low_)
        return "INTERNAL ERROR: JTAG not initialized";
    const long long start = nowSeconds();
    long long reported = start;
    const long long seconds = count < 0 ? -count : 0;
    if (count != 0 && *p != '-' && display_)
        *display_ << " ** executing first time with display ...\n";
    const char* commands = p;
    const char* error = nullptr;
    bool secondsAnnounced = false;
    for (;;) {
        const char* q = commands;
        bool ended = false;
        error = segments(q, ended);
        if (error || count == 0)
            break;
        if (count > 0) {
            if (--count == 0)
                break;
            if (count == 1) {
                display_ = defaultDisplay_;
                if (display_)
                    *display_ << " ** executing last time with display ...\n";
            } else if (display_) {
                *display_ << " ** repeating " << count - 1 << " times without display ...\n";
                display_ = nullptr;
            }
        } else {
            if (!secondsAnnounced && display_) {
                *display_ << " ** repeating for " << seconds << " seconds without display ...\n";
                display_ = nullptr;
            }
            secondsAnnounced = true;
            if (nowSeconds() - start >= seconds) {
                display_ = defaultDisplay_;
                if (display_)
                    *display_ << " ** executing last time with display ...\n";
                count = 1;
            }
        }
        if (defaultDisplay_ && nowSeconds() - reported > 5) {
            if (count > 0)
                *defaultDisplay_ << " ** " << count << " loops left ...\n";
            else
                *defaultDisplay_ << " ** " << start + seconds - nowSeconds() << " seconds left ...\n";
            reported = nowSeconds();
        }
    }
    if (flush_)
        flush();
    return error;
}

const char* OrvJtagCmdExec::segments(const char*& p, bool& ended) {
    for (;;) {
        skipBlanks(p);
        while (segmentEnd(p) && *p) {
            ++p;
            skipBlanks(p);
        }
        if (!*p)
            return nullptr;
        if (*p == ';' || *p == '=' || (p[0] == '/' && p[1] == '/')) {
            skipSegment(p);
            continue;
        }
        if (*p == '-' || *p == '+') {
            display_ = *p == '-' ? nullptr : out_;
            ++p;
            skipBlanks(p);
        }
        if (*p == '.') {
            if (const char* error = systemCommand(p, ended))
                return error;
            if (ended)
                return nullptr;
            continue;
        }
        if (*p == ':') {
            skipSegment(p);
            continue;
        }
        if (strncasecmp(p, "dap.", 4) == 0) {
            const int result = dapCommand(access_, p + 4, display_);
            if (access_)
                access_->Flush();
            skipSegment(p);
            if (result != 0)
                return "DAP command failed";
            continue;
        }
        if (strncasecmp(p, "icp.", 4) == 0) {
            const int result = icepickCommand(access_, p + 4, display_);
            skipSegment(p);
            if (result != 0)
                return "ICEPICK command failed";
            continue;
        }
        if (*p == '=') {
            ++p;
            if (const char* error = compare(p))
                return error;
            continue;
        }
        if (strncasecmp(p, "j.", 2) != 0)
            return "Only j. icp. and dap. commands are allowed now";
        p += 2;
        if (const char* error = jtagCommand(p))
            return error;
    }
}

const char* OrvJtagCmdExec::systemCommand(const char*& p, bool& ended) {
    if (keyword(p, ".end")) {
        ended = true;
        return nullptr;
    }
    if (keyword(p, ".log"))
        return openLog();
    return "Unknown system command (only .end and .log is supported)";
}

const char* OrvJtagCmdExec::openLog() {
    SharedScanState& state = shared();
    if (out_ && !(state.logging && out_ == &state.log))
        return "Log command can be used from scripts only";
    if (state.logging) {
        state.log.rdbuf(nullptr);
        state.logFile.reset();
        state.logging = false;
        out_ = defaultDisplay_ = display_ = nullptr;
        return nullptr;
    }
    // The log keeps its name but lives in the user's own temporary folder, and a link planted under its
    // name is never followed: the file written is the one this open made or emptied.
    std::error_code noTemp;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(noTemp);
    const std::string path = (folder / "OrvJtagCmdExec.log").string();
    const int fd =
        noTemp ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    state.logging = true;
    state.log.clear();
    if (fd >= 0) {
        state.logFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
        state.log.rdbuf(state.logFile.get());
    } else
        state.log.rdbuf(nullptr); // what is written to a log that could not be made is lost
    out_ = display_ = &state.log;
    if (defaultDisplay_)
        defaultDisplay_ = out_;
    state.log << "Logging to " << path << "\n";
    return nullptr;
}

// ---- JTAG commands

const char* OrvJtagCmdExec::jtagCommand(const char*& p) {
    if (display_) {
        const char* end = p;
        skipSegment(end);
        *display_ << "Exec: j." << std::string(p, end) << "\n";
    }
    if (*p == '?') {
        if (display_)
            printJtagHelp(*display_);
        skipSegment(p);
        return nullptr;
    }
    if (*p == '=') {
        ++p;
        return compare(p);
    }
    if (keyword(p, "clk"))
        return clock(p);
    const char kind = char(std::tolower(static_cast<unsigned char>(*p)));
    if (kind == 'w' || kind == 't' || kind == 'r' || kind == 'c') {
        const char reg = char(std::tolower(static_cast<unsigned char>(p[1])));
        if (reg != 'i' && reg != 'd')
            return "I or D expected (for IR or DR scan).";
        p += 2;
        skipBlanks(p);
        return scan(p, kind, reg == 'i');
    }
    if (keyword(p, "i"))
        return initialize(p);
    if (keyword(p, "stat"))
        return status();
    if (keyword(p, "show")) {
        show();
        return nullptr;
    }
    for (const char* word : {"gs", "ss", "es"})
        if (keyword(p, word))
            return stateCommand(p, word[0]);
    if (keyword(p, "geo"))
        return geometry(p);
    if (keyword(p, "sel"))
        return select(p);
    if (keyword(p, "pin"))
        return pins(p);
    if (keyword(p, "pause")) {
        long long ms = 500;
        if (!itemsEnd(p) && (!decimal(p, ms) || ms < 0 || ms > 5000))
            return "Pause must be positive decimal (<= 5000) number.";
        skipBlanks(p);
        if (!itemsEnd(p))
            return "Only time (in ms) is allowed in j.pause";
        flush();
        pause(int(ms));
        return nullptr;
    }
    if (keyword(p, "flush")) {
        if (keyword(p, "on")) {
            flush_ = true;
            flush();
        } else if (keyword(p, "off"))
            flush_ = false;
        else if (itemsEnd(p))
            flush();
        else
            return "Only on|off is allowed in j.flush";
        return nullptr;
    }
    if (keyword(p, "disp")) {
        if (keyword(p, "on"))
            defaultDisplay_ = display_ = out_;
        else if (keyword(p, "off"))
            defaultDisplay_ = display_ = nullptr;
        else if (itemsEnd(p)) {
            if (out_)
                *out_ << (defaultDisplay_ ? "disp is on\n" : "disp is off\n");
        } else
            return "Only on|off is allowed in j.disp";
        return nullptr;
    }
    return "Unknown j. sub-command";
}

const char* OrvJtagCmdExec::initialize(const char*& p) {
    const auto tmsPulses = [&](long long n) {
        low_->Tms5(0x1F);
        for (long long i = 0; i < n / 5; ++i)
            low_->Tms5(0x1F);
        if (n % 5)
            low_->Tms(int(n % 5), 0x0F);
        if (access_)
            access_->SetState(JTAG_TEST_LOGIC_RESET);
    };
    if (itemsEnd(p)) {
        tmsPulses(5);
        return nullptr;
    }
    while (!itemsEnd(p)) {
        long long n = 0;
        if (*p == '*') {
            ++p;
            if (!decimal(p, n) || n < 1)
                return "Number of TMS pulses expected.";
            if (n > 500)
                return "Number of TMS pulses cannot be bigger than 500";
            tmsPulses(n);
        } else {
            if (!decimal(p, n) || n < 0)
                return "TRST pulse duration or * for TMS pulses expected.";
            if (n > 2000)
                return "TRST pulse duration cannot be bigger than 2000 ms";
            low_->Cmd1(CMD1_PINS_CHANGE, 0xF7);
            low_->Execute();
            pause(int(n));
            low_->Cmd1(CMD1_PINS_CHANGE, 0x88);
            if (access_)
                access_->SetState(JTAG_TEST_LOGIC_RESET);
        }
        skipBlanks(p);
    }
    return nullptr;
}

const char* OrvJtagCmdExec::status() {
    low_->Cmd0(CMD0_GET_STATUS);
    const int s = low_->ReadByte();
    if (!display_)
        return nullptr;
    const int version = jtag_ ? jtag_->Version() : 0;
    std::ostream& d = *display_;
    d << "  JTAG SW Version    = " << format("%lld.%02lld", version / 100, version % 100) << "\n";
    d << "  Status Read        = " << format("0x%02llX", s) << "\n";
    d << "    JTAG HW Version  = " << (s & 0x0F) << "\n";
    d << (s & 0x80 ? "    PD/vSupply Pin   = High  (target power present)\n"
                   : "    PD/vSupply Pin   = Low   (no power on target)\n");
    d << (s & 0x20 ? "    Input Pin Change = Yes   (one of extra input pins change detected)\n"
                   : "    Input Pin Change = No    (no change on extra input pins)\n");
    d << (s & 0x40 ? "    RTCK Error Latch = Yes   (RTCK clock was lost)\n"
                   : "    RTCK Error Latch = No    (RTCK OK or not used)\n");
    return nullptr;
}

void OrvJtagCmdExec::show() {
    if (!out_)
        return;
    std::ostream& o = *out_;
    const auto stateName = [](int s) { return s >= 0 && s < 16 ? STATE_NAMES[s] : "Unknown"; };
    if (!access_)
        o << "No access to JTAGacc (some details skipped)\n";
    else {
        const int clock = access_->SetClock(-1);
        if (clock == 0)
            o << "  Clock    = Adaptive/RTCK\n";
        else
            o << "  Clock    = " << clock << " KHz\n";
        o << "  Geometry =";
        const int n = jtag_ ? jtag_->GetDeviceCount() : 0;
        if (n <= 0)
            o << " none";
        for (int i = 0; i < n; ++i)
            o << " " << jtag_->GetIRLength(i);
        o << "\n";
        o << "  Selected = ";
        if (selected_ < 0 || n <= 0)
            o << "none\n";
        else
            o << selected_ << "\n";
        o << "  State    = " << stateName(access_->GetState()) << "\n";
        o << "  EndState = " << stateName(access_->GetEndState()) << "\n";
    }
    o << "  Flush    = " << (flush_ ? "on" : "off") << "\n";
    o << "  Disp     = " << (defaultDisplay_ ? "on" : "off") << "\n";
}

const char* OrvJtagCmdExec::stateCommand(const char*& p, char which) {
    int state = -1;
    if (which == 'g' && *p == '*' && !std::isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        skipBlanks(p);
        state = access_ ? access_->GetState() : 0;
    } else {
        for (int s = 0; s < 16 && state < 0; ++s)
            if (keyword(p, STATE_NAMES[s]) || keyword(p, abbreviation(STATE_NAMES[s]).c_str()))
                state = s;
        if (state < 0)
            return "Unknown name of JTAG state";
    }
    long long loops = 0;
    if (which == 'g' && *p == '*') {
        ++p;
        if (!decimal(p, loops))
            return "Decimal number expected";
        skipBlanks(p);
    }
    if (!itemsEnd(p))
        return which == 'g' ? "Name of state and|or loop counter is expected." : "Name of state is expected.";
    if (!access_)
        return nullptr;
    if (which == 'e')
        access_->SetEndState(state);
    else if (which == 's')
        access_->SetState(state);
    else {
        access_->GotoState(state);
        if (loops > 0) {
            if (access_->GetState() == JTAG_TEST_LOGIC_RESET) {
                for (long long i = 0; i < loops / 5; ++i)
                    low_->Tms5(0x1F);
                if (loops % 5)
                    low_->Tms(int(loops % 5), 0x0F);
            } else
                access_->ClockTCK(int(loops));
        }
    }
    return nullptr;
}

const char* OrvJtagCmdExec::geometry(const char*& p) {
    flush();
    std::vector<int> lengths;
    while (!itemsEnd(p)) {
        long long n = 0;
        if (!decimal(p, n) || n <= 0)
            return "IR length must be positive decimal number";
        lengths.push_back(int(n));
        skipBlanks(p);
    }
    if (jtag_)
        jtag_->SetGeometry(int(lengths.size()), lengths.empty() ? nullptr : lengths.data());
    // A device access that was open is gone with the old geometry: the whole chain is used again.
    if (selected_ >= 0 && jtag_) {
        access_ = jtag_->JtagOpen();
        if (!access_)
            access_ = reinterpret_cast<IOrvJtagAcc*>(jtag_->AcquireInterface("IOrvJtagAcc"));
    }
    selected_ = -1;
    return nullptr;
}

const char* OrvJtagCmdExec::select(const char*& p) {
    long long index = -1;
    if (!itemsEnd(p)) {
        if (!decimal(p, index) || index < 0)
            return "Decimal number required.";
        skipBlanks(p);
        if (!itemsEnd(p))
            return "Decimal number required.";
        if (!jtag_ || index >= jtag_->GetDeviceCount())
            return "Wrong index of device to select (0 is first one).";
    }
    if (!jtag_)
        return "Cannot get access to whole JTAG";
    if (access_) {
        access_->Flush();
        if (selected_ >= 0)
            jtag_->DeviceClose(selected_);
        else
            jtag_->JtagClose();
        access_ = nullptr;
    }
    selected_ = -1;
    if (index >= 0) {
        access_ = jtag_->DeviceOpen(int(index));
        if (!access_)
            return "Cannot open single device";
        selected_ = int(index);
    } else {
        access_ = jtag_->JtagOpen();
        if (!access_)
            return "Cannot get access to whole JTAG";
    }
    return nullptr;
}

const char* OrvJtagCmdExec::clock(const char*& p) {
    if (!access_)
        return "Cannot get access to whole JTAG";
    int result;
    if (itemsEnd(p))
        result = access_->SetClock(-1);
    else if (keyword(p, "restore"))
        result = access_->SetClock(savedClock_);
    else if (keyword(p, "save")) {
        savedClock_ = access_->SetClock(-1);
        result = access_->SetClock(savedClock_);
    } else if (keyword(p, "adaptive") || keyword(p, "rtck"))
        result = access_->SetClock(0);
    else {
        long long whole = 0;
        if (!decimal(p, whole) || whole < 0)
            return "Clock frequency expected.";
        double value = double(whole);
        if (*p == '.') {
            const char* start = p;
            value = std::strtod(std::to_string(whole).append(start).c_str(), nullptr);
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        skipBlanks(p);
        if (keyword(p, "MHz"))
            value *= 1000;
        else
            keyword(p, "KHz");
        if (!itemsEnd(p))
            return "Invalid clock specified";
        result = access_->SetClock(int(value));
    }
    if (display_) {
        if (result == 0)
            *display_ << "clk adaptive\n";
        else
            *display_ << "clk " << result << " KHz\n";
    }
    return nullptr;
}

const char* OrvJtagCmdExec::scan(const char*& p, char kind, bool ir) {
    if (!access_)
        return "No JTAG access to scan with: select a device or the whole chain first";
    SharedScanState& state = shared();
    const int endState = access_->GetEndState();
    bool partial = false;
    const auto option = [&](const char*& q) -> const char* {
        if (keyword(q, "/partial"))
            partial = true;
        else if (!keyword(q, "/es"))
            return "Unrecognized option (/es and /partial are allowed).";
        return nullptr;
    };
    int n = 0;
    if (kind == 'w' || kind == 't') {
        if (const char* error = parseData(p, state.write, WRITE_BYTES, n, option))
            return error;
        if (display_)
            printScanResult(*display_, "wr", state.write, n);
    } else {
        skipBlanks(p);
        while (!itemsEnd(p)) {
            if (*p == '/') {
                if (const char* error = option(p))
                    return error;
            } else {
                long long bits = 0;
                if (!decimal(p, bits) || bits <= 0)
                    return "Number of bits to scan expected";
                n += int(bits);
                if (n > READ_BYTES * 8)
                    return "Scan data longer than the buffer";
            }
            skipBlanks(p);
        }
    }
    if (n > READ_BYTES * 8 || (kind == 't' && n > WRITE_BYTES * 8))
        return "Scan data longer than the buffer";
    if (partial)
        access_->SetEndState(ir ? JTAG_SHIFT_IR : JTAG_SHIFT_DR);
    if (kind != 'w')
        std::memset(state.read, 0, sizeof state.read);
    switch (kind) {
    case 'w':
        ir ? access_->WriteIR(n, state.write) : access_->WriteDR(n, state.write);
        break;
    case 't':
        ir ? access_->TransferIR(n, state.write, state.read)
           : access_->TransferDR(n, state.write, state.read);
        break;
    case 'r':
        ir ? access_->ReadIR(n, state.read) : access_->ReadDR(n, state.read);
        break;
    default:
        ir ? access_->RecirculateIR(n, state.read) : access_->RecirculateDR(n, state.read);
        break;
    }
    access_->SetEndState(endState);
    if (kind != 'w') {
        if (display_)
            printScanResult(*display_, "rd", state.read, n);
        state.readLength = n;
    }
    return nullptr;
}

const char* OrvJtagCmdExec::compare(const char*& p) {
    SharedScanState& state = shared();
    bool setMask = false, useMask = false;
    if (*p)
        ++p; // the blank between "=" and what follows
    const auto option = [&](const char*& q) -> const char* {
        if (keyword(q, "/setmask"))
            setMask = true;
        else if (keyword(q, "/mask"))
            useMask = true;
        else
            return "Unrecognized option (only /setmask or /mask is allowed).";
        return nullptr;
    };
    unsigned char pattern[WRITE_BYTES];
    int n = 0;
    if (const char* error = parseData(p, pattern, MASK_BYTES, n, option))
        return error;
    if (setMask) {
        std::memset(state.mask, 0, sizeof state.mask);
        std::memcpy(state.mask, pattern, std::size_t((n + 7) / 8));
        state.maskLength = n;
        return nullptr;
    }
    if (useMask && state.maskLength < 0)
        return "Mask is not set - use j.= /setmask command to set the mask.";
    if (state.readLength < 0)
        return "No recent scan data read available.";
    if (n > state.readLength)
        return "More bits in pattern than in read data.";
    const int bytes = (n + 7) / 8;
    int differing = 0, lastDiffering = -1;
    for (int i = 0; i < bytes; ++i) {
        int mask = useMask ? state.mask[i] : 0xFF;
        if (i == bytes - 1 && n % 8)
            mask &= (1 << (n % 8)) - 1;
        const int diff = (state.read[i] & mask) ^ (pattern[i] & mask);
        if (diff) {
            differing += __builtin_popcount(unsigned(diff));
            lastDiffering = i;
        }
    }
    if (differing == 0) {
        if (display_)
            *display_ << "All " << n << " bits are OK.\n";
        return nullptr;
    }
    if (display_) {
        std::ostream& d = *display_;
        d << "DATA COMPARE ERROR (" << differing << " bits are different)";
        for (int block = 0; block < n; block += 64) {
            if (block / 8 > lastDiffering && n - block > 64) {
                d << "  Skipped ...  - all " << n - block << " remaining bits are OK.\n";
                break;
            }
            const int bits = std::min(64, n - block);
            d << "\n  Bit#:  ";
            for (int i = 0; i < (bits + 7) / 8; ++i)
                d << format(" %-8lld", block + 8 * i);
            d << "\n";
            printBitRows(d, "    Read:", state.read + block / 8, bits, "", 8);
            if (useMask)
                printBitRows(d, "    Mask:", state.mask + block / 8, bits, "", 8);
            printBitRows(d, "    Comp:", pattern + block / 8, bits, "", 8);
            bool any = false;
            std::string row = "     Err:";
            for (int i = 0; i < bits; ++i) {
                if (i % 8 == 0)
                    row += " ";
                const bool differs = getBit(state.read, block + i) != getBit(pattern, block + i);
                any = any || differs;
                row += differs ? "X" : " ";
            }
            d << (any ? row + "\n" : std::string("  -- no errors --\n"));
        }
    }
    return "Data verification failed";
}

// ---- pins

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

// ---- script files

const char* OrvJtagCmdExec::executeFile(const char* path, const char* label) {
    if (!path)
        return "No file specified";
    if (!low_)
        return "INTERNAL ERROR: JTAG not initialized";
    std::ifstream in(path);
    bool labelPending = label && *label;
    bool executed = false;
    const char* error = nullptr;
    std::string line;
    while (!error && std::getline(in, line)) {
        const char* p = line.c_str();
        skipBlanks(p);
        if (labelPending) {
            if (keyword(p, label))
                labelPending = false;
            continue;
        }
        if (keyword(p, "quit"))
            break;
        error = executeLine(p);
        executed = executed || !error;
    }
    flush();
    if (error)
        return error;
    if (labelPending)
        return "Specified label not found";
    return executed ? nullptr : "";
}
