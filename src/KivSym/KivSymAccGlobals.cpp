/*
 * Answers questions about global symbols from the program's symbol database and moves their values
 * to and from target memory. parseKey or an enumeration binds a symbol's address and type to the
 * caller's key; getElement then steps that key into an array, structure or pointer, and the
 * queries, read and write work on whatever it is bound to. The state of such a walk lives in the
 * key, so a key must be bound before the rest means anything. The accessor itself holds gates to
 * the database and memory, and takes a key on them for single operations.
 */
#include "KivSym/KivSymAccGlobals.h"

#include "KivSym/KivSymTransfer.h"
#include "core/KivframeDebug.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

using namespace kivdb;

namespace {

// Deeper typedef chains than this only come from a damaged database, where they may run in a ring.
constexpr int GLOBALS_TYPEDEF_DEPTH = 64;

// Plain char counts as signed whatever the target model.
bool isSignedCode(std::uint32_t t) {
    return t == T_CHAR || t == T_SHORT || t == T_LONG || t == T_INT64 || t == T_INT;
}

} // namespace

// The database accessor's way to memory: the address universe at the key's address, unit by unit.
class KivSymAccGlobals::Path : public KivSymTransferPath {
public:
    // Holds the key on the universe for the whole life of the path, so one transfer stays on one
    // hold, and copies the address. open() has to succeed before the other calls, because they use
    // the key without testing it.
    Path(KivSymAccGlobals& acc, const CpuAddress& address)
        : key_(acc.addressUniverse()), acc_(acc), address_(address) {}
    bool open() override {
        if (!key_) {
            KIV_LOG(2, "Cannot access memory");
            return false;
        }
        return true;
    }
    int unitBits() const override { return acc_.charBits; }
    // The count is in address units while the buffer is measured in bytes: with 16-bit chars, 3
    // units need 6 bytes. A buffer that is too small is refused before memory is touched.
    bool readUnits(std::uint32_t count, void* buffer, std::uint32_t bufferBytes) override {
        return count * unitBytes() <= bufferBytes && key_->readData(address_, count, buffer, 0, false) >= 0;
    }
    bool writeUnits(std::uint32_t count, const void* buffer, std::uint32_t bufferBytes) override {
        return count * unitBytes() <= bufferBytes && key_->writeData(address_, count, buffer, 0) >= 0;
    }
    // The byte order comes from the data source behind the address, not from the target model.
    // When the address has no linear form or no source is connected, the answer is little endian.
    bool bigEndian() override {
        const std::optional<std::uint32_t> linear = key_->getLinearAddress(address_);
        KivGate<KivDataSrc>* gate = key_->getDataSrc(address_, CPU_SPACE_DEFAULT);
        if (!linear || !gate)
            return false;
        KivKey<KivDataSrc> source(*gate);
        return source && source->isBigEndian(*linear) == 1;
    }
    CpuAddressUniverse* universe() override { return key_.get(); }
    void report(const char* message) override { KIV_LOG(2, message); }

private:
    std::uint32_t unitBytes() const { return std::uint32_t(acc_.charBits) / 8; }

    KivKey<CpuAddressUniverse> key_;
    KivSymAccGlobals& acc_;
    CpuAddress address_;
};

// Works on the globals part of the key. The constructor below takes the three parts as pointers to
// members, so the same code can serve another part of the key.
KivSymAccGlobals::KivSymAccGlobals(std::string_view name, int model)
    : KivSymAccGlobals(
          name, model,
          {&KivExprValue::globalsAddress, &KivExprValue::globalsType, &KivExprValue::globalsTypeRecord}) {}

KivSymAccGlobals::KivSymAccGlobals(std::string_view name, int model, const KeyFields& fields)
    : KivSymAcc(name, model, 1), fields_(fields), symbols_(std::string(name) + ".sym"),
      memory_(std::string(name) + ".memory") {}

KivSymAccGlobals::~KivSymAccGlobals() {
    shutdown();
}

