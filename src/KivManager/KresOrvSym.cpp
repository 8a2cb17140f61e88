/*
 * Answers symbol and program-image queries from the target's symbol server, expression evaluator
 * and register manager. A query first takes a key on the symbol gate, holds it until it returns,
 * and reports failure or a zero count when no server is there. FindSymbolName tries functions,
 * then registers, then data, and passes one Lookup through the finders, which fill in the name and
 * flags; the first hit ends the search. The last function range and the register address span sit
 * in program-wide caches, each under its own lock and tied to the age or change count it was
 * computed from.
 */
#include "KivManager/KresOrvSym.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"
#include "KivExpr/KivEval.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymBase.h"
#include "interfaces/IRegManager.h"
#include "orvemu/OrvCodeBlock.h"

using namespace kivdb;

namespace {

// The function range found last, shared by every target's service: unwinders ask for the same function
// many times in a row. Module threads call at once, hence the lock.
struct FunctionCache {
    std::mutex lock;
    const KivSymBase* server = nullptr;
    // The server's age when the entry was stored; any other age makes the entry stale.
    std::uint32_t age = 0;
    // The range runs from first up to, but not including, end.
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t symbolAddress = 0;
    std::string name;
    bool valid = false;
};

// The span of register addresses, also shared by every target's service: it spares the walk over all
// definitions for the many addresses that no register has. Recomputed when the manager or its change count
// changes.
struct RegisterSpan {
    std::mutex lock;
    const IRegManager* manager = nullptr;
    std::uint32_t changeCount = 0;
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;
};

// One of each for the whole program.
template <class Cache> Cache& programWide() {
    static Cache cache;
    return cache;
}

// A key on the target's symbol gate: the server while it is there, shared with other readers.
class SymKey {
public:
    // The key stays in key_ as long as this object lives, which keeps server_ valid. A null
    // target, an absent server or a server of another type leaves server_ null, so test the object
    // before using -> or *.
    explicit SymKey(KivTargetOrvEmu* target) {
        if (target != nullptr)
            key_.emplace(target->symGate());
        if (key_ && *key_)
            server_ = dynamic_cast<KivSymBase*>(&**key_);
    }
    KivSymBase* operator->() const { return server_; }
    KivSymBase& operator*() const { return *server_; }
    explicit operator bool() const { return server_ != nullptr; }

private:
    std::optional<KivKey<KivServer>> key_;
    KivSymBase* server_ = nullptr;
};

} // namespace

KresOrvSym::KresOrvSym(KivTargetOrvEmu* target)
    : OrvServiceBase(IORV_SYM_NAME, IORV_SYM_VERSION, "OrvSym", 100), target_(target) {}

// Turns the name into a key, the key into an address and, except for registers, the address into a
// linear one. Returns 0 on success and 1 on failure; the outputs are written only after the last
// check that can fail, and each of them may be null.
int KresOrvSym::GetSymbolInfo(const char* name, std::uint32_t* spaceClass, std::uint32_t* spaceWord,
                              std::uint32_t* size, std::uint32_t* address) {
    SymKey sym(target_);
    if (!sym || name == nullptr)
        return 1;
    KivKey<KivServer> evalKey{target_->evalGate()};
    auto* eval = evalKey ? dynamic_cast<KivEval*>(&*evalKey) : nullptr;
    if (eval == nullptr)
        return 1;
    KivKey<KivSymAcc> accessor{eval->symAcc()};
    KivExprValue key;
    CpuAddress at;
    if (!accessor || !accessor->parseKey(&key, name) || !accessor->getAddress(&key, &at, 0))
        return 1;
    std::uint32_t word = 0;
    // Stays the address within its own space when the universe has no linear address for it.
    std::uint32_t value = at.value;
    // Register symbols carry register numbers, which no data source serves as addresses.
    if (at.space != CPU_SPACE_REG) {
        if (KivKey<CpuAddressUniverse> universe{eval->addrUniv()}) {
            const auto defaultSpace = static_cast<std::uint32_t>(target_->getDefaultDataSpace());
            if (const std::optional<std::uint32_t> linear = universe->getLinearAddress(at)) {
                value = *linear;
                // The attribute word of the unit tells a module whether it may read or write there.
                if (KivGate<KivDataSrc>* gate = universe->getDataSrc(at, defaultSpace))
                    if (KivKey<KivDataSrc> source{*gate}) {
                        std::uint16_t attributes = 0;
                        // Only a return of 1 makes the attributes count; otherwise the word
                        // reported is 0, as it is for registers.
                        if (source->getAttr(value, 1, &attributes) == 1)
                            word = attributes;
                    }
            }
        }
    }
    if (spaceClass != nullptr)
        *spaceClass = at.space == CPU_SPACE_REG ? 0 : at.space == CPU_SPACE_SFR ? 1 : 2;
    if (size != nullptr)
        *size = accessor->getSize(&key);
    if (spaceWord != nullptr)
        *spaceWord = word;
    if (address != nullptr)
        *address = value;
    return 0;
}

