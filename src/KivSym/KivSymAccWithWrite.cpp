/*
 * Keeps a list of named values (addressed data, constants, strings, computed values, registers
 * with bit fields) and moves their contents between the caller's buffers and the target. A key is
 * bound by name or by walking the list; it holds a position and a generation, and later calls turn
 * it back into a definition through those two. Reads and writes of target data go through
 * openTransfer, which works out units and byte order before the address universe is asked. The
 * define functions share one path: find or add the name, replace its value, rebind the key and,
 * when asked, renew the age.
 */
#include "KivSym/KivSymAccWithWrite.h"

#include "KivLo/KivGuiRequests.h"
#include "core/KivMessages.h"
#include "core/KivframeDebug.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

namespace {

// The low n bits set: mask(3) is 7. Widths of 32 and more are answered apart, because shifting a
// 32-bit value by 32 is undefined.
std::uint32_t mask(std::uint32_t n) {
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

// A width of 0 in a constant or computed definition stands for a full 32-bit word.
std::uint32_t bitsOrWord(std::int32_t bits) {
    return bits == 0 ? 32 : std::uint32_t(bits);
}

// Rounds up to whole bytes, so 12 bits take 2; a negative width counts as 0 instead of wrapping to
// a huge size.
std::size_t bytesOf(std::int32_t bits) {
    return (std::size_t(std::max(bits, 0)) + 7) / 8;
}

// The field's ranges up to the first empty one, the most significant first.
std::vector<RegBitRange> rangesOf(const RegFieldDef& field) {
    std::vector<RegBitRange> ranges;
    for (const RegBitRange& r : field.ranges) {
        if (r.count == 0)
            break;
        ranges.push_back(r);
    }
    return ranges;
}

} // namespace

// What one read or write needs to know about its target data. It holds the key on the universe
// itself, so the same access serves from openTransfer to the last readData or writeData.
struct KivSymAccWithWrite::Transfer {
    KivKey<CpuAddressUniverse> universe;
    std::uint32_t units = 0;     // n: units the value spans
    std::uint32_t unitBytes = 1; // bytes of one unit of the data source
    // Set only for values of more than one unit; a single unit is passed on as the source delivers
    // it.
    bool bigEndian = false;

