/*
 * Interprets one line of the vio command and applies it to the OrvVio object. execute walks a
 * table of word patterns from the top and runs the function of the first row that fits; a null
 * result means success, and other text is the error to show. The interpreter keeps no settings
 * itself: it changes those of OrvVio under lock_, and the log fields under logLock_. Replacing the
 * Ethernet relay takes several steps, because the DCC thread has to let go of the old link before
 * a new one may be stored.
 */
#include "KivVio/VioCommand.h"

#include "KivVio/OrvVio.h"
#include "KivVio/VioEthLink.h"
#include "core/HexDigit.h"
#include "core/StopWatch.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvTerminal.h"
#include "interfaces/IOrvTextOutput.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

constexpr const char* syntaxError = "Syntax error - use HELP sub-command.";
constexpr const char* logFileBaseName = "OrvVioEth.log";

// help() takes these rows apart, so their form matters. A row starting with '-' is a heading and
// must not contain "- "; in the others the first "- " separates the command from its description,
// and leading spaces deepen the indent.
constexpr const char* helpTable[] = {
    "-General Control",
    "vio help                           - This help.",
    "vio enable [<style>] [<options>]   - Enable VIO handling with specified <style>.",
    "vio disable                        - Disable VIO handling.",
    "vio status [full]                  - Display VIO status (more details if 'full' is used).",
    "-Virtual Ethernet Control",
    "vio eth none                     - disable ETH packet handling (default)",
    "vio eth log [<level>]            - control ETH packets logging (0 - disable)",
    "vio eth server <server>[:<port>] - redirect ETH packets to <server>:<port> (2000 by default)",
};

// The scan comes by reference, so although GetToken is called in the argument list, the text
// compared here is that of the token just read.
bool identifierIs(const TxtScan& scan, int kind, const char* word) {
    return kind == TxtIdent && ::strcasecmp(scan.text, word) == 0;
}

} // namespace

// A text stream offered by the object is preferred. Otherwise the object itself serves if it is a
// terminal, and if neither fits both pointers stay null and write drops the text.
VioOutput::VioOutput(IOrvInterface* object) {
    if (object == nullptr)
        return;
    if (IOrvInterface* stream = object->AcquireInterface(ORV_OSTREAM_NAME))
        stream_ = static_cast<IOrvTextOutput*>(stream);
    else if (::strcasecmp(object->InterfaceName(), "IOrvTerminal") == 0)
        terminal_ = static_cast<IOrvTerminal*>(object);
}

void VioOutput::write(const std::string& text) {
    if (stream_ != nullptr)
        stream_->TextOut(text.data(), static_cast<int>(text.size()));
    else if (terminal_ != nullptr)
        terminal_->Write(text.data(), static_cast<int>(text.size()));
}

// Removes quotes and resolves backslash escapes in the rest of a command line. Quotes only have to
// balance: blanks are kept inside and outside them, and an odd number of quotes gives no value. An
// escaped quote is an ordinary character and does not count.
std::optional<std::string> unescapeRest(const char* text) {
    std::string rest;
    bool quoted = false;
    for (const char* p = text; *p != '\0';) {
        const char c = *p++;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || *p == '\0') {
            rest += c;
            continue;
        }
        const char e = *p++;
        switch (e) {
        case 'n':
            rest += '\n';
            break;
        case 't':
            rest += '\t';
            break;
        case 'v':
            rest += '\v';
            break;
        case 'b':
            rest += '\b';
            break;
        case 'r':
            rest += '\r';
            break;
        case 'f':
            rest += '\f';
            break;
        case 'a':
            rest += '\a';
            break;
        case 'x': {
            unsigned value = 0;
            // Takes as many hex digits as follow and keeps the low eight bits, so \x141 ends as
            // 0x41, the letter A. Without a digit the result is a NUL character.
            for (int digit; (digit = hexDigit(*p)) >= 0; ++p)
                value = (value << 4 | static_cast<unsigned>(digit)) & 0xFF;
            rest += static_cast<char>(value);
            break;
        }
        default:
            // Octal works the same way and does not stop after three digits: \101 goes through 1
            // and 8 to 65, again the letter A.
            if (e >= '0' && e <= '7') {
                unsigned value = static_cast<unsigned>(e - '0');
                for (; *p >= '0' && *p <= '7'; ++p)
                    value = (value << 3 | static_cast<unsigned>(*p - '0')) & 0xFF;
                rest += static_cast<char>(value);
            } else {
                // Any other escaped character stands for itself, which is how a quote or a
                // backslash gets into the text.
                rest += e;
            }
            break;
        }
    }
    if (quoted)
        return std::nullopt;
    return rest;
}

