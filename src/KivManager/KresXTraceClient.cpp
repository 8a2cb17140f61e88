/*
 * Serves a trace module: evaluates expressions, disassembles, reads code, names symbols, finds
 * function and module ranges, keeps settings and runs commands. Disassemble takes its bytes from
 * ReadCode, which prefers the loaded program image and falls back on the address universe.
 * FindSymbolName translates between the module's flags and those of a temporary KresOrvSym, and
 * both range calls climb the block table through outermostBlock. codeLock_ guards the byte order
 * and the code block used last, while the last function range is program-wide under a lock of its
 * own.
 */
#include "KivManager/KresXTraceClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivDb/KivDbContent.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KresOrvSym.h"
#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "interfaces/IOrvAsm.h"
#include "interfaces/IOrvSym.h"
#include "interfaces/KivTargetCommandSide.h"
#include "orvemu/OrvCodeBlock.h"

namespace {

constexpr int settingsScope = 1;

// Copies at most size - 1 characters and terminates.
void copyBounded(const std::string& from, std::uint32_t size, char* to) {
    if (to == nullptr || size == 0)
        return;
    // With size 8, "function1" is stored as "functio" and the terminator.
    const std::size_t taken = std::min<std::size_t>(from.size(), size - 1);
    std::memcpy(to, from.data(), taken);
    to[taken] = 0;
}

// The function range found last, program-wide: modules ask about the same function many times in a row.
struct FunctionRange {
    std::mutex lock;
    // First above last is an empty range, so no address matches until a search has succeeded.
    std::uint32_t first = 1;
    std::uint32_t last = 0;
    std::int32_t module = -1;
    std::uint32_t age = 0;
};
FunctionRange& lastFunction() {
    static FunctionRange range;
    return range;
}

} // namespace

KresXTraceClient::KresXTraceClient(KivTargetOrvEmu* target) : target_(target) {}

// Returns 1 with the result in *value, or 0 for missing or empty text and for an expression the
// evaluator rejects; *value is then untouched.
int KresXTraceClient::Evaluate(const char* text, std::uint32_t* value) {
    if (text == nullptr || *text == 0)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    std::uint32_t result = 0;
    // Declared outside the if because the key must outlive the eval pointer taken from it.
    std::optional<KivKey<KivServer>> evalKey;
    if (target_ != nullptr)
        evalKey.emplace(target_->evalGate());
    if (auto* eval = evalKey && *evalKey ? dynamic_cast<KivEval*>(&**evalKey) : nullptr) {
        if (eval->evaluate(text, result) != 0)
            return 0;
    } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        unsigned long number = 0;
        result = std::sscanf(text + 2, "%lx", &number) == 1 ? static_cast<std::uint32_t>(number) : 0;
    } else {
        long number = 0;
        result = std::sscanf(text, "%ld", &number) == 1 ? static_cast<std::uint32_t>(number) : 0;
    }
    if (value != nullptr)
        *value = result;
    return 1;
}