int KresOrvSym::GetStartPc(std::uint32_t* pc) {
    SymKey sym(target_);
    std::int32_t value = 0;
    // A missing STARTPC attribute gives 4 and leaves *pc as it was.
    if (!sym || pc == nullptr || sym->getAttributeNumber("STARTPC", &value) < 0)
        return 4;
    *pc = static_cast<std::uint32_t>(value);
    return 0;
}

int KresOrvSym::GetCodeBlockCount(std::uint32_t* count) {
    SymKey sym(target_);
    // Without a server the count is 0 and the call still succeeds, so a loop over the blocks
    // simply does not run.
    if (count != nullptr)
        *count = sym ? sym->getTable(CODE)->header.nofRecords : 0;
    return 0;
}

const std::uint8_t* KresOrvSym::GetCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t* zero,
                                             std::uint32_t* start, std::uint32_t* length,
                                             std::uint32_t* one) {
    SymKey sym(target_);
    const std::uint8_t* bytes = nullptr;
    std::uint32_t blockStart = 0;
    std::uint32_t blockLength = 0;
    if (!sym || orvCodeBlock(*sym, index, bytes, blockStart, blockLength) != 0)
        return nullptr;
    if (zero)
        *zero = 0;
    if (start)
        *start = blockStart;
    if (length)
        *length = blockLength;
    if (one)
        *one = 1;
    // An offset beyond the block is held at its end: offset 50 in a block of 32 bytes gives bytes
    // + 32, one past the last byte. The caller must compare with *length before reading.
    return bytes + std::min(offset, blockLength);
}

int KresOrvSym::ReadCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t length,
                              std::uint8_t* buffer, std::uint32_t* zero, std::uint32_t* start,
                              std::uint32_t* blockLength, std::uint32_t* one) {
    SymKey sym(target_);
    if (!sym)
        return 2;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t blockStart = 0;
    std::uint32_t size = 0;
    const int error = orvCodeBlock(*sym, index, bytes, blockStart, size);
    // Stored ahead of the error check, so the caller gets a length on failure too.
    if (blockLength)
        *blockLength = size;
    if (error != 0)
        return error;
    if (zero)
        *zero = 0;
    if (start)
        *start = blockStart;
    if (one)
        *one = 1;
    // A block of 100 bytes asked for 20 at offset 90 yields 10. From offset 100 on nothing is
    // copied and the call still returns 0, so the caller works out the copied amount from
    // *blockLength. Testing offset first keeps size - offset from wrapping.
    const std::uint32_t copied = offset < size ? std::min(length, size - offset) : 0;
    if (buffer != nullptr && copied > 0)
        std::memcpy(buffer, bytes + offset, copied);
    return 0;
}

