/*
 * Plays an emulator without hardware: registers, memory and breakpoints live in containers, and
 * tracing is handed to a TraceDummy. KivInit creates that trace object, and until then the trace
 * calls are refused. A run has no instructions behind it: CpuGo sets a countdown when there are
 * breakpoints, each CpuStatus call moves it on, and at its end simulateRun stops the run and puts
 * the program counter on a breakpoint. Registers can be read and written only while no run is
 * going. Memory is stored sparsely per space and reads as 0xFF where nothing was written.
 */
#include "modules/emu_none/EmuDummy.h"

#include "core/OrvCom.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// "Processor" lets the emulator stand in for the core a target names, as an ARM emulator reports it:
// the Cortex-M rules of loading and unwinding (the vector table, the end of the stack at a reset or
// exception-return value in LR) ask the emulator which core it drives.
constexpr const char* PARAM_NAMES[] = {"MemSpec", "TraceSpec", "PcIndex", "Processor"};
// KivLogo copies this with strcpy, so its caller must provide at least 9 bytes.
constexpr const char* LOGO = "EmuDummy";

// KivIsImplemented answers from this list alone. Nothing ties it to the methods, so adding or
// removing one means changing the list as well.
constexpr const char* IMPLEMENTED[] = {
    "KivLogo",   "KivInit",          "KivVersion",      "KivEscape",     "CpuStatus",       "CpuGo",
    "CpuStop",   "CpuReset",         "CpuGoTill",       "CpuStep",       "CpuRegListGet",   "CpuRegListSet",
    "MemRead",   "MemWrite",         "MemFill",         "BreakSet",      "BreakClear",      "EventsClear",
    "TraceInit", "TraceSetFormat",   "TraceGetFormat",  "TraceMaxCount", "TraceSize",       "TraceStart",
    "TraceStop", "TraceStartDefine", "TraceStopDefine", "TraceStatus",   "TraceGetSamples", "TraceSetQuery",
    "TraceFind"};

// The numbers an ARM emulator gives the Cortex-M core registers.
constexpr std::uint32_t CORTEX_SP = 13;
constexpr std::uint32_t CORTEX_LR = 14;
constexpr std::uint32_t CORTEX_PC = 15;
constexpr std::uint32_t CORTEX_XPSR = 16;

// Registers are kept in steps of this many.
constexpr std::size_t REGISTER_GROWTH = 40;

// Ignores case, and a null name matches nothing, so callers can pass names on untested.
bool is(const char* name, const char* expected) {
    return name && ::strcasecmp(name, expected) == 0;
}

} // namespace

EmuDummy::EmuDummy() {
    setName("Voidrel");
    setVersion(VERSION);
    const std::uint8_t code = BREAK_CODE;
    breakpoints_.setEmulator(asInterface());
    breakpoints_.init(0, 1, &code, 255);
}

// The index goes straight into PARAM_NAMES, so ParamCount must not exceed the length of that
// table.
int EmuDummy::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= ParamCount() || !buffer)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, PARAM_NAMES[index]);
    return 1;
}

// Returns 1 for a known name even when its value is empty or buffer is null, so it also serves to
// ask whether a name exists.
int EmuDummy::ParamGetValue(const char* name, char* buffer) {
    std::string value;
    if (is(name, "MemSpec"))
        value = memSpec_;
    else if (is(name, "TraceSpec"))
        value = traceSpec_;
    else if (is(name, "PcIndex")) {
        // An unset index gives empty text, not a number. Index 15 reads back as 0x0000000f, a form
        // that ParamSet accepts again.
        if (pcIndex_ != -1) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(pcIndex_));
            value = text;
        }
    } else if (is(name, "Processor"))
        value = processor_;
    else
        return 0;
    if (buffer)
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
    return 1;
}