// Returns 1 with the text, or -1 when there is no assembler, the code cannot be read or the bytes
// do not disassemble. thumb equal to 1 asks for Thumb decoding, any other value for the other
// instruction set.
int KresXTraceClient::Disassemble(std::uint32_t address, std::uint32_t thumb, std::uint32_t, std::uint32_t,
                                  std::uint32_t size, char* text) {
    if (assembler_ == nullptr)
        return -1;
    std::uint8_t code[4] = {};
    // Four bytes are needed whichever set is asked for, so an address with fewer readable bytes
    // after it fails.
    if (ReadCode(address, sizeof code, code) < static_cast<int>(sizeof code))
        return -1;
    char isa[ORV_TEXT_BUFFER_SIZE] = {};
    const bool known = assembler_->ParamGetValue("ISA", isa) != 0;
    const bool isThumb = isa[0] == 'T';
    // Null means the assembler is already in the right mode. With ISA "7" and thumb 1, ISA becomes
    // "ThumbT2" for this call and is set back to "7" afterwards.
    const char* wanted = thumb == 1 && !isThumb ? "ThumbT2" : thumb != 1 && isThumb ? "7" : nullptr;
    if (wanted != nullptr)
        assembler_->ParamSet("ISA", wanted);
    char line[ORV_TEXT_BUFFER_SIZE] = {};
    const int done = assembler_->Disassemble(code, line, address, nullptr);
    // The setting outlasts the call, so it is put back before the result is checked. If the old
    // value could not be read, there is nothing to put back.
    if (known && wanted != nullptr)
        assembler_->ParamSet("ISA", isa);
    if (done <= 0)
        return -1;
    if (text != nullptr && size > 0) {
        // Formatting codes (0x7F and the byte after it) are left out of the module's copy.
        std::uint32_t out = 0;
        for (std::size_t in = 0; out + 1 < size && in < sizeof line && line[in] != 0;) {
            if (static_cast<unsigned char>(line[in]) == 0x7F) {
                in += line[in + 1] != 0 ? 2 : 1;
                continue;
            }
            text[out++] = line[in++];
        }
        text[out] = 0;
    }
    return 1;
}

void KresXTraceClient::swap(void* buffer, std::uint32_t length) const {
    // The unit is four bytes, or the whole length when that is shorter: 8 bytes go as units of 4,
    // 2 bytes as one unit of 2. While byteSwap_ is still -1 the bytes stay as they are.
    if (byteSwap_ == 1)
        swapBytes(buffer, static_cast<std::int32_t>(std::min<std::uint32_t>(4, length)),
                  static_cast<std::int32_t>(length));
}

// Returns length when the whole range was read, 0 for a zero length and -1 on failure; there is no
// partial read.
int KresXTraceClient::ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) {
    if (length == 0)
        return 0;
    if (buffer == nullptr)
        return -1;
    std::lock_guard lock(codeLock_);
    // Asked until a data source answers, then kept for later reads.
    if (byteSwap_ == -1 && universe_ != nullptr) {
        const CpuAddress at{address, 0, CPU_SPACE_CODE};
        if (KivGate<KivDataSrc>* gate = universe_->getDataSrc(at, CPU_SPACE_CODE))
            if (KivKey<KivDataSrc> source{*gate})
                byteSwap_ = source->isBigEndian(address) == 1 ? 1 : 0;
    }
    // Computed in 64 bits so that a range past the top does not wrap: 0xFFFFFFFC with length 8
    // ends at 0x100000003, which no block reaches, and not at 3.
    const std::uint64_t end = std::uint64_t{address} + length - 1;
    if (sources_ != nullptr) {
        KivKey<KivSymBase> sym{sources_->symbolGate()};
        if (sym) {
            const std::uint32_t age = sym->getAge();
            bool cached = code_ != nullptr && codeAge_ >= age && address >= codeFirst_ && end <= codeLast_;
            if (!cached) {
                codeAge_ = age;
                // The old block is dropped before the search, so a search without a hit leaves an
                // empty range and a null pointer.
                codeFirst_ = 1;
                codeLast_ = 0;
                code_ = nullptr;
                const std::uint8_t* bytes = nullptr;
                std::uint32_t start = 0;
                std::uint32_t blockLength = 0;
                for (std::uint32_t index = 0; orvCodeBlock(*sym, index, bytes, start, blockLength) == 0;
                     ++index) {
                    // The whole range must lie in one block. A read that crosses from one block
                    // into the next goes to the universe below.
                    if (blockLength == 0 || address < start || end > std::uint64_t{start} + blockLength - 1)
                        continue;
                    code_ = bytes;
                    codeFirst_ = start;
                    codeLast_ = start + blockLength - 1;
                    cached = true;
                    break;
                }
            }
            if (cached) {
                std::memcpy(buffer, code_ + (address - codeFirst_), length);
                swap(buffer, length);
                return static_cast<int>(length);
            }
        }
    }
    // Reached without a symbol server or when no block holds the range.
    if (universe_ == nullptr || universe_->readData({address, 0, CPU_SPACE_CODE}, length, buffer, 0, true) < 0)
        return -1;
    swap(buffer, length);
    return static_cast<int>(length);
}

