/*
 * Binds keys to the local variables of one stack frame and moves their values to and from the
 * target. parseKey selects the key's frame, takes its pc and frame base, finds the name in the
 * stack server's list of locals, and lets the inherited setType and then locate fill in type and
 * address. Reads, writes and address queries later pass that address through framePlaced, which
 * needs the frameBase stored while parsing. getFirst and getNext walk the same list by an index
 * and a list age kept in the key.
 */
#include "KivSym/KivSymAccLocals.h"

#include "core/KivframeDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kivdb;

namespace {

constexpr std::uint32_t ARM_MODEL = 11;
// The two kinds of location that locate can turn into an address; a range row with another info
// value is logged and passed over.
constexpr std::uint32_t INFO_AUTO = 1;
constexpr std::uint32_t INFO_REGISTER = 2;

// ARM compilers mark a negative frame offset with 8 in the top four bits and keep it in the low 24.
std::uint32_t armFrameOffset(std::uint32_t value) {
    // Values without the mark pass unchanged. 0x80FFFFF8 is marked and its low 24 bits have bit 23
    // set, so it becomes 0xFFFFFFF8, which is -8 once added to a 32-bit frame base; 0x80000010
    // becomes plain 0x10.
    if ((value & 0xF0000000u) != 0x80000000u)
        return value;
    const std::uint32_t low = value & 0x00FFFFFFu;
    return (low & 0x00800000u) ? low | 0xFF000000u : low;
}

void noSymbolServer() {
    KIV_LOG(2, "No access to KivSym gate");
}

} // namespace

// Locals reach memory through the cache data source of their address, in that source's own unit width
// and byte order; registers of a pair are read from the same source by their ids.
class KivSymAccLocals::Path : public KivSymTransferPath {
public:
    Path(KivSymAccLocals& acc, const CpuAddress& address)
        : universe_(acc.addressUniverse()), address_(address) {}

    // Has to succeed before the other transfer methods run, because they dereference source_ and
    // linear_ without checking them.
    bool open() override {
        if (!universe_) {
            KIV_LOG(2, "Cannot access memory");
            return false;
        }
        KivGate<KivDataSrc>* gate = universe_->getCacheDataSrc(address_, CPU_SPACE_DEFAULT);
        linear_ = universe_->getLinearAddress(address_);
        if (gate)
            source_.emplace(*gate);
        // Three different failures meet here: the universe gave no gate for the address, the gate
        // gave no server, or the address has no linear form.
        if (!source_ || !*source_ || !linear_) {
            KIV_LOG(2, "No data source defined for such address");
            return false;
        }
        return true;
    }
    int unitBits() const override { return int(8 * (*source_)->getElementSize()); }
    bool readUnits(std::uint32_t count, void* buffer, std::uint32_t bufferBytes) override {
        return readAt(*linear_, count, buffer, bufferBytes);
    }
    bool writeUnits(std::uint32_t count, const void* buffer, std::uint32_t bufferBytes) override {
        return fits(count, bufferBytes) && (*source_)->writeData(*linear_, count, buffer, 0, 0, 0) >= 0;
    }
    // Only an answer of exactly 1 counts as big endian; any other result is handled as little
    // endian.
    bool bigEndian() override { return (*source_)->isBigEndian(*linear_) == 1; }
    CpuAddressUniverse* universe() override { return universe_.get(); }
    void report(const char* message) override { KIV_LOG(2, message); }
    bool readsRegisters() const override { return true; }
    std::optional<std::uint32_t> linearAddress() override { return linear_; }
    // The register id takes the place of the linear address, so the address this path was opened
    // with plays no part in the read.
    bool readRegisterUnits(std::uint32_t id, std::uint32_t count, void* buffer,
                           std::uint32_t bufferBytes) override {
        return readAt(id, count, buffer, bufferBytes);
    }

private:
    // Keeps a transfer inside the caller's buffer. The product is taken in 64 bits because
    // 0x80000000 units of 2 bytes would wrap to 0 in 32 bits and pass the test.
    bool fits(std::uint32_t count, std::uint32_t bufferBytes) const {
        return std::uint64_t(count) * (*source_)->getElementSize() <= bufferBytes;
    }
    bool readAt(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t bufferBytes) {
        return fits(count, bufferBytes) && (*source_)->readData(address, count, buffer, 0) >= 0;
    }

    // Members are destroyed in reverse order, so the data source key is released before the key to
    // the universe that supplied its gate.
    KivKey<CpuAddressUniverse> universe_;
    CpuAddress address_;
    std::optional<std::uint32_t> linear_;
    std::optional<KivKey<KivDataSrc>> source_;
};