// A null value counts as empty text. Names not handled here go to the base class with the original
// pointer.
int EmuDummy::ParamSet(const char* name, const char* value) {
    const char* text = value ? value : "";
    if (is(name, "MemSpec")) {
        // Affects only spaces created later, because MemWrite asks for a space's unit size once,
        // at the first write to it.
        memSpec_ = text;
    } else if (is(name, "TraceSpec")) {
        // The trace is renamed only on a real change, so setting the same text again does not
        // disturb it.
        if (traceSpec_ != text) {
            traceSpec_ = text;
            if (trace_)
                trace_->setBaseName(traceSpec_.c_str());
        }
    } else if (is(name, "PcIndex")) {
        // The text must start with 0x and is read as hex: "0x0F" gives 15, while "15" does not
        // match and unsets the index. The call returns 1 either way.
        unsigned long number = 0;
        pcIndex_ = std::sscanf(text, "0x%lx", &number) == 1 && number <= 0xFFFFFFFFul
                       ? static_cast<long>(number)
                       : -1;
    } else if (is(name, "Processor")) {
        processor_ = text;
    } else {
        return OrvEmuBase::ParamSet(name, value);
    }
    return 1;
}

// Replaces the trace object and ends any run, but keeps memory, registers and breakpoints. If the
// new object cannot be allocated, trace_ is null and the trace calls are refused, though this call
// still reports success.
std::uint32_t EmuDummy::KivInit(void*) {
    trace_.reset(new (std::nothrow) TraceDummy(traceSpec_.c_str()));
    running_ = false;
    countdown_ = -1;
    return ORV_EMU_OK;
}