// Binds type t to the key. Codes below TYPE_RECORD_BASE are basic types; from there on, t less the
// base is a row of the type table. A basic type leaves the key's type record as it was, so the
// record may be read only after typeOf shows a record type. The key's address must be set first,
// since its space decides whether a void is a label. A failure can leave a changed kind behind,
// which is why getElement works on a copy.
bool KivSymAccGlobals::setType(KivSymBase& server, KivExprValue* key, std::int32_t t, int depth) {
    if (t >= 0 && std::uint32_t(t) < TYPE_RECORD_BASE) {
        if (t == T_FUNCTION)
            key->kind = KEY_FUNCTION;
        else if (t == T_LABEL || (t == T_VOID && addressOf(key).space == 5))
            key->kind = KEY_LABEL; // a void object in code space is a label
        else
            key->kind = KEY_VARIABLE;
        typeOf(key) = t;
        return true;
    }
    std::uint32_t row[type::COLUMNS];
    if (depth >= GLOBALS_TYPEDEF_DEPTH ||
        server.getTable(TYPE)->get(int(std::uint32_t(t) - TYPE_RECORD_BASE), row) < 0) {
        KIV_LOG(2, "Cannot read type from database");
        return false;
    }
    switch (row[type::kind]) {
    case T_CLASS:
    case T_STRUCT:
    case T_UNION:
        key->kind = KEY_STRUCT;
        break;
    case T_TYPEDEF:
        key->kind = KEY_TYPEDEF;
        // The typedef is followed to its end, and the kind set above is overwritten on the way.
        // After success the key holds the final type: a typedef of a typedef of a struct becomes
        // KEY_STRUCT with the struct's own row.
        return setType(server, key, std::int32_t(row[type::type]), depth + 1);
    case T_ARRAY:
        key->kind = KEY_ARRAY;
        break;
    case T_FUNCTION:
        key->kind = KEY_FUNCTION;
        break;
    case T_LABEL:
        key->kind = KEY_LABEL;
        break;
    case T_POINTER:
        key->kind = KEY_POINTER;
        break;
    case T_REFERENCE:
        KIV_LOG(2, "Reference treated as pointer");
        key->kind = KEY_POINTER;
        break;
    case T_ENUM:
    case T_BITFIELD:
        key->kind = KEY_VARIABLE;
        break;
    default:
        KIV_LOG(2, "Unknown type kind");
        return false;
    }
    // The row is kept in the key so that later queries on size, count or members need not read the
    // type table again. The columns must stand in the order of KivTypeRecord's fields.
    recordOf(key) = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
    typeOf(key) = t;
    return true;
}

// Gives the row of the global with that name and fills record, or -1. A text that the name table
// does not know ends the search at once. A hit from find2 is no proof of a match, so name and
// block are compared again after each search.
int KivSymAccGlobals::findGlobal(KivSymBase& server, const char* text, std::uint32_t* record) {
    const int k = server.findNameIndex(text);
    if (k < 0)
        return -1;
    KivDb& db = server.getDb();
    KivDbTable* symbols = server.getTable(SYMB);
    const int found = db.find2(symbols, symb::block, KIVDB_NONE, symb::name, std::uint32_t(k), record);
    if (found < 0)
        return -1;
    if (record[symb::name] == std::uint32_t(k))
        return record[symb::block] == KIVDB_NONE ? found : -1;
    // The name sought is no global; compilers that prefix C names with "_" may hold it in that form.
    if (record[symb::block] != KIVDB_NONE || text[0] == '_')
        return -1;
    // For "main" this looks up "_main". A text that already starts with "_" has been turned away
    // above, so the prefix is added once at most.
    const int underscored = server.findNameIndex(("_" + std::string(text)).c_str());
    if (underscored < 0)
        return -1;
    const int again =
        db.find2(symbols, symb::block, KIVDB_NONE, symb::name, std::uint32_t(underscored), record);
    if (again < 0 || record[symb::name] != std::uint32_t(underscored) || record[symb::block] != KIVDB_NONE)
        return -1;
    return again;
}

