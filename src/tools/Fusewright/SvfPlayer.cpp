/*
 * Plays an SVF text file on a JTAG device through the attached access. Play first has prescan read
 * the whole file and find its longest scan, sizes the bit buffers from that, and then takes one
 * statement at a time from a tokeniser over the text. The statement methods share its current
 * token: they start on the keyword and, on success, end on the semicolon. They also leave state
 * for later statements, such as end states, TDI data and masks. A false result stops the run; the
 * access is then sent back to Test-Logic-Reset and flushed, as after success.
 */
#include "tools/Fusewright/SvfPlayer.h"

#include "core/TxtScan.h"
#include "interfaces/IOrvJtagLow.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <thread>

namespace fusewright {

namespace {

// The index of a name is the state number given to the access, so the order must match the JTAG_
// constants: DRPAUSE is 6 and has to equal JTAG_PAUSE_DR.
const char* const StateNames[] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1",
                                  "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                  "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};

int stateOf(const std::string& word) {
    for (int i = 0; i < 16; ++i)
        if (strcasecmp(word.c_str(), StateNames[i]) == 0)
            return i;
    return -1;
}

// The states in which a TAP can rest between operations. ENDIR, ENDDR and RUNTEST accept only
// these, while STATE may also move to the others.
bool stable(int state) {
    return state == JTAG_TEST_LOGIC_RESET || state == JTAG_RUN_TEST_IDLE || state == JTAG_PAUSE_DR ||
           state == JTAG_PAUSE_IR;
}

bool is(const std::string& word, const char* keyword) {
    return strcasecmp(word.c_str(), keyword) == 0;
}

// A decimal token's value; counts beyond 32 bits are not taken.
bool decimalValue(const std::string& text, long& value) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The test of *end refuses a token with anything after its digits, such as "12AB", and the
    // limit of 2147483647 lets callers cast the value to int.
    if (errno || end == text.c_str() || *end ||
        v > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        return false;
    value = static_cast<long>(v);
    return true;
}

// Gives -1 for a character that is no hexadecimal digit, which readField turns into an error; 'b'
// and 'B' both give 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string formatted(const char* format, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

} // namespace

// Names are matched without regard to case. The access, log and window are kept as plain pointers
// and must outlive Play, while the device name is copied and cut to 31 characters. An unknown name
// changes nothing and returns 0.
int SvfPlayer::SetParam(const char* name, void* value) {
    if (!name)
        return 0;
    const std::string n = name;
    if (is(n, "IOrvJtagAcc"))
        access_ = static_cast<IOrvJtagAcc*>(value);
    else if (is(n, "IOrvLog"))
        log_ = static_cast<std::ostream*>(value);
    else if (is(n, "ParentWnd"))
        parent_ = value;
    else if (is(n, "DeviceName"))
        device_ = std::string(value ? static_cast<const char*>(value) : "").substr(0, 31);
    else
        return 0;
    return 1;
}

// The return value tells the outcome: the buffer itself when there is no error, null when there is
// one. In that case the text lies in the buffer, cut to size - 1 characters.
char* SvfPlayer::GetError(char* buffer, int size) const {
    if (!buffer || size <= 0)
        return error_.empty() ? buffer : nullptr;
    if (error_.empty()) {
        buffer[0] = '\0';
        return buffer;
    }
    const std::size_t n = std::min(error_.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, error_.data(), n);
    buffer[n] = '\0';
    return nullptr;
}

void SvfPlayer::SetClock(int kind, double mhz) {
    if (kind == 1)
        clockMhz_ = mhz;
}

void SvfPlayer::log(const std::string& text) {
    if (log_)
        *log_ << text << std::flush;
}

// Statements are echoed only above level 0; failures go through log directly and appear at any
// level.
void SvfPlayer::list(const std::string& text) {
    if (level_ > 0)
        log(text);
}

// For failures before the text is tokenised, when there is no line to name.
void SvfPlayer::setup(const char* message) {
    error_ = message;
    errorClass_ = SetupError;
}

