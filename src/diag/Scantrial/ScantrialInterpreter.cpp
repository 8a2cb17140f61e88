/*
 * Runs command lines one at a time: runLine echoes a line, dispatch finds the command that takes
 * it, and runLine then flushes queued JTAG work and prints the result. Lines that are not
 * universal commands go to the mode chosen by .init, or start the JTAG command language if none
 * was chosen. Command files feed their lines back through runLine, so they can use the same
 * commands and call other files. Link, stream, mode and chain objects persist between lines, and
 * init must come first because it supplies the link and the stream.
 */
#include "diag/Scantrial/ScantrialInterpreter.h"

#include "OrvJtag/OrvJtagCmdExec.h"
#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace scantrial {

namespace fs = std::filesystem;

// Line ends count as blanks too, so a carriage return left at the end of a line does not look like
// an argument.
void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
}

// Matches whole words in any case and moves p only on success. Because the word must end here,
// "exec" does not match "execdir" and ".s" does not match ".showbuf", whatever order they are
// tried in.
bool matchKeyword(const char*& p, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    if (strncasecmp(p, keyword, n) != 0)
        return false;
    const char next = p[n];
    if (next != '\0' && next != ' ' && next != '\t' && next != ';' && next != '\r' && next != '\n')
        return false;
    p += n;
    return true;
}

// On failure neither p nor value changes, which lets callers set a default beforehand. No sign is
// accepted.
bool readNumber(const char*& p, long long& value) {
    const char* q = p;
    int base = 10;
    // The prefix counts only with a hex digit behind it; a bare "0x" reads as 0 and leaves p at
    // the 'x'.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && std::isxdigit(static_cast<unsigned char>(q[2]))) {
        base = 16;
        q += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*q)) ||
        (base == 10 && !std::isdigit(static_cast<unsigned char>(*q))))
        return false;
    unsigned long long v = 0;
    for (;; ++q) {
        // Underscores after the first digit are skipped, so "1_000" is 1000.
        if (*q == '_')
            continue;
        const unsigned char c = static_cast<unsigned char>(*q);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            break;
        // Numbers beyond any count the commands take are held at a large value, not wrapped.
        v = std::min<unsigned long long>(v * base + digit, 1ULL << 40);
    }
    value = static_cast<long long>(v);
    p = q;
    return true;
}

ScantrialInterpreter::ScantrialInterpreter()
    : readBuffer_(BYTE_BUFFER_SIZE),
      sleep_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

// At unload the host's link and the broker may be gone already, so the chain objects are left as they
// are rather than closed over a dead link.
ScantrialInterpreter::~ScantrialInterpreter() {
    abandonJtag();
}

void ScantrialInterpreter::init(IOrvCom* link, std::ostream* out) {
    // Chain objects on the link given before are closed only while that link is the one in use: a host
    // that changes links may have destroyed the old one.
    if (link == link_)
        releaseJtag();
    else
        abandonJtag();
    link_ = link;
    out_ = out;
    // Going back to no mode is also the way out of the command language, which .init refuses to
    // leave. Verbosity, display forms, the debug switch and the failure message are not reset here
    // and carry over to the new link.
    mode_ = Mode::NotChosen;
    rawLink_ = false;
    initJPending_ = false;
    selected_ = -1;
}

// release gives up ownership without running the destructor, so the executor cannot reach for a
// chain object or link that may be gone. The chain object is not handed back to the broker either.
void ScantrialInterpreter::abandonJtag() {
    if (exec_)
        (void)exec_.release();
    jtag_ = nullptr;
    access_ = nullptr;
    low_ = nullptr;
}