// The answer is in flag; the return value is the same for known and unknown names.
std::uint32_t EmuDummy::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    bool found = std::any_of(std::begin(IMPLEMENTED), std::end(IMPLEMENTED),
                             [&](const char* name) { return is(fun, name); });
    if (flag)
        *flag = found ? 1 : 0;
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::KivVersion(std::uint16_t* version) {
    if (version)
        *version = VERSION;
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::KivLogo(char* logo) {
    if (logo)
        std::strcpy(logo, LOGO);
    return ORV_EMU_OK;
}

void EmuDummy::stopTrace() {
    if (trace_)
        trace_->stopAndAdvance();
}

// The breakpoints are counted once, here. A run started without any gets -1 and goes on until
// CpuStop or CpuReset, even if breakpoints are set meanwhile.
std::uint32_t EmuDummy::CpuGo() {
    countdown_ = breakpoints_.getCount() > 0 ? RUN_STATUS_CALLS : -1;
    if (trace_)
        trace_->startRecording();
    running_ = true;
    return ORV_EMU_OK;
}

// Refused when nothing runs, which keeps the trace from being advanced a second time for a run
// that simulateRun already ended.
std::uint32_t EmuDummy::CpuStop() {
    if (!running_)
        return ORV_EMU_REFUSED;
    running_ = false;
    stopTrace();
    return ORV_EMU_OK;
}

// Marking the empty register list as valid makes every register read 0 afterwards, not its own
// number.
std::uint32_t EmuDummy::CpuReset() {
    registers_.clear();
    registersValid_ = true;
    // Must come before resetCortexM, whose register writes would be refused during a run.
    running_ = false;
    // Compares only the first 8 characters and ignores case, so "cortex-m4" matches as well.
    if (::strncasecmp(processor_.c_str(), "Cortex-M", 8) == 0)
        resetCortexM();
    stopTrace();
    return ORV_EMU_OK;
}

// A Cortex-M core leaves reset with its stack pointer and program counter taken from the first two words
// of the vector table, LR at the value that ends every call stack and only the Thumb bit of xPSR set.
// The table lies where the vector table offset register points: a loader that found the program's table
// elsewhere wrote it there, as a part that boots from that address maps it to 0. A table never written
// leaves the registers at 0.
void EmuDummy::resetCortexM() {
    // Reads a little-endian word from space 0 through MemRead, so memory never written comes back
    // as all ones, which is what UNWRITTEN tests for.
    auto word = [this](std::uint32_t address) {
        std::uint8_t bytes[4];
        MemRead(0, 4, address, 4, bytes);
        return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
               static_cast<std::uint32_t>(bytes[3]) << 24;
    };
    constexpr std::uint32_t VTOR = 0xE000ED08;
    constexpr std::uint32_t UNWRITTEN = 0xFFFFFFFF;
    const std::uint32_t offset = word(VTOR);
    // The mask clears the low seven bits, as the table is aligned to 128 bytes: 0x08004010 becomes
    // 0x08004000. An offset register never written means a table at 0.
    const std::uint32_t table = offset == UNWRITTEN ? 0 : offset & 0xFFFFFF80;
    const std::uint32_t stack = word(table);
    const std::uint32_t start = word(table + 4);
    // These two values do not depend on the table, so they are set even when none was loaded; only
    // the stack pointer and program counter are skipped in that case.
    writeRegister(CORTEX_LR, 0xFFFFFFFF);
    writeRegister(CORTEX_XPSR, 0x01000000);
    if (stack == UNWRITTEN && start == UNWRITTEN)
        return;
    // The stack pointer is kept word-aligned, and the Thumb bit is removed from the start address:
    // 0x08000101 gives a program counter of 0x08000100.
    writeRegister(CORTEX_SP, stack & ~3u);
    writeRegister(CORTEX_PC, start & ~1u);
}

// A step only records one piece of trace; registers and program counter stay as they are.
std::uint32_t EmuDummy::CpuStep() {
    if (trace_) {
        trace_->startRecording();
        trace_->stopAndAdvance();
    }
    return ORV_EMU_OK;
}

// With a countdown starting at 2, the first two calls lower it to 0 and the third ends the run.
// That third call leaves -1, which makes further calls return at once.
void EmuDummy::simulateRun() {
    if (countdown_ < 0)
        return;
    // After CpuStop the countdown still runs out, but running_ being false keeps it from ending
    // the run twice.
    if (running_ && countdown_ == 0) {
        // Cleared before the program counter is touched, since readRegister and writeRegister
        // refuse during a run.
        running_ = false;
        std::uint32_t pc = 0;
        // Without a PcIndex the run still ends, only the program counter is not moved.
        if (pcIndex_ != -1 && readRegister(static_cast<std::uint32_t>(pcIndex_), &pc) == ORV_EMU_OK) {
            // The stop lands on the first breakpoint that is not where the run began, so successive
            // runs alternate between breakpoints.
            for (std::int32_t i = 0; i < breakpoints_.getCount(); ++i) {
                std::uint32_t address = breakpoints_.getAddress(i);
                // With breakpoints at 0x100 and 0x200, a run from 0x100 stops at 0x200 and the
                // next one at 0x100. A single breakpoint that equals the program counter leaves it
                // unchanged.
                if (address != pc) {
                    writeRegister(static_cast<std::uint32_t>(pcIndex_), address);
                    break;
                }
            }
        }
        stopTrace();
    }
    --countdown_;
}

// Asking for the status is what moves a simulated run forward, so a caller that never polls never
// sees it stop. Bit 0 is always set and bit 1 only while running: 0x03 during a run, 0x01 after
// it.
std::uint32_t EmuDummy::CpuStatus(std::uint8_t* status) {
    simulateRun();
    if (status)
        *status = static_cast<std::uint8_t>(0x01 | (running_ ? 0x02 : 0));
    return ORV_EMU_OK;
}

// Until the first write or reset every register reads as its own number, so register 5 gives 5.
// After that, registers never written read 0. A refused read leaves value untouched.
std::uint32_t EmuDummy::readRegister(std::uint32_t number, std::uint32_t* value) {
    if (running_)
        return ORV_EMU_REFUSED;
    if (!registersValid_) {
        *value = number;
        return ORV_EMU_OK;
    }
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.number == number; });
    *value = it == registers_.end() ? 0 : it->value;
    return ORV_EMU_OK;
}

