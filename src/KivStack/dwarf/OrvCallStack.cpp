/*
 * Puts a locked, thread-shared front on the frame engine: callers query registers, program
 * counters and frame addresses per level, and a text command interface drives loading, dumps,
 * statistics and validation. The query methods all go through unwind(), which turns an engine
 * failure into false, and its wrappers turn that into 0. Attached emulator and symbol objects are
 * kept here and passed to the engine, whose unwound frames are dropped whenever an interface is
 * attached or an event arrives. The enabled flag is only reported by isEnabled(); unwind() does
 * not consult it. Commands return nullptr on success and an error text otherwise.
 */
#include "KivStack/dwarf/OrvCallStack.h"

#include "KivStack/dwarf/UnwindValidator.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvSym.h"
#include "interfaces/IOrvTerminal.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* helpText = "init [<fname>]       - initialize (and load debug_frame from given file)\n"
                                 "term                 - terminate (release object)\n"
                                 "enable|disable       - enable/disable\n"
                                 "offset [<offset>]    - display/set offset\n"
                                 "stat [init]          - display statistics (and initialize)\n"
                                 "<level>              - display stack <level>\n"
                                 "validate init        - initialize validation on beginning of function\n"
                                 "validate none        - disable validation\n"
                                 "validate             - validate in current location\n"
                                 "dump [<addr>|all]    - dump .debug_frame details\n";

// Ignores case, so "Dump" and "dump" are the same command. Both pointers must be non-null.
bool is(const char* token, const char* word) {
    return ::strcasecmp(token, word) == 0;
}

void print(IOrvTerminal* out, const char* text) {
    if (out != nullptr)
        out->Puts(text);
}

// The rest of the text from the scanner's current token on, without trailing blanks.
std::string rest(const TxtScan& scan) {
    // Starts at the current token rather than after it, so inner blanks survive: for "init my
    // file.elf \r\n" with the scanner on "my", the result is "my file.elf".
    std::string text(scan.tokenStart, scan.end);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Output objects arrive as plain interfaces; only a terminal is written to.
IOrvTerminal* terminalOf(IOrvInterface* object) {
    // Yields null for a null object or one that is not a terminal; print() then writes nothing.
    return dynamic_cast<IOrvTerminal*>(object);
}

} // namespace

OrvCallStack::OrvCallStack() = default;

// Defined where UnwindValidator.h is included, because destroying the validator held by validator_
// needs the complete type.
OrvCallStack::~OrvCallStack() = default;

IOrvInterface* OrvCallStack::AcquireInterface(const char* name) {
    std::lock_guard guard(lock_);
    if (name == nullptr)
        return nullptr;
    if (is(name, "IOrvEmu"))
        return emu_;
    if (is(name, "IOrvSym"))
        return sym_;
    return nullptr;
}

bool OrvCallStack::AttachInterface(const char* name, IOrvInterface* object) {
    // A null name becomes the empty string, which matches no interface and ends in false.
    std::lock_guard guard(lock_);
    if (name == nullptr)
        name = "";
    if (is(name, "IOrvEmu")) {
        // The cast is unchecked, so the object must really implement the interface it is named as.
        // A null object detaches the emulator, after which unwind() refuses every request.
        emu_ = static_cast<IOrvEmu*>(object);
        engine_.setEmu(emu_);
    } else if (is(name, "IOrvSym")) {
        sym_ = static_cast<IOrvSym*>(object);
        engine_.setSym(sym_);
    } else if (is(name, "os")) {
        engine_.setOutput(terminalOf(object));
    } else {
        return false;
    }
    // Frames already unwound were computed through the previous objects and must not answer later
    // queries.
    engine_.invalidate();
    return true;
}

// The event's kind and data are ignored: whichever event arrives, the cached frames are discarded
// and the next unwind() computes them afresh.
void OrvCallStack::OnEvent(int, void*) {
    std::lock_guard guard(lock_);
    engine_.invalidate();
}

bool OrvCallStack::isEnabled() {
    std::lock_guard guard(lock_);
    return enabled_;
}

