// The raw link modes: link reset, parameters and pauses, and byte command lines that write, read and
// compare bytes on the emulator's link, optionally many times with the output of the first pass only.

#include "diag/Scantrial/ScantrialInterpreter.h"
#include "platform/UserBreak.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace scantrial {

namespace {

// One limit serves a w or = list, an r count and the room offered to rxNoWait. readBuffer_ is
// created with the same BYTE_BUFFER_SIZE, so a count accepted against LIMIT fits in it; change the
// two together.
constexpr int LIMIT = ScantrialInterpreter::BYTE_BUFFER_SIZE;
constexpr std::chrono::milliseconds USER_BREAK_INTERVAL{50};

// None of these characters is a hex digit, so an item list can run straight into the next command:
// "w12r1" writes 0x12 and then reads one byte.
bool isSubStart(char c) {
    return c == 'r' || c == 'R' || c == 'w' || c == 'W' || c == '=';
}

bool subEnds(char c) {
    return c == '\0' || c == ';' || isSubStart(c);
}

// The caller must have checked isxdigit first, since other characters give a meaningless number.
// Letters count in either case: 'B' is 'b' - 'a' + 10 = 11.
int hexDigit(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
}

// One or two hex digits; -1 without any, -2 for a third.
int readHexByte(const char*& p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p)))
        return -1;
    int value = hexDigit(*p++);
    if (std::isxdigit(static_cast<unsigned char>(*p)))
        value = value * 16 + hexDigit(*p++);
    // A third digit is refused rather than taken as the start of another byte, so "123" is an
    // error and not 12 followed by 3.
    if (std::isxdigit(static_cast<unsigned char>(*p)))
        return -2;
    return value;
}

struct ItemError {
    const char* text = nullptr;
};

// The bytes of the w or = items up to the sub-command's end; masks only for "=".
bool readItems(const char*& p, bool compare, std::vector<std::uint8_t>& bytes,
               std::vector<std::uint8_t>& masks, ItemError& failure, bool& tooMany) {
    // Tells an empty list from a finished one: "w;" fails because no item has been read, while the
    // same end after "w 12" returns true.
    bool first = true;
    for (;;) {
        skipBlanks(p);
        if (subEnds(*p) && !first)
            return true;
        if (subEnds(*p)) {
            failure.text = "SYNTAX ERROR: Hex number, * or + expected after 'w'";
            return false;
        }
        int mask = 0xFF;
        // The mask is read before any repeat count or operator and holds for this item only, as
        // the next round starts again at 0xFF. In a w list an 'm' is not taken here and fails
        // below as a missing hex number.
        if (compare && (*p == 'm' || *p == 'M')) {
            ++p;
            mask = readHexByte(p);
            if (mask == -1) {
                failure.text = "SYNTAX ERROR: Hex number expected after 'm'";
                return false;
            }
            if (mask == -2) {
                failure.text = "SYNTAX ERROR: Hex number has more than 2 digits in 'm'";
                return false;
            }
            skipBlanks(p);
        }
        long long count = 1;
        if (*p == '*') {
            ++p;
            if (!std::isdigit(static_cast<unsigned char>(*p))) {
                failure.text = "SYNTAX ERROR: Positive decimal number expected after * in 'w'";
                return false;
            }
            count = 0;
            // The count is held at LIMIT + 1 so that a long row of digits cannot overflow it, yet
            // it stays large enough to run into the size check below and be reported as too many
            // bytes.
            while (std::isdigit(static_cast<unsigned char>(*p)))
                count = std::min<long long>(count * 10 + (*p++ - '0'), LIMIT + 1);
            if (count == 0) {
                failure.text = "SYNTAX ERROR: Positive decimal number expected after * in 'w'";
                return false;
            }
            skipBlanks(p);
        }
        char kind = ' ';
        if (*p == '+' || *p == '^')
            kind = *p++;
        const int value = readHexByte(p);
        if (value == -1) {
            failure.text = first && kind == ' ' && count == 1
                               ? "SYNTAX ERROR: Hex number, * or + expected after 'w'"
                               : "SYNTAX ERROR: Hex number expected in 'w'";
            return false;
        }
        if (value == -2) {
            failure.text = "SYNTAX ERROR: Hex number has more than 2 digits in 'w'";
            return false;
        }
        // The size is checked before each byte is added, so the list stops at LIMIT however the
        // bytes are spread over items and repeats.
        for (long long i = 0; i < count; ++i) {
            if (int(bytes.size()) == LIMIT) {
                tooMany = true;
                return false;
            }
            std::uint8_t byte = std::uint8_t(value);
            // Each repetition works on the byte just added, which makes ramps: "10 *3+1" gives 10
            // 11 12 13, and "55 *2^FF" gives 55 AA 55. With no byte before it the result is 0
            // whatever the value, so "*4+1" at the start gives 00 01 02 03. Sums wrap at 8 bits.
            if (kind != ' ') {
                const std::uint8_t previous = bytes.empty() ? 0 : bytes.back();
                byte = bytes.empty() ? 0
                       : kind == '+' ? std::uint8_t(previous + value)
                                     : std::uint8_t(previous ^ value);
            }
            bytes.push_back(byte);
            masks.push_back(std::uint8_t(mask));
        }
        first = false;
    }
}

} // namespace