    explicit Transfer(KivGate<CpuAddressUniverse>& gate) : universe(gate) {}
    std::size_t bytes() const { return std::size_t(units) * unitBytes; }
};

KivSymAccWithWrite::KivSymAccWithWrite(std::string_view name, std::uint32_t caseSensitiveFlag)
    : KivSymAcc(name, 0, caseSensitiveFlag), state_(std::string(name) + ".state") {
    // Growth beyond the reserved room may move the definitions, so a SymAccSymDef pointer must not
    // be kept across a call that adds or removes one.
    definitions_.reserve(50);
}

// The body runs while this class's members still exist, so shutdown() comes before definitions_
// and state_ are destroyed.
KivSymAccWithWrite::~KivSymAccWithWrite() {
    shutdown();
}

// Resolves a key by position and then checks the generation, since removal shifts later entries
// down. After entry 2 is removed, a key for entry 5 finds the former entry 6 there, the
// generations differ, and the key counts as unbound.
SymAccSymDef* KivSymAccWithWrite::definitionOf(KivExprValue* key) {
    const std::int32_t index = key->definitionWords[0];
    if (index < 0 || index >= count())
        return nullptr;
    SymAccSymDef& d = definitions_[std::size_t(index)];
    return d.generation == key->definitionGeneration ? &d : nullptr;
}

// The definition for keys that stand for a number or a register. String keys give null here, so
// the numeric methods refuse them; hasString and getString resolve those themselves.
SymAccSymDef* KivSymAccWithWrite::bound(KivExprValue* key) {
    return key->kind == KEY_NONE || key->kind == KEY_STRING ? nullptr : definitionOf(key);
}

// Without access to the state the old age stays.
void KivSymAccWithWrite::renewAge() {
    KivKey<KivState> state(state_);
    if (state)
        age_ = state->change(0);
}

// Fills *field only when the key has a field selected; an index of -1 means the whole register.
// Registers wider than 32 bits are refused because read and write assemble fields in a 32-bit
// word.
bool KivSymAccWithWrite::fieldOf(SymAccSymDef& d, std::int32_t fieldIndex, RegFieldDef* field) {
    return d.hasRegister && d.registers && fieldIndex >= 0 && d.bits <= 32 &&
           d.registers->getField(d.registerId, fieldIndex, field);
}

// The form of a name under which byName_ files it. Every lookup and insertion must go through
// here, or names differing in case would miss each other when case is ignored.
std::string KivSymAccWithWrite::indexName(std::string_view name) const {
    std::string folded(name);
    if (!caseSensitive)
        for (char& c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cast to unsigned char above is required: tolower is undefined for negative char values
    // other than EOF.
    return folded;
}

// byName_ stores positions in definitions_, so it has to be rebuilt whenever entries shift.
void KivSymAccWithWrite::reindex() {
    byName_.clear();
    for (std::size_t i = 0; i < definitions_.size(); ++i)
        byName_.emplace(indexName(definitions_[i].name), i);
}

// Binds the key to a name; an unknown name leaves the key untouched. Word 0 takes the position,
// word 1 the number of fields or -1, word 2 the selected field or -1.
bool KivSymAccWithWrite::parseKey(KivExprValue* key, const char* text) {
    if (!text)
        return false;
    if (const auto found = byName_.find(indexName(text)); found != byName_.end()) {
        const std::size_t i = found->second;
        SymAccSymDef& d = definitions_[i];
        key->definitionWords[0] = std::int32_t(i);
        key->definitionWords[1] = -1;
        key->definitionWords[2] = -1;
        key->definitionGeneration = d.generation;
        key->kind = d.isString ? KEY_STRING : KEY_VARIABLE;
        if (!d.isString && d.hasRegister && d.registers) {
            // A register with at least one field is presented as a structure, whose members
            // getElement selects; one without fields stays a plain variable.
            key->definitionWords[1] = d.registers->getFieldCount(d.registerId);
            if (key->definitionWords[1] >= 1)
                key->kind = KEY_STRUCT;
        }
        return true;
    }
    return false;
}

// Starts a walk in order of definition. The returned text belongs to the definition and is good
// only until the list changes.
const char* KivSymAccWithWrite::getFirst(KivExprValue* key, std::uint32_t*) {
    key->definitionWords[0] = -1;
    if (definitions_.empty()) {
        key->kind = KEY_NONE;
        return nullptr;
    }
    key->kind = KEY_VARIABLE;
    key->definitionWords[0] = 0;
    key->definitionGeneration = definitions_[0].generation;
    return definitions_[0].name.c_str();
}

const char* KivSymAccWithWrite::getNext(KivExprValue* key, std::uint32_t*) {
    // The walk goes by position alone. Both the end of the list and removeSymbol on this key set
    // word 0 to -1, after which further calls keep returning null.
    const std::int32_t next = key->definitionWords[0] + 1;
    if (key->definitionWords[0] < 0 || next >= count()) {
        key->kind = KEY_NONE;
        key->definitionWords[0] = -1;
        return nullptr;
    }
    key->kind = KEY_VARIABLE;
    key->definitionWords[0] = next;
    key->definitionGeneration = definitions_[std::size_t(next)].generation;
    return definitions_[std::size_t(next)].name.c_str();
}

bool KivSymAccWithWrite::isFloat(KivExprValue* key) {
    const SymAccSymDef* d = bound(key);
    return d && d->isFloat;
}

// Constants and computed values are taken as signed, data read from the target as unsigned.
bool KivSymAccWithWrite::isSigned(KivExprValue* key) {
    const SymAccSymDef* d = bound(key);
    return d && (d->isConstant || d->isComputed);
}

bool KivSymAccWithWrite::hasString(KivExprValue* key) {
    const SymAccSymDef* d = key->kind == KEY_STRING ? definitionOf(key) : nullptr;
    return d && d->isString;
}

bool KivSymAccWithWrite::isBitfield(KivExprValue* key) {
    const SymAccSymDef* d = bound(key);
    return d && d->hasRegister && key->definitionWords[2] >= 0 && d->bits <= 32;
}

// Turns a key for a whole register into one for a single field: with 4 fields, indexes 0 to 3 are
// accepted.
bool KivSymAccWithWrite::getElement(KivExprValue* key, std::int32_t index) {
    const SymAccSymDef* d = bound(key);
    if (!d || !d->hasRegister || index < 0 || index >= key->definitionWords[1])
        return false;
    key->definitionWords[2] = index;
    // A field has no members of its own; a count of 0 makes a second getElement on this key fail.
    key->definitionWords[1] = 0;
    key->kind = KEY_VARIABLE;
    return true;
}

// The size is in bits. A field made of bits 7-6 and 2-0 gives 2 + 3 = 5; without a selected field
// the definition's own width counts.
std::uint32_t KivSymAccWithWrite::getSize(KivExprValue* key) {
    SymAccSymDef* d = bound(key);
    if (!d)
        return 0;
    RegFieldDef field;
    if (fieldOf(*d, key->definitionWords[2], &field)) {
        std::uint32_t width = 0;
        for (const RegBitRange& r : rangesOf(field))
            width += r.count;
        return width;
    }
    return std::uint32_t(d->bits);
}

// Constants and computed values have no address. On false the caller must disregard *address,
// which may already have been filled.
bool KivSymAccWithWrite::getAddress(KivExprValue* key, CpuAddress* address, std::int32_t) {
    SymAccSymDef* d = bound(key);
    if (!d || !address || d->isConstant || d->isComputed)
        return false;
    *address = d->address;
    if (!d->hasRegister)
        return true;
    // A field may start in the middle of a unit or be scattered over several ranges, so it has no
    // address to give.
    if (key->definitionWords[2] >= 0)
        return false;
    RegDef reg;
    // The register manager's present address takes precedence over the one stored at definition;
    // if it cannot describe the register, the stored one stands. Kind and space come from the
    // definition either way.
    if (d->registers && d->registers->getRegister(d->registerId, &reg))
        address->value = reg.address;
    return true;
}

bool KivSymAccWithWrite::getString(KivExprValue* key, std::string* text) {
    SymAccSymDef* d = key->kind == KEY_STRING ? definitionOf(key) : nullptr;
    if (!d || !d->isString || !text)
        return false;
    if (!d->isComputed) {
        *text = d->text;
        return true;
    }
    // A computed text is produced afresh on each call; a missing function or a result of 0 means
    // failure.
    return d->textFunction && d->textFunction(d->context, d, text) != 0;
}

const char* KivSymAccWithWrite::getMemberName(KivExprValue* key, std::int32_t index) {
    SymAccSymDef* d = bound(key);
    RegFieldDef field;
    if (!d || !d->hasRegister || !d->registers || !d->registers->getField(d->registerId, index, &field))
        return nullptr;
    // The text is kept in a member shared by all keys, so the returned pointer lasts only until
    // the next successful call.
    memberName_ = field.name;
    return memberName_.c_str();
}

// Describes registers and their fields only; for any other key the buffer ends up as an empty
// string.
void KivSymAccWithWrite::getTypeName(KivExprValue* key, char* buffer) {
    if (!buffer)
        return;
    buffer[0] = 0;
    SymAccSymDef* d = bound(key);
    if (!d || !d->hasRegister || !d->registers)
        return;
    std::string text, help;
    const std::int32_t fieldIndex = key->definitionWords[2];
    if (fieldIndex < 0) {
        text = "Register";
        help = d->registers->getRegisterHelp(d->registerId);
    } else {
        RegFieldDef field;
        if (d->registers->getField(d->registerId, fieldIndex, &field)) {
            const std::vector<RegBitRange> ranges = rangesOf(field);
            // Ranges are listed highest bit first: bits 7-6 and 2-0 give "Bits #7-6,2-0", and a
            // lone bit 4 gives "Bit #4".
            text = ranges.size() == 1 && ranges[0].count == 1 ? "Bit #" : "Bits #";
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                const RegBitRange& r = ranges[i];
                if (i)
                    text += ",";
                text += r.count > 1 ? std::to_string(r.first + r.count - 1) + "-" + std::to_string(r.first)
                                    : std::to_string(r.first);
            }
        } else {
            text = "Field";
        }
        help = d->registers->getFieldHelp(d->registerId, fieldIndex);
    }
    if (!help.empty())
        text += ": " + help;
    // Callers hand in the interface's 256-character type buffer.
    std::snprintf(buffer, 256, "%s", text.c_str());
}

// FLOAT is taken out of the definition's own attributes, as isFloat answers for it. For a register
// the manager's current flags replace the stored attributes entirely.
bool KivSymAccWithWrite::getAttributes(KivExprValue* key, std::uint32_t* attributes) {
    SymAccSymDef* d = bound(key);
    if (!d)
        return false;
    std::uint32_t value = d->attributes & ~FLOAT;
    RegDef reg;
    if (d->hasRegister && d->registers && d->registers->getRegister(d->registerId, &reg))
        value = reg.flags;
    if (attributes)
        *attributes = value;
    return true;
}

// Looks at the definition without regard to the key's kind. Either output pointer may be null.
bool KivSymAccWithWrite::getRegisterDefinition(KivExprValue* key, IRegManager** registers,
                                               std::uint32_t* number) {
    SymAccSymDef* d = definitionOf(key);
    if (!d || !d->hasRegister)
        return false;
    if (registers)
        *registers = d->registers;
    if (number)
        *number = std::uint32_t(d->registerId);
    return true;
}

// The newest data or attribute age among the sources concerned: that of the key's definition or,
// with a null key, those of all definitions. Sources that cannot be reached are passed over, and 0
// is returned if none answers.
std::uint32_t KivSymAccWithWrite::getDataAge(KivExprValue* key) {
    KivKey<CpuAddressUniverse> universe(addressUniverse());
    if (!universe) {
        KIV_LOG(2, "No access to addrUniv");
        return 0;
    }
    std::vector<const SymAccSymDef*> looked;
    if (key) {
        if (const SymAccSymDef* d = definitionOf(key))
            looked.push_back(d);
    } else {
        for (const SymAccSymDef& d : definitions_)
            looked.push_back(&d);
    }
    std::uint32_t age = 0;
    std::int32_t lastSpace = -1;
    for (const SymAccSymDef* d : looked) {
        // Neighbours in the same space are asked once: spaces 1, 1, 2, 1 lead to three look-ups.
        // The repeat does no harm, since only the maximum is kept.
        if (d->address.space == lastSpace)
            continue;
        lastSpace = d->address.space;
        KivGate<KivDataSrc>* gate = universe->getDataSrc(d->address, CPU_SPACE_DEFAULT);
        if (!gate)
            continue;
        KivKey<KivDataSrc> source(*gate);
        if (source)
            age = std::max({age, source->getDataKivAsk(0, 0), source->getAttrKivAsk(0, 0)});
    }
    return age;
}

// Fills t for the definition's data. The key on the data source lasts only for this function,
// while the one on the universe lives on in t for the caller's access.
bool KivSymAccWithWrite::openTransfer(SymAccSymDef& d, Transfer& t) {
    if (!t.universe) {
        KIV_LOG(2, "No access to addrUniv");
        return false;
    }
    KivGate<KivDataSrc>* gate = t.universe->getDataSrc(d.address, CPU_SPACE_DEFAULT);
    if (!gate) {
        KIV_LOG(2, "No access to data source");
        return false;
    }
    KivKey<KivDataSrc> source(*gate);
    if (!source) {
        KIV_LOG(2, "No access to data source");
        return false;
    }
    // Units wider than a byte are counted in bytes from their width, so that nothing beyond the value's
    // own units is copied or reversed.
    t.unitBytes = std::max<std::uint32_t>(source->getElementSize(), 1);
    const std::uint32_t unitBits = t.unitBytes * 8;
    // Rounded up to whole units: 12 bits take two one-byte units, but a single unit if units are 4
    // bytes wide. A negative width gives no units.
    t.units = (std::uint32_t(std::max(d.bits, 0)) + unitBits - 1) / unitBits;
    const std::optional<std::uint32_t> linear = t.universe->getLinearAddress(d.address);
    // Order matters only across several units, and it is asked for by linear address; where none
    // can be formed, the bytes stay in the order delivered.
    t.bigEndian = t.units > 1 && linear && source->isBigEndian(*linear) == 1;
    // read and write hold the data in 8-byte arrays, so this limit is what keeps their copies
    // within bounds.
    return t.bytes() <= 8;
}

// Delivers the value with its least significant byte first. Constants and computed values are
// answered before any access to the target.
bool KivSymAccWithWrite::read(KivExprValue* key, void* buffer) {
    SymAccSymDef* d = bound(key);
    if (!d || !buffer)
        return false;
    if (d->isConstant) {
        // The constant is a 32-bit word, so no more than 4 bytes are copied, whatever width was
        // defined; 16 bits copy 2.
        std::memcpy(buffer, &d->constantValue, std::min<std::size_t>(bytesOf(d->bits), 4));
        return true;
    }
    if (d->isComputed) {
        std::uint32_t value = 0;
        if (!d->valueFunction || !d->valueFunction(d->context, d, &value))
            return false;
        std::memcpy(buffer, &value, std::min<std::size_t>(bytesOf(d->bits), 4));
        return true;
    }
    std::uint32_t attributes = 0;
    // Refused only if WR_ONLY stands alone; with both flags or neither set, the read goes on.
    if (getAttributes(key, &attributes) && (attributes & (RD_ONLY | WR_ONLY)) == WR_ONLY)
        return false;
    Transfer t(addressUniverse());
    if (!openTransfer(*d, t))
        return false;
    std::uint8_t units[8] = {};
    if (t.universe->readData(d->address, t.units, units, 0, false) < 0)
        return false;
    // The steps below take the lowest byte first: a big-endian 0x1234 arrives as 12 34 and becomes
    // 34 12.
    if (t.bigEndian)
        std::reverse(units, units + t.bytes());
    RegFieldDef field;
    if (fieldOf(*d, key->definitionWords[2], &field)) {
        std::uint32_t reg = 0, value = 0;
        std::memcpy(&reg, units, 4);
        // Each range is appended below the bits gathered so far. With bits 7-6 and 2-0, a register
        // of 0xC5 gives 3, then 3 << 3 | 5 = 0x1D. A count of 32 replaces the value, because a
        // shift by 32 is undefined.
        for (const RegBitRange& r : rangesOf(field))
            value = (r.count >= 32 ? 0 : value << r.count) | ((reg >> r.first) & mask(r.count));
        // Copies the register's width, not the field's: a 5-bit field of a 32-bit register fills 4
        // bytes of the buffer.
        std::memcpy(buffer, &value, std::min<std::size_t>(t.bytes(), 4));
        return true;
    }
    // The value is narrower than its one unit, so the unit's other bits are cleared: a 12-bit
    // value in a 2-byte unit holding 0xF123 is delivered as 0x0123.
    if (t.units == 1 && std::uint32_t(d->bits) % (t.unitBytes * 8) != 0) {
        std::uint32_t value = 0;
        std::memcpy(&value, units, std::min<std::size_t>(t.unitBytes, 4));
        value &= mask(std::uint32_t(d->bits));
        std::memcpy(units, &value, std::min<std::size_t>(t.unitBytes, 4));
    }
    // Whole units are copied, so the buffer may need more room than the value's width suggests.
    std::memcpy(buffer, units, t.bytes());
    return true;
}

// Writes plain data directly and fields by reading the register, replacing the field's bits and
// writing it back. Constants and computed values cannot be written.
bool KivSymAccWithWrite::write(KivExprValue* key, const void* buffer) {
    SymAccSymDef* d = bound(key);
    if (!d || !buffer || d->isConstant || d->isComputed)
        return false;
    std::uint32_t attributes = 0;
    const bool known = getAttributes(key, &attributes);
    // Checked before the transfer is opened, so a read-only symbol causes no access to the target.
    if (known && (attributes & (RD_ONLY | WR_ONLY)) == RD_ONLY)
        return false;
    Transfer t(addressUniverse());
    if (!openTransfer(*d, t))
        return false;
    std::uint8_t source[8] = {};
    std::memcpy(source, buffer, t.bytes());
    if (t.bigEndian)
        std::reverse(source, source + t.bytes());

    RegDef reg;
    // If the manager cannot describe the register, its refresh flags are dropped: the write goes
    // on, but without suspending the state or sending an update. The read-only check above has
    // already used the flags.
    if (d->hasRegister && !(d->registers && d->registers->getRegister(d->registerId, &reg)))
        attributes = 0;
    KivKey<KivState> state(state_);
    std::int32_t oldLevel = 0;
    // Only the call that itself moves the state to Absorbing restores the level and sends the
    // update. If the state is Absorbing already, that is left to whoever set it.
    const bool absorbed = (attributes & REFRESH_MASK) && state && state->getSuspend() != KivState::Absorbing;
    if (absorbed) {
        oldLevel = state->getSuspend();
        state->suspend(KivState::Absorbing);
    }
    bool ok = true;
    // A field value that does not fit, or a register that cannot be read to place it in, is refused
    // before the target is touched: nothing changed, so no window is told to refresh.
    bool refused = false;
    RegFieldDef field;
    if (fieldOf(*d, key->definitionWords[2], &field)) {
        std::uint32_t v = 0;
        std::memcpy(&v, buffer, std::min<std::size_t>(bytesOf(std::int32_t(getSize(key))), 4));
        // Cut to the register's width, not the field's, so that excess bits survive to be noticed
        // below.
        v &= mask(std::uint32_t(d->bits));
        std::uint32_t fieldMask = 0, placed = 0;
        const std::vector<RegBitRange> ranges = rangesOf(field);
        // Hands out the value from its low end, hence the ranges in reverse. For bits 7-6 and 2-0,
        // 0x1D puts 5 in bits 2-0 and 3 in bits 7-6: fieldMask is 0xC7, placed is 0xC5 and v ends
        // at 0. With 0x20, v ends at 1, so the value does not fit.
        for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
            fieldMask |= mask(r->count) << r->first;
            placed |= (v & mask(r->count)) << r->first;
            v = r->count >= 32 ? 0 : v >> r->count;
        }
        std::uint8_t word[8] = {};
        // The v == 0 test comes first, so a value that does not fit does not even cause a read.
        ok = v == 0 && t.universe->readData(d->address, t.units, word, 0, false) >= 0;
        refused = !ok;
        if (ok) {
            if (t.bigEndian)
                std::reverse(word, word + t.bytes());
            std::uint32_t value = 0;
            std::memcpy(&value, word, 4);
            // Neighbouring fields keep their bits: an old 0x38 with the mask 0xC7 and placed 0xC5
            // becomes 0xFD.
            value = (value & ~fieldMask) | placed;
            std::memcpy(word, &value, 4);
            if (t.bigEndian)
                std::reverse(word, word + t.bytes());
            // Replaces the bytes taken from the caller's buffer earlier, which held the bare field
            // value. They are back in the target's order by now.
            std::memcpy(source, word, sizeof word);
        }
    }
    ok = ok && t.universe->writeData(d->address, t.units, source, 0) >= 0;
    if (!absorbed)
        return ok;
    // The old level is restored whether or not the write succeeded, and before the update is sent.
    state->suspend(oldLevel);
    // If several refresh flags are set, the narrowest wins: the register itself, then its group,
    // then all registers.
    const std::uint32_t code = (attributes & REFRESH_MYSELF)   ? 1
                               : (attributes & REFRESH_GROUP)  ? 2
                               : (attributes & REFRESH_ALLREG) ? 3
                                                               : 0;
    // A failure in writeData still sends the update, since the target has been touched by then;
    // only a refused field value stays silent.
    if (code && !refused) {
        // The request carries the address of this local, which is valid only until the block ends.
        // For a symbol without a register it keeps its default contents.
        KivUpdateRegister changed;
        if (d->hasRegister)
            changed = {d->registers, std::uint32_t(d->registerId)};
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->sendGuiRequest23(KivUpdateMsg, code, reinterpret_cast<std::intptr_t>(&changed), "*");
    }
    return ok;
}