// The three member pointers make the inherited addressOf, typeOf and recordOf work on the key's
// locals fields, so the shared type logic binds those.
KivSymAccLocals::KivSymAccLocals(std::string_view name, int model)
    : KivSymAccGlobals(
          name, model,
          {&KivExprValue::localsAddress, &KivExprValue::localsType, &KivExprValue::localsTypeRecord}),
      stack_(std::string(name) + ".stack") {}

KivSymAccLocals::~KivSymAccLocals() {
    // Runs while stack_ and this class's overrides still exist; by the time the base destructor
    // runs, both are gone.
    shutdown();
}

// Sets the key's address from the first usable range row that covers pc. False means that no such
// row was found, and parseKey then goes on to the next local of that name.
bool KivSymAccLocals::locate(KivSymBase& server, KivExprValue* key, const std::uint32_t* record,
                             std::uint32_t pc, const char* text) {
    KivDbTable* ranges = server.getTable(RANG);
    if (!ranges)
        return false;
    // A damaged count must not walk far past the table.
    const std::uint64_t first = record[symb::location];
    // The sum is formed in 64 bits, so a first row of 0xFFFFFFF0 with a count of 0x20 cannot wrap
    // round to a small end.
    const std::uint64_t end =
        std::min<std::uint64_t>(first + record[symb::locationCount], ranges->header.nofRecords);
    for (std::uint64_t i = first; i < end; ++i) {
        std::uint32_t range[rang::COLUMNS];
        if (ranges->get(int(i), range) < 0)
            continue;
        // Both bounds belong to the range: a row from 0x100 to 0x10F still covers pc 0x10F.
        if (pc < range[rang::blkbegin] || pc > range[rang::blkend])
            continue;
        char message[256];
        std::snprintf(message, sizeof message, "Sym %s - location change to: info=0x%lx, value=0x%lx", text,
                      static_cast<unsigned long>(range[rang::info]),
                      static_cast<unsigned long>(range[rang::value]));
        KIV_LOG(KivframeDebug::Trace, message);
        const std::uint32_t value = range[rang::value];
        if (range[rang::info] == INFO_AUTO) {
            // On ARM the offset is resolved at once against the key's frame base. Other models
            // keep a frame-relative address, which the address universe resolves when it is used.
            if (std::uint32_t(targetModel) == ARM_MODEL)
                addressOf(key) = {key->frameBase + armFrameOffset(value), CPU_ADDR_LINEAR, CPU_SPACE_DATA};
            else
                addressOf(key) = {value, CPU_ADDR_FRAME, CPU_SPACE_STACK};
            return true;
        }
        if (range[rang::info] == INFO_REGISTER) {
            addressOf(key) = {value, CPU_ADDR_REGISTER, CPU_SPACE_REG};
            return true;
        }
        KIV_LOG(2, "UNKNOWN location\n");
    }
    return false;
}

// Addresses that locate has already made linear pass through, so the frame base is not added
// twice. With a frame base of 0x20001000, a frame value of 0x80FFFFF8 gives linear 0x20000FF8.
CpuAddress KivSymAccLocals::framePlaced(const KivExprValue* key, const CpuAddress& address) const {
    // The address universe would measure it from the innermost stack pointer, which is the frame base of
    // no ARM function past its prologue, nor of any frame but the innermost.
    if (std::uint32_t(targetModel) != ARM_MODEL || address.type != CPU_ADDR_FRAME || key->frameBase == 0)
        return address;
    return {key->frameBase + armFrameOffset(address.value), CPU_ADDR_LINEAR, CPU_SPACE_DATA};
}