int KresXTraceClient::GetSourceLine(std::uint32_t address, std::uint32_t size, char* text) {
    if (sources_ == nullptr)
        return 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint32_t lineAddress = 0;
    // Only the address at which a line begins has a source line; one in the middle of a line's
    // code gives 0.
    if (sources_->findSource(address, &file, &line, &lineAddress) == 0 || lineAddress != address)
        return 0;
    std::string found;
    // When the line's text cannot be had, the file's path stands in for it.
    if (!sources_->getLineText(static_cast<int>(file), static_cast<int>(line), found, nullptr)) {
        std::optional<std::string> name = sources_->getFilePath(static_cast<int>(file));
        if (!name)
            return 0;
        found = *name;
    }
    copyBounded(found, size, text);
    return 1;
}

void KresXTraceClient::ShowAddress(std::uint32_t address) {
    if (target_ == nullptr)
        return;
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->sendGuiRequest16(target_->targetName() + ":*", 1, address);
}

std::string KresXTraceClient::settingsObject(const char* object) const {
    const std::string name = object != nullptr ? object : "";
    // The target's name keeps the settings of several targets apart: target "A" and object "Trace"
    // give "A:Trace", and a null object gives "A:".
    return target_ != nullptr ? target_->targetName() + ":" + name : name;
}

int KresXTraceClient::SaveSetting(const char* object, const char* key, const char* value) {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config || key == nullptr)
        return 0;
    // A null value is stored as an empty string.
    return config->writeString(settingsScope, settingsObject(object).c_str(), key,
                               value != nullptr ? value : "")
               ? 1
               : 0;
}

int KresXTraceClient::LoadSetting(const char* object, const char* key, std::uint32_t size, char* text) {
    KivKey<KivConfig> config{kivConfigGate};
    std::string value;
    if (!config || key == nullptr ||
        !config->readString(settingsScope, settingsObject(object).c_str(), key, value))
        return 0;
    // A value too long for the buffer is cut, and the call still returns 1.
    copyBounded(value, size, text);
    return 1;
}

int KresXTraceClient::FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                                     std::uint32_t* flags, std::uint32_t, char* name) {
    const std::uint32_t none = 0;
    // ORV_SYM_EXACT is not requested, so an address inside a function is answered with the
    // function's start and ORV_XTRACE_MOVED.
    const std::uint32_t asked = ((kinds & ORV_XTRACE_FUNCTION) ? std::uint32_t(ORV_SYM_FUNCTION) : none) |
                                ((kinds & ORV_XTRACE_DATA) ? std::uint32_t(ORV_SYM_DATA) : none) |
                                ((kinds & ORV_XTRACE_REGISTER) ? std::uint32_t(ORV_SYM_REGISTER) : none);
    KresOrvSym lookup(target_);
    std::uint32_t found = address;
    char symbol[ORV_SYM_NAME_SIZE] = {};
    const std::uint32_t answer = lookup.FindSymbolName(address, asked, &found, 0, symbol);
    if (answer == 0)
        return 0;
    std::uint32_t bits = 0;
    if (answer & ORV_SYM_REGISTER)
        bits |= ORV_XTRACE_FOUND_REGISTER;
    if (answer & ORV_SYM_EXACT)
        bits |= ORV_XTRACE_EXACT;
    if (found != address)
        bits |= ORV_XTRACE_MOVED;
    if (start != nullptr)
        *start = found;
    if (flags != nullptr)
        *flags = bits;
    if (name != nullptr)
        std::strcpy(name, symbol);
    return 1;
}