// Finds the name or adds an empty definition, and binds the key to it in both cases. Because a
// lookup comes first, names stay unique in the form indexName gives them.
SymAccSymDef* KivSymAccWithWrite::define(KivExprValue* key, const char* name, bool* created) {
    // A longer name does not fit the definition record that register sets and clients share.
    if (!name || !*name || std::strlen(name) > SymAccSymDef::nameLength)
        return nullptr;
    *created = !parseKey(key, name);
    if (!*created)
        return &definitions_[std::size_t(key->definitionWords[0])];
    SymAccSymDef& d = definitions_.emplace_back();
    d.name = name;
    // Taken from a rising counter, so keys to an earlier definition at the same position do not
    // match this one.
    d.generation = nextGeneration_++;
    byName_.emplace(indexName(d.name), definitions_.size() - 1);
    key->definitionWords[0] = count() - 1;
    key->definitionWords[1] = -1;
    key->definitionWords[2] = -1;
    key->definitionGeneration = d.generation;
    return &d;
}

// Clears the value only; width, attributes and the float mark also stay, and callers set those
// they need afterwards.
void KivSymAccWithWrite::replaceValue(SymAccSymDef& d) {
    // A name defined anew takes the new kind of value whole: a text left behind by an earlier definition
    // would still be read as the value. Its place (address, register) stays, so a register may be read
    // as a constant.
    d.isString = false;
    d.text.clear();
    d.isConstant = false;
    d.constantValue = 0;
    d.isComputed = false;
    d.context = 0;
    d.valueFunction = nullptr;
    d.textFunction = nullptr;
}