// Mind the order of the parameters: the second word of the command comes before the line and the
// first word after it. Without rest, the line must end after the words; with rest, whatever
// follows is stored there, and nothing following is accepted as well.
bool matchSubcommand(const char* second, const char* line, const char* first, std::string* rest) {
    TxtScan scan(line);
    if (!identifierIs(scan, scan.GetToken(), first))
        return false;
    if (second != nullptr && !identifierIs(scan, scan.GetToken(), second))
        return false;
    const int kind = scan.GetToken();
    if (rest == nullptr)
        return kind == TxtEnd;
    if (kind == TxtEnd) {
        rest->clear();
        return true;
    }
    // Unescaping starts from the raw line at the current token, not from the scanner's tokens, so
    // blanks and escapes in the rest survive.
    std::optional<std::string> text = unescapeRest(scan.tokenStart);
    // Unbalanced quotes make the row fail to match, so such a line ends in the syntax error unless
    // a later row accepts it.
    if (!text)
        return false;
    *rest = std::move(*text);
    return true;
}

// One sub-command: its words, whether it takes the rest of the line, and what it does with it.
struct VioCommand::Subcommand {
    // Null when the command has a single word.
    const char* second;
    const char* first;
    // When false, any further word keeps the row from matching.
    bool takesRest;
    // text is the whole line, for functions that serve several rows and must find out which one
    // was used; rest is the unescaped remainder, empty for rows that take none.
    const char* (VioCommand::*run)(const char* text, const std::string& rest);
};

// The first matching row wins. "status full" passes the plain status row, which allows nothing
// after its word, and reaches the next one. "input", "output" and "eth" have no row of their own,
// so without a second word they are syntax errors.
const VioCommand::Subcommand VioCommand::subcommands[] = {
    {nullptr, "closeall", false, &VioCommand::closeAll},
    {nullptr, "help", false, &VioCommand::helpCommand},
    {nullptr, "cmd", false, &VioCommand::showCommand},
    {nullptr, "enable", true, &VioCommand::enableCommand},
    {nullptr, "disable", false, &VioCommand::disableCommand},
    {nullptr, "status", false, &VioCommand::statusCommand},
    {"full", "status", false, &VioCommand::statusCommand},
    {nullptr, "cmdline", true, &VioCommand::commandLine},
    {nullptr, "option", true, &VioCommand::option},
    {"none", "input", false, &VioCommand::inputNoneOrWindow},
    {"window", "input", false, &VioCommand::inputNoneOrWindow},
    {"add", "input", true, &VioCommand::addInput},
    {"file", "input", true, &VioCommand::inputFromFile},
    {"none", "output", false, &VioCommand::outputNoneOrWindow},
    {"window", "output", false, &VioCommand::outputNoneOrWindow},
    {"file", "output", true, &VioCommand::outputToFile},
    {nullptr, "show", true, &VioCommand::nothing},
    {nullptr, "getline", true, &VioCommand::nothing},
    {nullptr, "log", true, &VioCommand::nothing},
    {"none", "eth", false, &VioCommand::ethNoneCommand},
    {"log", "eth", true, &VioCommand::ethLogCommand},
    {"server", "eth", true, &VioCommand::ethServerCommand},
    {"clear", "stat", false, &VioCommand::clearStat},
    {nullptr, "stat", false, &VioCommand::statCommand},
};

const char* VioCommand::execute(const char* command) {
    // A saved command comes back with the line end it was printed with; it is not part of the rest.
    std::string line = command != nullptr ? command : "status";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // text points into line, which must stay unchanged until the called function returns.
    const char* text = line.c_str();
    std::string rest;
    for (const Subcommand& each : subcommands)
        if (matchSubcommand(each.second, text, each.first, each.takesRest ? &rest : nullptr))
            return (this->*each.run)(text, rest);
    return syntaxError;
}

