/*
 * Turns machine code into text and back through a loaded assembler module, and writes the line
 * itself for marked data, misaligned addresses, cut instructions and opcodes the module rejects.
 * The three module calls share one path: take the process-wide lock, give up without a module,
 * open gates, fill the host interface, settle the instruction set with the target, then call the
 * module. The host interface is one object reused by each call, so a HostCall clears it at both
 * ends. Selecting an instruction set takes a lock in the target, which has to be released again on
 * the same path.
 */
#include "KivAsm/KivAsmOrvEmu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "KivAsm/KivAsmTarget.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "core/LittleEndian.h"

namespace {

// Modes of KivTargetOrvEmu::getAsmMode beyond the two instruction sets.
constexpr std::int32_t dataMode = 0x80;
constexpr std::int32_t characterMode = 0xC0;

// Bytes a caller's code buffer is known to hold: what the line cache reads for one line.
constexpr std::uint32_t codeBytes = 8;

std::uint32_t word32(const std::uint8_t* code) {
    return static_cast<std::uint32_t>(getLe32(code));
}

// A text handed back to the caller: cut to the caller's room at a character boundary, never inside a
// colour mark (0x7F and its code) or a multi-byte character.
void copyCut(const char* from, char* to) {
    // The caller's buffer must hold KivAsm::textSize bytes, because up to textSize - 1 characters
    // and the closing zero are written.
    std::size_t length = std::strlen(from);
    if (length >= KivAsm::textSize) {
        length = KivAsm::textSize - 1;
        auto at = [from](std::size_t i) { return static_cast<unsigned char>(from[i]); };
        // at(length) is the first byte dropped. While it is a continuation byte (binary 10xxxxxx)
        // the cut would split a character, so the cut moves back. A 0x7F just before it ends the
        // search, since the byte is then a colour code that merely looks like a continuation.
        while (length > 0 && (at(length) & 0xC0) == 0x80 && at(length - 1) != 0x7F)
            --length;
        // A 0x7F left as the last byte would have lost its code, so it is dropped too.
        if (length > 0 && at(length - 1) == 0x7F)
            --length;
    }
    std::memcpy(to, from, length);
    to[length] = 0;
}

// The address limits the size before the expected length does, so result can be smaller than
// expected: at 0x1002 with 4 expected, the address is even but not a multiple of 4, which gives a
// DCW and 2. The result is set even when no text is wanted.
void dataDirective(const std::uint8_t* code, char* text, std::uint32_t address, std::uint32_t expected,
                   std::int32_t& result) {
    char line[KivAsm::textSize] = {};
    if ((address & 1) != 0 || expected == 1) {
        std::snprintf(line, sizeof line, "DCB 0x%02X           ; DATA SECTION", code[0]);
        result = 1;
    } else if ((address & 3) != 0 || expected == 2) {
        std::snprintf(line, sizeof line, "DCW 0x%04X         ; DATA SECTION", getLe16(code));
        result = 2;
    } else if (expected == 3) {
        std::snprintf(line, sizeof line, "DCB 0x%02X,0x%02X,0x%02X ; DATA SECTION", code[0], code[1],
                      code[2]);
        result = 3;
    } else {
        std::snprintf(line, sizeof line, "DCD 0x%08X     ; DATA SECTION", word32(code));
        result = 4;
    }
    if (text != nullptr)
        copyCut(line, text);
}

// Prints at most codeBytes bytes but reports the whole expected length, so 12 expected bytes show
// 8 and answer 12; 0 expected counts as 4. Printable runs share one pair of quotes: 41 42 0A 43
// becomes DA 'AB',0x0A,'C'.
void characterDirective(const std::uint8_t* code, char* text, std::uint32_t expected, std::int32_t& result) {
    const std::uint32_t count = std::min(expected == 0 ? 4u : expected, codeBytes);
    result = static_cast<std::int32_t>(expected == 0 ? 4u : expected);
    if (text == nullptr)
        return;
    std::string line = "DA ";
    bool quoted = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool printable = code[i] >= 0x20 && code[i] <= 0x7E;
        if (printable && !quoted) {
            line += i == 0 ? "'" : ",'";
            quoted = true;
        } else if (!printable) {
            line += quoted ? "'," : (i == 0 ? "" : ",");
            quoted = false;
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", code[i]);
            line += hex;
            continue;
        }
        line += static_cast<char>(code[i]);
    }
    if (quoted)
        line += "'";
    copyCut(line.c_str(), text);
}

