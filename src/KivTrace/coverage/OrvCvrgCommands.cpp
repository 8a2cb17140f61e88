/*
 * Parses and carries out the text commands of the coverage server. Execute takes the lock and
 * notes the running command, runCommand picks a handler by the first word, and the handler reads
 * the remaining words; a null result means success, anything else is an error text. The covered
 * addresses live in ranges_, fed by load, add and the monitor behind mon_. Listing, saving and
 * loading need enabled_ set and active_ clear. Save and list share one text generator, whose
 * address lines load can read back. A handler that succeeds in changing ranges_ or enabled_ also
 * raises changeCount_.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "KivTrace/coverage/CvrCommandWords.h"
#include "KivTrace/coverage/CvrFiles.h"
#include "KivTrace/coverage/CvrProgress.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "interfaces/IOrvCvrg.h"

namespace {
// Fixed texts can be returned as plain pointers. Messages that name a path are built in errorText_
// instead, so that they outlive the call.
constexpr const char* wrongCommand = "Wrong command (use help)";
constexpr const char* wrongSyntax = "Wrong command syntax (use help)";
constexpr const char* notEnabled = "Coverage not enabled";
constexpr const char* isActive = "Coverage is active";
constexpr const char* configurationError = "Action not possible (INTERNAL CONFIGURATION ERROR)";
constexpr const char* notConfigured = "Your emulator is not configured for coverage";
constexpr const char* evtInUse = "Cannot enable coverage analysis - EVT3 in use";
constexpr const char* cannotRefresh = "Cannot refresh coverage analysis";
constexpr const char* cannotSuspend = "Cannot suspend coverage analysis";
constexpr const char* cannotSave = "Cannot open file to save";
constexpr const char* cannotLoad = "Cannot open file to load";
constexpr const char* noListingStream = "INTERNAL ERROR: os == NULL in List";

// Where a listing asked for without a stream goes: the program's standard output, when it has one.
std::ostream* standardOutput() {
    return std::cout.rdbuf() != nullptr ? &std::cout : nullptr;
}

constexpr const char* helpLines[] = {
    "load <filename> [/add]",
    "    reads coverage data from the named file",
    "    (physical addresses only)",
    "    /add      appends the data to the current data",
    "save <filename> [/notime] [/noaddr] [/nofiles] [/sources]",
    "    writes the coverage data to the named file",
    "    /notime   leaves out the creation time",
    "    /noaddr   leaves out the physical addresses",
    "    /nofiles  leaves out the file names and line numbers",
    "    /sources  writes the source lines themselves",
    "    (a file name with blanks is written in double quotes)",
    "list [<from> [<to>]]",
    "    lists the physical addresses of the covered ranges",
    "    <from>    defaults to all addresses",
    "    <to>      defaults to the single address <from>",
    "stat [<from> [<to>]]",
    "    shows the coverage statistics of the range",
    "    <from>    defaults to all addresses",
    "    <to>      defaults to the single address <from>",
    "enable [/add]",
    "    starts coverage analysis",
    "    /add      keeps the currently known values",
    "disable",
    "    stops coverage analysis",
    "clear",
    "    clears the coverage data",
};

std::string localTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[128];
    // strftime returns 0 when the result does not fit, which makes this an empty string rather
    // than undefined text.
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

// Any number of one option and nothing else; false for any other word.
bool onlyOption(CvrCommandWords& words, const char* option, bool& seen) {
    // seen is only ever set, not cleared, so the caller initialises it to false. Repeating the
    // option is harmless.
    std::string word;
    while (!words.atEnd()) {
        if (!words.word(word) || !sameWord(word, option))
            return false;
        seen = true;
    }
    return true;
}

// [from [to]]: all of the 32-bit space without numbers, the single address from with one.
bool window(CvrCommandWords& words, std::uint32_t& from, std::uint32_t& to) {
    // The defaults are stored before any number is tried, which depends on number() leaving its
    // argument alone when it finds none.
    from = 0;
    to = 0xFFFFFFFFu;
    if (words.number(from)) {
        to = from;
        words.number(to);
    }
    return true;
}

// Where a listing stands in the line table: the line (or symbol) after the last one written.
struct SourceCursor {
    // May be null when there is no source table; writeBlock returns before it touches the cursor
    // in that case.
    IOrvCvrgSrc* src;
    std::uint32_t flags;
    // Negative before the first place() and again once the table has nothing more to give.
    int item = -1;
    // The address that decides which block the item belongs to: the function's address with
    // symbols, otherwise the address GetLine reports.
    std::uint32_t end = 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;

    void place(std::uint32_t address) {
        if (flags & OrvCvrgServer::symbols) {
            item = src->SeekFunction(address);
            end = item >= 0 ? src->GetFunctionAddress(item) : 0;
        } else {
            item = src->SeekLine(address);
            describe();
        }
    }
    void next() {
        item = src->NextLine(item);
        if (flags & OrvCvrgServer::symbols)
            end = item >= 0 ? src->GetFunctionAddress(item) : 0;
        else
            describe();
    }
    void describe() {
        // A line the table cannot describe ends the walk, since its address would be stale.
        if (item >= 0 && src->GetLine(item, &file, &line, &end) < 0)
            item = -1;
    }
};

// addressPair must be able to read this form back: 0x, hexadecimal digits and a comma with no
// blank after it. A hole from 0x100 to 0x1FF becomes -0x100,0x1FF.
void appendRange(std::string& text, const char* prefix, std::uint32_t a, std::uint32_t b) {
    char line[64];
    std::snprintf(line, sizeof line, "%s0x%lX,0x%lX\n", prefix, static_cast<unsigned long>(a),
                  static_cast<unsigned long>(b));
    text += line;
}

void appendPiece(std::string& text, const char* prefix, std::uint32_t a, std::uint32_t b, bool oldStyle) {
    if (!oldStyle) {
        appendRange(text, prefix, a, b);
        return;
    }
    // The old form has lower-case digits, at least five of them and no 0x: 00100 - 001ff, or 00100
    // alone for a single address.
    char line[64];
    if (a == b)
        std::snprintf(line, sizeof line, "%05lx          \n", static_cast<unsigned long>(a));
    else
        std::snprintf(line, sizeof line, "%05lx - %05lx  \n", static_cast<unsigned long>(a),
                      static_cast<unsigned long>(b));
    text += line;
}

// One covered range (or hole) of a listing: its address line, then the source lines that end in it.
void writeBlock(std::string& text, std::uint32_t a, std::uint32_t b, std::uint32_t flags,
                SourceCursor& cursor, bool first) {
    using S = OrvCvrgServer;
    // Split pieces carry no minus sign, even when holes are being listed.
    const char* prefix = (flags & S::negative) && !(flags & S::split) ? "-" : "";
    if (!(flags & S::split) && (flags & S::addresses))
        appendRange(text, prefix, a, b);
    if (cursor.src == nullptr || !(flags & (S::files | S::sources | S::split | S::symbols)))
        return;
    // Blocks arrive in ascending order, so the cursor normally just continues. It is placed anew
    // for the first block and when its item lies before this one: standing at 0x210, it is moved
    // for a block starting at 0x300 but kept for one starting at 0x208. A cursor that has run out
    // is not placed again.
    if (first || (cursor.item >= 0 && cursor.end < a))
        cursor.place(a);
    if (flags & S::split) {
        const bool old = (flags & S::oldStyle) != 0;
        std::uint64_t piece = a;
        // With the block 0x100 to 0x11F and line starts 0x100, 0x108, 0x108 and 0x110, the loop
        // writes 0x100-0x107 and 0x108-0x10F. The start equal to piece and the repeated 0x108 cut
        // nothing, and 0x110-0x11F is left for the code after the loop.
        while (cursor.item >= 0 && cursor.end <= b) {
            // The line table gives where a line starts: a piece ends just before the next line, so each
            // piece is whole lines. Several lines at one address cut once.
            if (cursor.end > piece) {
                appendPiece(text, prefix, static_cast<std::uint32_t>(piece), cursor.end - 1, old);
                piece = cursor.end;
            }
            cursor.next();
        }
        // What remains after the last cut; without a line start inside the block this is the whole
        // block.
        if (piece <= b)
            appendPiece(text, prefix, static_cast<std::uint32_t>(piece), b, old);
        return;
    }
    while (cursor.item >= 0 && cursor.end <= b) {
        if (flags & S::symbols) {
            text += prefix;
            // GetFunctionName takes no item, so it is asked before next() moves the table on.
            text += cursor.src->GetFunctionName();
            text += "\n";
        } else {
            const char* name = (flags & S::files) ? cursor.src->GetSourceName(cursor.file) : nullptr;
            // Copied at once, so that the following call into the source table cannot change the
            // name under us.
            std::string fileName = name != nullptr ? name : "";
            const char* line =
                (flags & S::sources) ? cursor.src->GetLineText(cursor.file, cursor.line) : nullptr;
            std::string lineText = line != nullptr ? line : "";
            // With a name the line reads main.c(12): followed by the source text, if any. With the
            // text alone only that is written, and with neither the item leaves no trace.
            if (!fileName.empty()) {
                text += prefix + fileName + "(" + std::to_string(cursor.line) + "):" + lineText + "\n";
            } else if (!lineText.empty()) {
                text += prefix + lineText + "\n";
            }
        }
        cursor.next();
    }
}
} // namespace

// The lock is held for the whole command, so commands run one at a time. currentCommand_ keeps the
// caller's pointer, not a copy, and is therefore reset before returning. An error text built in
// errorText_ is overwritten by the next such failure, so callers should copy it.
const char* OrvCvrgServer::Execute(const char* text, std::ostream* out) {
    const std::lock_guard lock(mutex_);
    currentCommand_ = text;
    commandThread_ = std::this_thread::get_id();
    CvrProgress::instance().setActivity(text != nullptr ? text : "");
    const char* result = runCommand(text, out);
    currentCommand_ = nullptr;
    commandThread_ = std::this_thread::get_id();
    CvrProgress::instance().setActivity(nullptr);
    return result;
}

// The handlers share one signature so that a table can select them. They receive the words already
// advanced past the command name; an empty command and an unknown one give the same error.
const char* OrvCvrgServer::runCommand(const char* text, std::ostream* out) {
    static const struct {
        const char* name;
        const char* (OrvCvrgServer::*run)(CvrCommandWords& words, std::ostream* out);
    } commands[] = {
        {"load", &OrvCvrgServer::loadCommand},       {"save", &OrvCvrgServer::saveCommand},
        {"list", &OrvCvrgServer::listCommand},       {"refresh", &OrvCvrgServer::refreshCommand},
        {"stat", &OrvCvrgServer::statCommand},       {"enable", &OrvCvrgServer::enableCommand},
        {"disable", &OrvCvrgServer::disableCommand}, {"flush", &OrvCvrgServer::flushCommand},
        {"suspend", &OrvCvrgServer::suspendCommand}, {"clear", &OrvCvrgServer::clearCommand},
        {"add", &OrvCvrgServer::addCommand},         {"help", &OrvCvrgServer::helpCommand},
        {"?", &OrvCvrgServer::helpCommand},
    };
    CvrCommandWords words(text);
    std::string command;
    if (!words.word(command))
        return wrongCommand;
    for (const auto& entry : commands)
        if (sameWord(command, entry.name))
            return (this->*entry.run)(words, out);
    return wrongCommand;
}

const char* OrvCvrgServer::loadCommand(CvrCommandWords& words, std::ostream*) {
    std::string path;
    if (!words.fileName(path))
        return wrongSyntax;
    // The whole line is parsed before the file is touched, so a mistyped option changes nothing.
    bool add = false;
    if (!onlyOption(words, "/add", add))
        return wrongSyntax;
    return load(path, add);
}

const char* OrvCvrgServer::saveCommand(CvrCommandWords& words, std::ostream* out) {
    // Each option clears its off bits and then sets its on bits. From the starting flags time,
    // addresses and files, "/notime /sources" leaves addresses, files and sources.
    static const struct {
        const char* name;
        std::uint32_t off, on;
    } options[] = {
        {"/notime", time, 0},  {"/noaddr", addresses, 0}, {"/nofiles", files, 0}, {"/sources", 0, sources},
        {"/neg", 0, negative}, {"/split", 0, split},      {"/sym", 0, symbols},   {"/oldstyle", 0, oldStyle},
    };
    std::string path;
    if (!words.fileName(path))
        return wrongSyntax;
    std::uint32_t flags = time | addresses | files;
    std::string word;
    while (!words.atEnd()) {
        if (!words.word(word))
            return wrongSyntax;
        const auto option = std::find_if(std::begin(options), std::end(options),
                                         [&](const auto& o) { return sameWord(word, o.name); });
        if (option == std::end(options))
            return wrongSyntax;
        flags = (flags & ~option->off) | option->on;
    }
    if (const char* error = save(path, flags))
        return error;
    // After a successful save the caller gets the statistics of the whole space as its answer;
    // without a stream nothing is written.
    return stat(0, 0xFFFFFFFFu, out);
}

const char* OrvCvrgServer::listCommand(CvrCommandWords& words, std::ostream* out) {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    window(words, from, to);
    bool neg = false;
    if (!onlyOption(words, "/neg", neg))
        return wrongSyntax;
    if (out == nullptr)
        out = standardOutput();
    if (out == nullptr)
        return noListingStream;
    // Here these states are an answer on the stream and count as success, whereas listing() would
    // return them as errors.
    if (!enabled_ || active_) {
        *out << (active_ && enabled_ ? "Active\n" : "Disabled\n");
        return nullptr;
    }
    // A negative count means that nothing in the window is covered, as distinct from 0, which
    // means no holes.
    if (HoleCount(from, to) < 0) {
        *out << "No coverage (empty)\n";
        return nullptr;
    }
    return list(from, to, neg ? addresses | negative : static_cast<std::uint32_t>(addresses), *out);
}

const char* OrvCvrgServer::refreshCommand(CvrCommandWords& words, std::ostream* out) {
    bool add = false;
    if (!onlyOption(words, "/add", add))
        return wrongSyntax;
    if (mon_ == nullptr)
        return configurationError;
    // Cleared before the monitor is asked, so that nothing delivered during Refresh can be wiped.
    if (!add)
        ranges_.clear();
    if (mon_->Refresh() == 0)
        return cannotRefresh;
    ++changeCount_;
    return stat(0, 0xFFFFFFFFu, out);
}

const char* OrvCvrgServer::statCommand(CvrCommandWords& words, std::ostream* out) {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    window(words, from, to);
    if (!words.atEnd())
        return wrongSyntax;
    return stat(from, to, out);
}

const char* OrvCvrgServer::enableCommand(CvrCommandWords& words, std::ostream*) {
    bool add = false;
    if (!onlyOption(words, "/add", add))
        return wrongSyntax;
    if (mon_ == nullptr)
        return configurationError;
    // When coverage is already enabled the monitor is left alone and only accumulate_ takes the
    // new choice. enabled_ is set after both monitor calls have succeeded, so a refusal leaves the
    // state as it was.
    if (!enabled_) {
        if (mon_->Query8() == 0)
            return notConfigured;
        if (mon_->Enable() == 0)
            return evtInUse;
        ++changeCount_;
        enabled_ = 1;
    }
    accumulate_ = add ? 1 : 0;
    return nullptr;
}

const char* OrvCvrgServer::disableCommand(CvrCommandWords& words, std::ostream*) {
    if (!words.atEnd())
        return wrongSyntax;
    if (mon_ == nullptr)
        return configurationError;
    // Disabling twice is no error and does not count as a change. The collected ranges are kept
    // either way.
    if (!enabled_)
        return nullptr;
    mon_->Disable();
    ++changeCount_;
    enabled_ = 0;
    return nullptr;
}

// The checks shared by suspend, flush and clear. Their order decides which error wins: surplus
// words first, then a missing monitor, then coverage not enabled. After a null result the caller
// may use mon_ without testing it.
const char* OrvCvrgServer::refusedOnMonitor(CvrCommandWords& words) const {
    if (!words.atEnd())
        return wrongSyntax;
    if (mon_ == nullptr)
        return configurationError;
    if (!enabled_)
        return notEnabled;
    return nullptr;
}

const char* OrvCvrgServer::suspendCommand(CvrCommandWords& words, std::ostream*) {
    if (const char* refused = refusedOnMonitor(words))
        return refused;
    if (mon_->Query11() == 0)
        return cannotSuspend;
    ++changeCount_;
    return nullptr;
}

const char* OrvCvrgServer::flushCommand(CvrCommandWords& words, std::ostream*) {
    if (const char* refused = refusedOnMonitor(words))
        return refused;
    // While coverage is active the monitor is stopped around the clearing and started again;
    // enabled_ does not change, since the interruption lasts only for this command. An inactive
    // monitor is cleared directly and not started.
    if (!active_) {
        mon_->Clear();
    } else {
        mon_->Disable();
        mon_->Clear();
        mon_->Enable();
    }
    ranges_.clear();
    ++changeCount_;
    return nullptr;
}

const char* OrvCvrgServer::clearCommand(CvrCommandWords& words, std::ostream*) {
    if (const char* refused = refusedOnMonitor(words))
        return refused;
    // Unlike flush, this clears the map without stopping the monitor. The map and ranges_ go
    // together, or the old ranges would still be listed.
    mon_->ClearMap();
    ranges_.clear();
    ++changeCount_;
    return nullptr;
}

const char* OrvCvrgServer::addCommand(CvrCommandWords& words, std::ostream*) {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    window(words, from, to);
    if (!words.atEnd())
        return wrongSyntax;
    // Needs neither a monitor nor enabled coverage. Without numbers the whole 32-bit space becomes
    // covered, and "add 0x200 0x100" adds only 0x200, because insert treats a reversed pair as its
    // first address.
    ranges_.insert(from, to);
    ++changeCount_;
    return nullptr;
}

const char* OrvCvrgServer::helpCommand(CvrCommandWords& words, std::ostream* out) {
    if (!words.atEnd())
        return wrongSyntax;
    if (out != nullptr)
        for (const char* line : helpLines)
            *out << "  " << line << "\n";
    return nullptr;
}

// States are reported on the stream and are never errors, so commands can end with this call
// without turning their success into a failure.
const char* OrvCvrgServer::stat(std::uint32_t from, std::uint32_t to, std::ostream* out) {
    if (out == nullptr)
        return nullptr;
    if (!enabled_) {
        *out << "Disabled\n";
        return nullptr;
    }
    if (active_) {
        *out << "Active\n";
        return nullptr;
    }
    const std::int32_t holes = HoleCount(from, to);
    if (holes < 0)
        *out << "No coverage (empty)\n";
    else if (holes == 0)
        *out << "Full coverage (0 holes)\n";
    else
        *out << "Partial coverage (" << holes << (holes == 1 ? " hole)\n" : " holes)\n");
    return nullptr;
}

const char* OrvCvrgServer::list(std::uint32_t from, std::uint32_t to, std::uint32_t flags,
                                std::ostream& out) {
    // Collected in full first, so a refused listing writes nothing to the stream.
    std::string text;
    if (const char* error = listing(from, to, flags, text))
        return error;
    out << text;
    return nullptr;
}

// Walks the covered ranges in ascending order and writes either them or, with negative, the gaps
// between them. With 0x100-0x1FF and 0x300-0x3FF covered and the whole space asked for, the
// negative listing gives 0x0-0xFF, 0x200-0x2FF and 0x400 up to spaceTop.
const char* OrvCvrgServer::listing(std::uint32_t from, std::uint32_t to, std::uint32_t flags,
                                   std::string& text) {
    if (!enabled_)
        return notEnabled;
    if (active_)
        return isActive;
    if (flags & time)
        text += localTime("; created: %m/%d/%Y %H:%M:%S") + "\n";
    const bool neg = (flags & negative) != 0;
    SourceCursor cursor{src_, flags};
    int blocks = 0;
    auto block = [&](std::uint32_t a, std::uint32_t b) {
        // The counter is 0 only for the first block, which tells writeBlock to place the cursor.
        // It also shows afterwards whether a hole was written at all.
        writeBlock(text, a, b, flags, cursor, blocks++ == 0);
    };
    // The next hole starts here; 64 bits so that coverage up to 0xFFFFFFFF leaves no hole behind.
    std::uint64_t hole = 0;
    int covered = 0;
    std::uint32_t start = from;
    std::uint32_t end = to;
    std::uint32_t coveredStart = 0;
    std::uint64_t coveredEnd = 0;
    for (std::int32_t index = FindRange(-1, start, end); index >= 0; index = FindRange(index, start, end)) {
        if (covered++ == 0)
            coveredStart = start;
        coveredEnd = end;
        if (!neg) {
            block(start, end);
        } else {
            if (start > hole)
                block(static_cast<std::uint32_t>(hole), start - 1);
            hole = static_cast<std::uint64_t>(end) + 1;
        }
        // A range that reaches the end of the window is the last one, so no further search is
        // needed.
        if (end >= to)
            break;
        // FindRange returns its result in the same variables that carry the window, so the window
        // is restored before each further search.
        start = from;
        end = to;
    }
    // The gap after the last range; with nothing covered, hole is still 0 and the whole space is
    // written as one hole.
    if (neg && hole <= spaceTop) {
        block(static_cast<std::uint32_t>(hole), spaceTop);
    } else if (neg && blocks == 0 && covered > 0 && (flags & addresses)) {
        // Without a hole a negative file would hold no address at all and read back as no coverage:
        // the covered span is written as a plain line, which reads back as covered.
        appendRange(text, "", coveredStart, static_cast<std::uint32_t>(coveredEnd));
    }
    if (covered == 0 && (flags & time))
        text += "; No coverage in specified range\n";
    return nullptr;
}

const char* OrvCvrgServer::save(const std::string& path, std::uint32_t flags) {
    if (!enabled_)
        return notEnabled;
    if (active_)
        return isActive;
    // The old style has its own header and address form, so the ordinary time lines and source
    // texts are switched off, and split address pieces are forced on whatever options were given.
    if (flags & oldStyle) {
        flags &= ~(time | sources);
        flags |= addresses | split;
    }
    std::string text;
    if (flags & time) {
        // Records the command that would make the same kind of report. The leading semicolon is
        // what startsAsCoverage looks for when a file has no address lines.
        text += ";coverage save " + path;
        if (!(flags & addresses))
            text += " /noaddr";
        if (!(flags & files))
            text += " /nofiles";
        if (flags & sources)
            text += " /sources";
        if (flags & negative)
            text += " /neg";
        text += "\n";
    }
    if (flags & oldStyle) {
        text += localTime("Coverage saved on %a %b %d %H:%M:%S %Y") + "\n\n";
        text += (flags & negative) ? "Mode: negative\n" : "Mode: normal\n";
        text += "\n";
    }
    if (const char* error = listing(0, 0xFFFFFFFFu, flags, text))
        return error;
    if (flags & time)
        text += "; end of " + path + " file\n";
    // The file is made only once the report is complete, so a refused save leaves no empty file.
    std::string reason;
    if (!writeCoverageFile(path, text, reason)) {
        // Kept in a member because the returned pointer must stay valid after this function ends.
        errorText_ = std::string(cannotSave) + " " + path + ": " + reason;
        return errorText_.c_str();
    }
    return nullptr;
}

namespace {
// "0x" and a hexadecimal number, "," at once, and a second number of either form; the rest is ignored.
// A "0x" without a digit after it is no number: "0x,0x" is no range of address 0.
bool hexadecimalBegins(const char* text) {
    // The tests run left to right and stop at the terminator, so a text of one or two characters
    // is not read past its end.
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
           std::isxdigit(static_cast<unsigned char>(text[2]));
}

bool addressPair(const char* text, std::uint32_t& start, std::uint32_t& end) {
    if (!hexadecimalBegins(text))
        return false;
    CvrCommandWords first(text);
    if (!first.number(start))
        return false;
    // The number is parsed by its own reader, so its digits are skipped again here to find the
    // comma. For 0x100,0x1FF the scan starts at the 1 and stops at the comma, and the second
    // number is read from there.
    const char* comma = text + 2;
    while (std::isxdigit(static_cast<unsigned char>(*comma)))
        ++comma;
    if (*comma != ',' || std::isspace(static_cast<unsigned char>(comma[1])))
        return false;
    const char* second = comma + 1;
    // The second number may come without 0x, but a 0x with no digit after it is refused instead of
    // passing as 0.
    if (second[0] == '0' && (second[1] == 'x' || second[1] == 'X') && !hexadecimalBegins(second))
        return false;
    CvrCommandWords last(second);
    return last.number(end);
}
} // namespace

namespace {
// What a coverage file adds: its address lines, or in a negative file the space outside its holes;
// merged as they are read, so that a file of many lines holds no more than the ranges they make.
struct CoverageFileRead {
    CvrRangeSet ranges;
    // Why the file is no coverage file; empty when it is one.
    std::string refusal;
};

// A file without a single address line is still one the system writes (no coverage saved, a header
// alone, an old-style report) when it is empty or begins as those do; anything else is not coverage,
// and loading it would only have emptied the data.
bool startsAsCoverage(const char* line) {
    while (*line == ' ' || *line == '\t')
        ++line;
    // The 18 is the length of the compared text, its final blank included. The text has to match
    // the first line save writes in the old style.
    return *line == ';' || std::strncmp(line, "Coverage saved on ", 18) == 0;
}

// The file's lines in pieces of at most 999 characters, a longer line read as several; false at the end,
// or at a zero byte, which no text file holds.
class CoveragePieces {
public:
    explicit CoveragePieces(std::FILE* file) : file_(file) {}
    // The line break stays in the piece. A line of 2500 characters, its break included, comes back
    // as pieces of 999, 999 and 502.
    bool next(std::string& piece) {
        piece.clear();
        while (piece.size() < maxPiece) {
            // The end of the file inside a line still hands out what was collected, so a last line
            // without a break is not lost; the next call then returns false.
            if (at_ == held_ && !fill())
                return !piece.empty();
            const char c = block_[at_++];
            if (c == 0) {
                binary_ = true;
                return false;
            }
            piece += c;
            if (c == '\n')
                break;
        }
        return true;
    }
    bool binary() const { return binary_; }
    // fread gives 0 both at the end and on a read error; this tells them apart once next() has
    // returned false.
    bool failed() const { return std::ferror(file_) != 0; }

private:
    static constexpr std::size_t maxPiece = 999;
    bool fill() {
        held_ = std::fread(block_, 1, sizeof block_, file_);
        at_ = 0;
        return held_ > 0;
    }
    // Borrowed: the caller keeps the file open while pieces are read and closes it.
    std::FILE* file_;
    char block_[4096];
    std::size_t held_ = 0;
    std::size_t at_ = 0;
    bool binary_ = false;
};

// Builds the ranges in a set of their own and reports a refusal through the result, so the
// server's data is untouched until load has judged the file.
CoverageFileRead readCoverageFile(std::FILE* file, std::uint32_t spaceTop) {
    CoverageFileRead read;
    bool negativeMode = false;
    bool anyAddress = false;
    bool anyText = false;
    bool coverageStart = false;
    // The start of the next covered span in a negative file; 64 bits so that a hole ending at
    // 0xFFFFFFFF ends the file's coverage instead of wrapping to 0.
    std::uint64_t next = 0;
    CoveragePieces pieces(file);
    for (std::string piece; pieces.next(piece);) {
        // The first piece that is not blank decides whether a file without addresses may still
        // pass as coverage.
        if (!anyText && piece.find_first_not_of(" \t\r\n") != std::string::npos) {
            coverageStart = startsAsCoverage(piece.c_str());
            anyText = true;
        }
        const char* text = piece.c_str();
        // One leading minus switches the rest of the file to negative mode; later lines without it
        // are read as holes too.
        if (*text == '-') {
            negativeMode = true;
            ++text;
        }
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        if (!addressPair(text, start, end))
            continue;
        // Set before the order is checked, so a reversed pair adds nothing but still marks the
        // file as coverage.
        anyAddress = true;
        if (start > end)
            continue;
        if (!negativeMode) {
            read.ranges.insert(start, end);
            continue;
        }
        // The space between two holes is covered. The holes 0x0-0xFF and 0x200-0x2FF insert
        // 0x100-0x1FF and leave next at 0x300. This needs the holes in ascending order, as listing
        // writes them.
        if (start > next)
            read.ranges.insert(static_cast<std::uint32_t>(next), start - 1);
        next = static_cast<std::uint64_t>(end) + 1;
    }
    if (pieces.binary()) {
        read.refusal = "it holds binary data, not coverage";
        return read;
    }
    if (pieces.failed()) {
        read.refusal = std::strerror(errno);
        return read;
    }
    // A file that is empty or only blank has no text to object to and loads as no coverage.
    if (anyText && !anyAddress && !coverageStart) {
        read.refusal = "it holds no coverage addresses";
        return read;
    }
    // Covers the rest after the last hole. If that hole ended at spaceTop, next is one beyond it
    // and nothing is added.
    if (negativeMode && next <= spaceTop)
        read.ranges.insert(static_cast<std::uint32_t>(next), spaceTop);
    return read;
}
} // namespace

// Reads and judges the file first, then replaces the current ranges or, with add, merges into
// them. Each return before the clearing leaves ranges_ and changeCount_ as they were.
const char* OrvCvrgServer::load(const std::string& path, bool add) {
    if (!enabled_)
        return notEnabled;
    if (active_)
        return isActive;
    std::string reason;
    CvrFile file = openCoverageFile(path, reason);
    if (!file) {
        errorText_ = std::string(cannotLoad) + " " + path + ": " + reason;
        return errorText_.c_str();
    }
    // The whole file is read before the data changes: a file that is not coverage leaves it as it was.
    const CoverageFileRead read = readCoverageFile(file.get(), spaceTop);
    if (!read.refusal.empty()) {
        errorText_ = "Cannot load " + path + ": " + read.refusal;
        return errorText_.c_str();
    }
    if (!add)
        ranges_.clear();
    // Nothing beyond the family's memory counts as covered, whoever says it is: a file no more than
    // the emulator.
    for (std::int32_t i = 0; i < read.ranges.count(); ++i)
        if (read.ranges[i].start <= spaceTop)
            ranges_.insert(read.ranges[i].start, std::min(read.ranges[i].end, spaceTop));
    ++changeCount_;
    return nullptr;
}