std::string SvfPlayer::lineText(unsigned line) const {
    // Only a failure asks for a line, so it is looked for then rather than kept for every line.
    if (line == 0 || line > lines_)
        return {};
    std::size_t begin = 0;
    for (unsigned at = 1; at < line; ++at) {
        begin = text_.find('\n', begin);
        if (begin == std::string::npos)
            return {};
        ++begin;
    }
    std::size_t end = text_.find('\n', begin);
    if (end == std::string::npos)
        end = text_.size();
    if (end > begin && text_[end - 1] == '\r')
        --end;
    return text_.substr(begin, end - begin);
}

bool SvfPlayer::readWhole(const std::string& path) {
    // Only a regular file: a FIFO would hold the programming until someone writes to it, and a device
    // would feed it without end. Read once into a text of the file's size, and kept only there.
    struct stat info {};
    std::FILE* file = platform::openFileStream(path, "rb");
    if (file == nullptr)
        return false;
    bool ok = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    text_.clear();
    if (ok) {
        try {
            text_.resize(static_cast<std::size_t>(info.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok) {
        const std::size_t got = std::fread(text_.data(), 1, text_.size(), file);
        text_.resize(got);
        ok = std::ferror(file) == 0;
    }
    std::fclose(file);
    if (!ok)
        text_.clear();
    return ok;
}

// Serves prescan, where no tokeniser exists yet and fail, which asks scan_ for the line, cannot be
// used.
bool SvfPlayer::refuseFile(unsigned line, const std::string& message) {
    char text[256];
    std::snprintf(text, sizeof text, "Line %3u: %s", line, message.c_str());
    error_ = text;
    errorClass_ = SyntaxError;
    log("\n *** " + message + "\n");
    return false;
}

bool SvfPlayer::prescan(const std::string& path) {
    if (!readWhole(path)) {
        log("\nCannot open input file " + path + "\n");
        setup("Cannot open input file");
        return false;
    }
    // One more than the newlines, so that a last line without one is counted; Play divides by this
    // for its percentage.
    lines_ = static_cast<unsigned>(std::count(text_.begin(), text_.end(), '\n') + 1);
    // The tokeniser stops at a NUL as at the end of the text: what follows would never be played, and the
    // run would report success. Such a file is no SVF text.
    if (const std::size_t nul = text_.find('\0'); nul != std::string::npos) {
        const unsigned line = static_cast<unsigned>(std::count(text_.begin(), text_.begin() + nul, '\n') + 1);
        return refuseFile(line, "NUL character in the file");
    }

    // The longest SIR or SDR found at the start of a line, after blanks, decides the buffer sizes.
    // A scan written further along a line is not seen here, so scanStatement checks each length
    // against maxScan_ again before its data is stored.
    long longest = -1;
    unsigned longestLine = 0;
    std::string longestKeyword;
    unsigned lineNumber = 1;
    std::size_t pos = 0;
    while (pos < text_.size()) {
        std::size_t end = text_.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last)
            end = text_.size();
        // Lines are read in pieces of at most 510 characters, each looked at on its own.
        for (std::size_t piece = pos; piece < end; piece += 510) {
            const std::size_t stop = std::min(end, piece + 510);
            std::size_t p = piece;
            while (p < stop && (text_[p] == ' ' || text_[p] == '\t'))
                ++p;
            if (stop - p < 4)
                continue;
            const std::string keyword = text_.substr(p, 3);
            if (!is(keyword, "SIR") && !is(keyword, "SDR"))
                continue;
            std::size_t q = p + 3;
            if (text_[q] != ' ' && text_[q] != '\t')
                continue;
            while (q < stop && (text_[q] == ' ' || text_[q] == '\t'))
                ++q;
            std::size_t digits = q;
            while (digits < stop && std::isdigit(static_cast<unsigned char>(text_[digits])))
                ++digits;
            if (digits == q)
                continue;
            // Beyond 11 digits the number is not converted but taken as the largest long, so that
            // it fails the limit below.
            const std::string number = text_.substr(q, std::min<std::size_t>(digits - q, 12));
            const long n =
                digits - q > 11 ? std::numeric_limits<long>::max() : std::strtol(number.c_str(), nullptr, 10);
            if (n > longest) {
                longest = n;
                longestLine = lineNumber;
                longestKeyword = keyword;
            }
        }
        if (last)
            break;
        pos = end + 1;
        ++lineNumber;
    }
    if (longest > MaxScanLimit) {
        char message[160];
        std::snprintf(message, sizeof message, "Unsupported %s length = %ld bits found, max allowed is %ld",
                      longestKeyword.c_str(), longest, MaxScanLimit);
        return refuseFile(longestLine, message);
    }
    // A file without such a line gets the default. A length of 0 counts as found and gives empty
    // buffers.
    maxScan_ = longest >= 0 ? longest : DefaultMaxScan;
    return true;
}

int SvfPlayer::Play(const char* path) {
    error_.clear();
    errorClass_ = NoError;
    if (!access_) {
        setup("IOrvJtagAcc interface not attached");
        return 0;
    }
    if (!path || !prescan(path)) {
        if (!path)
            setup("Cannot open input file");
        // Even when nothing is played the chain is left in Test-Logic-Reset.
        access_->GotoState(JTAG_TEST_LOGIC_RESET);
        access_->Flush();
        return 0;
    }
    // Bits are rounded up to bytes: 20 bits need 3. hexCapacity_ then becomes 2 * 3 + 64 = 70
    // characters, which leaves room for leading zeros that readField drops.
    const std::size_t bytes = static_cast<std::size_t>((maxScan_ + 7) / 8);
    try {
        for (auto* buffer : {&drTdi_, &drMask_, &irTdi_, &irMask_, &expected_, &read_, &smask_})
            buffer->assign(bytes, 0);
        hexCapacity_ = 2 * bytes + 64;
    } catch (const std::bad_alloc&) {
        setup("No memory for internal buffers");
        access_->GotoState(JTAG_TEST_LOGIC_RESET);
        access_->Flush();
        return 0;
    }

    log(std::string("\nStarting ") + name() + " programming ...\n");
    start_ = std::chrono::steady_clock::now();
    access_->SetClock(-1);
    // The setting is in MHz and the access takes KHz, so 10.0 becomes 10000.
    access_->SetClock(static_cast<int>(clockMhz_ * 1000));
    access_->GotoState(JTAG_TEST_LOGIC_RESET);

    TxtScan scan(text_.c_str(), static_cast<std::int32_t>(std::min<std::size_t>(text_.size(), INT32_MAX)));
    // scan_ points at this local object, so the statement methods work only inside Play, and the
    // pointer is cleared before Play returns.
    scan_ = &scan;
    const bool window = level_ >= 0 && progress_;
    if (window) {
        char title[96];
        std::snprintf(title, sizeof title, "Programming %s, please wait ...", name());
        progress_->open(title, parent_);
        progress_->set(0);
    }
    int shown = 0;
    bool ok = true;
    for (;;) {
        next();
        if (scan.kind == TxtEnd)
            break;
        if (!statement()) {
            ok = false;
            break;
        }
        const int percent =
            static_cast<int>(static_cast<unsigned long>(scan.line) * 100 / std::max(lines_, 1u));
        if (window && percent != shown)
            progress_->set(shown = percent);
    }
    if (ok) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
                .count();
        char elapsed[32];
        if (seconds > 59)
            std::snprintf(elapsed, sizeof elapsed, "%d:%02d min", static_cast<int>(seconds / 60),
                          static_cast<int>(seconds % 60));
        else
            std::snprintf(elapsed, sizeof elapsed, "%d sec", static_cast<int>(seconds));
        log(std::string("\n") + name() + " programming finished successfully (" + elapsed + ")\n");
        if (window) {
            progress_->set(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    } else {
        log(std::string("\nProgramming ") + name() + " failed\n");
    }
    if (window)
        progress_->close();
    access_->GotoState(JTAG_TEST_LOGIC_RESET);
    // The moves wait in the packet otherwise, and the chain would stay wherever the file left it.
    access_->Flush();
    scan_ = nullptr;
    return ok ? 1 : 0;
}

int SvfPlayer::next() {
    return scan_->GetToken();
}

std::string SvfPlayer::tokenText() const {
    return scan_->text ? scan_->text : "";
}

bool SvfPlayer::isChar(char c) const {
    return scan_->kind == TxtChar && scan_->text[0] == c;
}

// Reports at the tokeniser's current line, so it must be called before next moves on. error_ gets
// the line number and message; the log also gets the source line. The class becomes SyntaxError
// unless the caller set another first, as compare and trstStatement do. Returns false so that
// callers can return it directly.
bool SvfPlayer::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = formatted(format, args);
    va_end(args);
    const unsigned line = static_cast<unsigned>(scan_->line);
    char text[256];
    std::snprintf(text, sizeof text, "Line %3u: %s", line, message.c_str());
    error_ = text;
    if (errorClass_ == NoError)
        errorClass_ = SyntaxError;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Line %3u: ", line);
    log("\n *** " + message + "\n     " + prefix + lineText(line) + "\n");
    return false;
}

// Ends the run with class SyntaxError but an empty text, for statements cut off by the end of the
// file and for those whose rest was echoed. A caller must therefore judge by Play's result, not by
// the text.
bool SvfPlayer::failSilently() {
    error_.clear();
    errorClass_ = SyntaxError;
    return false;
}

// Writes the remaining tokens of a malformed statement to the log in place of a message, at any
// level, and stops before the semicolon, the end or a token error.
bool SvfPlayer::echoRestAndFail() {
    while (scan_->kind != TxtEnd && scan_->kind != TxtError && !isChar(';')) {
        log(tokenText() + " ");
        next();
    }
    return failSilently();
}

// The current token must be the keyword; Play has already called next. A false result from the
// chosen method ends the run, so there is no attempt to resume at the following statement.
bool SvfPlayer::statement() {
    if (scan_->kind != TxtIdent)
        return fail("Unexpected token %s detected", tokenText().c_str());
    const std::string keyword = tokenText();
    if (is(keyword, "HDR") || is(keyword, "TDR") || is(keyword, "HIR") || is(keyword, "TIR"))
        return lengthStatement(keyword);
    if (is(keyword, "ENDIR") || is(keyword, "ENDDR"))
        return endStatement(keyword, is(keyword, "ENDIR"));
    if (is(keyword, "TRST"))
        return trstStatement();
    if (is(keyword, "STATE"))
        return stateStatement();
    if (is(keyword, "SIR") || is(keyword, "SDR"))
        return scanStatement(keyword, is(keyword, "SIR"));
    if (is(keyword, "RUNTEST"))
        return runtestStatement();
    if (is(keyword, "FREQUENCY"))
        return frequencyStatement();
    if (is(keyword, "PIO") || is(keyword, "PIOMAP"))
        return fail("PIO/PIOMAP statements are not supported yet");
    return fail("Unexpected Ident token = %s", keyword.c_str());
}

// HDR, TDR, HIR and TIR are accepted only with length 0, so a file that needs header or trailer
// bits for other devices is refused rather than scanned without them.
bool SvfPlayer::lengthStatement(const std::string& keyword) {
    next();
    long n = 0;
    if (scan_->kind != TxtDecimal || !decimalValue(tokenText(), n))
        return echoRestAndFail();
    char listing[64];
    std::snprintf(listing, sizeof listing, "%s %ld", keyword.c_str(), n);
    list(listing);
    if (n != 0)
        return fail("Unsupported %s length = %ld, only 0 is supported", keyword.c_str(), n);
    next();
    if (!isChar(';'))
        return echoRestAndFail();
    list(";\n");
    return true;
}

// The new end state is stored only once the semicolon is seen. It applies to later scans, where
// scanStatement passes it to SetEndState, and is kept separately for IR and DR.
bool SvfPlayer::endStatement(const std::string& keyword, bool ir) {
    next();
    if (scan_->kind != TxtIdent)
        return echoRestAndFail();
    const std::string word = tokenText();
    const int state = stateOf(word);
    if (state < 0 || !stable(state))
        return fail("Unexpected %s state = %s", keyword.c_str(), word.c_str());
    list(keyword + " " + word);
    next();
    if (!isChar(';'))
        return echoRestAndFail();
    (ir ? irEnd_ : drEnd_) = state;
    list(";\n");
    return true;
}

bool SvfPlayer::trstStatement() {
    next();
    if (scan_->kind != TxtIdent)
        return echoRestAndFail();
    const std::string word = tokenText();
    const bool on = is(word, "ON"), off = is(word, "OFF");
    if (!on && !off && !is(word, "Z") && !is(word, "ABSENT"))
        return fail("Unexpected TRST = %s", word.c_str());
    list("TRST " + word);
    next();
    if (!isChar(';'))
        return echoRestAndFail();
    list(";\n");
    // Z and ABSENT end here without touching the pin. For ON and OFF the pin is read first and
    // changed only when it differs: ON wants bit 3 at 0, so a reading of 0x88 leads to a change
    // and 0x80 does not.
    if (on || off) {
        IOrvJtagLow* low = access_->GetLow();
        if (!low) {
            errorClass_ = SetupError;
            return fail("Cannot acquire IOrvJtagLow interface");
        }
        low->Cmd0(CMD0_PINS_GET);
        const int pins = low->ReadByte();
        // Bit 3 is the TRST line's level: low while the reset is on.
        if ((pins & 8) != (on ? 0 : 8))
            low->Cmd1(CMD1_PINS_CHANGE, 72);
        access_->Reserved26();
        // The asserted pin holds every TAP in Test-Logic-Reset; the access must plan its moves from there.
        if (on)
            access_->SetState(JTAG_TEST_LOGIC_RESET);
    }
    return true;
}

// Moves through the listed states in turn, each as soon as it is read, so a bad name later in the
// list fails after the earlier moves were requested.
bool SvfPlayer::stateStatement() {
    list("STATE");
    for (;;) {
        next();
        if (isChar(';'))
            break;
        if (scan_->kind == TxtEnd)
            return failSilently();
        if (scan_->kind != TxtIdent)
            return fail("Unexpected token = %s", tokenText().c_str());
        const std::string word = tokenText();
        const int state = stateOf(word);
        if (state < 0)
            return fail("Unexpected state = %s", word.c_str());
        list(" " + word);
        // Naming the current state again asks for one clock in it, which is allowed only for a
        // stable state; a different state is reached by GotoState.
        if (access_->GetState() == state) {
            if (!stable(state))
                return fail("Unexpected current state = %s during STATE command", word.c_str());
            // The access clocks with TMS low, which would leave Test-Logic-Reset behind its back: there
            // the one clock goes with TMS high.
            IOrvJtagLow* low = state == JTAG_TEST_LOGIC_RESET ? access_->GetLow() : nullptr;
            if (low)
                low->Tms(1, 1);
            else if (state != JTAG_TEST_LOGIC_RESET)
                access_->ClockTCK(1);
        } else {
            access_->GotoState(state);
        }
    }
    list(";\n");
    return true;
}

// Reads a parenthesised hexadecimal field into out, with the last digit written becoming bits 0 to
// 3. For n = 12, (1A5) gives out[0] = 0xA5 and out[1] = 0x01. Missing leading digits count as zero
// and surplus ones are ignored. n must not exceed maxScan_, since out was sized for that;
// scanStatement checks it beforehand.
bool SvfPlayer::readField(const std::string& keyword, const std::string& field, long n,
                          std::vector<std::uint8_t>& out) {
    next();
    if (!isChar('('))
        return fail("Unexpected token = %s", tokenText().c_str());
    std::string hex;
    // Digits are to be read as hexadecimal only between the parentheses; the flag is dropped on
    // both ways out of the loop, so that lengths and counts elsewhere stay decimal.
    scan_->flags |= TxtHexDefault;
    for (;;) {
        next();
        if (isChar(')') || scan_->kind == TxtEnd || scan_->kind == TxtError)
            break;
        // The digits as written: the tokeniser's own text drops what it reads as suffixes.
        const std::string written(scan_->tokenStart, scan_->pos);
        if (hex.size() + written.size() >= hexCapacity_) {
            scan_->flags &= ~TxtHexDefault;
            return fail("Unsupported %s string length = %u found, max allowed is %u", field.c_str(),
                        static_cast<unsigned>(hex.size() + written.size()),
                        static_cast<unsigned>(hexCapacity_));
        }
        hex += written;
    }
    scan_->flags &= ~TxtHexDefault;
    if (scan_->kind == TxtEnd)
        return failSilently();
    if (scan_->kind == TxtError)
        return fail("Unexpected token = %s", tokenText().c_str());
    (void)keyword;
    list(" " + field + " (" + hex + ")");
    const std::size_t bytes = static_cast<std::size_t>((n + 7) / 8);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
    // Only the digits that n bits can hold are converted: 10 bits take at most 3 digits, counted
    // from the end of the string.
    const std::size_t digits = std::min(hex.size(), static_cast<std::size_t>((n + 3) / 4));
    for (std::size_t i = 0; i < digits; ++i) {
        const int v = hexDigit(hex[hex.size() - 1 - i]);
        if (v < 0)
            return fail("Error converting pattern %s", hex.c_str());
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (v << (4 * (i % 2))));
    }
    // A last digit wider than the scan keeps only the bits the scan has.
    if (n % 8)
        out[bytes - 1] &= static_cast<std::uint8_t>((1u << (n % 8)) - 1);
    return true;
}

// Handles SIR and SDR. TDI and MASK are kept separately for IR and DR, together with their
// lengths, and may serve later scans; TDO counts only for the statement that carries it. The
// register is touched only after the semicolon, so a malformed statement shifts nothing.
bool SvfPlayer::scanStatement(const std::string& keyword, bool ir) {
    next();
    long n = 0;
    if (scan_->kind != TxtDecimal || !decimalValue(tokenText(), n))
        return fail("Unexpected token = %s", tokenText().c_str());
    // This bound protects the buffers, whose size comes from the lines prescan saw.
    if (n > maxScan_)
        return fail("Unsupported %s length = %ld bits found, max allowed is %ld", keyword.c_str(), n,
                    maxScan_);
    list(keyword + " " + tokenText());
    bool withTdo = false;
    for (;;) {
        next();
        if (isChar(';'))
            break;
        if (scan_->kind == TxtEnd)
            return failSilently();
        const std::string word = tokenText();
        if (scan_->kind != TxtIdent)
            return fail("Unexpected token = %s", word.c_str());
        if (is(word, "TDI")) {
            if (!readField(keyword, word, n, ir ? irTdi_ : drTdi_))
                return false;
            (ir ? irLength_ : drLength_) = static_cast<int>(n);
        } else if (is(word, "TDO")) {
            if (!readField(keyword, word, n, expected_))
                return false;
            withTdo = true;
        } else if (is(word, "MASK")) {
            if (!readField(keyword, word, n, ir ? irMask_ : drMask_))
                return false;
            (ir ? irMaskLength_ : drMaskLength_) = static_cast<int>(n);
        } else if (is(word, "SMASK")) {
            if (!readField(keyword, word, n, smask_))
                return false;
        } else {
            return fail("Unexpected token = %s", word.c_str());
        }
    }
    list(";\n");
    const int length = ir ? irLength_ : drLength_;
    // A scan without TDI of its own reuses the stored TDI only when it is as long: any other length
    // would scan (and compare) the stored length, not the file's, and its TDO could pass unchecked.
    if (length != n)
        return fail("Missing TDI data for %s length = %ld", keyword.c_str(), n);
    if (length == 0)
        return true;
    access_->SetEndState(ir ? irEnd_ : drEnd_);
    const unsigned char* tdi = (ir ? irTdi_ : drTdi_).data();
    if (!withTdo) {
        if (ir)
            access_->WriteIR(length, tdi);
        else
            access_->WriteDR(length, tdi);
        return true;
    }
    // Cleared so that no bits of an earlier, longer scan remain in read_.
    std::fill(read_.begin(), read_.end(), 0);
    if (ir)
        access_->TransferIR(length, tdi, read_.data());
    else
        access_->TransferDR(length, tdi, read_.data());
    return compare(ir, length);
}

// Prints the highest byte first, as the file writes it, with two digits per byte: 12 bits stored
// as 0xA5, 0x01 become "01a5".
std::string SvfPlayer::bytesText(const std::vector<std::uint8_t>& bytes, int bits) const {
    std::string text;
    char hex[4];
    for (int i = (bits + 7) / 8 - 1; i >= 0; --i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[static_cast<std::size_t>(i)]);
        text += hex;
    }
    return text;
}