void ScantrialInterpreter::showBytes(const char* label, const std::uint8_t* bytes, int count) {
    char heading[64];
    // The length of the heading becomes the indent of the later rows, so the columns line up: "
    // WRITE[20]:" is 12 characters, and the last four of the 20 bytes follow on a second row after
    // 12 spaces.
    const int width = std::snprintf(heading, sizeof heading, "%s[%d]:", label, count);
    *out_ << heading;
    char item[8];
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 16 == 0)
            *out_ << "\n" << std::string(std::size_t(width), ' ');
        std::snprintf(item, sizeof item, " %02X", bytes[i]);
        *out_ << item;
    }
    *out_ << "\n";
}

int ScantrialInterpreter::rawCommand(const char* line, const char* p, bool& resultLine) {
    (void)line;
    // matchKeyword moves q only on a match, so the tests below can share it while p keeps the
    // start of the command for the byte line.
    const char* q = p;
    if (*p == '\0' || *p == ';')
        return 0;
    if (matchKeyword(q, ".s")) {
        skipBlanks(q);
        // The default survives when no number follows, because readNumber writes its result only
        // on success.
        long long ms = 100;
        readNumber(q, ms);
        // The cap comes before the conversion to int, so a huge number also ends up as 5000.
        ms = std::min<long long>(ms, 5000);
        *out_ << "Sleeping for " << ms << " milliseconds.\n";
        sleep_(int(ms));
        return 0;
    }
    if (matchKeyword(q, ".r")) {
        if (link_->Reset()) {
            *out_ << "Reset OK\n";
            sleep_(200);
            return 0;
        }
        char text[ORV_TEXT_BUFFER_SIZE] = {};
        link_->LastError(text);
        // The last byte is forced to zero so that printing stops inside the array even if the text
        // fills it. The parameter names and values below get the same treatment.
        text[sizeof text - 1] = '\0';
        *out_ << "Reset FAILED\nERROR: " << text << "\n";
        return 1;
    }
    if (matchKeyword(q, ".p")) {
        skipBlanks(q);
        if (*q == '\0' || *q == ';') {
            *out_ << "Parameters:\n";
            const int count = link_->ParamCount();
            for (int i = 0; i < count; ++i) {
                char name[ORV_TEXT_BUFFER_SIZE] = {};
                char value[ORV_TEXT_BUFFER_SIZE] = {};
                // An index without a name is passed over silently, while a name whose value cannot
                // be read is still listed with a failure note.
                if (!link_->ParamGetName(i, name))
                    continue;
                name[sizeof name - 1] = '\0';
                if (link_->ParamGetValue(name, value)) {
                    value[sizeof value - 1] = '\0';
                    *out_ << "  " << name << "=" << value << "\n";
                } else {
                    *out_ << "  " << name << " - ParamGetValue FAILED\n";
                }
            }
            return 0;
        }
        const char* equals = std::strchr(q, '=');
        if (!equals) {
            rawHelp();
            return -1;
        }
        // The name runs up to the first '=' and the value up to a ';'. Blanks are trimmed around
        // both, so ".p a = 5 ;x" sets "a" to "5"; blanks inside a name or value are kept.
        std::string name(q, equals);
        std::string value(equals + 1, std::strcspn(equals + 1, ";"));
        for (std::string* text : {&name, &value})
            while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back())))
                text->pop_back();
        const char* v = value.c_str();
        skipBlanks(v);
        value = v;
        const bool ok = link_->ParamSet(name.c_str(), value.c_str()) != 0;
        *out_ << "ParamSet " << name << "=" << value << (ok ? " - OK" : " - FAILED") << "\n";
        return ok ? 0 : 1;
    }
    // The dot commands shared by the modes were tried in dotCommand before this, so a word that
    // gets here is unknown. It must not fall through to the byte line.
    if (*p == '.') {
        rawHelp();
        return -1;
    }
    if (p[0] == '?' && p[1] == '\0') {
        rawHelp();
        return 0;
    }
    (void)resultLine;
    // The stored count is cleared before the line runs, so it applies to one byte line only.
    // Passing 0 leaves byteLine to look for a "*n" of its own.
    const int count = repeat_ > 0 ? repeat_ : 0;
    repeat_ = 0;
    const int result = byteLine(p, count);
    // Negative codes bring up the help: -1 and -2 for a line that cannot be read, -3 for a failed
    // read. Positive ones do not: 1 is a wrong read count, 2 a short write, 3 a compare mismatch
    // and 4 a stop by the user.
    if (result < 0)
        rawHelp();
    return result;
}