// The first write also switches all other registers from reading their own number to reading 0.
std::uint32_t EmuDummy::writeRegister(std::uint32_t number, std::uint32_t value) {
    if (running_)
        return ORV_EMU_REFUSED;
    registersValid_ = true;
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.number == number; });
    if (it != registers_.end()) {
        it->value = value;
        return ORV_EMU_OK;
    }
    try {
        // Reserving a step ahead puts the allocation here, inside the try, and a failure is
        // reported as a link failure with the list unchanged.
        if (registers_.size() == registers_.capacity())
            registers_.reserve(registers_.capacity() + REGISTER_GROWTH);
        registers_.push_back({number, value});
    } catch (const std::bad_alloc&) {
        return ORV_EMU_LINK_FAILED;
    }
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                      std::uint32_t* buf) {
    if (count && (!indexlist || !buf))
        return ORV_EMU_BAD_ARGUMENT;
    // Stops at the first register that fails; values already stored in buf stay there.
    for (std::uint8_t i = 0; i < count; ++i)
        if (std::uint32_t result = readRegister(indexlist[i], &buf[i]); result != ORV_EMU_OK)
            return result;
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                      const std::uint32_t* buf) {
    if (count && (!indexlist || !buf))
        return ORV_EMU_BAD_ARGUMENT;
    // Not undone on failure: registers before the failing one keep their new values.
    for (std::uint8_t i = 0; i < count; ++i)
        if (std::uint32_t result = writeRegister(indexlist[i], buf[i]); result != ORV_EMU_OK)
            return result;
    return ORV_EMU_OK;
}

// The pointer goes into the spaces_ container, so it must not be kept across a push_back there.
EmuDummy::Space* EmuDummy::findSpace(std::uint16_t id) {
    auto it = std::find_if(spaces_.begin(), spaces_.end(), [&](const Space& s) { return s.id == id; });
    return it == spaces_.end() ? nullptr : &*it;
}

std::uint32_t EmuDummy::unitSizeOf(std::uint16_t id) const {
    // The number after the first "<id>=" in the specification; a longer number that merely ends in the
    // id does not count.
    const std::string key = std::to_string(id) + "=";
    // For id 0 and "10=2 0=4" the first match lies inside "10=" and is skipped because a digit
    // precedes it; the second gives 4. A missing entry, 0 or a number above 0xFFFF gives a unit of
    // one byte.
    for (std::size_t at = memSpec_.find(key); at != std::string::npos; at = memSpec_.find(key, at + 1)) {
        if (at > 0 && std::isdigit(static_cast<unsigned char>(memSpec_[at - 1])))
            continue;
        unsigned long size = std::strtoul(memSpec_.c_str() + at + key.size(), nullptr, 10);
        return size >= 1 && size <= 0xFFFF ? static_cast<std::uint32_t>(size) : 1;
    }
    return 1;
}

// addr counts units of the space while len counts bytes. Reading never creates a space, and one
// that was never written gives 0xFF throughout.
std::uint32_t EmuDummy::MemRead(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                std::uint8_t* buf) {
    if (len == 0)
        return ORV_EMU_OK;
    if (!buf)
        return ORV_EMU_BAD_ARGUMENT;
    std::memset(buf, 0xFF, len);
    Space* s = findSpace(space);
    if (!s)
        return ORV_EMU_OK;
    // Byte positions within the space.
    const std::uint64_t from = std::uint64_t{addr} * s->unitSize;
    // With unit size 2, four bytes from address 0x10 are bytes 32 to 35. A block starting at unit
    // 0x11 begins at byte 34, so its first two bytes land at buf + 2. The sums are 64-bit, since
    // an address times its unit size can pass 32 bits.
    const std::uint64_t to = from + len;
    for (const auto& [first, data] : s->blocks) {
        const std::uint64_t blockFrom = first * s->unitSize;
        const std::uint64_t blockTo = blockFrom + data.size();
        const std::uint64_t start = std::max(from, blockFrom);
        const std::uint64_t end = std::min(to, blockTo);
        if (start < end)
            std::memcpy(buf + (start - from), data.data() + (start - blockFrom), end - start);
    }
    return ORV_EMU_OK;
}