// The common end of the define functions that take a key. The kind passed in applies to new names
// only; for an existing one parseKey decides, so a register with fields is a structure again.
// Without notify the age stays as it was.
bool KivSymAccWithWrite::defined(KivExprValue* key, bool created, std::int32_t kind, bool notify) {
    if (created)
        key->kind = kind;
    else
        // The key was bound to what the name held before; it is bound again to what it holds now.
        parseKey(key, definitions_[std::size_t(key->definitionWords[0])].name.c_str());
    if (notify)
        renewAge();
    return true;
}

bool KivSymAccWithWrite::defineSymbol(KivExprValue* key, const char* name, std::uint32_t value,
                                      std::uint32_t kindSpace, std::int32_t bits, std::uint32_t attributes,
                                      bool notify) {
    bool created = false;
    SymAccSymDef* d = define(key, name, &created);
    if (!d)
        return false;
    replaceValue(*d);
    // kindSpace packs two halves: 0x00030001 gives kind 1 and space 3.
    d->address = {value, std::uint16_t(kindSpace & 0xFFFF), std::uint16_t(kindSpace >> 16)};
    d->bits = bits;
    // Whether a symbol is a float is settled when its name is first defined; a later definition
    // changes the other attributes but not that.
    d->attributes = created ? attributes : attributes & ~FLOAT;
    if (created)
        d->isFloat = (attributes & FLOAT) != 0;
    return defined(key, created, KEY_VARIABLE, notify);
}