// Climbs from the innermost block at the address to the one without a parent and returns its range
// and module. The outputs are written only on success, so a caller's values survive a failed call.
bool KresXTraceClient::outermostBlock(KivSymBase& sym, std::uint32_t address, std::uint32_t& first,
                                      std::uint32_t& last, std::int32_t& module) {
    std::uint32_t block[kivdb::bloc::COLUMNS];
    int index = sym.getBlockAt(address, block);
    if (index < 0)
        return false;
    KivDbTable* blocks = sym.getTable(kivdb::BLOC);
    // Out to the top, never more steps than there are blocks.
    for (std::uint32_t steps = 0;
         blocks != nullptr && block[kivdb::bloc::parent] != KIVDB_NONE && steps <= blocks->header.nofRecords;
         ++steps)
        if (blocks->get(static_cast<int>(block[kivdb::bloc::parent]), block) < 0)
            return false;
    first = block[kivdb::bloc::blkbegin];
    last = block[kivdb::bloc::blkend];
    module = static_cast<std::int32_t>(block[kivdb::bloc::module]);
    return true;
}

int KresXTraceClient::GetFunctionRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) {
    std::optional<KivKey<KivServer>> key;
    if (target_ != nullptr)
        key.emplace(target_->symGate());
    auto* sym = key && *key ? dynamic_cast<KivSymBase*>(&**key) : nullptr;
    if (sym == nullptr)
        return 0;
    FunctionRange& cache = lastFunction();
    std::lock_guard lock(cache.lock);
    const std::uint32_t age = sym->getAge();
    if (cache.age != age || address < cache.first || address > cache.last) {
        if (!outermostBlock(*sym, address, cache.first, cache.last, cache.module)) {
            // The range is emptied, so the next call searches again.
            cache.first = 1;
            cache.last = 0;
            return 0;
        }
        cache.age = age;
    }
    if (first != nullptr)
        *first = cache.first;
    if (last != nullptr)
        *last = cache.last;
    return 1;
}

// Starts with the outermost block at the address and adds neighbours while they touch it and
// belong to the same module. With blocks 0x100 to 0x1FF and 0x200 to 0x2FF of one module, address
// 0x180 gives 0x100 to 0x2FF. A gap or a block of another module ends the growth on that side.
int KresXTraceClient::GetModuleRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) {
    std::optional<KivKey<KivServer>> key;
    if (target_ != nullptr)
        key.emplace(target_->symGate());
    auto* sym = key && *key ? dynamic_cast<KivSymBase*>(&**key) : nullptr;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::int32_t module = -1;
    if (sym == nullptr || !outermostBlock(*sym, address, low, high, module) || module < 0)
        return 0;
    std::uint32_t otherFirst = 0;
    std::uint32_t otherLast = 0;
    std::int32_t other = -1;
    // The test for 0 keeps low - 1 from wrapping, and otherFirst < low makes each round move down,
    // so the loop ends. The upward loop mirrors both.
    while (low != 0 && outermostBlock(*sym, low - 1, otherFirst, otherLast, other) && other == module &&
           otherFirst < low)
        low = otherFirst;
    while (high != 0xFFFFFFFF && outermostBlock(*sym, high + 1, otherFirst, otherLast, other) &&
           other == module && otherLast > high)
        high = otherLast;
    if (first != nullptr)
        *first = low;
    if (last != nullptr)
        *last = high;
    return 1;
}

// Returns null on success, otherwise a fixed message that the caller must not free. A null command
// counts as success.
const char* KresXTraceClient::Execute(const char* command, std::uint32_t) {
    if (command == nullptr)
        return nullptr;
    if (target_ == nullptr)
        return "Not configured";
    KivTargetCommandSide* side = targetCommandSide();
    std::ostringstream output;
    const std::optional<int> result =
        side != nullptr ? side->executeInShell(target_->parts().internalShell, command, &output)
                        : std::nullopt;
    // No result means that there is no command side, or that it gave no result for the command.
    if (!result)
        return "Cannot execute";
    // Here 1 is the shell's success value; any other result counts as a failed command.
    return *result == 1 ? nullptr : "Command failed";
}