const char* VioCommand::closeAll(const char*, const std::string&) {
    vio_.closeAllFiles();
    return nullptr;
}

const char* VioCommand::helpCommand(const char*, const std::string&) {
    help();
    return nullptr;
}

const char* VioCommand::showCommand(const char*, const std::string&) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    // Automatic mode is tested first, because style_ may then hold a detected style, and printing
    // that would turn a detection into a fixed choice when the command is replayed.
    if (v.autoStyle_)
        out_.write("enable auto\n");
    else if (v.style_ == OrvVio::Style::Disabled)
        out_.write("disable\n");
    else
        out_.write(std::string("enable ") + OrvVio::styleName(v.style_) + "\n");
    return nullptr;
}

const char* VioCommand::enableCommand(const char*, const std::string& rest) {
    return enable(rest);
}

const char* VioCommand::disableCommand(const char*, const std::string&) {
    disable();
    return nullptr;
}

const char* VioCommand::statusCommand(const char* text, const std::string&) {
    // Both status rows lead here, so the line is matched once more to see whether "full" was
    // given.
    status(matchSubcommand("full", text, "status", nullptr));
    return nullptr;
}

const char* VioCommand::commandLine(const char*, const std::string& rest) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    v.commandLine_ = rest;
    return nullptr;
}

// Only breaktype has an effect; other options, and a value that is no number, are accepted
// silently. The number is read as decimal, so "0x10" gives 0. It is used when the next handler
// breakpoint is set and does not alter one already in place.
const char* VioCommand::option(const char* text, const std::string&) {
    OrvVio& v = vio_;
    std::string value;
    if (matchSubcommand("breaktype", text, "option", &value)) {
        unsigned long number;
        if (std::sscanf(value.c_str(), "%lu", &number) == 1) {
            std::lock_guard guard(v.lock_);
            v.breakType_ = static_cast<std::uint32_t>(number);
        }
    }
    return nullptr;
}

const char* VioCommand::inputNoneOrWindow(const char* text, const std::string&) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    if (v.inputFile_.is_open())
        v.inputFile_.close();
    v.inputMode_ =
        matchSubcommand("none", text, "input", nullptr) ? OrvVio::InputMode::none : OrvVio::InputMode::window;
    // Characters still queued are discarded along with the old mode.
    v.clearPendingInput();
    return nullptr;
}

const char* VioCommand::addInput(const char*, const std::string& rest) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    // Checked before anything is changed, so a refused command leaves mode and queue alone. A
    // LinuxDCC style found by automatic detection passes too.
    if (v.style_ != OrvVio::Style::LinuxDCC)
        return "Command not allowed in this style";
    if (v.inputFile_.is_open())
        v.inputFile_.close();
    v.inputMode_ = OrvVio::InputMode::add;
    // Appends, so several add commands build up one input in the order they were given.
    v.pendingInput_ += rest;
    return nullptr;
}

const char* VioCommand::inputFromFile(const char*, const std::string& rest) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    if (v.inputFile_.is_open())
        v.inputFile_.close();
    // Mode and name are stored before the open and stay when it fails, so the full status names
    // the file that was asked for.
    v.inputMode_ = OrvVio::InputMode::file;
    v.clearPendingInput();
    v.inputFileName_ = rest;
    // Drops stream flags left by the previous file, such as end of file, before the stream is used
    // again.
    v.inputFile_.clear();
    // Only a file: a FIFO or a device would hold the command up in its open, or feed it without end.
    return platform::openFileForReading(v.inputFile_, rest, std::ios::in | std::ios::binary)
               ? nullptr
               : "Cannot open input file";
}

const char* VioCommand::outputNoneOrWindow(const char* text, const std::string&) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    if (v.outputFile_.is_open())
        v.outputFile_.close();
    v.outputMode_ = matchSubcommand("none", text, "output", nullptr) ? OrvVio::OutputMode::none
                                                                     : OrvVio::OutputMode::window;
    return nullptr;
}