// Compares the bits read with expected_ and counts those that differ. The mask applies only when
// its length equals the scan's; otherwise each bit counts. With length 8, read 0xA5, expected 0xA4
// and mask 0xFE nothing is reported, since bit 0 is masked out. A negative level_ skips the
// comparison, and the scan passes.
bool SvfPlayer::compare(bool ir, int length) {
    const auto& mask = ir ? irMask_ : drMask_;
    const int maskLength = ir ? irMaskLength_ : drMaskLength_;
    int first = -1, errors = 0;
    if (level_ >= 0)
        for (int i = 0; i < length; ++i) {
            const int byte = i / 8, bit = 1 << (i % 8);
            // Whole bytes that agree are the common case in long scans.
            if (bit == 1 && read_[byte] == expected_[byte]) {
                // Seven here and one from the loop lead to the first bit of the next byte.
                i += 7;
                continue;
            }
            const bool differs = ((read_[byte] ^ expected_[byte]) & bit) != 0;
            if (differs && (maskLength != length || (mask[byte] & bit))) {
                if (first < 0)
                    first = i;
                ++errors;
            }
        }
    if (errors == 0)
        return true;
    errorClass_ = CompareError;
    fail(ir ? "Error scanning IR, beginning position=%d, nof errors=%d"
            : "Error scanning DR, beginning position=%d, nof errors=%d",
         first, errors);
    char head[32];
    // The dump gives the bit count beside each name; an MSK count unlike the others shows that the
    // mask was not applied.
    const auto line = [&](const char* label, int bits, const std::vector<std::uint8_t>& bytes) {
        std::snprintf(head, sizeof head, "%s(%u) = ", label, static_cast<unsigned>(bits));
        log(head + bytesText(bytes, bits) + "\n");
    };
    line("TDI", length, ir ? irTdi_ : drTdi_);
    line("TDO", length, read_);
    line("EXP", length, expected_);
    line("MSK", maskLength, mask);
    return false;
}

