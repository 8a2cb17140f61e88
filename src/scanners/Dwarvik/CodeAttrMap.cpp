#include "CodeAttrMap.h"

#include "DwarvikState.h"
#include "OxfWriter.h"
#include "PodArray.h"
#include "UnitContext.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct CodeAttr {
    uint32_t address;
    uint32_t attribute;
};

struct CodeAttrTable {
    bool exists = false;
    PodArray<CodeAttr> entries;
};

CodeAttrTable& table() {
    static CodeAttrTable t;
    return t;
}

// At one address: no code (0) first, then data before code for ELF, where a mapping symbol "$d" and a
// function may share it, and code before data for COFF, whose literal markers follow the code they sit
// in; within each kind the smaller attribute first. As a number that orders so: the attributes of each
// kind (bit 7 tells them apart) are 2^31 values, so each of the 2^32 takes a place of its own in 32 bits,
// from which it is told back. direction 1 puts data first, -1 code.
constexpr uint32_t kSecondKind = 0x80000000u;

uint32_t placeOf(uint32_t attribute, int direction) {
    const uint32_t data = attribute >> 7 & 1;
    const uint32_t value = (attribute >> 8) << 7 | (attribute & 0x7F);
    if (direction == 1)
        return value + data + (static_cast<uint32_t>(attribute != 0 && data == 0) << 31);
    return value + (data << 31);
}

uint32_t attributeAt(uint32_t place, int direction) {
    bool data = false;
    if (direction == 1) {
        data = place != 0 && place <= kSecondKind;
        place -= data ? 1 : place > kSecondKind ? kSecondKind : 0;
    } else {
        data = place >= kSecondKind;
        place -= data ? kSecondKind : 0;
    }
    return (place >> 7) << 8 | (data ? 0x80 : 0) | (place & 0x7F);
}

// While the table is sorted, each entry holds its place where its attribute stood.
uint64_t keyOf(const CodeAttr& entry) {
    return uint64_t(entry.address) << 32 | entry.attribute;
}

// The bits in which the keys of [first, last) differ.
uint64_t varyingBits(const CodeAttr* first, const CodeAttr* last) {
    uint64_t any = 0;
    uint64_t all = ~uint64_t(0);
    for (const CodeAttr* entry = first; entry != last; ++entry) {
        const uint64_t key = keyOf(*entry);
        any |= key;
        all &= key;
    }
    return any ^ all;
}

// A part of at most this many entries is sorted through a second list that stays in the cache.
constexpr size_t kSmallPart = 8192;