const char* VioCommand::outputToFile(const char*, const std::string& rest) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    if (v.outputFile_.is_open())
        v.outputFile_.close();
    v.outputMode_ = OrvVio::OutputMode::file;
    // Stored with its '+', so the full status prints a command that appends again.
    v.outputFileName_ = rest;
    // "+out.txt" appends to out.txt, while "out.txt" empties it first.
    const bool append = !rest.empty() && rest[0] == '+';
    v.outputFile_.clear();
    return platform::openFileForWriting(v.outputFile_, append ? rest.substr(1) : rest,
                                        std::ios::binary | (append ? std::ios::app : std::ios::trunc),
                                        platform::OtherFiles::refuse)
               ? nullptr
               : "Cannot create output file";
}

const char* VioCommand::nothing(const char*, const std::string&) {
    return nullptr;
}

const char* VioCommand::ethNoneCommand(const char*, const std::string&) {
    return ethNone();
}

const char* VioCommand::ethLogCommand(const char*, const std::string& rest) {
    return ethLog(rest);
}

const char* VioCommand::ethServerCommand(const char*, const std::string& rest) {
    return ethServer(rest);
}

const char* VioCommand::clearStat(const char*, const std::string&) {
    // The counters are atomic and are cleared one after another without the lock, so the DCC
    // thread may count in between. The number of dropped server packets is kept apart and is not
    // reset.
    for (auto& counter : vio_.counters_)
        counter = 0;
    return nullptr;
}

const char* VioCommand::statCommand(const char*, const std::string&) {
    stat();
    return nullptr;
}

// An empty rest only lists the styles and changes nothing. Otherwise the word sets style_ and
// autoStyle_, and applyStyle puts them into effect while lock_ is held throughout, so no event
// sees half of the change.
const char* VioCommand::enable(const std::string& rest) {
    OrvVio& v = vio_;
    if (rest.empty()) {
        out_.write("Allowed VIO styles:\n");
        out_.write("  SWI      - ARM SWI handling (cannot be auto-detected).\n");
        out_.write("  Auto     - Automatic detection (based on loaded code).\n");
        out_.write("  orvprint - OrvPrint handling (Orvane's low-footprint printing).\n");
        out_.write("  LinuxDCC - Handle Linux DCC console.\n");
        out_.write("  GHS      - GHS Multi compatible.\n");
        return nullptr;
    }
    struct Choice {
        const char* word;
        OrvVio::Style style;
    };
    // Auto is entered as Disabled; autoStyle_ is derived from that below, so no other entry may
    // use Disabled.
    constexpr Choice choices[] = {{"SWI", OrvVio::Style::SWI},
                                  {"orvprint", OrvVio::Style::orvprint},
                                  {"linuxdcc", OrvVio::Style::LinuxDCC},
                                  {"GHS", OrvVio::Style::GHS},
                                  {"Auto", OrvVio::Style::Disabled}};
    const Choice* chosen = nullptr;
    for (const Choice& choice : choices)
        if (::strcasecmp(rest.c_str(), choice.word) == 0) {
            chosen = &choice;
            break;
        }
    std::unique_lock guard(v.lock_);
    // An unknown word also switches off the style that was active.
    if (chosen == nullptr) {
        v.style_ = OrvVio::Style::Disabled;
        v.autoStyle_ = false;
        v.applyStyle();
        return "Unknown style specified (use VIO ENABLE command for list of styles)";
    }
    v.style_ = chosen->style;
    v.autoStyle_ = v.style_ == OrvVio::Style::Disabled;
    // Emptied first, so that a text found after a failure comes from this attempt.
    v.error_.clear();
    // Only SWI is taken back on failure. The other styles stay selected, and a later load event
    // applies them again. If applyStyle failed without leaving a text, as it does without an
    // emulator, the fixed message is returned.
    if (!v.applyStyle() && v.style_ == OrvVio::Style::SWI) {
        v.autoStyle_ = false;
        v.style_ = OrvVio::Style::Disabled;
        const char* why = v.error_.getText();
        return why != nullptr && why[0] != '\0' ? why : "SWI resource conflict";
    }
    return nullptr;
}

void VioCommand::disable() {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    // Done separately because applyStyle returns before its own removal when there is no session.
    v.setHandlerBreakpoint(nullptr);
    v.autoStyle_ = false;
    v.style_ = OrvVio::Style::Disabled;
    // Turns semihosting and the DCC terminal off in the emulator. The DCC thread is not stopped,
    // but with style_ changed dccPumping is false from now on.
    v.applyStyle();
}