bool KivSymAccLocals::parseKey(KivExprValue* key, const char* text) {
    // Reset first, so that the early returns below do not leave the kind of a former binding on
    // the key.
    key->kind = KEY_NONE;
    KivKey<KivStackLocals> stack(stack_);
    if (!stack)
        return false;
    const auto selection = stack->holdSelection();
    // The frame has to be picked before its pc, stack pointer and locals are fetched, since those
    // calls take no frame argument.
    if (!stack->getStackFrame(key->frameLevel, true))
        return false;
    const std::uint32_t pc = stack->getFramePC();
    key->frameBase = stack->getFrameSP();
    KivKey<KivSymBase> server(symbolGate());
    if (!server) {
        noSymbolServer();
        return false;
    }
    if (!text)
        return false;
    key->valueMark = 0;
    std::int32_t index = 0;
    for (const std::uint32_t* row = stack->readLocals(); row; row = stack->getNextLocal(row), ++index) {
        // These two fields also hold the position that getNext continues from, so binding a key in
        // the middle of an enumeration moves that enumeration.
        key->localIndex = index;
        key->localsListAge = stack->getLocalsAge();
        if (std::strcmp(server->getName(row[symb::name]), text) != 0)
            continue;
        // One column packs two 16-bit values, the address type in the low half and the space in
        // the high half: 0x00030002 means type 2, space 3.
        addressOf(key) = {row[symb::cpuValue], std::uint16_t(row[symb::cpuTypeSpace] & 0xFFFF),
                          std::uint16_t(row[symb::cpuTypeSpace] >> 16)};
        if (!setType(*server, key, std::int32_t(row[symb::type])))
            return false;
        // Without a location list the address from the row holds as it is. The signed comparison
        // also treats a count of 0xFFFFFFFF as no list.
        if (row[symb::location] == KIVDB_NONE || std::int32_t(row[symb::locationCount]) <= 0)
            return true;
        // Several rows may share a name. If one "i" covers 0x100 to 0x11F and the next 0x120 to
        // 0x13F, pc 0x124 fails on the first and binds the second.
        if (locate(*server, key, row, pc, text))
            return true;
    }
    return false;
}

// Common last step of getFirst and getNext. The row is tested before the server, so reaching the
// end of the list logs nothing. A non-null record must have room for symb::COLUMNS words.
const char* KivSymAccLocals::listed(KivSymBase* server, KivExprValue*, const std::uint32_t* row,
                                    std::uint32_t* record) {
    if (!row)
        return nullptr;
    if (!server) {
        noSymbolServer();
        return nullptr;
    }
    if (record)
        std::memcpy(record, row, sizeof(std::uint32_t) * symb::COLUMNS);
    return server->getName(row[symb::name]);
}

const char* KivSymAccLocals::getFirst(KivExprValue* key, std::uint32_t* record) {
    KivKey<KivStackLocals> stack(stack_);
    if (!stack)
        return nullptr;
    const auto selection = stack->holdSelection();
    if (!stack->getStackFrame(key->frameLevel, true))
        return nullptr;
    key->frameBase = stack->getFrameSP();
    const std::uint32_t* row = stack->readLocals();
    key->localIndex = 0;
    // Taken after readLocals, so that it is the age of the list just read; getNext compares
    // against it.
    key->localsListAge = stack->getLocalsAge();
    KivKey<KivSymBase> server(symbolGate());
    return listed(server.get(), key, row, record);
}

const char* KivSymAccLocals::getNext(KivExprValue* key, std::uint32_t* record) {
    KivKey<KivStackLocals> stack(stack_);
    if (!stack || key->localIndex < 0)
        return nullptr;
    const std::uint32_t* row = stack->readLocals();
    // Rows of a rebuilt list are not the ones the enumeration walked: it ends there.
    if (stack->getLocalsAge() != key->localsListAge) {
        // A negative index makes every further getNext return null until getFirst or parseKey sets
        // the index again.
        key->localIndex = -1;
        return nullptr;
    }
    // The key keeps an index and no row pointer, so each call walks from the start. With
    // localIndex 2 the loop takes three steps from row 0 to row 3, and the index then becomes 3.
    for (std::int32_t i = 0; row && i <= key->localIndex; ++i)
        row = stack->getNextLocal(row);
    if (!row) {
        key->localIndex = -1;
        return nullptr;
    }
    ++key->localIndex;
    KivKey<KivSymBase> server(symbolGate());
    return listed(server.get(), key, row, record);
}

bool KivSymAccLocals::getElement(KivExprValue* key, std::int32_t index) {
    // Noted before the inherited call, which may change the key's kind.
    const bool pointer = key->kind == KEY_POINTER;
    if (!KivSymAccGlobals::getElement(key, index))
        return false;
    if (pointer) {
        // The target of a pointer is an ordinary data address, whatever frame the pointer lived in.
        key->frameBase = 0;
        // Together with the cleared frame base, which keeps framePlaced from shifting the target,
        // this detaches the key from the frame.
        addressOf(key).space = CPU_SPACE_DATA;
    }
    return true;
}

std::uint32_t KivSymAccLocals::getSize(KivExprValue* key) {
    if (key->kind != KEY_CONST && key->kind != KEY_TYPEDEF)
        return sizeOf(key);
    // Constants and type names are sized as a variable of their type would be. The change of kind
    // is made on a copy, so the caller's key keeps its own.
    KivExprValue sized = *key;
    sized.kind = KEY_VARIABLE;
    return sizeOf(&sized);
}

