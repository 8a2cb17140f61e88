/*
 * Holds the constant description of the OXF tables, fields and enumeration lists, and finds their
 * entries by name without regard to case. Each row of oxfTables points to a field list, whose
 * entries may point to an enumeration list, and a null name ends each of these lists. The first
 * search builds hash lookups over them, kept unchanged for the rest of the run. A lookup yields a
 * place in a list, which the search functions turn into a pointer, an index or a value.
 */
#include "Filverto/OxfSchema.h"

#include "Filverto/KivDbMk.h"

#include <cstddef>
#include <utility>
#include <vector>

// The searches stop at the null name, not at 0xFFFF, so a new item must stand before that last
// entry.
const OxfEnumItem oxfLanguages[] = {{0, "unknown"}, {1, "asm"}, {2, "c"}, {3, "cpp"}, {0xFFFF, nullptr}};

// Shared by the storageClass fields of Symbol and Code and the info field of Range, so a change
// here alters what all three accept.
const OxfEnumItem oxfStorageClasses[] = {
    {0, "static"},   {1, "auto"},       {2, "register"},  {0x10, "data"}, {0x20, "sfr"},
    {0x30, "io"},    {0x31, "iob"},     {0x32, "iow"},    {0x40, "host"}, {0x50, "nonexist"},
    {0x60, "const"}, {0x70, "typedef"}, {0xFFFF, nullptr}};

// The values jump from 16 to 0x32, so a place in the list is not a value: "pointer" stands at
// place 17 and has the value 0x32. Lookups store the place, and the value is read from the item.
const OxfEnumItem oxfTypeKinds[] = {{0, "void"},
                                    {1, "char"},
                                    {2, "uchar"},
                                    {3, "short"},
                                    {4, "ushort"},
                                    {5, "long"},
                                    {6, "ulong"},
                                    {7, "int64"},
                                    {8, "uint64"},
                                    {9, "float"},
                                    {10, "double"},
                                    {11, "ldouble"},
                                    {12, "bit"},
                                    {13, "label"},
                                    {14, "string"},
                                    {15, "int"},
                                    {16, "uint"},
                                    {0x32, "pointer"},
                                    {0x33, "memberpointer"},
                                    {0x34, "reference"},
                                    {0x35, "array"},
                                    {0x36, "class"},
                                    {0x37, "struct"},
                                    {0x38, "union"},
                                    {0x39, "function"},
                                    {0x3A, "enum"},
                                    {0x3B, "bitfield"},
                                    {0x3C, "typedef"},
                                    {0xFFFF, nullptr}};

// Code 4 is the bit space the FST scanners write for bit variables of 8051 and Z8 programs. Its symbols keep
// their address, as symbols of no space do, and the debugger reads them in the target's default space.
const char* const oxfSpaces[10] = {nullptr, "io",   "reg",   "sfr",   "bit",
                                   "code",  "data", "stack", "xdata", "idata"};

