/*
 * Runs command text against a JTAG chain. attach binds to the given JTAG object or creates one,
 * and must come before any command; detach releases what was created. executeFile feeds script
 * lines to executeLine, which handles the repeat prefix and calls segments for each pass, and
 * segments hands each piece to the j., dap., icp. or system handler. A null result means success,
 * and a text stops the line. Output depends on three pointers: out_ is the destination,
 * defaultDisplay_ the setting each line starts from, and display_ the one in force, with null for
 * silence.
 */
#include "OrvJtagCmdExec.h"

#include "JtagCmdText.h"
#include "OrvJtagDap.h"
#include "OrvJtagIcePick.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "platform/UserFiles.h"

#include <chrono>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using jtagcmd::abbreviation;
using jtagcmd::decimal;
using jtagcmd::keyword;
using jtagcmd::segmentEnd;
using jtagcmd::shared;
using jtagcmd::SharedScanState;
using jtagcmd::skipBlanks;
using jtagcmd::skipSegment;
using jtagcmd::STATE_NAMES;

namespace {

// The steady clock keeps a repeat by seconds independent of changes to the system time.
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
    // Without an access interface from the caller's object, one is created, linked to that object
    // and opened. access_, low_ and jtag_ then all move to the new object, so they never mix two
    // objects.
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
    // Only an object created by attach is closed and released; the caller's is just forgotten.
    // With low_ null, executeLine and executeFile refuse to run until the next attach.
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
    // The access object is flushed first, so anything it hands down is there when low_ executes.
    // Either may be null, which makes the call harmless before attach has succeeded.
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
    // Each pair is the first and last state index of one output line, both included; together they
    // cover 0 to 15 once.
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
    // Each line starts from the default, so a - or + on one line does not carry over to the next.
    display_ = defaultDisplay_;
    if (!text || !*text || *text == '?') {
        generalHelp();
        return nullptr;
    }
    const char* p = text;
    skipBlanks(p);
    if (*p == ';' || (p[0] == '/' && p[1] == '/'))
        return nullptr;
    // The sign carries the unit: "5" gives 5 passes, "5S" gives -5 for five seconds, and no number
    // or 0 means a single pass without repeat messages.
    long long count = 0;
    if (decimal(p, count)) {
        if (*p == 's' || *p == 'S') {
            ++p;
            count = -count;
        }
    }
    skipBlanks(p);
    // Tested only now, so help and comment lines work without a JTAG object.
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
        // Each pass parses the same text again from a fresh pointer.
        const char* q = commands;
        bool ended = false;
        error = segments(q, ended);
        if (error || count == 0)
            break;
        // With a count of 4 the first pass is shown, count drops to 3 and two silent passes are
        // announced; when it reaches 1 the display returns for the fourth pass, and 0 ends the
        // loop.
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
            // Time is checked only between passes. Once it is up, setting count to 1 hands over to
            // the branch above, which ends the loop after one more, visible pass, so the run lasts
            // somewhat longer than asked.
            if (nowSeconds() - start >= seconds) {
                display_ = defaultDisplay_;
                if (display_)
                    *display_ << " ** executing last time with display ...\n";
                count = 1;
            }
        }
        // Progress goes to defaultDisplay_ because display_ is null during the silent passes; it
        // appears at most about every six seconds.
        if (defaultDisplay_ && nowSeconds() - reported > 5) {
            if (count > 0)
                *defaultDisplay_ << " ** " << count << " loops left ...\n";
            else
                *defaultDisplay_ << " ** " << start + seconds - nowSeconds() << " seconds left ...\n";
            reported = nowSeconds();
        }
    }
    // An error also leaves the loop through here, so commands queued before it are still sent
    // unless j.flush off is in force.
    if (flush_)
        flush();
    return error;
}

// Runs the pieces of one line in order and stops at the first error; pieces already run are not
// undone.
const char* OrvJtagCmdExec::segments(const char*& p, bool& ended) {
    for (;;) {
        skipBlanks(p);
        // The test for the terminator keeps the pointer from stepping past the end of the text,
        // which may itself count as the end of a segment.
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
            // The sign holds for the following segments too, until another sign. A + takes out_,
            // so it shows output even when the default display is off.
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
            // Flushed before the result is looked at, so whatever a failing command had queued
            // goes out too.
            if (access_)
                access_->Flush();
            // The handler received a copy of the pointer, so the segment has to be skipped here or
            // it would be parsed again.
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
        // segments sees this flag and returns success without running the rest of the line.
        ended = true;
        return nullptr;
    }
    if (keyword(p, ".log"))
        return openLog();
    return "Unknown system command (only .end and .log is supported)";
}

const char* OrvJtagCmdExec::openLog() {
    SharedScanState& state = shared();
    // With an output stream the log is refused, unless that stream is the log itself, so that a
    // second .log can close it.
    if (out_ && !(state.logging && out_ == &state.log))
        return "Log command can be used from scripts only";
    if (state.logging) {
        // The stream lets go of its buffer before the buffer is destroyed, so it never points to
        // freed memory.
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
    // Set even if the file could not be opened, so that the next .log still takes the closing
    // branch above.
    state.logging = true;
    state.log.clear();
    if (fd >= 0) {
        // The buffer takes over the descriptor and closes it when logFile is reset.
        state.logFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
        state.log.rdbuf(state.logFile.get());
    } else
        state.log.rdbuf(nullptr); // what is written to a log that could not be made is lost
    // The rest of this line is logged at once. If the default display was off it stays off, and
    // later lines start silent until j.disp on.
    out_ = display_ = &state.log;
    if (defaultDisplay_)
        defaultDisplay_ = out_;
    state.log << "Logging to " << path << "\n";
    return nullptr;
}

// ---- script files

const char* OrvJtagCmdExec::executeFile(const char* path, const char* label) {
    // Returns null if at least one line ran, an error text on failure, and an empty string if no
    // line was run.
    if (!path)
        return "No file specified";
    if (!low_)
        return "INTERNAL ERROR: JTAG not initialized";
    // Only a file: a FIFO would hold the command window until something wrote to it. What does not
    // open reads as an empty script.
    std::ifstream in;
    platform::openFileForReading(in, path);
    bool labelPending = label && *label;
    bool executed = false;
    const char* error = nullptr;
    std::string line;
    while (!error && std::getline(in, line)) {
        const char* p = line.c_str();
        skipBlanks(p);
        // Everything up to the label is dropped, including the rest of the label's own line.
        if (labelPending) {
            if (keyword(p, label))
                labelPending = false;
            continue;
        }
        // Ends the script without an error. It is tested after the label, so a quit above the
        // label has no effect.
        if (keyword(p, "quit"))
            break;
        error = executeLine(p);
        executed = executed || !error;
    }
    // Sends what is still queued whatever the flush setting, and after an error too.
    flush();
    if (error)
        return error;
    // A file that did not open also ends here if a label was asked for, since no line could match
    // it.
    if (labelPending)
        return "Specified label not found";
    return executed ? nullptr : "";
}