void ScantrialInterpreter::releaseJtag() {
    // The order matters: the executor was attached to the chain object and goes first, then the
    // chain or device is closed, the link is detached, and the object is returned to the broker
    // last.
    exec_.reset();
    if (jtag_) {
        // A negative selection means the chain itself is open, otherwise the selected device is
        // closed. After a failed JtagOpen there is no access object and nothing to close.
        if (access_)
            selected_ < 0 ? jtag_->JtagClose() : jtag_->DeviceClose(selected_);
        jtag_->LinkAttach("ComLink", nullptr);
        if (api_)
            api_->ObjectRelease(jtag_);
    }
    jtag_ = nullptr;
    access_ = nullptr;
    low_ = nullptr;
}

void ScantrialInterpreter::error(const std::string& text) {
    *out_ << "*** ERROR: " << text << "\n";
}

int ScantrialInterpreter::runLine(const char* line) {
    if (!out_)
        return 1;
    const char* p = line ? line : "";
    skipBlanks(p);
    if (!(verbosity_ & NOCMD))
        *out_ << ">" << p << "\n";
    // Comment lines are echoed but get no result line, and they succeed even when no link is
    // attached.
    if (*p == ';' || (p[0] == '/' && p[1] == '/'))
        return 0;
    if (!link_) {
        *out_ << "ERROR: OrvCom not attached.\n";
        return 1;
    }
    bool resultLine = true;
    bool flush = false;
    const int result = dispatch(p, resultLine, flush);
    // Queued work is sent before the result line is printed, and after a failed command as well.
    // The mode is tested only now because the command itself may have chosen it.
    if (flush && jtagMode())
        flushJtag();
    // Failures are reported at any depth unless output is quiet, but OK lines appear only for
    // lines given directly, not for those of a command file.
    if (resultLine && !quiet()) {
        if (result != 0)
            *out_ << "FAILED(" << result << "): " << p << "\n";
        else if (!(verbosity_ & NOCMD) && execDepth_ == 0)
            *out_ << " OK: " << p << "\n";
    }
    return result;
}

int ScantrialInterpreter::dispatch(const char* p, bool& resultLine, bool& flush) {
    const char* q = p;
    // Tested ahead of the general dot branch, since dotCommand does not know this word and would
    // report it as wrong.
    if (matchKeyword(q, ".init")) {
        resultLine = false;
        return initCommand(q);
    }
    if (matchKeyword(q, "exec")) {
        const int result = execCommand(q, false);
        // A finished file needs no OK line. A failed one gets a result line only at the outermost
        // level, because runFile has already named the file and line at each level below.
        resultLine = result != 0 && execDepth_ == 0;
        return result;
    }
    if (matchKeyword(q, "execdir")) {
        const int result = execCommand(q, true);
        resultLine = result != 0 && execDepth_ == 0;
        return result;
    }
    if (*p == '.')
        return dotCommand(p, p, resultLine);
    if (*p == '!') {
        flush = true;
        return promptLine(p, p);
    }
    return modeCommand(p, p, resultLine, flush);
}

void ScantrialInterpreter::flushJtag() {
    // Either pointer may be null: low_ is fetched only by ".init j", and access_ exists only after
    // a successful start-up.
    if (access_)
        access_->Flush();
    if (low_)
        low_->Execute();
}

int ScantrialInterpreter::initCommand(const char* p) {
    failureMessage_.clear();
    // Once the command language runs, only a new init call can change the mode.
    if (mode_ == Mode::Language) {
        *out_ << "ERROR - CANNOT CHANGE INITIALIZATION MODE\n";
        return 1;
    }
    skipBlanks(p);
    // Only the first letter counts, so ".init jtag" is the same as ".init j".
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    // The old mode is dropped before the new one is tried, so a failure leaves no mode chosen.
    mode_ = Mode::NotChosen;
    initJPending_ = false;
    switch (letter) {
    case 'r':
        rawLink_ = true;
        link_->Reset();
        sleep_(200);
        *out_ << "INITIALIZED IN RAW MODE.\n";
        mode_ = Mode::Raw;
        return 0;
    case 'a':
        // Unlike 'r' this neither resets the link nor waits; modeCommand then treats the two modes
        // alike.
        rawLink_ = true;
        *out_ << "INITIALIZED IN HOZ51 MODE.\n";
        mode_ = Mode::Hoz51;
        return 0;
    case 'j': {
        rawLink_ = false;
        if (const int result = jtagStartup()) {
            // Remembers that the old JTAG mode was asked for, so that the next mode command tries
            // it again instead of starting the command language.
            initJPending_ = true;
            return result;
        }
        low_ = access_->GetLow();
        *out_ << "INITIALIZED IN STROVIK MODE (old commands).\n";
        mode_ = Mode::OldJtag;
        return 0;
    }
    default:
        *out_ << "ERROR: Unknown initialization mode " << (*p ? std::string(1, *p) : std::string()) << "\n";
        return 1;
    }
}

