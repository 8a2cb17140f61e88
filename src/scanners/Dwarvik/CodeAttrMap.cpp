#include "CodeAttrMap.h"

#include "DwarvikState.h"
#include "OxfWriter.h"
#include "PodArray.h"
#include "UnitContext.h"

#include <algorithm>
#include <cstdio>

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

// Data first at one address for ELF, where a mapping symbol "$d" and a function may share it; code first
// for COFF, whose literal markers follow the code they sit in.
bool lessAttr(const CodeAttr& a, const CodeAttr& b, int direction) {
    if (a.address != b.address)
        return a.address < b.address;
    if (a.attribute == b.attribute)
        return false;
    if (a.attribute == 0 || b.attribute == 0)
        return a.attribute == 0;
    bool aData = (a.attribute & 0x80) != 0;
    bool bData = (b.attribute & 0x80) != 0;
    if (aData != bData)
        return direction == 1 ? aData : bData;
    return a.attribute < b.attribute;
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
    // Entries that neither orders first are equal in every field, so an unstable sort, which needs no
    // buffer of half the table, gives the same order as a stable one.
    std::sort(e.begin(), e.end(),
              [direction](const CodeAttr& a, const CodeAttr& b) { return lessAttr(a, b, direction); });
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