void VioCommand::status(bool full) {
    OrvVio& v = vio_;
    std::lock_guard guard(v.lock_);
    std::string line;
    if (v.autoStyle_) {
        line = "Auto";
        if (v.style_ != OrvVio::Style::Disabled)
            line += std::string(" ") + OrvVio::styleName(v.style_);
    } else {
        line = OrvVio::styleName(v.style_);
    }
    // The order of the tests decides the note: LinuxDCC goes by style_ alone, and the breakpoint
    // address is shown only when nothing before it applied. Automatic mode with a GHS handler at
    // 0x8000 prints "Auto GHS (at 0x00008000).".
    if (v.autoStyle_ || v.style_ != OrvVio::Style::Disabled) {
        char at[32];
        if (v.style_ == OrvVio::Style::LinuxDCC)
            line += " (active)";
        else if (v.dccMode_)
            line += " (DCC mode)";
        else if (v.style_ == OrvVio::Style::SWI)
            line += " (at SWI vector)";
        else if (v.handlerSet_) {
            std::snprintf(at, sizeof at, " (at 0x%08X)", v.handlerAddress_);
            line += at;
        } else
            line += " (not active)";
    }
    if (!full) {
        out_.write(line + ".\n");
        return;
    }
    // Below the count of calls, the full form lists settings as vio commands. Window input and
    // output are the defaults and are left out.
    line += " - " + std::to_string(v.counters_[OrvVio::handledCalls].load()) + " calls handled.\n";
    if (!v.commandLine_.empty())
        line += "vio cmdline " + v.commandLine_ + "\n";
    switch (v.inputMode_) {
    case OrvVio::InputMode::none:
        line += "vio input none\n";
        break;
    case OrvVio::InputMode::file:
        line += "vio input file " + v.inputFileName_ + "\n";
        break;
    case OrvVio::InputMode::add:
        line += "vio input add " + v.pendingInput_ + "\n";
        break;
    case OrvVio::InputMode::window:
        break;
    }
    if (v.outputMode_ == OrvVio::OutputMode::none)
        line += "vio output none\n";
    else if (v.outputMode_ == OrvVio::OutputMode::file)
        line += "vio output file " + v.outputFileName_ + "\n";
    out_.write(line);
}

void VioCommand::stat() {
    struct Line {
        const char* label;
        OrvVio::Counter value;
        int count; // the counter the average divides by, or -1
    };
    constexpr Line lines[] = {
        {"ncalls", OrvVio::handledCalls, -1},
        {"ttotal", OrvVio::handledMilliseconds, OrvVio::handledStops},
        {"dccRdBytes", OrvVio::dccReadBytes, OrvVio::dccReads},
        {"dccRd4Bytes", OrvVio::dccReadsOneWord, -1},
        {"dccRdNone", OrvVio::dccReadsEmpty, -1},
        {"dccRdPkt", OrvVio::dccReadPackets, -1},
        {"dccWrBytes", OrvVio::dccWriteBytes, OrvVio::dccWrites},
        {"dccWr4Bytes", OrvVio::dccWritesOneWord, -1},
        {"dccWrNone", OrvVio::dccWritesEmpty, -1},
        {"dccWrPkt", OrvVio::dccWritePackets, -1},
    };
    std::string text;
    for (const Line& line : lines) {
        // The counters are read one by one without the lock, so a total and its count may be from
        // slightly different moments while the target runs.
        const std::int32_t value = vio_.counter(line.value);
        text += std::string(line.label) + " = " + std::to_string(value);
        if (line.count >= 0) {
            const std::int32_t count = vio_.counter(static_cast<OrvVio::Counter>(line.count));
            text += "(cnt=" + std::to_string(count) +
                    ", average=" + std::to_string(count != 0 ? value / count : 0) + ")";
        }
        text += "\n";
    }
    // Server packets too long for the target's header are dropped; the line shows only once it happened.
    if (const std::int32_t dropped = vio_.droppedServerPackets(); dropped != 0)
        text += "dccWrDropped = " + std::to_string(dropped) + "\n";
    out_.write(text);
}