bool KivSymAccGlobals::bindRecord(KivSymBase& server, KivExprValue* key, const std::uint32_t* record) {
    // The packed word holds the address kind in its low half and the space in its high half:
    // 0x00050001 is kind 1 in space 5. This comes before setType, which reads the space.
    addressOf(key) = {record[symb::cpuValue], std::uint16_t(record[symb::cpuTypeSpace] & 0xFFFF),
                      std::uint16_t(record[symb::cpuTypeSpace] >> 16)};
    // A symbol that is itself a type name keeps KEY_TYPEDEF and its unresolved type, unlike a
    // variable declared with that typedef, which setType follows through.
    if (record[symb::storageClass] == SC_TYPEDEF) {
        typeOf(key) = std::int32_t(record[symb::type]);
        key->kind = KEY_TYPEDEF;
        return true;
    }
    if (record[symb::storageClass] == SC_CONST) {
        key->kind = KEY_CONST;
        return true;
    }
    return setType(server, key, std::int32_t(record[symb::type]));
}

// Binds the key to a global by name, or to a typed address text. ".12 1f00" means type row 12 at
// hex address 1f00, and ".*12 1f00" means a pointer to an object of that type at 1f00. The row
// number is decimal and must not be negative.
bool KivSymAccGlobals::parseKey(KivExprValue* key, const char* text) {
    KivKey<KivSymBase> server(symbols_);
    if (!server || !text)
        return false;
    if (text[0] == '.') {
        const bool pointer = text[1] == '*';
        long number = 0;
        unsigned long value = 0;
        // Both numbers or nothing: a text that gives only one would bind an undetermined type or address.
        if (std::sscanf(text + (pointer ? 2 : 1), "%ld %lx", &number, &value) != 2 || number < 0)
            return false;
        addressOf(key) = {std::uint32_t(value), 0, 4};
        const std::int32_t target = std::int32_t(number + TYPE_RECORD_BASE);
        if (!setType(*server, key, target))
            return false;
        if (!pointer) {
            key->valueMark = 1;
            return true;
        }
        // setType above has proved that the target type can be read; now the key is turned into a
        // pointer to it. The size of 4 bytes makes sizeOf give 32 bits. The address already is the
        // pointer's value, and mark 2 tells getElement not to fetch it from memory.
        key->kind = KEY_POINTER;
        typeOf(key) = T_POINTER;
        recordOf(key).kind = T_POINTER;
        recordOf(key).size = 4;
        recordOf(key).type = std::uint32_t(target);
        recordOf(key).attributes = 0;
        key->valueMark = 2;
        return true;
    }
    std::uint32_t record[symb::COLUMNS];
    if (findGlobal(*server, text, record) < 0)
        return false;
    return bindRecord(*server, key, record);
}

// Shared by getFirst and getNext. The query lives in the key, so getNext goes on only with a key
// that getFirst has started. The conditions pick the symbols that belong to neither a block nor a
// module. Without a record the caller gets names alone and the key is not bound.
const char* KivSymAccGlobals::enumerate(KivExprValue* key, std::uint32_t* record, bool first) {
    KivKey<KivSymBase> server(symbols_);
    if (first) {
        key->enumQuery.init(server ? server->getTable(SYMB) : nullptr);
        key->enumQuery.setConditions(symb::block, KIVDB_EQUAL, KIVDB_NONE, symb::module, KIVDB_EQUAL,
                                     KIVDB_NONE);
    }
    if (!server)
        return nullptr;
    if (!(first ? key->enumQuery.first() : key->enumQuery.next()))
        return nullptr;
    std::uint32_t scratch[symb::COLUMNS];
    std::uint32_t* row = record ? record : scratch;
    if (key->enumQuery.getRecord(row) < 0)
        return nullptr;
    // A symbol whose type cannot be bound still gives its name, with the key at KEY_NONE, so one
    // bad row does not end the enumeration.
    if (record && !bindRecord(*server, key, row))
        key->kind = KEY_NONE;
    return server->getName(row[symb::name]);
}

const char* KivSymAccGlobals::getFirst(KivExprValue* key, std::uint32_t* record) {
    return enumerate(key, record, true);
}