// Stores the bytes in the space's block map, keyed by first unit, creating the space on its first
// write. Blocks always hold whole units, which the divisions by unit below rely on.
std::uint32_t EmuDummy::MemWrite(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                 const std::uint8_t* buf) {
    if (len == 0)
        return ORV_EMU_OK;
    if (!buf || len > MAX_WRITE_BYTES)
        return ORV_EMU_BAD_ARGUMENT;
    Space* s = findSpace(space);
    if (!s) {
        if (spaces_.size() >= MAX_SPACES)
            return ORV_EMU_BAD_ARGUMENT;
        spaces_.push_back({space, unitSizeOf(space), {}});
        s = &spaces_.back();
    }
    const std::uint64_t unit = s->unitSize;
    std::uint64_t first = addr;
    // The last unit touched, inclusive and rounded up: 5 bytes at address 0x10 with unit size 2
    // reach unit 0x12. The byte left over in that unit keeps its old value, or 0xFF if it had
    // none.
    std::uint64_t last = first + (len + unit - 1) / unit - 1;

    // Blocks stay sorted and disjoint: the blocks the write touches are joined with it into one, so no
    // older block can hide the bytes written now.
    auto& blocks = s->blocks;
    // Finds the first block starting after the write. Because blocks are sorted and disjoint, only
    // the one just before it can reach into the write from the left.
    auto begin = blocks.upper_bound(first);
    if (begin != blocks.begin()) {
        auto before = std::prev(begin);
        if (before->first + before->second.size() / unit > first)
            begin = before;
    }
    auto end = begin;
    while (end != blocks.end() && end->first <= last)
        ++end;
    if (begin != end) {
        // With one-byte units, blocks at 0x10 to 0x13 and 0x18 to 0x1B and a write to 0x12 to
        // 0x18, the joined block covers 0x10 to 0x1B.
        first = std::min(first, begin->first);
        auto lastBlock = std::prev(end);
        last = std::max(last, lastBlock->first + lastBlock->second.size() / unit - 1);
    }
    std::vector<std::uint8_t> joined((last - first + 1) * unit, 0xFF);
    for (auto it = begin; it != end; ++it)
        std::memcpy(joined.data() + (it->first - first) * unit, it->second.data(), it->second.size());
    // Copied after the old blocks, so that the new bytes win where they overlap.
    std::memcpy(joined.data() + (addr - first) * unit, buf, len);
    // Erasing must come after the copying, which reads the old blocks, and before emplace, which
    // would not replace an existing block with the same first unit.
    blocks.erase(begin, end);
    blocks.emplace(first, std::move(joined));
    return ORV_EMU_OK;
}

// Adds to the breakpoints already set. If one cannot be added, those before it remain.
std::uint32_t EmuDummy::BreakSet(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) {
    if (count && !addr)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i)
        if (!breakpoints_.add(addr[i], SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0))
            return ORV_EMU_LINK_FAILED;
    return ORV_EMU_OK;
}

// Removes all breakpoints, whatever the argument. A countdown already under way still ends the
// run, but then finds no address to move the program counter to.
std::uint32_t EmuDummy::BreakClear(std::uint8_t) {
    breakpoints_.removeAll();
    return ORV_EMU_OK;
}