bool OrvCallStack::unwind(int level, std::uint32_t reg, std::uint32_t* value) {
    // lock_ has to be re-enterable by its owner: Execute() holds it while command() calls
    // getFramePC(), which arrives here and locks again.
    std::lock_guard guard(lock_);
    std::uint32_t result = 0;
    // On failure *value is left untouched, so callers must test the result first.
    if (value == nullptr || emu_ == nullptr || !engine_.unwind(level, reg, result))
        return false;
    *value = result;
    return true;
}

// Register 15 is the program counter. 0 stands for failure, which is how the stack listing
// recognises its end.
std::uint32_t OrvCallStack::getFramePC(int level) {
    std::uint32_t value = 0;
    return unwind(level, 15, &value) ? value : 0;
}

std::uint32_t OrvCallStack::getReturnAddress(int level) {
    // A frame returns to where its caller continues, so the return address of level 0 is the
    // program counter of level 1.
    return getFramePC(level + 1);
}

std::uint32_t OrvCallStack::getFrameCFA(int level) {
    std::uint32_t value = 0;
    return unwind(level, cfaRegister, &value) ? value : 0;
}

const char* OrvCallStack::loadSymbols(const char* fileName, std::uint32_t offset, const char* options) {
    std::lock_guard guard(lock_);
    // A failed load leaves through here, keeping the previous offset, compiler option and enabled
    // flag.
    if (!engine_.load(emu_, fileName, options))
        return "Cannot load symbols";
    engine_.setOffset(offset);
    compilerOptions_.clear();
    // Only the compiler word is kept for a later "init" command; "check,COMPILER=GNU" leaves
    // "COMPILER=GNU". If both words occur, the later one in the list, GNU, wins.
    for (const char* word : {"COMPILER=IAR", "COMPILER=GNU"})
        if (options != nullptr && std::strstr(options, word) != nullptr)
            compilerOptions_ = word;
    // Without frame information the unwinder must fall back on its own walk rather than ask this object
    // for frames it cannot have, so unloading leaves the object disabled.
    enabled_ = fileName != nullptr && fileName[0] != 0;
    return nullptr;
}

// Stores the text in error_ because the caller receives a bare pointer; it stays valid only until
// the next call replaces the string.
const char* OrvCallStack::failed(std::string text) {
    error_ = std::move(text);
    return error_.c_str();
}

const char* OrvCallStack::Execute(const char* text, IOrvInterface* output) {
    std::lock_guard guard(lock_);
    return command(text, terminalOf(output));
}