const char* KivSymAccGlobals::getNext(KivExprValue* key, std::uint32_t* record) {
    return enumerate(key, record, false);
}

bool KivSymAccGlobals::isFloat(KivExprValue* key) {
    const std::int32_t t = typeOf(key);
    return key->kind == KEY_VARIABLE && (t == T_FLOAT || t == T_DOUBLE || t == T_LDOUBLE);
}

// Floating types count as signed, and a bit field takes the sign of its underlying type, which the
// record keeps. An enum comes out unsigned.
bool KivSymAccGlobals::isSigned(KivExprValue* key) {
    const std::int32_t t = typeOf(key);
    if (key->kind == KEY_VARIABLE && t >= 0 && isSignedCode(std::uint32_t(t)))
        return true;
    if (isFloat(key))
        return true;
    return t >= std::int32_t(TYPE_RECORD_BASE) && isBitfield(key) && isSignedCode(recordOf(key).type);
}

bool KivSymAccGlobals::isEnum(KivExprValue* key) {
    return key->kind == KEY_VARIABLE && typeOf(key) >= std::int32_t(TYPE_RECORD_BASE) &&
           recordOf(key).kind == T_ENUM;
}

bool KivSymAccGlobals::isBitfield(KivExprValue* key) {
    return key->kind == KEY_VARIABLE && typeOf(key) >= std::int32_t(TYPE_RECORD_BASE) &&
           recordOf(key).kind == T_BITFIELD;
}

const char* KivSymAccGlobals::getEnumName(KivExprValue* key, std::uint32_t value) {
    KivKey<KivSymBase> server(symbols_);
    const KivTypeRecord& r = recordOf(key);
    if (!server || !isEnum(key) || r.info == KIVDB_NONE)
        return nullptr;
    std::uint32_t member[memb::COLUMNS];
    // The members of an enum are r.count rows in sequence from r.info. When two names share a
    // value, the earlier row gives the name.
    for (std::uint32_t i = 0; i < r.count; ++i) {
        if (server->getTable(MEMB)->get(int(r.info + i), member) < 0)
            return nullptr;
        if (member[memb::value] == value)
            return server->getName(member[memb::name]);
    }
    return nullptr;
}

bool KivSymAccGlobals::findEnumValue(KivExprValue* key, const char* name, std::uint32_t* value) {
    KivKey<KivSymBase> server(symbols_);
    const KivTypeRecord& r = recordOf(key);
    if (!server || !name || !isEnum(key) || r.info == KIVDB_NONE)
        return false;
    std::uint32_t member[memb::COLUMNS];
    for (std::uint32_t i = 0; i < r.count; ++i) {
        if (server->getTable(MEMB)->get(int(r.info + i), member) < 0)
            return false;
        // The comparison heeds case. The caller may pass a null value to ask only whether the name
        // exists.
        if (std::strcmp(server->getName(member[memb::name]), name) == 0) {
            if (value)
                *value = member[memb::value];
            return true;
        }
    }
    return false;
}

std::uint32_t KivSymAccGlobals::getSize(KivExprValue* key) {
    return sizeOf(key);
}