// As in TraceStart and TraceStop, a missing trace object is a refusal, while a failure of the
// trace object itself is reported as a failed link.
std::uint32_t EmuDummy::TraceInit() {
    if (!trace_)
        return ORV_EMU_REFUSED;
    return trace_->Init() ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

std::uint32_t EmuDummy::TraceStart() {
    if (!trace_)
        return ORV_EMU_REFUSED;
    return trace_->Start() ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

std::uint32_t EmuDummy::TraceStop() {
    if (!trace_)
        return ORV_EMU_REFUSED;
    return trace_->Stop() ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

std::uint32_t EmuDummy::TraceGetFormat(std::uint16_t* format) {
    if (!trace_)
        return ORV_EMU_REFUSED;
    if (format)
        *format = trace_->GetFormat();
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::TraceMaxCount(std::uint32_t* count) {
    if (!trace_)
        return ORV_EMU_REFUSED;
    if (count) {
        *count = 0;
        *count = trace_->MaxCount();
    }
    return ORV_EMU_OK;
}

std::uint32_t EmuDummy::TraceSize(std::uint16_t* size) {
    if (!trace_)
        return ORV_EMU_REFUSED;
    if (size) {
        *size = 0;
        *size = trace_->Size();
    }
    return ORV_EMU_OK;
}

// Returns success even for a damaged trace file; the damage shows in the MERR bit and the last
// error text. Without a trace object the outputs are still filled, with MERR and size 0.
std::uint32_t EmuDummy::TraceStatus(std::uint32_t* status, std::uint32_t* size) {
    if (!trace_) {
        if (status)
            *status = OrvTrace::MERR;
        if (size)
            *size = 0;
        return ORV_EMU_REFUSED;
    }
    std::uint32_t count = 0;
    std::uint32_t word = trace_->Status(&count);
    // A trace file of the run that does not read is the emulator's error, with its text.
    if (!trace_->damage().empty()) {
        word |= OrvTrace::MERR;
        setLastError("Trace file " + trace_->damage());
    }
    if (status)
        *status = word;
    if (size)
        *size = count;
    return ORV_EMU_OK;
}

// count is the number wanted on entry and the number delivered on return. It is zeroed before the
// later checks, so a refused call reports no samples. A null samples pointer is accepted only when
// none are wanted.
std::uint32_t EmuDummy::TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) {
    if (count == nullptr)
        return ORV_EMU_BAD_ARGUMENT;
    const std::uint16_t wanted = *count;
    *count = 0;
    if (!trace_)
        return ORV_EMU_REFUSED;
    if (wanted != 0 && samples == nullptr)
        return ORV_EMU_BAD_ARGUMENT;
    // Reading past the recorded samples delivers fewer, as a recorder would.
    *count = trace_->GetSamples(index, wanted, samples);
    return ORV_EMU_OK;
}

// Without hardware there is no stack to unwind, no address to translate and no data map to switch: the
// words answer what they were asked, so that the command sets that send them can be run end to end.
std::uint32_t EmuDummy::ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t,
                                   const std::uint8_t*) {
    const std::string argument = param ? param : "";
    std::string answer;
    std::uint32_t status = ORV_EMU_OK;
    // Echoes the word in lower case with its argument: "STACK" with "4" answers "stack 4".
    if (is(name, "stack") || is(name, "xadr")) {
        answer = std::string(is(name, "stack") ? "stack" : "xadr") + (argument.empty() ? "" : " " + argument);
    } else if (is(name, "dm")) {
        // Without an argument the word only reports the current state; a wrong argument leaves the
        // state unchanged.
        if (is(argument.c_str(), "on") || is(argument.c_str(), "off"))
            dataMapOn_ = is(argument.c_str(), "on");
        else if (!argument.empty()) {
            answer = "dm: ON or OFF expected";
            status = ORV_EMU_BAD_ARGUMENT;
        }
        if (status == ORV_EMU_OK)
            answer = dataMapOn_ ? "dm on" : "dm off";
    } else {
        answer = std::string("Unknown command ") + (name ? name : "");
        status = ORV_EMU_NOT_IMPLEMENTED;
    }
    // The text is delivered for failures too, where it holds the error message.
    if (results)
        copyBoundedText(results, ORV_TEXT_BUFFER_SIZE, answer.c_str());
    return status;
}

// Knows the same names as ParamGetValue. The value is emptied first because an unknown name leaves
// the buffer unwritten.
std::uint32_t EmuDummy::GetVar(const char* name, char* value) {
    if (value)
        value[0] = 0;
    return ParamGetValue(name, value) != 0 ? ORV_EMU_OK : ORV_EMU_BAD_ARGUMENT;
}