// Runs with lock_ already held by Execute(). The texts returned directly are literals, while
// composed ones must go through failed().
const char* OrvCallStack::command(const char* text, IOrvTerminal* out) {
    TxtScan scan(text != nullptr ? text : "", -1);
    const std::int32_t kind = scan.GetToken();
    if (kind == TxtEnd) {
        print(out, helpText);
        return nullptr;
    }
    if (kind == TxtDecimal) {
        // The number is a count of levels, not a single level: "3" lists levels 0, 1 and 2 unless
        // the walk ends sooner.
        const std::int32_t count = scan.value.number;
        std::uint32_t previousPc = 0, previousCfa = 0;
        char line[64];
        for (std::int32_t level = 0; level < count; ++level) {
            const std::uint32_t pc = getFramePC(level);
            if (pc == 0)
                break;
            std::snprintf(line, sizeof line, "%2d: 0x%08X\n", level, pc);
            print(out, line);
            const std::uint32_t cfa = getFrameCFA(level);
            if (cfa != 0) {
                std::snprintf(line, sizeof line, "     cfa = 0x%08X\n", cfa);
                print(out, line);
            }
            // A frame equal to the one before it means the walk no longer advances. Without this
            // stop a large count would repeat the same frame; the repeated one is still printed
            // once.
            if (level > 0 && pc == previousPc && cfa == previousCfa)
                break;
            previousPc = pc;
            previousCfa = cfa;
        }
        return nullptr;
    }
    if (kind != TxtIdent)
        return "Identified expected (use help)";
    const std::string word = scan.text;
    if (is(word.c_str(), "help")) {
        print(out, helpText);
    } else if (is(word.c_str(), "init")) {
        scan.GetToken();
        const std::string name = scan.kind == TxtEnd ? std::string() : rest(scan);
        if (name.empty())
            return "Name of ELF file must be specified";
        print(out, ("Loading " + name + " ...\n").c_str());
        // The compiler decides how the frame offsets scale; a file loaded by hand is read as the
        // program's own load read it, or its frames would stand off by the difference.
        if (!engine_.load(emu_, name.c_str(), compilerOptions_.c_str()))
            return "Cannot load .debug_frame";
    } else if (is(word.c_str(), "term") || is(word.c_str(), "disable")) {
        // Only the flag changes. The engine keeps its loaded section, so "enable" can follow
        // without another load.
        enabled_ = false;
    } else if (is(word.c_str(), "enable")) {
        enabled_ = true;
    } else if (is(word.c_str(), "stat")) {
        // Printed before any reset, so "stat init" shows the counters gathered so far and then
        // clears them.
        engine_.printStatistics(out);
        scan.GetToken();
        if (scan.kind != TxtEnd && rest(scan).find("init") != std::string::npos)
            engine_.resetStatistics();
    } else if (is(word.c_str(), "offset")) {
        if (const std::int32_t next = scan.GetToken(); next == TxtDecimal || next == TxtNumber) {
            engine_.setOffset(static_cast<std::uint32_t>(scan.value.number));
            // Cached frames were found with the old offset, so they are dropped as soon as it
            // changes.
            engine_.invalidate();
        }
        char line[48];
        std::snprintf(line, sizeof line, "Offset is 0x%X\n", engine_.offset());
        print(out, line);
    } else if (is(word.c_str(), "dump")) {
        // The full range remains when the next token is neither a number nor the end of the text,
        // as with "all". A number narrows it to one address, and no argument uses the current
        // program counter.
        std::uint32_t from = 0, to = 0xFFFFFFFF;
        const std::int32_t next = scan.GetToken();
        if (next == TxtDecimal || next == TxtNumber) {
            from = to = static_cast<std::uint32_t>(scan.value.number);
        } else if (next == TxtEnd) {
            const std::uint32_t pcNumber = 15;
            if (emu_ == nullptr || emu_->CpuRegListGet(1, &pcNumber, &from) != ORV_EMU_OK)
                return "Cannot read current PC";
            to = from;
        }
        // Set for each dump, since dump() drops the output stream when it finishes; a stream
        // attached earlier as "os" is therefore not linked afterwards.
        engine_.setOutput(out);
        engine_.dump(from, to);
    } else if (is(word.c_str(), "validate")) {
        return validateCommand(scan, out);
    } else {
        return "Unknown sub-command (use help)";
    }
    return nullptr;
}

const char* OrvCallStack::validateCommand(TxtScan& scan, IOrvTerminal* out) {
    scan.GetToken();
    const std::string option = scan.kind == TxtEnd ? std::string() : std::string(scan.text);
    if (is(option.c_str(), "none")) {
        validator_.reset();
        return nullptr;
    }
    if (is(option.c_str(), "init")) {
        if (!validator_)
            validator_ = std::make_unique<UnwindValidator>();
        if (!validator_->init(this, emu_)) {
            // Dropping the validator makes a later "validate" report that it is not initialized
            // instead of running on a failed setup.
            validator_.reset();
            return "Cannot initialize validator";
        }
        return nullptr;
    }
    if (!validator_)
        return "Not initialized - use validate init";
    if (is(option.c_str(), "stat")) {
        validator_->stat(out);
        return nullptr;
    }
    // Forces the frames to be unwound again for the current location, so that the validation does
    // not judge cached ones.
    engine_.invalidate();
    if (validator_->validate(this, out, option.c_str()))
        return nullptr;
    // With "ignore" in the option a mismatch is only printed and the command still succeeds;
    // otherwise the same text becomes the command's error.
    if (option.find("ignore") != std::string::npos) {
        print(out, ("ERROR: " + validator_->errorText() + "\n").c_str());
        return nullptr;
    }
    return failed(validator_->errorText());
}