bool KivSymAccWithWrite::defineString(KivExprValue* key, const char* name, const char* text, bool notify) {
    bool created = false;
    SymAccSymDef* d = define(key, name, &created);
    if (!d)
        return false;
    replaceValue(*d);
    d->isString = true;
    // A null text defines an empty string.
    d->text = text ? text : "";
    return defined(key, created, KEY_STRING, notify);
}

bool KivSymAccWithWrite::defineConstant(KivExprValue* key, const char* name, std::uint32_t value,
                                        std::int32_t bits, bool notify) {
    bool created = false;
    SymAccSymDef* d = define(key, name, &created);
    if (!d)
        return false;
    replaceValue(*d);
    d->isConstant = true;
    d->constantValue = value;
    d->bits = std::int32_t(bitsOrWord(bits));
    return defined(key, created, KEY_VARIABLE, notify);
}

// Stores the function and its context without calling it; each read calls it anew, so the context
// must stay valid as long as the definition can be read.
bool KivSymAccWithWrite::defineComputed(KivExprValue* key, const char* name, std::uintptr_t context,
                                        SymDefValueFunction function, std::int32_t bits, bool notify) {
    bool created = false;
    SymAccSymDef* d = define(key, name, &created);
    if (!d)
        return false;
    replaceValue(*d);
    d->isComputed = true;
    d->context = context;
    d->valueFunction = function;
    d->bits = std::int32_t(bitsOrWord(bits));
    return defined(key, created, KEY_VARIABLE, notify);
}