// The host interface's servers are those of one call.
class HostCall {
public:
    explicit HostCall(KivAsmIF& host) : host_(host) { host_.clear(); }
    ~HostCall() { host_.clear(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    KivAsmIF& host_;
};

} // namespace

std::recursive_mutex& KivAsmOrvEmu::moduleLock() {
    // One lock for all servers, created on first use. It is recursive so that a thread already
    // inside one of these methods can enter another without blocking on itself.
    static std::recursive_mutex lock;
    return lock;
}

KivAsmOrvEmu::KivAsmOrvEmu(const std::string& moduleName, std::uint32_t unitAlignment, const char* folder)
    : KivAsm("KivAsmOrvEmu" + moduleName), regServerGate(name() + ".regServer"),
      cpuServerGate(name() + ".cpuServer"), targetGate(name() + ".target"),
      alignment(unitAlignment == 0 ? 1 : unitAlignment) {
    std::lock_guard lock(moduleLock());
    module = std::make_unique<OrvAsmDLL>(moduleName.c_str(), folder);
    // A module that failed to load is dropped, so a null pointer is the one sign the other methods
    // test for.
    if (!module->IsLoaded())
        module.reset();
    unitSize = 1;
    maxInstrLength = 1;
    if (module) {
        // The lower bound of 1 is applied while the value is still signed; an answer of -1 would
        // otherwise turn into 0xFFFFFFFF, and a 0 would break the alignment arithmetic.
        unitSize = static_cast<std::uint32_t>(std::max(module->GetUnitSize(), 1));
        maxInstrLength = static_cast<std::uint32_t>(std::max(module->GetMaxInstrLength(), 1));
    }
    hostInterface = std::make_unique<KivAsmIF>(this);
}

KivAsmOrvEmu::~KivAsmOrvEmu() {
    shutdown();
    std::lock_guard lock(moduleLock());
    module.reset();
}

std::uint32_t KivAsmOrvEmu::getMaxInstrLength() {
    std::lock_guard lock(moduleLock());
    // The module is asked on each call, so an answer that changes with its state is followed;
    // without a module the stored value stands.
    if (module)
        maxInstrLength = static_cast<std::uint32_t>(std::max(module->GetMaxInstrLength(), 1));
    return maxInstrLength;
}

std::uint32_t KivAsmOrvEmu::getUnitSize() {
    std::lock_guard lock(moduleLock());
    if (module)
        unitSize = static_cast<std::uint32_t>(std::max(module->GetUnitSize(), 1));
    return unitSize;
}

// Answers the length covered by the line, 0 without a module and -1 without code. A null text asks
// for the length alone. Data marks come first, then misalignment, then padding, and only what
// remains reaches the module.
std::int32_t KivAsmOrvEmu::disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                                       std::uint32_t expected) {
    std::lock_guard lock(moduleLock());
    if (!module)
        return 0;
    if (code == nullptr)
        return -1;

    // These keys are opened before the HostCall, so they are released only after it has cleared
    // the host.
    KivKey<KivSymBase> symbols{symServerGate};
    KivKey<KivSymAccWithWrite> registers{regServerGate};
    KivKey<KivLoCpu> cpu{cpuServerGate};
    KivAsmIF& host = *hostInterface;
    HostCall call(host);
    // Names are only wanted for a text.
    if (text != nullptr) {
        host.symServer = symbols ? &*symbols : nullptr;
        host.regServer = registers ? &*registers : nullptr;
        host.cpuServer = cpu ? &*cpu : nullptr;
    }
    host.addrKind = address.type;
    std::uint32_t moduleAddress = address.value;
    KivKey<CpuAddressUniverse> universe{addrUnivGate};
    if (universe) {
        host.addrUniverse = &*universe;
        // For a banked address the module sees the 16-bit offset and the host keeps the upper
        // part: 0x02104000 gives module address 0x4000 and base 0x02100000. The target queries and
        // the alignment check below use the reduced address as well.
        if (address.type == CPU_ADDR_BANKED) {
            moduleAddress = address.value & 0xFFFF;
            host.base = address.value & 0x7FF00000;
        }
    }

    std::int32_t result = 0;
    std::optional<std::int32_t> previous;
    std::int32_t selected = 0;
    KivKey<KivAsmTarget> target{targetGate};
    if (target) {
        const bool switching = target->getAsmAuto() != 0;
        // With one instruction set nothing switches, but data placed among the instructions is still data.
        const std::int32_t mode = switching                   ? target->getAsmMode(moduleAddress)
                                  : target->getAsmCount() < 2 ? target->getDataMark(moduleAddress)
                                                              : 0;
        // Modes 1 and 2 stand for assemblers 0 and 1. The two data modes return from here before
        // anything is selected, so they leave no selection lock behind.
        if (mode != 0) {
            if (mode == 1 || mode == 2) {
                selected = mode - 1;
                // Mode 0 keeps the target's selection lock until the matching call with mode 1
                // below; a return added between the two would leave it held.
                previous = target->selectAsm(selected, 0);
            } else if (mode == dataMode) {
                dataDirective(code, text, moduleAddress, expected, result);
                return result;
            } else if (mode == characterMode) {
                characterDirective(code, text, expected, result);
                return result;
            }
        }
        // Read after the selection above, because the unit size can differ between the assemblers.
        if (target->getAsmCount() > 1)
            alignment = static_cast<std::uint32_t>(std::max(module->GetUnitSize(), 1));
    }

    char line[ORV_TEXT_BUFFER_SIZE] = {};
    // The line covers the distance to the next aligned address: with alignment 4, address 0x1002
    // gives 4 - 2 = 2 bytes and the listing resumes at 0x1004. At most codeBytes bytes are
    // printed, while the result counts the full distance.
    if (alignment > 1 && moduleAddress % alignment != 0) {
        const std::uint32_t count = std::min(alignment - moduleAddress % alignment, codeBytes);
        int at = std::snprintf(line, sizeof line, "DCB 0x%02X", code[0]);
        for (std::uint32_t i = 1; i < count; ++i)
            at += std::snprintf(line + at, sizeof line - at, ",0x%02X", code[i]);
        std::snprintf(line + at, sizeof line - at, " ; NOT ALLIGNED");
        result = static_cast<std::int32_t>(alignment - moduleAddress % alignment);
    } else if (expected > 0 && expected < alignment) {
        // Fewer units are left than one instruction needs, such as 2 expected with alignment 4, so
        // the module is not asked to decode them.
        std::snprintf(line, sizeof line, "; PADDING");
        result = static_cast<std::int32_t>(expected);
    } else {
        result = module->Disassemble(code, text != nullptr ? line : nullptr, moduleAddress, &host);
        // Keeps the strlen in copyCut inside the buffer even if the module filled it to the last
        // byte.
        line[sizeof line - 1] = 0;
        // A rejected opcode is shown raw and still given a length so that a listing can move on:
        // alignment 2 gives a DCW and 2, alignment 4 a DCD and 4. With alignment 1 the failure
        // stands and the answer is 0.
        if (result <= 0 && alignment > 1) {
            if (alignment == 2 || expected == 2) {
                std::snprintf(line, sizeof line, "DCW 0x%04X ; INVALID OPCODE", getLe16(code));
                result = 2;
            } else if (alignment == 4 || expected == 4) {
                std::snprintf(line, sizeof line, "DCD 0x%08X ; INVALID OPCODE", word32(code));
                result = 4;
            }
        }
    }
    // Restores the earlier assembler and releases the selection lock.
    if (previous)
        target->selectAsm(*previous, 1);
    if (text != nullptr)
        copyCut(line, text);
    return std::max(result, 0);
}