// Variables, pointers, functions and labels are sized in bits. Arrays, structures and type names
// give 0, because a value is read from their elements and not from the whole.
std::uint32_t KivSymAccGlobals::sizeOf(KivExprValue* key) {
    switch (key->kind) {
    case KEY_NONE:
    case KEY_ARRAY:
    case KEY_STRUCT:
    case KEY_TYPEDEF:
        return 0;
    case KEY_CONST:
        return 4;
    default:
        break;
    }
    const std::int32_t t = typeOf(key);
    // The code of a basic type is the type itself; for a record type it is the kind in the record.
    const std::uint32_t c =
        t >= 0 && std::uint32_t(t) < TYPE_RECORD_BASE ? std::uint32_t(t) : recordOf(key).kind;
    const KivTypeRecord& r = recordOf(key);
    switch (c) {
    case T_CHAR:
    case T_UCHAR:
        return std::uint32_t(charBits);
    case T_SHORT:
    case T_USHORT:
        return std::uint32_t(shortBits);
    case T_LONG:
    case T_ULONG:
        return std::uint32_t(longBits);
    case T_INT:
    case T_UINT:
        return std::uint32_t(intBits);
    case T_INT64:
    case T_UINT64:
    case T_LABEL:
    case T_FUNCTION:
        return 64;
    case T_FLOAT:
        return std::uint32_t(floatBits);
    case T_DOUBLE:
        return std::uint32_t(doubleBits);
    case T_LDOUBLE:
        return std::uint32_t(longDoubleBits);
    case T_POINTER:
    case T_REFERENCE:
    case T_ENUM:
        // The record counts these in bytes, so a 4-byte pointer gives 32.
        return r.size * 8;
    case T_BITFIELD:
        // A bit field's record size is already in bits.
        return r.size;
    case T_BIT:
    case T_STRING:
    case T_MEMBERPOINTER:
    case T_ARRAY:
    case T_CLASS:
    case T_STRUCT:
    case T_UNION:
        KIV_LOG(2, "Not supported type of object");
        return 0;
    default:
        KIV_LOG(2, "Unknown type of object");
        return 0;
    }
}

// The size of the key's (element) type in address units.
std::uint32_t KivSymAccGlobals::elementUnits(KivExprValue* key) {
    // Rounded up, so a 3-bit field takes one unit; a 32-bit long takes four units with 8-bit chars
    // and two with 16-bit chars.
    if (key->kind == KEY_VARIABLE)
        return (sizeOf(key) + std::uint32_t(charBits) - 1) / std::uint32_t(charBits);
    // The record size is in bytes here: a 12-byte structure spans 12 units with 8-bit chars and 6
    // with 16-bit chars.
    const std::uint32_t bytesPerUnit = std::uint32_t(charBits) / 8;
    return bytesPerUnit ? recordOf(key).size / bytesPerUnit : 0;
}

// Moves the key to an array element, a structure member or the target of a pointer, with index
// chosen accordingly. Each case builds the result in a copy and assigns it at the end, so a failed
// step leaves the key where it was, apart from its valueMark. The mark is cleared first, since it
// describes the key before the step.
bool KivSymAccGlobals::getElement(KivExprValue* key, std::int32_t index) {
    KivKey<KivSymBase> server(symbols_);
    const std::uint32_t mark = key->valueMark;
    key->valueMark = 0;
    if (!server)
        return false;
    const KivTypeRecord r = recordOf(key);
    switch (key->kind) {
    case KEY_ARRAY: {
        if (index < 0 || std::uint32_t(index) >= r.count)
            return false;
        KivExprValue element = *key;
        if (!setType(*server, &element, std::int32_t(r.type)))
            return false;
        // The element's type has to be bound before this, as elementUnits measures the type the
        // key has now. Index 3 of an array of 32-bit ints adds 12 with 8-bit chars.
        addressOf(&element).value += elementUnits(&element) * std::uint32_t(index);
        *key = element;
        return true;
    }
    case KEY_STRUCT: {
        if (index < 0 || std::uint32_t(index) >= r.count)
            return false;
        std::uint32_t member[memb::COLUMNS];
        if (server->getTable(MEMB)->get(int(r.info + std::uint32_t(index)), member) < 0) {
            KIV_LOG(2, "Cannot get field info");
            return false;
        }
        KivExprValue element = *key;
        if (!setType(*server, &element, std::int32_t(member[memb::type])))
            return false;
        // Member offsets are in bytes and become address units: offset 6 is 3 units further with
        // 16-bit chars.
        addressOf(&element).value += member[memb::value] * 8 / std::uint32_t(charBits);
        if (member[memb::attributes] & 0x100) {
            // A virtual base: the object holds the offset of the base part.
            KivKey<CpuAddressUniverse> universe(addressUniverse());
            if (!universe) {
                KIV_LOG(2, "Cannot access memory");
                return false;
            }
            // Two address units are read, which take 8 bytes where a char has 32 bits. The offset
            // is put together from the first two bytes, low byte first.
            std::uint8_t offset[8] = {};
            if (universe->readData(addressOf(&element), 2, offset, 0, false) < 0) {
                KIV_LOG(2, "Cannot read memory");
                return false;
            }
            placeVirtualBase(*universe, addressOf(key), addressOf(&element),
                             std::uint16_t(offset[0] | (offset[1] << 8)));
        }
        *key = element;
        return true;
    }
    case KEY_POINTER: {
        KivExprValue element = *key;
        // A marked key already holds the target's address. Otherwise the pointer's value is read
        // from memory first, and the key's address is replaced by it.
        if (!mark) {
            std::uint8_t pointer[8];
            if (!read(key, pointer)) {
                KIV_LOG(2, "Cannot get value of pointer");
                return false;
            }
            // The value read is laid out as four bytes of address, two of address kind and two of
            // space.
            std::memcpy(&addressOf(&element).value, pointer, 4);
            std::memcpy(&addressOf(&element).type, pointer + 4, 2);
            std::memcpy(&addressOf(&element).space, pointer + 6, 2);
        }
        // The address is filled in before this, because a void target in space 5 becomes a label.
        if (!setType(*server, &element, std::int32_t(r.type)))
            return false;
        // The index has no bounds here and may be negative. The unsigned product wraps, so index
        // -1 on 4-unit elements moves the address back by 4.
        addressOf(&element).value += elementUnits(&element) * std::uint32_t(index);
        // The kind that came with the pointer gives way to the target model's: 1 for the 80186 and
        // 0 for the other models in the size table.
        addressOf(&element).type = std::uint16_t(pointerAddressKind);
        *key = element;
        return true;
    }
    default:
        return false;
    }
}