int ScantrialInterpreter::byteLine(const char* p, int count) {
    if (p[0] == '?' && p[1] == '\0') {
        byteHelp();
        return 0;
    }
    if (count == 0) {
        count = 1;
        if (*p == '*') {
            ++p;
            if (!std::isdigit(static_cast<unsigned char>(*p))) {
                *out_ << "SYNTAX ERROR: Counter expected after '*'\n";
                return -1;
            }
            long long n = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                n = std::min<long long>(n * 10 + (*p++ - '0'), 1LL << 31);
            count = int(std::min<long long>(n, 0x7FFFFFFF));
            skipBlanks(p);
        }
    }
    // Tested before anything is announced or sent, so a line with an unknown first letter touches
    // nothing on the link.
    if (!isSubStart(*p))
        return -1;
    if (count > 1)
        *out_ << "Executing " << count << " times, displaying once.\n";
    // A repeat can last a day; between passes the user is asked now and then whether to stop it.
    auto nextAsk = std::chrono::steady_clock::now() + USER_BREAK_INTERVAL;
    for (int pass = 1; pass <= count; ++pass) {
        const std::string heading = count > 1 ? "Pass #" + std::to_string(pass) + ": " : std::string();
        // The text is parsed afresh in each pass, since p is handed over by value. The first
        // result other than 0 ends the repetition and becomes the result of the line.
        if (const int result = bytePass(p, pass == 1, heading))
            return result;
        if (pass == 1 && count > 1)
            *out_ << "Please wait ...\n";
        // The user is not asked after the last pass, when there is nothing left to stop. The next
        // interval is counted from the end of the question, so the time it takes does not shorten
        // the run that follows.
        if (pass < count && std::chrono::steady_clock::now() >= nextAsk) {
            if (platform::userBreakRequested()) {
                *out_ << heading << "Stopped by the user after " << pass << " of " << count << " passes.\n";
                return 4;
            }
            nextAsk = std::chrono::steady_clock::now() + USER_BREAK_INTERVAL;
        }
    }
    return 0;
}