std::int32_t KivAsmOrvEmu::assemble(const char* text, std::uint8_t* code, const CpuAddress& address,
                                    std::string* why) {
    std::lock_guard lock(moduleLock());
    if (!module || text == nullptr) {
        if (why != nullptr)
            *why = module ? "no statement" : "the assembler module is not loaded";
        return 0;
    }
    KivKey<KivSymBase> symbols{symServerGate};
    KivKey<KivSymAccWithWrite> registers{regServerGate};
    KivKey<KivLoCpu> cpu{cpuServerGate};
    KivKey<CpuAddressUniverse> universe{addrUnivGate};
    KivAsmIF& host = *hostInterface;
    // Declared after the four keys, so it is destroyed before them and clears the host while its
    // servers are still held.
    HostCall call(host);
    host.symServer = symbols ? &*symbols : nullptr;
    host.regServer = registers ? &*registers : nullptr;
    host.cpuServer = cpu ? &*cpu : nullptr;
    host.addrUniverse = universe ? &*universe : nullptr;
    host.addrKind = address.type;
    // Unlike disassemble, this passes the linear address, and falls back to the plain value when
    // there is no universe or it has no linear address to give.
    const std::uint32_t moduleAddress =
        universe ? universe->getLinearAddress(address).value_or(address.value) : address.value;

    std::int32_t result = 0;
    KivKey<KivAsmTarget> target{targetGate};
    if (target) {
        // Selects the assembler that is already selected; the point is the selection lock, held
        // until the module has answered.
        KivAsmTarget::AsmSelection selection(*target, target->getAsmSelected());
        result = module->Assemble(text, code, moduleAddress, &host);
    } else {
        result = module->Assemble(text, code, moduleAddress, &host);
    }
    // The reason is copied out now, before the HostCall clears the host on return.
    if (result <= 0 && why != nullptr)
        *why = host.refusal.empty() ? "the assembler module gives no reason" : host.refusal;
    return std::max(result, 0);
}

std::int32_t KivAsmOrvEmu::getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) {
    std::lock_guard lock(moduleLock());
    if (!module)
        return 0;
    KivKey<CpuAddressUniverse> universe{addrUnivGate};
    KivAsmIF& host = *hostInterface;
    HostCall call(host);
    host.addrUniverse = universe ? &*universe : nullptr;

    std::int32_t result = 0;
    KivKey<KivAsmTarget> target{targetGate};
    // Without a target or automatic switching the mode is 0, and the module runs with whatever
    // instruction set is selected.
    const std::int32_t mode = target && target->getAsmAuto() != 0 ? target->getAsmMode(address) : 0;
    if (mode == 1 || mode == 2) {
        // The instruction set stays selected afterwards: the stepping asks again at the next address.
        target->selectAsm(mode - 1, 0);
        result = module->GetInfo(code, address, info.words(), &host);
        target->selectAsm(mode - 1, 1);
    } else {
        result = module->GetInfo(code, address, info.words(), &host);
    }
    // Passed on as the module gave it, without the lower bound of 0 that disassemble and assemble
    // apply.
    return result;
}