int ScantrialInterpreter::jtagStartup() {
    // A broker function set on the interpreter takes the place of the usual lookup.
    IOrvAPI* api = broker_ ? broker_() : getOrvAPI();
    if (!api) {
        *out_ << "ERROR: Cannot load OrvAPI.dll\n";
        return 1;
    }
    // The new object is created before the old one is released, so a failure up to here leaves an
    // earlier chain as it was.
    IOrvInterface* object = api->ObjectCreate(IORV_JTAG_NAME, "OrvJtag", nullptr);
    if (!object) {
        *out_ << "ERROR: Cannot load OrvJTAG.dll\n";
        return 1;
    }
    // A new start-up replaces the chain object of an earlier one rather than leaving it behind.
    releaseJtag();
    api_ = api;
    jtag_ = static_cast<IOrvJtag*>(object);
    jtag_->LinkAttach("ComLink", static_cast<IOrvInterface*>(link_));
    // Must follow releaseJtag, which reads the old selection to decide what to close.
    selected_ = -1;
    access_ = jtag_->JtagOpen();
    if (!access_) {
        *out_ << "FAILED: Cannot connect to the emulator.\n";
        // With no access object this only detaches the link and returns the new object to the
        // broker.
        releaseJtag();
        return 2;
    }
    return 0;
}

int ScantrialInterpreter::execCommand(const char* p, bool changeFolder) {
    skipBlanks(p);
    std::string name(p, std::strcspn(p, ";"));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    name = platform::toHostPath(name);
    // The extension is looked for after the last slash only: "a.b/test" becomes "a.b/test.his",
    // while "test.txt" stays as it is.
    const std::size_t slash = name.rfind('/');
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        name += ".his";
    // Stops a file that runs itself, directly or through others, before it exhausts the stack.
    if (execDepth_ >= EXEC_DEPTH_MAX) {
        *out_ << "ERROR: exec nested too deeply\n";
        return 1;
    }
    if (!changeFolder || slash == std::string::npos)
        return runFile(name, name);

    std::error_code ec;
    const fs::path saved = fs::current_path(ec);
    // For a file directly under the root the part before the slash is empty, so "/" is used
    // instead.
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    auto changeBack = [&] {
        std::error_code ignored;
        fs::current_path(saved, ignored);
        *out_ << "Directory changed back to " << saved.string() << "\n";
    };
    fs::current_path(folder, ec);
    if (ec) {
        *out_ << "ERROR: Cannot CD to " << folder << " directory\n";
        std::error_code ignored;
        fs::current_path(saved, ignored);
        return 1;
    }
    *out_ << "Directory changed to " << folder << "\n";
    // The bare name is opened because the folder is now the current one, while messages keep the
    // full name. The folder is changed back whatever the result. The current folder belongs to the
    // whole process, so relative names in nested exec lines start from it too.
    const int result = runFile(name.substr(slash + 1), name);
    changeBack();
    return result;
}