int ScantrialInterpreter::bytePass(const char* p, bool display, const std::string& pass) {
    // Counts the valid bytes in readBuffer_ for the compares of this pass. It starts at 0, so a
    // "=" before the first read fails at position 0 instead of matching bytes of an earlier pass.
    int lastRead = 0;
    while (*p && *p != ';') {
        // Commands run as they are parsed, so those ahead of a syntax error have already gone to
        // the link. The character taken here is one of the sub-command letters: byteLine checked
        // the first, and both branches go on only after stopping at subEnds.
        const char command = *p++;
        if (command == 'w' || command == 'W' || command == '=') {
            const bool compare = command == '=';
            std::vector<std::uint8_t> bytes;
            std::vector<std::uint8_t> masks;
            ItemError failure;
            bool tooMany = false;
            if (!readItems(p, compare, bytes, masks, failure, tooMany)) {
                if (tooMany)
                    *out_ << pass << "ERROR: Too many bytes in 'w'(max is " << LIMIT << ")\n";
                else
                    *out_ << pass << failure.text << "\n";
                return -2;
            }
            if (!compare) {
                const int sent = link_->tx(int(bytes.size()), bytes.data());
                // Anything but the full count is a failure. The bytes are then shown even for W
                // and in later passes, where they are otherwise kept quiet.
                if (sent != int(bytes.size())) {
                    showBytes("  WRITE", bytes.data(), int(bytes.size()));
                    *out_ << pass << "ERROR: Only " << std::max(sent, 0) << " bytes sent.\n";
                    return 2;
                }
                if (display && command == 'w')
                    showBytes("  WRITE", bytes.data(), int(bytes.size()));
                continue;
            }
            // Only the listed bytes are checked, so "r 4 = 01 02" ignores the last two. Both sides
            // are masked: a read A5 matches "m0F 05" because both give 05. A position past the
            // bytes read fails whatever its mask.
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                const bool have = int(k) < lastRead;
                if (have && (readBuffer_[k] & masks[k]) == (bytes[k] & masks[k]))
                    continue;
                *out_ << pass << "  COMPARE ERROR (position " << k << ")\n";
                showBytes("      READ", readBuffer_.data(), lastRead);
                bool masked = false;
                for (std::uint8_t m : masks)
                    masked |= m != 0xFF;
                if (masked)
                    showBytes("      MASK", masks.data(), int(masks.size()));
                showBytes("  EXPECTED", bytes.data(), int(bytes.size()));
                return 3;
            }
            if (display)
                *out_ << "  COMPARE[" << bytes.size() << "] - OK\n";
            continue;
        }
        // r: an exact count, 0 for what is there and nothing expected, or alone for whatever is there.
        skipBlanks(p);
        // -1 stands for no count given and differs from a count of 0: a bare r accepts any number
        // of bytes, while "r 0" fails if something was waiting.
        long long expected = -1;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            expected = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                expected = std::min<long long>(expected * 10 + (*p++ - '0'), LIMIT + 1LL);
            if (expected > LIMIT) {
                *out_ << pass << "ERROR: Too big buffer in R (max is " << LIMIT << ")\n";
                return -2;
            }
            skipBlanks(p);
        }
        if (!subEnds(*p)) {
            *out_ << pass << "SYNTAX ERROR: Number, command next or end expected after 'r'\n";
            return -2;
        }
        // Only a positive count goes to rx. The other two forms take what rxNoWait returns, with
        // the whole buffer offered as room.
        const int got = expected > 0 ? link_->rx(int(expected), readBuffer_.data())
                                     : link_->rxNoWait(LIMIT, readBuffer_.data());
        if (got < 0) {
            lastRead = 0;
            *out_ << pass << "ERROR: Error " << got << " while reading.\n";
            return -3;
        }
        lastRead = std::min(got, LIMIT);
        // With "r 0" and three bytes waiting, lastRead is 3, the error line names both counts and
        // the result is 1. An R read shows its bytes only in this case, and only in the first
        // pass.
        const bool differs = expected >= 0 && lastRead != expected;
        if (display && (command == 'r' || differs))
            showBytes("   READ", readBuffer_.data(), lastRead);
        if (differs) {
            *out_ << pass << "ERROR: Read " << lastRead << " while " << expected << " bytes expected.\n";
            return 1;
        }
    }
    return 0;
}

void ScantrialInterpreter::byteHelp() {
    *out_ << "  Many commands in one line are allowed.\n"
             "  w <items>     - write bytes; an item is a hex byte, *n<item> repeats it n times,\n"
             "                  +<hex> adds and ^<hex> exclusive-ors the value to the byte before\n"
             "  W <items>     - write bytes without display\n"
             "  r <n>         - read n bytes (1..16384); r 0 reads what is there and expects nothing\n"
             "  r             - read whatever is there\n"
             "  R <n>         - read without display unless the count differs\n"
             "  = <items>     - compare the bytes read last; m<hex> before an item masks its bytes\n"
             "  *n <line>     - execute the line n times, displaying once\n";
}

void ScantrialInterpreter::rawHelp() {
    universalHelp();
    *out_ << "Raw commands:\n";
    byteHelp();
    *out_ << "  .r            - reset the link\n"
             "  .p            - show the link's parameters\n"
             "  .p n=v        - set a link parameter\n"
             "  .s [<mill>]   - sleep (default 100 ms, at most 5000)\n";
}

} // namespace scantrial