namespace {

// Columns are four bytes wide: at(9) is byte 36 of the row.
constexpr int at(int column) {
    return column * 4;
}

// The entries "address" and "cpuAddr" name each other as partner and share column 9, so whichever
// is stored last stays unless the two are reconciled by their kinds. No field is bound to column
// 0. The order of the entries matters too, as oxfFindField returns the place: 0 for "address", 9
// for "cpuAddr".
const OxfFieldDesc symbolFields[] = {
    {"address", OxfSymbolAddress, nullptr, nullptr, "cpuAddr", at(9), "block", 0},
    {"name", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"type", OxfTypeValue, "Type", nullptr, nullptr, at(2), nullptr, 0},
    {"storageClass", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(3), nullptr, 0},
    {"Attributes", OxfNumber, nullptr, nullptr, nullptr, at(4), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(5), nullptr, 0},
    {"block", OxfReference, "Block", nullptr, nullptr, at(6), nullptr, 0},
    {"location", OxfReferenceList, "Range", nullptr, nullptr, at(7), nullptr, 0},
    {"locationCount", OxfNumber, nullptr, nullptr, nullptr, at(8), nullptr, 0},
    {"cpuAddr", OxfSymbolCpuAddress, nullptr, nullptr, "address", at(9), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

// In this schema a reference list lies in the column just before its count, here 2 and 3, and the
// count is a number field of its own.
const OxfFieldDesc moduleFields[] = {
    {"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"language", OxfEnumeration, nullptr, oxfLanguages, nullptr, at(1), nullptr, 0},
    {"source", OxfReferenceList, "Source", nullptr, nullptr, at(2), nullptr, 0},
    {"sourceCount", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc sourceFields[] = {{"path", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"line", OxfReferenceList, "Line", nullptr, nullptr, at(1), nullptr, 0},
                                     {"LineCount", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc blockFields[] = {
    {"blkbegin", OxfAddress, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"blkend", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"parent", OxfReference, "Block", nullptr, nullptr, at(2), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(3), nullptr, 0},
    {"symbol", OxfReferenceList, "Symbol", nullptr, nullptr, at(4), nullptr, 0},
    {"symbolCount", OxfNumber, nullptr, nullptr, nullptr, at(5), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

// As in Symbol, the two address fields share one column, here 4, and column 0 has no field.
const OxfFieldDesc lineFields[] = {
    {"address", OxfLineAddress, nullptr, nullptr, "cpuAddr", at(4), nullptr, 0},
    {"number", OxfLineNumber, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"source", OxfReference, "Source", nullptr, nullptr, at(2), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(3), nullptr, 0},
    {"cpuAddr", OxfLineCpuAddress, nullptr, nullptr, "address", at(4), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc typeFields[] = {
    {"kind", OxfEnumeration, nullptr, oxfTypeKinds, nullptr, at(0), nullptr, 0},
    {"name", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"size", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
    {"count", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
    {"type", OxfTypeValue, "Type", nullptr, nullptr, at(4), nullptr, 0},
    {"info", OxfReference, "Member", nullptr, nullptr, at(5), nullptr, 0},
    {"attributes", OxfNumber, nullptr, nullptr, nullptr, at(6), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc memberFields[] = {{"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"type", OxfTypeValue, "Type", nullptr, nullptr, at(1), nullptr, 0},
                                     {"value", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                     {"attributes", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc rangeFields[] = {
    {"blkbegin", OxfAddress, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"blkend", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"value", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
    {"info", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(3), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

// The body takes two columns: the block itself at column 3 and, through extraOffset, its length at
// column 2, which is byte 8. The length has no field name of its own, so text cannot set it by
// name.
const OxfFieldDesc codeFields[] = {
    {"address", OxfLineAddress, nullptr, nullptr, "cpuAddr", at(4), nullptr, 0},
    {"storageClass", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(1), nullptr, 0},
    {"body", OxfBinary, nullptr, nullptr, nullptr, at(3), nullptr, at(2)},
    {"cpuAddr", OxfLineCpuAddress, nullptr, nullptr, "address", at(4), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc attribFields[] = {{"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"value", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc codeAttrFields[] = {{"memSpace", OxfNumber, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                       {"minAddr", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
                                       {"maxAddr", OxfAddress, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                       {"attr", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
                                       {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

} // namespace

// SchemaLookups numbers its field lookups by the order of these rows, and oxfFindField derives the
// same number from a row's address. A new table can go anywhere before the null row, which ends
// the building loop.
const OxfTableDesc oxfTables[] = {{"Symbol", symbolFields, MkSymbol, SymbolColumns},
                                  {"Module", moduleFields, MkModule, ModuleColumns},
                                  {"Source", sourceFields, MkSource, SourceColumns},
                                  {"Block", blockFields, MkBlock, BlockColumns},
                                  {"Line", lineFields, MkLine, LineColumns},
                                  {"Type", typeFields, MkType, TypeColumns},
                                  {"Member", memberFields, MkMember, MemberColumns},
                                  {"Range", rangeFields, MkRange, RangeColumns},
                                  {"Code", codeFields, MkCode, CodeColumns},
                                  {"Attrib", attribFields, MkAttrib, AttribColumns},
                                  {"CodeAttr", codeAttrFields, MkCodeAttr, CodeAttrColumns},
                                  {nullptr, nullptr, 0, 0}};

namespace {

// The format's names are ASCII, so folding ASCII letters is the whole of the case-insensitive match;
// a table keeps the per-character cost to one load, with no library call and no locale.
struct AsciiFold {
    unsigned char lower[256];
    // The empty initializer clears the array first, which a constexpr constructor needed before
    // C++20.
    constexpr AsciiFold() : lower() {
        for (int c = 0; c < 256; ++c)
            lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr AsciiFold asciiFold;

inline unsigned char folded(char c) {
    // Where char is signed, the byte 0xC4 would be the index -60 without the cast; with it the
    // index is 196.
    return asciiFold.lower[static_cast<unsigned char>(c)];
}

} // namespace

bool oxfSameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = folded(*a);
        if (x != folded(*b))
            return false;
        // Both characters are equal here, so a zero means that both names end together. A mere
        // prefix has failed above: "io" against "iob" compares 0 with 'b'.
        if (x == 0)
            return true;
    }
}

namespace {

// A fixed list of names looked up without regard to case by a hash of the lower-case letters, built
// once: every field of every record is looked up by name.
class NameLookup {
public:
    // A name that is already there (in any case) keeps its first value, as a search in order would.
    void add(const char* name, int value) {
        const std::uint32_t h = hash(name);
        // The mask replaces a remainder and is right only while Slots is a power of two.
        std::size_t slot = h & (Slots - 1);
        // Walks on from the home slot to the first free one. Both this loop and the one in find
        // end only at a free slot, so a list must always leave at least one.
        while (slots_[slot].name) {
            if (slots_[slot].hash == h && oxfSameName(slots_[slot].name, name))
                return;
            slot = (slot + 1) & (Slots - 1);
        }
        // Only the pointer to the name is kept, so the text must outlive the lookup, as the
        // literals of the schema do.
        slots_[slot] = {name, value, h};
    }
    // The value of the name, or -1. The whole hash is compared first, so a name is spelled out only
    // against the one it almost surely is.
    int find(const char* name) const {
        const std::uint32_t h = hash(name);
        // A free slot proves the name absent, because add would have used it and nothing is ever
        // removed. The step wraps from slot 127 to 0.
        for (std::size_t slot = h & (Slots - 1); slots_[slot].name; slot = (slot + 1) & (Slots - 1))
            if (slots_[slot].hash == h && oxfSameName(slots_[slot].name, name))
                return slots_[slot].value;
        return -1;
    }

private:
    // Room for every list of the format with most slots free.
    static constexpr std::size_t Slots = 128;
    // This is 32-bit FNV-1a over the folded letters, so "Symbol" and "SYMBOL" get the same hash.
    // The product wraps, as unsigned arithmetic does.
    static std::uint32_t hash(const char* name) {
        std::uint32_t h = 2166136261u;
        for (const char* p = name; *p; ++p)
            h = (h ^ std::uint32_t(folded(*p))) * 16777619u;
        // The slot is taken from the low seven bits alone, so the high half is mixed into them.
        return h ^ (h >> 16);
    }
    struct Slot {
        // A null name marks the slot as free.
        const char* name = nullptr;
        int value = -1;
        std::uint32_t hash = 0;
    };
    Slot slots_[Slots];
};

struct SchemaLookups {
    NameLookup tables;
    std::vector<NameLookup> fields; // by the table's place in oxfTables
    std::vector<std::pair<const OxfEnumItem*, NameLookup>> enumerations;

    SchemaLookups() {
        // Several fields may share one list, as three do with oxfStorageClasses; a list already
        // indexed is recognized by its address and skipped.
        auto addEnumeration = [this](const OxfEnumItem* list) {
            for (const auto& [known, lookup] : enumerations)
                if (known == list)
                    return;
            NameLookup lookup;
            // Stores the place, not the enumeration value: "iob" gets 6, while its value is 0x31.
            for (int i = 0; list[i].name; ++i)
                lookup.add(list[i].name, i);
            enumerations.emplace_back(list, lookup);
        };
        for (int t = 0; oxfTables[t].name; ++t) {
            tables.add(oxfTables[t].name, t);
            // One lookup is appended per row, so fields[t] belongs to oxfTables[t]. The reference
            // holds only until the next append may move the vector, and is used within this pass
            // alone.
            NameLookup& byName = fields.emplace_back();
            for (int f = 0; oxfTables[t].fields[f].name; ++f) {
                byName.add(oxfTables[t].fields[f].name, f);
                if (const OxfEnumItem* list = oxfTables[t].fields[f].enumeration)
                    addEnumeration(list);
            }
        }
        // Indexes the public lists even if no field should refer to them; those met above are
        // skipped.
        for (const OxfEnumItem* list : {oxfLanguages, oxfStorageClasses, oxfTypeKinds})
            addEnumeration(list);
    }
};

// Built on the first call, which the language makes safe between threads, and only read
// afterwards.
const SchemaLookups& lookups() {
    static const SchemaLookups built;
    return built;
}

} // namespace

const OxfTableDesc* oxfFindTable(const char* name) {
    const int found = lookups().tables.find(name);
    return found < 0 ? nullptr : &oxfTables[found];
}

int oxfFindField(const OxfTableDesc& table, const char* name) {
    // For a row of oxfTables the distance is its number, 1 for Module, which picks that table's
    // lookup. The row must therefore be passed by reference as oxfFindTable gave it, not as a
    // copy.
    const std::ptrdiff_t place = &table - oxfTables;
    const SchemaLookups& all = lookups();
    if (place >= 0 && std::size_t(place) < all.fields.size())
        return all.fields[std::size_t(place)].find(name);
    for (int i = 0; table.fields[i].name; ++i)
        if (oxfSameName(table.fields[i].name, name))
            return i;
    return -1;
}

const OxfEnumItem* oxfFindEnumItem(const OxfEnumItem* list, const char* name) {
    // The list is known by its address, not its contents; one that is not indexed is searched item
    // by item below, with the same result of first match or null.
    for (const auto& [known, lookup] : lookups().enumerations)
        if (known == list) {
            const int found = lookup.find(name);
            return found >= 0 ? &list[found] : nullptr;
        }
    for (const OxfEnumItem* e = list; e->name; ++e)
        if (oxfSameName(e->name, name))
            return e;
    return nullptr;
}

// On failure the value is left as it was, so the caller must look at the result; 0 is a valid
// value, as for "static".
bool oxfFindEnum(const OxfEnumItem* list, const char* name, std::uint32_t& value) {
    const OxfEnumItem* item = oxfFindEnumItem(list, name);
    if (item)
        value = item->value;
    return item != nullptr;
}

int oxfFindSpace(const char* name) {
    // The place is the space code, so "reg" gives 2. The null at 0 is skipped before comparing,
    // and -1 means unknown.
    for (int i = 0; i < 10; ++i)
        if (oxfSpaces[i] && oxfSameName(oxfSpaces[i], name))
            return i;
    return -1;
}