// Answers from the cache when the address lies in the last function's range and the server's age
// is unchanged. Otherwise it takes the function symbol nearest the address, climbs from the
// innermost block to the one that begins with the function, and stores that block's range for the
// next call.
bool KresOrvSym::findFunction(KivSymBase& sym, Lookup& request, std::uint32_t& symbolAddress) {
    auto& cache = programWide<FunctionCache>();
    const std::uint32_t age = sym.getAge();
    {
        std::lock_guard lock(cache.lock);
        if (cache.valid && cache.server == &sym && cache.age == age && cache.first <= request.address &&
            request.address < cache.end) {
            request.name = cache.name;
            symbolAddress = cache.symbolAddress;
            request.flags = ORV_SYM_FUNCTION;
            return true;
        }
    }
    std::uint32_t symbol[symb::COLUMNS];
    if ((sym.findByAddress(request.address, symbol, nullptr, 0, nullptr, KivSymBase::WANT_SYMBOL) &
         KivSymBase::FOUND_FUNCTION) == 0)
        return false;
    KivDbTable* symbols = sym.getTable(SYMB);
    KivDbTable* blocks = sym.getTable(BLOC);
    std::uint32_t block[bloc::COLUMNS];
    int b = sym.getBlockAt(request.address, block);
    bool found = false;
    // Out of nested blocks to the one that begins with the symbol's function.
    for (std::uint32_t steps = 0; b >= 0 && block[bloc::blkbegin] > symbol[symb::address] &&
                                  block[bloc::parent] != KIVDB_NONE && steps <= blocks->header.nofRecords;
         ++steps) {
        b = static_cast<int>(block[bloc::parent]);
        if (blocks->get(b, block) < 0)
            return false;
        const int s = symbols->find(symb::address, block[bloc::blkbegin], KIVDB_EQUAL);
        found = s >= 0 && symbols->get(s, symbol) == 0;
    }
    // No climb was needed, or the last step met no symbol. A symbol exactly at the block's start
    // is preferred; without one, the symbol at hand stays.
    if (!found && b >= 0) {
        const int s = symbols->find(symb::address, block[bloc::blkbegin], KIVDB_EQUAL);
        if (s >= 0)
            symbols->get(s, symbol);
    }
    request.name = sym.getName(symbol[symb::name]);
    request.flags = ORV_SYM_FUNCTION;
    symbolAddress = symbol[symb::address];
    // The lock was not held during the search, so two threads may look up the same function at
    // once; the later one simply overwrites the entry.
    std::lock_guard lock(cache.lock);
    cache.server = &sym;
    cache.age = age;
    cache.first = b >= 0 ? block[bloc::blkbegin] : symbolAddress;
    // blkend is the block's last address, hence the + 1: a block from 0x100 to 0x13F is stored as
    // 0x100 and 0x140. Without a block the entry covers the symbol's own address alone.
    cache.end = b >= 0 ? block[bloc::blkend] + 1 : symbolAddress + 1;
    cache.symbolAddress = symbolAddress;
    cache.name = request.name;
    cache.valid = true;
    return true;
}

bool KresOrvSym::findRegister(Lookup& request) {
    // FindSymbolName gets here only with a symbol server obtained through target_, so target_ is
    // not null.
    IRegManager* registers = target_->regManager();
    if (registers == nullptr)
        return false;
    const std::uint32_t changeCount = registers->getChangeCount();
    {
        auto& span = programWide<RegisterSpan>();
        std::lock_guard lock(span.lock);
        if (span.manager != registers || changeCount != span.changeCount) {
            span.manager = registers;
            span.changeCount = changeCount;
            // Lowest above highest is an empty span: with no registers at all, the test below
            // turns every address away.
            span.lowest = 0xFFFFFFFFu;
            span.highest = 0;
            RegDef reg;
            for (int i = registers->firstRegister(); i >= 0; i = registers->nextRegister(i))
                if (registers->getRegister(i, &reg)) {
                    span.lowest = std::min(span.lowest, reg.address);
                    span.highest = std::max(span.highest, reg.address);
                }
        }
        // This is a first sieve only. With registers at 0x10 and 0x20, address 0x18 passes and is
        // rejected by the walk below.
        if (request.address < span.lowest || request.address > span.highest)
            return false;
    }
    RegDef reg;
    for (int i = registers->firstRegister(); i >= 0; i = registers->nextRegister(i))
        if (registers->getRegister(i, &reg) && reg.address == request.address) {
            request.name = reg.name;
            request.kinds = ORV_SYM_REGISTER;
            request.flags |= ORV_SYM_REGISTER;
            return true;
        }
    return false;
}