// Collects run state, clock count and end state, and acts on them only after the semicolon. Both
// states are members, so a RUNTEST that names none uses those of the one before. RUNTEST IDLE 100
// TCK ENDSTATE DRPAUSE clocks 100 times in IDLE and then moves to DRPAUSE.
bool SvfPlayer::runtestStatement() {
    list("RUNTEST");
    long count = -1;
    bool sck = false, afterEndstate = false;
    for (;;) {
        next();
        if (isChar(';'))
            break;
        if (scan_->kind == TxtEnd)
            return failSilently();
        const std::string word = tokenText();
        if (scan_->kind == TxtIdent && is(word, "ENDSTATE") && !afterEndstate) {
            afterEndstate = true;
            list(" " + word);
            continue;
        }
        // MAXIMUM is parsed only to choose the fitting message, since each path from here fails.
        if (scan_->kind == TxtIdent && is(word, "MAXIMUM")) {
            list(" " + word);
            next();
            if (scan_->kind != TxtReal && scan_->kind != TxtDecimal)
                return fail("Unexpected token = %s", tokenText().c_str());
            next();
            if (scan_->kind == TxtIdent && is(tokenText(), "SEC"))
                return fail("RUNTEST( MAXIMUM TIME ) is not supported yet");
            if (scan_->kind == TxtIdent)
                return fail("Unexpected time unit ident = %s", tokenText().c_str());
            return fail("Unexpected time unit token = %s", tokenText().c_str());
        }
        if (scan_->kind == TxtIdent) {
            const int state = stateOf(word);
            if (state < 0 || !stable(state))
                return fail("Unexpected token = %s", word.c_str());
            // A state without ENDSTATE before it becomes both run and end state, so an end state
            // has to come after it in the statement, or it is overwritten.
            if (!afterEndstate)
                runState_ = state;
            runEnd_ = state;
            afterEndstate = false;
            list(" " + word);
            continue;
        }
        if (scan_->kind == TxtDecimal) {
            long n = 0;
            if (!decimalValue(word, n))
                return fail("Unexpected token = %s", word.c_str());
            next();
            const std::string unit = tokenText();
            if (scan_->kind != TxtIdent)
                return fail("Unexpected RUN_CLK token = %s", unit.c_str());
            if (!is(unit, "TCK") && !is(unit, "SCK"))
                return fail("Unexpected RUN_CLK ident = %s", unit.c_str());
            count = n;
            sck = is(unit, "SCK");
            char listing[64];
            std::snprintf(listing, sizeof listing, " %ld %s", n, unit.c_str());
            list(listing);
            continue;
        }
        if (scan_->kind == TxtReal) {
            const double seconds = scan_->value.real;
            next();
            if (scan_->kind == TxtIdent && is(tokenText(), "SEC")) {
                char listing[64];
                std::snprintf(listing, sizeof listing, " %lf SEC", seconds);
                list(listing);
                return fail("RUNTEST( MINIMUM TIME ) is not supported yet");
            }
            if (scan_->kind == TxtIdent)
                return fail("Unexpected time unit ident = %s", tokenText().c_str());
            return fail("Unexpected time unit token = %s", tokenText().c_str());
        }
        return fail("Unexpected token = %s", word.c_str());
    }
    list(";\n");
    access_->GotoState(runState_);
    if (count >= 0) {
        if (sck)
            return fail("RUNTEST( %ld SCK ) is not supported yet", count);
        // Clocks go out in pieces of at most 1000000, each flushed: 2500000 takes pieces of
        // 1000000, 1000000 and 500000.
        for (long left = count; left > 0;) {
            const long piece = std::min(left, 1000000L);
            access_->ClockTCK(static_cast<int>(piece));
            access_->Flush();
            left -= piece;
        }
    }
    access_->GotoState(runEnd_);
    return true;
}