// Puts the word in place of the low 16 bits of the member's address and keeps the high half:
// 0x00021234 with the word 0x0040 becomes 0x00020040. Neither the universe nor the object's
// address is used.
void KivSymAccGlobals::placeVirtualBase(CpuAddressUniverse&, const CpuAddress&, CpuAddress& member,
                                        std::uint16_t word) {
    member.value = (member.value & 0xFFFF0000u) | word;
}

// Gives the key's address, moved on by index elements for an array or pointer. A bit field is
// refused, since an address in whole units cannot name it. With index 0 the key is left alone; any
// other index rebinds it to the element type, so a caller that still needs the old binding must
// pass a copy. The index is not compared with the array's count.
bool KivSymAccGlobals::getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) {
    if (!address || key->kind == KEY_NONE || key->kind == KEY_TYPEDEF || isBitfield(key))
        return false;
    *address = addressOf(key);
    if (index == 0)
        return true;
    if (key->kind != KEY_POINTER && key->kind != KEY_ARRAY)
        return false;
    KivKey<KivSymBase> server(symbols_);
    if (!server || !setType(*server, key, std::int32_t(recordOf(key).type)))
        return false;
    address->value += elementUnits(key) * std::uint32_t(index);
    return true;
}

const char* KivSymAccGlobals::getMemberName(KivExprValue* key, std::int32_t index) {
    KivKey<KivSymBase> server(symbols_);
    const KivTypeRecord& r = recordOf(key);
    if (!server || key->kind != KEY_STRUCT || index < 0 || std::uint32_t(index) >= r.count)
        return nullptr;
    std::uint32_t member[memb::COLUMNS];
    if (server->getTable(MEMB)->get(int(r.info + std::uint32_t(index)), member) < 0) {
        KIV_LOG(2, "Cannot get field info");
        return nullptr;
    }
    if (member[memb::name] == KIVDB_NONE) {
        KIV_LOG(2, "Cannot read field name");
        return nullptr;
    }
    return server->getName(member[memb::name]);
}

std::uint32_t KivSymAccGlobals::getArrayLength(KivExprValue* key) {
    return key->kind == KEY_ARRAY ? recordOf(key).count : 0;
}