bool KivSymAccLocals::getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) {
    if (key->kind == KEY_CONST)
        return false;
    {
        KivKey<CpuAddressUniverse> universe(addressUniverse());
        if (!universe) {
            KIV_LOG(2, "Cannot access memory");
            return false;
        }
    }
    if (key->kind != KEY_TYPEDEF) {
        if (!KivSymAccGlobals::getAddress(key, address, index))
            return false;
        *address = framePlaced(key, *address);
        return true;
    }
    if (!address)
        return false;
    *address = framePlaced(key, addressOf(key));
    // A type name has just the one address, so another index fails, although the address has been
    // filled in by then.
    return index == 0;
}

// Locals take no part in this lookup: the type is cleared, and -1 lets a join go on to its next
// element.
std::int32_t KivSymAccLocals::findSymbolType(std::uint32_t, const char*, CpuAddress*, SymTypeRef* type) {
    if (type)
        *type = SymTypeRef{};
    return -1;
}

std::uint32_t KivSymAccLocals::getAge() {
    std::uint32_t age = KivSymAccGlobals::getAge();
    KivKey<KivStackLocals> stack(stack_);
    return stack ? std::max(age, stack->refresh()) : age;
}

// The key is ignored, so all locals share one data age, the newer of the inherited age and the
// stack's state age.
std::uint32_t KivSymAccLocals::getDataAge(KivExprValue*) {
    std::uint32_t age = KivSymAccGlobals::getAge();
    KivKey<KivStackLocals> stack(stack_);
    return stack ? std::max(age, stack->getStateAge()) : age;
}

// Locals carry no value mark: every transfer goes to the target.
bool KivSymAccLocals::read(KivExprValue* key, void* buffer) {
    // The placed address goes to the path only; the key keeps its own, so each transfer places it
    // afresh from the current frame base.
    Path path(*this, framePlaced(key, addressOf(key)));
    return kivSymRead(*this, transferValue(key, 0), path, buffer);
}

bool KivSymAccLocals::write(KivExprValue* key, const void* buffer) {
    Path path(*this, framePlaced(key, addressOf(key)));
    return kivSymWrite(*this, transferValue(key, 0), path, buffer);
}

void KivSymAccLocals::getTypeName(KivExprValue* key, char* buffer) {
    if (!buffer || key->kind != KEY_STRUCT)
        return KivSymAccGlobals::getTypeName(key, buffer);
    // Emptied first, so that the caller finds a terminated string even when there is no symbol
    // server.
    buffer[0] = 0;
    {
        KivKey<KivSymBase> server(symbolGate());
        if (!server) {
            noSymbolServer();
            return;
        }
    }
    const std::uint32_t kind = recordOf(key).kind;
    // A structure key whose type record is none of these three gets a placeholder instead of the
    // inherited name.
    if (kind != T_CLASS && kind != T_STRUCT && kind != T_UNION) {
        std::strcpy(buffer, "...");
        return;
    }
    KivSymAccGlobals::getTypeName(key, buffer);
}

const char* KivSymAccLocals::getMemberName(KivExprValue* key, std::int32_t index) {
    {
        // Held only to test and log that the server is there; the scope releases it before the
        // inherited call.
        KivKey<KivSymBase> server(symbolGate());
        if (!server) {
            noSymbolServer();
            return nullptr;
        }
    }
    return KivSymAccGlobals::getMemberName(key, index);
}

void KivSymAccLocals::placeVirtualBase(CpuAddressUniverse& universe, const CpuAddress& object,
                                       CpuAddress& member, std::uint16_t word) {
    if (object.type != CPU_ADDR_FRAME)
        return KivSymAccGlobals::placeVirtualBase(universe, object, member, word);
    // The stored offset is relative to where the object lies in the frame's segment: measure it from the
    // object's resolved address and keep the result frame-relative.
    const std::optional<std::uint32_t> linear = universe.getLinearAddress(object);
    if (!linear)
        return KivSymAccGlobals::placeVirtualBase(universe, object, member, word);
    const CpuAddress resolved = universe.formatIdsAddress(*linear, object);
    // The 16-bit mask lets the difference wrap within the segment. For an object at frame value
    // 0x10 that resolves to 0x1F10, a word of 0x1F18 gives 8, so the member lies at 0x18; a word
    // of 0x0004 against 0xFFFC also gives 8.
    member.value = object.value + ((std::uint32_t(word) - resolved.value) & 0xFFFFu);
}