// Both the number and HZ are optional. Without a number, or with 0, the clock given to the
// player's SetClock comes back, so a file can undo its own earlier FREQUENCY.
bool SvfPlayer::frequencyStatement() {
    list("FREQUENCY");
    next();
    double hz = 0;
    if (scan_->kind == TxtDecimal || scan_->kind == TxtReal) {
        hz = scan_->kind == TxtReal ? scan_->value.real : std::strtod(tokenText().c_str(), nullptr);
        list(" " + tokenText());
        next();
    }
    if (scan_->kind == TxtIdent && is(tokenText(), "HZ")) {
        list(" " + tokenText());
        next();
    }
    if (!isChar(';'))
        return fail("Incorrect FREQUENCY syntax");
    list(";\n");
    // The access takes KHz, so 2500000 Hz become 2500.
    double khz = hz > 0 ? hz * 0.001 : clockMhz_ * 1000;
    // At least 1 KHz is asked for, so 500 HZ becomes 1, and the upper bound keeps the cast to int
    // defined.
    const int whole =
        static_cast<int>(std::clamp(khz, 1.0, static_cast<double>(std::numeric_limits<int>::max())));
    const int used = access_->SetClock(whole);
    log("FREQUENCY " + std::to_string(whole) + "KHz (" + std::to_string(used) + "KHz used);\n");
    return true;
}

} // namespace fusewright