int ScantrialInterpreter::runFile(const std::string& name, const std::string& shownName) {
    // A FIFO or a device would block the window or feed it without end.
    std::ifstream file;
    if (!platform::openFileForReading(file, name, std::ios::binary)) {
        *out_ << "ERROR: Cannot open " << shownName << " file.\n";
        return 1;
    }
    // Raised only after the file has opened, so the early return above needs no matching
    // decrement. While it is above 0, runLine leaves out OK lines.
    ++execDepth_;
    int result = 0;
    int number = 0;
    std::string line;
    std::size_t length = 0;
    while (platform::readBoundedLine(file, FILE_LINE_MAX, line, length)) {
        ++number;
        // An overlong line stops the file rather than being run cut short.
        if (length > FILE_LINE_MAX) {
            *out_ << "ERROR: Line " << number << " of " << shownName << " is longer than " << FILE_LINE_MAX
                  << " characters\n";
            result = 1;
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            // Blank lines are handled here because an empty line passed to runLine would print the
            // help. They still count in the line numbers.
            if (!(verbosity_ & NOCMD))
                *out_ << ">\n";
            continue;
        } else {
            result = runLine(line.c_str());
        }
        if (result != 0) {
            *out_ << "COMMAND FAILED - MACRO " << shownName << " ABORTED IN LINE " << number << "\n";
            break;
        }
    }
    --execDepth_;
    return result;
}

int ScantrialInterpreter::dotCommand(const char* line, const char* p, bool& resultLine) {
    const char* q = p;
    if (matchKeyword(q, ".showbuf")) {
        resultLine = false;
        skipBlanks(q);
        if (matchKeyword(q, "all"))
            showForms_ = SHOW_HEX32 | SHOW_BASE2;
        else if (matchKeyword(q, "2"))
            showForms_ = SHOW_BASE2;
        else if (matchKeyword(q, "32"))
            showForms_ = SHOW_HEX32;
        else if (matchKeyword(q, "8") || matchKeyword(q, "16"))
            showForms_ = 0; // no 8- or 16-bit form: a display writes its heading only
        return 0;
    }
    if (matchKeyword(q, ".echo")) {
        resultLine = false;
        // Only one blank is dropped, so further indentation is written: ".echo   a" gives two
        // spaces and the a.
        if (*q == ' ' || *q == '\t')
            ++q;
        *out_ << q << "\n";
        return 0;
    }
    if (matchKeyword(q, ".verbose")) {
        resultLine = false;
        skipBlanks(q);
        // "all" and "quiet" replace the flags, while "nocmd" and "noin" add to them, so giving
        // both of the latter keeps both. An unknown word changes nothing.
        if (matchKeyword(q, "all"))
            verbosity_ = 0;
        else if (matchKeyword(q, "quiet"))
            verbosity_ = QUIET;
        else if (matchKeyword(q, "nocmd"))
            verbosity_ |= NOCMD;
        else if (matchKeyword(q, "noin"))
            verbosity_ |= NOIN;
        return 0;
    }
    if (matchKeyword(q, ".debug")) {
        resultLine = false;
        skipBlanks(q);
        if (matchKeyword(q, "on") || matchKeyword(q, "yes"))
            debug_ = true;
        else if (matchKeyword(q, "off") || matchKeyword(q, "no"))
            debug_ = false;
        else
            *out_ << " debug is " << (debug_ ? "on" : "off") << "\n";
        return 0;
    }
    // In the raw modes the remaining dot words, such as .r, .p and .s, belong to the link
    // commands. Elsewhere they are errors, and the message below takes the place of the result
    // line.
    if (rawMode())
        return rawCommand(line, p, resultLine);
    resultLine = false;
    error(std::string("Wrong command: ") + line);
    return 2;
}

int ScantrialInterpreter::promptLine(const char* line, const char* p) {
    if (p[1] == '!') {
        const char* text = p + 2;
        // Stored with one '!' in front, the form that prompt shows as an error box. Nothing is
        // asked now, and "!!" with no text clears the message.
        failureMessage_ = *text ? std::string("!") + text : std::string();
        return 0;
    }
    if (!prompt(p + 1)) {
        *out_ << "\nERROR: User abort in: " << line << "\n";
        return 1;
    }
    return 0;
}