// Names data from the nearest symbol at or below the address, provided the address still lies
// within that symbol's size. Array elements and struct members get composed names and count as
// exact hits.
bool KresOrvSym::findData(KivSymBase& sym, Lookup& request, std::uint32_t& symbolAddress) {
    KivDbTable* symbols = sym.getTable(SYMB);
    int s = symbols->find(symb::address, request.address, KIVDB_EQUAL | KIVDB_LESS);
    std::uint32_t symbol[symb::COLUMNS];
    if (s < 0 || symbols->get(s, symbol) < 0)
        return false;
    auto isLabel = [&] { return symbol[symb::type] == T_LABEL || symbol[symb::type] == 57; };
    if (isLabel()) {
        if (symbol[symb::address] != request.address)
            return false;
        // Another symbol at the same address names the data better than a label.
        bool replaced = false;
        // find gives a single row for an address, so the whole table is walked for others; the
        // first one in table order that is not a label wins.
        for (std::uint32_t r = 0; r < symbols->header.nofRecords && !replaced; ++r) {
            std::uint32_t other[symb::COLUMNS];
            if (symbols->get(static_cast<int>(r), other) == 0 && other[symb::address] == request.address &&
                other[symb::type] != T_LABEL && other[symb::type] != 57) {
                std::memcpy(symbol, other, sizeof symbol);
                replaced = true;
            }
        }
        // A label with nothing else at its address does not name data.
        if (!replaced)
            return false;
    }
    const std::uint32_t type = symbol[symb::type];
    if (type == 0 && (symbol[symb::cpuTypeSpace] & 0xFF) == 5)
        return false;
    const char* name = sym.getName(symbol[symb::name]);
    const std::uint32_t offset = request.address - symbol[symb::address];
    // Types below TYPE_RECORD_BASE have no TYPE row to take a size from and count as one byte, so
    // just the symbol's own address matches.
    std::uint32_t size = 1;
    if (type >= TYPE_RECORD_BASE) {
        std::uint32_t record[type::COLUMNS];
        // Type numbers from TYPE_RECORD_BASE up are row numbers in TYPE: TYPE_RECORD_BASE + 3 is
        // row 3.
        if (sym.getTable(TYPE)->get(static_cast<int>(type - TYPE_RECORD_BASE), record) < 0)
            return false;
        size = record[type::size];
        // For buf at 0x2000, address 0x2006 gives "buf[6]" whatever the element size, and 0x2000
        // itself gives "buf[0]".
        if (record[type::kind] == T_ARRAY && offset < size) {
            // The element is named by its byte offset, as the modules that ask expect.
            request.name = std::string(name) + "[" + std::to_string(offset) + "]";
            request.flags = ORV_SYM_EXACT;
            // Reporting the asked address as the symbol's own keeps FindSymbolName from treating
            // the answer as moved.
            symbolAddress = request.address;
            return true;
        }
        if (record[type::kind] == T_STRUCT && offset < size) {
            KivDbTable* members = sym.getTable(MEMB);
            // The members are count consecutive MEMB rows from info on. Only a member that starts
            // exactly at the offset matches.
            for (std::uint32_t m = 0; m < record[type::count]; ++m) {
                std::uint32_t member[memb::COLUMNS];
                if (members->get(static_cast<int>(record[type::info] + m), member) == 0 &&
                    member[memb::value] == offset) {
                    request.name = std::string(name) + "." + sym.getName(member[memb::name]);
                    request.flags = ORV_SYM_EXACT;
                    symbolAddress = request.address;
                    return true;
                }
            }
        }
    }
    if (offset >= size)
        return false;
    request.name = name;
    request.kinds = ORV_SYM_DATA;
    request.flags = 0;
    symbolAddress = symbol[symb::address];
    return true;
}

// Returns the flags of the symbol found, or 0 for none. The order of the three searches matters:
// an address that fits several of the requested kinds is named as a function first, then as a
// register, then as data.
std::uint32_t KresOrvSym::FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                                         std::uint32_t, char* name) {
    SymKey sym(target_);
    if (!sym)
        return 0;
    Lookup request{address, kinds, {}};
    std::uint32_t symbolAddress = address;
    bool found = (kinds & ORV_SYM_FUNCTION) && findFunction(*sym, request, symbolAddress);
    if (!found && (kinds & ORV_SYM_REGISTER))
        found = findRegister(request);
    if (!found && (kinds & ORV_SYM_DATA))
        found = findData(*sym, request, symbolAddress);
    if (!found)
        return 0;
    if (name != nullptr) {
        // The caller's buffer holds ORV_SYM_NAME_SIZE bytes; a longer name is cut there.
        const std::size_t taken =
            std::min(request.name.size(), static_cast<std::size_t>(ORV_SYM_NAME_SIZE - 1));
        std::memcpy(name, request.name.data(), taken);
        name[taken] = 0;
    }
    std::uint32_t moved = address;
    // Address 0x124 inside a function at 0x100 gives start 0x100 without ORV_SYM_EXACT. Registers,
    // and symbols that begin at the address itself, are marked exact.
    if ((request.flags & (ORV_SYM_DATA | ORV_SYM_REGISTER)) == 0 && symbolAddress != address)
        moved = symbolAddress;
    else
        request.flags |= ORV_SYM_EXACT;
    // The name may already be in the caller's buffer here, so callers must go by the return value.
    if ((kinds & ORV_SYM_EXACT) && moved != address)
        return 0;
    if (start != nullptr)
        *start = moved;
    return request.flags;
}