namespace {

// A structure declared without a name of its own ("typedef struct {...} Channel") is known by the name
// its typedef gives it, as the compiler's own debugger shows it.
std::string typedefNameOf(KivSymBase& server, std::int32_t t) {
    KivDbTable* table = server.getTable(TYPE);
    std::uint32_t row[type::COLUMNS];
    // Scans the type table from row 0 until a read fails at its end. The first named typedef that
    // points straight at t wins; a typedef that reaches it through another one does not match.
    for (int i = 0; table != nullptr && table->get(i, row) == 0; ++i)
        if (row[type::kind] == T_TYPEDEF && row[type::type] == std::uint32_t(t) &&
            row[type::name] != KIVDB_NONE)
            return server.getName(row[type::name]);
    return {};
}

// Kinds that are named by their kind alone.
constexpr std::pair<std::int32_t, const char*> plainKindNames[] = {
    {KEY_CONST, "const"},       {KEY_POINTER, "POINTER"}, {KEY_ARRAY, "ARRAY"},
    {KEY_FUNCTION, "FUNCTION"}, {KEY_TYPEDEF, "TYPE"},    {KEY_LABEL, "LABEL"},
};

const char* plainKindName(std::int32_t kind) {
    for (const auto& [code, name] : plainKindNames)
        if (code == kind)
            return name;
    return nullptr;
}

void floatTypeName(std::int32_t t, std::uint32_t s, char* buffer) {
    if (t == T_FLOAT)
        std::strcpy(buffer, "float");
    else if (t == T_DOUBLE)
        std::strcpy(buffer, "double");
    else if (t == T_LDOUBLE)
        std::strcpy(buffer, "long double");
    else
        std::sprintf(buffer, "float:%u", s);
}

void integerTypeName(const KivSymAcc& sizes, const char* prefix, std::int32_t t, std::uint32_t s,
                     char* buffer) {
    // Only a bit field or another odd width gets here, such as "unsigned int:3" for three bits.
    // The width is tested first because the type of a bit field is a record number that matches no
    // basic code.
    if (s % std::uint32_t(sizes.charBits) != 0) {
        std::sprintf(buffer, "%sint:%u", prefix, s);
        return;
    }
    switch (t) {
    case T_CHAR:
    case T_UCHAR:
        std::sprintf(buffer, "%s%s", prefix, "char");
        return;
    case T_SHORT:
    case T_USHORT:
        std::sprintf(buffer, "%s%s", prefix, "short");
        return;
    case T_INT:
    case T_UINT:
        std::sprintf(buffer, "%s%s", prefix, "int");
        return;
    case T_LONG:
    case T_ULONG:
        std::sprintf(buffer, "%s%s", prefix, "long");
        return;
    default:
        // Record types of whole-char width and 64-bit integers end here. A 4-byte enum on ARM
        // reads "unsigned int", a 2-byte one "unsigned int:16".
        if (s == std::uint32_t(sizes.intBits))
            std::sprintf(buffer, "%sint", prefix);
        else
            std::sprintf(buffer, "%sint:%u", prefix, s);
        return;
    }
}

void structTypeName(KivSymBase* server, const KivTypeRecord& r, std::int32_t type, char* buffer) {
    std::string name = server ? server->getName(r.name) : "";
    // A name that starts with neither a letter nor "_" is taken as no name, and the typedef's name
    // is used. If there is none either, the text is the bare keyword and a blank.
    if (r.name == KIVDB_NONE || name.empty() ||
        !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        name = server ? typedefNameOf(*server, type) : "";
    const char* form = r.kind == T_CLASS    ? "class %s"
                       : r.kind == T_STRUCT ? "struct %s"
                       : r.kind == T_UNION  ? "union %s"
                                            : nullptr;
    if (!form) {
        KIV_LOG(2, "Unknown kind of Struct");
        return;
    }
    std::snprintf(buffer, 256, form, name.c_str());
}

} // namespace

// Writes the type's name into the buffer, which must hold 256 characters, the limit to which a
// structure's name is cut. The buffer is emptied first, so an empty text stands for a type that
// has no name to show, such as a variable of size 0.
void KivSymAccGlobals::getTypeName(KivExprValue* key, char* buffer) {
    if (!buffer)
        return;
    buffer[0] = 0;
    if (const char* name = plainKindName(key->kind)) {
        std::strcpy(buffer, name);
        return;
    }
    switch (key->kind) {
    case KEY_NONE:
        return;
    case KEY_VARIABLE: {
        const std::uint32_t s = sizeOf(key);
        if (s == 0)
            return;
        const std::int32_t t = typeOf(key);
        if (isFloat(key)) {
            floatTypeName(t, s, buffer);
            return;
        }
        integerTypeName(*this, isSigned(key) ? "" : "unsigned ", t, s, buffer);
        return;
    }
    case KEY_STRUCT: {
        KivKey<KivSymBase> server(symbols_);
        structTypeName(server.get(), recordOf(key), typeOf(key), buffer);
        return;
    }
    default:
        KIV_LOG(2, "Unknown type kind");
        return;
    }
}

// Finds a global's type code and address without binding a key; -1 when the name or its type
// cannot be found. Unlike setType it does not follow a typedef: the code is that of the first type
// row.
std::int32_t KivSymAccGlobals::findSymbolType(std::uint32_t, const char* name, CpuAddress* address,
                                              SymTypeRef* ref) {
    // Reset before the search, so a failed call leaves nothing from an earlier one in ref.
    if (ref)
        *ref = SymTypeRef{};
    KivKey<KivSymBase> server(symbols_);
    std::uint32_t record[symb::COLUMNS];
    if (!server || !name || findGlobal(*server, name, record) < 0)
        return -1;
    const CpuAddress symbolAddress{record[symb::cpuValue], std::uint16_t(record[symb::cpuTypeSpace] & 0xFFFF),
                                   std::uint16_t(record[symb::cpuTypeSpace] >> 16)};
    if (address)
        *address = symbolAddress;
    const std::uint32_t t = record[symb::type];
    std::int32_t code = std::int32_t(t);
    if (t >= TYPE_RECORD_BASE) {
        if (ref)
            ref->record = std::int32_t(t - TYPE_RECORD_BASE);
        std::uint32_t kind = 0;
        if (server->getTable(TYPE)->get(int(t - TYPE_RECORD_BASE), type::kind, &kind) < 0) {
            KIV_LOG(2, "Cannot read type from database");
            return -1;
        }
        code = std::int32_t(kind);
    }
    // The same two rules as in setType: a reference counts as a pointer, and a void in space 5 is
    // a label.
    if (code == T_REFERENCE)
        code = T_POINTER;
    if (code == T_VOID && symbolAddress.space == 5)
        code = T_LABEL;
    if (ref) {
        ref->server = server.get();
        ref->code = code;
    }
    return code;
}

std::uint32_t KivSymAccGlobals::getAge() {
    KivKey<KivSymBase> server(symbols_);
    return server ? server->getAge() : 0;
}

// The key plays no part, so all globals share one age, the larger of the memory's two stamps.
std::uint32_t KivSymAccGlobals::getDataAge(KivExprValue*) {
    KivKey<KivDataSrc> memory(memory_);
    if (!memory)
        return 0;
    return std::max(memory->getDataKivAsk(0, 0), memory->getAttrKivAsk(0, 0));
}

// Gathers what a transfer has to know about the bound value, so that the transfer functions need
// no access to the key's fields. The size is asked through the virtual getSize, so an override in
// a derived accessor counts here, while elementUnits uses sizeOf directly.
KivSymTransferValue KivSymAccGlobals::transferValue(KivExprValue* key, std::uint32_t mark) {
    return {key->kind, addressOf(key), typeOf(key),     recordOf(key),
            mark,      getSize(key),   isBitfield(key), isFloat(key)};
}

// The path starts at the key's address and holds the universe until the call returns. The buffer
// must suit the kind of value: a pointer fills 8 bytes, as getElement expects.
bool KivSymAccGlobals::read(KivExprValue* key, void* buffer) {
    Path path(*this, addressOf(key));
    return kivSymRead(*this, transferValue(key, key->valueMark), path, buffer);
}

bool KivSymAccGlobals::write(KivExprValue* key, const void* buffer) {
    Path path(*this, addressOf(key));
    return kivSymWrite(*this, transferValue(key, key->valueMark), path, buffer);
}