// True means carry on: a question needs Yes and a plain text needs OK. An error text is only shown
// and gives false.
bool ScantrialInterpreter::prompt(const char* text) {
    skipBlanks(text);
    platform::MessageRequest request;
    if (*text == '?') {
        request = {text + 1, "Confirmation required", platform::MessageButtons::YesNo,
                   platform::MessageIcon::Question};
        return platform::showMessage(request) == platform::AnswerYes;
    }
    if (*text == '!') {
        request = {text + 1, "*** Test ERROR ***", platform::MessageButtons::Ok,
                   platform::MessageIcon::Error};
        platform::showMessage(request);
        return false;
    }
    request = {text, "Action required", platform::MessageButtons::OkCancel, platform::MessageIcon::Warning};
    return platform::showMessage(request) == platform::AnswerOk;
}

int ScantrialInterpreter::modeCommand(const char* line, const char* p, bool& resultLine, bool& flush) {
    if (mode_ == Mode::NotChosen) {
        if (initJPending_) {
            // The failed ".init j" is tried again; the line itself waits for the next one.
            resultLine = false;
            return initCommand("j");
        }
        // Without an .init, the first mode command starts JTAG and is then itself run in the
        // command language. If the start-up fails the mode stays unchosen, so the next line tries
        // again.
        if (const int result = jtagStartup())
            return result;
        exec_ = std::make_unique<OrvJtagCmdExec>();
        exec_->attach(jtag_, out_);
        mode_ = Mode::Language;
    }
    const bool help = *p == '\0' || (p[0] == '?' && p[1] == '\0');
    switch (mode_) {
    case Mode::Raw:
    case Mode::Hoz51:
        return rawCommand(line, p, resultLine);
    case Mode::OldJtag:
        if (help) {
            resultLine = false;
            universalHelp();
            *out_ << "l<cmd> - TAP controller commands:\n";
            lHelp();
            *out_ << "j<cmd> - general JTAG sub-commands:\n";
            jHelp();
            return 0;
        }
        // Set before the command runs, so that work queued ahead of a failure is still sent. The
        // help branches leave it off, having queued nothing.
        flush = true;
        return oldJtagCommand(line, p, resultLine);
    case Mode::Language:
    default:
        if (help) {
            resultLine = false;
            exec_->executeLine("?");
            return 0;
        }
        flush = true;
        // A null return means success; otherwise the text describes the error and the line fails
        // with 2.
        if (const char* text = exec_->executeLine(p)) {
            error(std::string("ERROR: ") + text);
            return 2;
        }
        return 0;
    }
}

// Printed at the head of the raw help and the old JTAG help. The command language prints its own
// help through the executor instead, so a change here does not show there.
void ScantrialInterpreter::universalHelp() {
    *out_
        << "Universal commands:\n"
           "  .init r|a|j         - initialize: r raw link, a HOZ51 link, j JTAG controller (old commands)\n"
           "  exec <file>         - run the command file (.his when no extension is given)\n"
           "  execdir <file>      - change to the file's folder, run it and change back\n"
           "  .showbuf all        - show buffers in all forms\n"
           "  .showbuf 2          - show buffers in base 2\n"
           "  .showbuf 8          - show buffers as bytes\n"
           "  .showbuf 16         - show buffers as 16-bit words\n"
           "  .showbuf 32         - show buffers as 32-bit words\n"
           "  .echo <text>        - write the text\n"
           "  .verbose all        - show everything\n"
           "  .verbose quiet      - no echo, no result lines, no data\n"
           "  .verbose nocmd      - no echo of commands and no OK lines\n"
           "  .verbose noin       - no display of the data written\n"
           "  .debug on|off       - show the controller bytes of l commands\n"
           "  !<text>             - ask the user; !?<text> yes/no, !!<text> sets the failure message\n"
           "  !!<text>            - the message shown when a pattern compare fails\n";
}

} // namespace scantrial