// Marked both computed and string, which makes getString call the function instead of returning
// stored text.
bool KivSymAccWithWrite::defineComputedString(KivExprValue* key, const char* name, std::uintptr_t context,
                                              SymDefTextFunction function, std::int32_t bits, bool notify) {
    bool created = false;
    SymAccSymDef* d = define(key, name, &created);
    if (!d)
        return false;
    replaceValue(*d);
    d->isComputed = true;
    d->isString = true;
    d->context = context;
    d->textFunction = function;
    d->bits = std::int32_t(bitsOrWord(bits));
    return defined(key, created, KEY_VARIABLE, notify);
}

// Takes name, address, size and flags from the manager. Its pointer is kept for later calls, so
// the manager must outlive the definition. The key used here is local; callers reach the register
// by its name.
bool KivSymAccWithWrite::defineRegister(IRegManager* registers, std::uint32_t number, bool notify) {
    RegDef reg;
    if (!registers || !registers->getRegister(std::int32_t(number), &reg))
        return false;
    KivExprValue key;
    bool created = false;
    SymAccSymDef* d = define(&key, reg.name, &created);
    if (!d)
        return false;
    // Only the register space gives an address of the register kind; registers in any other space
    // are addressed linearly.
    d->address = {reg.address,
                  std::uint16_t(reg.space == CPU_SPACE_REG ? CPU_ADDR_REGISTER : CPU_ADDR_LINEAR), reg.space};
    d->bits = reg.size;
    d->attributes = reg.flags & ~FLOAT;
    d->hasRegister = true;
    d->registers = registers;
    d->registerId = std::int32_t(number);
    if (created)
        d->isFloat = (reg.flags & FLOAT) != 0;
    if (notify)
        renewAge();
    return true;
}

// The check also guards the erase, as it proves the position in range and the key current.
bool KivSymAccWithWrite::removeSymbol(KivExprValue* key) {
    if (!definitionOf(key))
        return false;
    definitions_.erase(definitions_.begin() + key->definitionWords[0]);
    // Entries behind the removed one have moved down, so the positions in byName_ are stale until
    // this runs.
    reindex();
    key->definitionWords[0] = -1;
    key->kind = KEY_NONE;
    renewAge();
    return true;
}

// An empty list returns early, leaving the age alone. The generation counter is not reset, so keys
// from before do not match definitions added later.
void KivSymAccWithWrite::removeAllSymbols() {
    if (definitions_.empty())
        return;
    definitions_.clear();
    byName_.clear();
    renewAge();
}