// Commands are shown in reverse video and headings blinking, through terminal escape sequences. A
// row without leading spaces gets its command at column 4 and its description on the next line at
// column 8; two leading spaces would make that 12 and 16.
void VioCommand::help() {
    std::string text;
    for (const char* entry : helpTable) {
        const std::string e = entry;
        const std::size_t dash = e.find("- ");
        if (dash != std::string::npos) {
            std::size_t leading = 0;
            while (leading < e.size() && e[leading] == ' ')
                ++leading;
            std::size_t commandEnd = dash;
            // Cuts off the blanks that align the descriptions in the table, so they are not shown
            // in reverse video.
            while (commandEnd > 0 && e[commandEnd - 1] == ' ')
                --commandEnd;
            std::string command = e.substr(0, commandEnd);
            for (char& c : command) {
                // Upper case ends at the first placeholder: "vio eth log [<level>]" becomes "VIO
                // ETH LOG [<level>]".
                if (c == '<')
                    break;
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            text += std::string(4 + 4 * leading, ' ') + "\x1b[7m" + command + "\x1b[0m\n";
            text += std::string(4 * (2 + leading), ' ') + e.substr(dash) + "\n";
        } else if (!e.empty() && e[0] == '-') {
            text += "\x1b[5m" + e.substr(1) + "\x1b[0m\n";
        } else {
            text += e + "\n";
        }
    }
    out_.write(text);
}

namespace {
constexpr const char* relayNotServed = "The DCC channel is not running: the relay cannot be stopped now";
}

// Only the DCC thread drops a relay while it pumps. When it does not pump, nothing would ever drop it:
// the command then ends at once and leaves the relay as it is, instead of waiting for ever.
const char* VioCommand::waitForDrop() {
    OrvVio& v = vio_;
    for (;;) {
        {
            std::lock_guard guard(v.lock_);
            if (v.ethLink_ == nullptr)
                return nullptr;
            if (!v.dccPumping())
                return relayNotServed;
        }
        // The guard has ended by now, so the DCC thread can take lock_ and drop the relay. For the
        // same reason callers must not hold lock_ here: the mutex is recursive, and their hold
        // would last through the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const char* VioCommand::ethNone() {
    OrvVio& v = vio_;
    {
        std::lock_guard guard(v.lock_);
        // Without a relay in use there is nothing to stop, and that counts as success.
        if (v.ethPort_ <= 0 || v.ethLink_ == nullptr)
            return nullptr;
        if (!v.dccPumping())
            return relayNotServed;
        // A port of 0 is the request to drop the relay; the DCC thread carries it out, and
        // waitForDrop watches for the result.
        v.ethPort_ = 0;
    }
    return waitForDrop();
}

// Takes a host with an optional port. The old relay is dropped first, then the new one is
// connected without holding lock_, and only a working link is handed over. After a failed
// connection there is therefore no relay at all, not the old one.
const char* VioCommand::ethServer(const std::string& rest) {
    OrvVio& v = vio_;
    int port = 2000;
    std::string host = rest;
    if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        // "box:3000" gives host box and port 3000. If no number follows the colon, sscanf stores
        // nothing and 2000 remains.
        std::sscanf(host.c_str() + colon + 1, "%d", &port);
        host.resize(colon);
    }
    {
        // A relay the DCC thread has not dropped yet (also one that failed) is still in its hands:
        // replacing it here would pull it from under the thread.
        std::lock_guard guard(v.lock_);
        if (v.ethLink_ != nullptr) {
            if (!v.dccPumping())
                return relayNotServed;
            v.ethPort_ = 0;
        }
    }
    if (const char* failed = waitForDrop())
        return failed;
    {
        std::lock_guard guard(v.lock_);
        // Cleared before connecting, so a failure does not leave the name of the previous server
        // behind.
        v.serverHost_.clear();
    }
    // The link stays local until it is connected. The DCC thread cannot see it before then, and an
    // early return destroys it.
    auto link = std::make_unique<VioEthLink>();
    v.logf(1, "VioETH init %s:%d\n", host.c_str(), port);
    link->setup(port, host.c_str());
    // Only results below -1 count as a failed connection; -1 itself is accepted.
    if (link->poll() < -1) {
        v.log(1, "VioETH ERROR: Cannot connect to the server\n");
        link->disconnect();
        return "Cannot connect to the server";
    }
    v.log(1, "VioETH connected OK\n");
    // Link, host and port are stored under one lock, so the DCC thread never meets a new link with
    // the port still 0.
    std::lock_guard guard(v.lock_);
    v.ethLink_ = std::move(link);
    v.serverHost_ = host;
    v.ethPort_ = port;
    return nullptr;
}

// The rest is an optional f for a file, an optional + to append, and a level. "2" logs to the
// console at level 2, "f" to a new file at level 1, "f+3" appends at level 3, and "0" stops
// logging. An empty rest only reports the present state.
const char* VioCommand::ethLog(const std::string& rest) {
    OrvVio& v = vio_;
    IOrvTerminal* terminal;
    {
        std::lock_guard guard(v.lock_);
        // Copied before logLock_ is taken, so the two locks are never held together here and no
        // locking order between them arises.
        terminal = v.terminal_;
    }
    std::lock_guard guard(v.logLock_);
    if (rest.empty()) {
        showLog();
        return nullptr;
    }
    // The old destination is given up before the new one is worked out, so a command always
    // replaces the log and two destinations are never open at once.
    v.logConsole_ = nullptr;
    if (v.logFile_ != nullptr) {
        out_.write("Closing logging to file " + v.logFileName_ + "\n");
        std::fclose(v.logFile_);
        v.logFile_ = nullptr;
    }
    const std::string name =
        (v.logFolder_.empty() ? platform::userDataFolder() : v.logFolder_) + "/" + logFileBaseName;
    const char* p = rest.c_str();
    const bool toFile = *p == 'f';
    bool append = false;
    if (toFile) {
        ++p;
        if (*p == '+') {
            append = true;
            ++p;
        }
    }
    if (!v.logClock_)
        v.logClock_ = std::make_unique<StopWatch>();
    v.logClock_->reset();
    v.logClock_->start();
    // Reset together with the clock, so times in the new log are not measured against the last
    // entry of the old one.
    v.logLastMs_ = 0;
    v.logLevel_ = 1;
    int level;
    if (std::sscanf(p, "%d", &level) == 1)
        v.logLevel_ = level;
    // Tested before the destination, so "f0" ends logging without creating or emptying a file.
    if (v.logLevel_ == 0) {
        out_.write("Disabling logging\n");
        v.logConsole_ = nullptr;
        return nullptr;
    }
    if (!toFile) {
        v.logConsole_ = terminal;
        out_.write("Logging to console started.\n");
        return nullptr;
    }
    return openLogFile(name, append);
}

// What the relay logs, and where.
void VioCommand::showLog() {
    // ethLog calls this with logLock_ held. That is a plain mutex, so locking it again here would
    // block for ever.
    OrvVio& v = vio_;
    if (v.logLevel_ == 0)
        out_.write("Logging is disabled.\n");
    else if (v.logFile_ != nullptr)
        out_.write("Logging (level=" + std::to_string(v.logLevel_) + ") to file " + v.logFileName_ +
                   " is enabled.\n");
    else
        out_.write("Logging (level=" + std::to_string(v.logLevel_) + ") to console is enabled.\n");
}

// Also runs with logLock_ held by ethLog, which has already closed the previous file, so logFile_
// can be overwritten without losing an open one.
const char* VioCommand::openLogFile(const std::string& name, bool append) {
    OrvVio& v = vio_;
    // The log may hold what the target sent; it is the user's alone.
    const int fd = platform::openFileForWriting(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                                platform::OtherFiles::refuse, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    // On success the stream owns the descriptor, and the fclose in ethLog or the destructor closes
    // both.
    v.logFile_ = fd >= 0 ? ::fdopen(fd, append ? "a" : "w") : nullptr;
    if (v.logFile_ == nullptr) {
        // When fdopen fails, the descriptor still belongs to this function and would otherwise
        // stay open.
        if (fd >= 0)
            ::close(fd);
        // With level 0 the log counts as disabled, so showLog does not report a console log that
        // was never started.
        v.logLevel_ = 0;
        out_.write("ERROR: File " + name + " cannot be opened.\n");
        return "";
    }
    // Set only after success, because showLog and the closing message print it as the file in use.
    v.logFileName_ = name;
    out_.write("Logging to " + name + " started.\n");
    return nullptr;
}