// A byte of the key at a time from the least significant, skipping the bytes all keys of the part share.
void sortSmallPart(CodeAttr* first, CodeAttr* last, uint64_t varying, std::vector<CodeAttr>& other) {
    const size_t n = static_cast<size_t>(last - first);
    int shifts[8];
    int passes = 0;
    for (int shift = 0; shift < 64; shift += 8)
        if ((varying >> shift & 0xFF) != 0)
            shifts[passes++] = shift;
    uint32_t counts[8][256] = {};
    for (const CodeAttr* entry = first; entry != last; ++entry) {
        const uint64_t key = keyOf(*entry);
        for (int p = 0; p < passes; ++p)
            ++counts[p][key >> shifts[p] & 0xFF];
    }
    other.resize(std::max(other.size(), n));
    CodeAttr* from = first;
    CodeAttr* to = other.data();
    for (int p = 0; p < passes; ++p) {
        uint32_t at = 0;
        for (uint32_t& count : counts[p]) {
            const uint32_t here = count;
            count = at;
            at += here;
        }
        for (size_t i = 0; i < n; ++i)
            to[counts[p][keyOf(from[i]) >> shifts[p] & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first)
        std::memcpy(first, from, n * sizeof(CodeAttr));
}

// [first, last) in the order of its keys. A large part is cut by the highest byte of its keys that
// differs, in place, and each piece sorted on its own: the table itself is the only large memory the sort
// touches, since fresh pages cost more than the sort where a virtual machine backs them as they are
// first written.
void sortPart(CodeAttr* first, CodeAttr* last, std::vector<CodeAttr>& other) {
    const uint64_t varying = varyingBits(first, last);
    if (varying == 0)
        return;
    if (static_cast<size_t>(last - first) <= kSmallPart) {
        sortSmallPart(first, last, varying, other);
        return;
    }
    const int shift = std::max(0, 63 - std::countl_zero(varying) - 7);
    const auto pieceOf = [shift](const CodeAttr& entry) {
        return static_cast<size_t>(keyOf(entry) >> shift & 0xFF);
    };
    size_t end[256] = {};
    for (const CodeAttr* entry = first; entry != last; ++entry)
        ++end[pieceOf(*entry)];
    size_t next[256];
    size_t at = 0;
    for (size_t piece = 0; piece < 256; ++piece) {
        next[piece] = at;
        at += end[piece];
        end[piece] = at;
    }
    // Each entry is swapped straight into the next free place of its piece.
    for (size_t piece = 0; piece < 256; ++piece) {
        while (next[piece] < end[piece]) {
            CodeAttr entry = first[next[piece]];
            for (size_t to = pieceOf(entry); to != piece; to = pieceOf(entry))
                std::swap(entry, first[next[to]++]);
            first[next[piece]++] = entry;
        }
    }
    size_t begin = 0;
    for (size_t piece = 0; piece < 256; ++piece) {
        sortPart(first + begin, first + end[piece], other);
        begin = end[piece];
    }
}

void sortEntries(PodArray<CodeAttr>& entries, int direction) {
    for (CodeAttr& entry : entries)
        entry.attribute = placeOf(entry.attribute, direction);
    std::vector<CodeAttr> other;
    sortPart(entries.begin(), entries.end(), other);
    for (CodeAttr& entry : entries)
        entry.attribute = attributeAt(entry.attribute, direction);
}

} // namespace

void InitCodeAttrMap() {
    CodeAttrTable& t = table();
    t.exists = true;
    t.entries.clear();
    t.entries.reserve(10240);
    t.entries.push_back({0, 0});
}

void ReserveCodeAttrs(uint32_t n) {
    table().entries.reserve(table().entries.size() + n);
}

void AddCodeAttr(uint32_t address, uint32_t attribute) {
    CodeAttrTable& t = table();
    if (!t.exists)
        return;
    if (UnitContext* unit = ParallelUnit()) {
        unit->codeAttrs.emplace_back(address + static_cast<uint32_t>(GetOxfAddressBase()), attribute);
        return;
    }
    t.entries.push_back({address + static_cast<uint32_t>(GetOxfAddressBase()), attribute});
}

void AppendCodeAttrs(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    CodeAttrTable& t = table();
    if (!t.exists)
        return;
    for (const auto& [address, attribute] : entries)
        t.entries.push_back({address, attribute});
}

uint32_t CodeAttrCount() {
    return static_cast<uint32_t>(table().entries.size());
}

bool CodeAttrMapExists() {
    return table().exists;
}

void DumpCodeAttrMap(const char* title, int testLevel) {
    if (testLevel == 0)
        return;
    WriteOxfComment("   ------------------------ ATTR MAP %s --------------------", title);
    const PodArray<CodeAttr>& entries = table().entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        WriteOxfComment(" %4d: 0x%08x 0x%02x", static_cast<int>(i), entries[i].address, entries[i].attribute);
        if (entries[i].attribute == 1 && entries[i].address % 4 != 0)
            WriteOxfCommentLine("//       - NOT ALLIGNED!");
    }
    WriteOxfCommentLine("//   ------------------------ end of map --------------------");
}

void WriteArmAttrMap(int testLevel) {
    CodeAttrTable& t = table();
    if (!t.exists)
        return;
    const DwarvikState& s = dwarvik();
    int direction = s.addressUnitFactor != 0 ? -1 : 1;
    PodArray<CodeAttr>& e = t.entries;
    sortEntries(e, direction);
    DumpCodeAttrMap("after sorting", testLevel);
    while (!e.empty() && (e.back().attribute & 0x80) != 0)
        e.pop_back();

    // Compressed in place: an entry kept is written at or before the one being read, never past it.
    size_t keptCount = 0;
    if (!e.empty()) {
        uint32_t last = e.back().address;
        for (size_t i = 0; i < e.size(); ++i) {
            bool endsWalk = false;
            if (i + 1 < e.size() && e[i].address == e[i + 1].address) {
                if (e[i].address == last && e[i].attribute == 0)
                    endsWalk = true;
                else
                    continue;
            }
            if (keptCount == 0 ||
                (e[i].attribute != e[keptCount - 1].attribute && e[i].address != e[keptCount - 1].address))
                e[keptCount++] = e[i];
            if (endsWalk)
                break;
        }
    }
    e.resize(keptCount);
    if (!e.empty() && e.back().address != 0xFFFFFFFF)
        e.push_back({0xFFFFFFFF, 0});
    const PodArray<CodeAttr>& kept = e;
    DumpCodeAttrMap("after compresion", testLevel);

    bool unaligned = false;
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        uint32_t minAddr = kept[i].address;
        uint32_t maxAddr = i + 2 == kept.size() ? 0xFFFFFFFF : kept[i + 1].address - 1;
        WriteOxfCodeAttr(static_cast<int>(i), minAddr, maxAddr, kept[i].attribute);
        if (s.attributeCheck && kept[i].attribute == 1 && minAddr % 4 != 0) {
            if (!unaligned)
                std::printf("ORVANE_WARNING_NOT_ALLIGNED_ARM_ATTR.\n");
            unaligned = true;
            std::printf("  WARNING - Not alligned ARM attribute at 0x%X\n", minAddr);
        }
        if (testLevel & 4)
            std::printf("0x%08X - 0x%08X = 0x%02X\n", minAddr, maxAddr, kept[i].attribute);
    }
    if (s.attributeCheck && !unaligned)
        std::printf("****** DEBUG *** all ARM attributes are alligned.\n");
    t.entries.release();
    t.exists = false;
}
