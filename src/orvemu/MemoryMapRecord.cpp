/*
 * Builds the record of one memory from the parsed CPU definition. Numeric fields are looked up in
 * an optional override first, then in the memory's own entry, then fall back to a default. Blocks
 * and mapper attributes come from the definition alone, and the blocks inherit limits already
 * resolved, so the scalar fields have to be read first.
 */
#include "orvemu/MemoryMapRecord.h"

#include <strings.h>

#include "KivDataSrc/KivDataSrcBase.h"

namespace {

// Handle 0 stands for "not there": a missing record or field, a nested record where a value is
// expected, and an empty field all give it. Callers test the handle, not the number, so an
// explicit 0 in the definition still counts as given.
DefHandle valueOf(const DefTree& tree, DefHandle record, const char* key) {
    if (record == 0)
        return 0;
    DefHandle field = tree.findField(record, key);
    if (field == 0 || DefTree::isRecord(field) || tree.getValueCount(field) < 1)
        return 0;
    return tree.getValue(field, 0);
}

std::uint32_t numberIn(const DefTree& tree, DefHandle value) {
    return static_cast<std::uint32_t>(tree.getValueType(value) == DefClassInteger ? tree.getInteger(value)
                                                                                  : tree.getNumber(value));
}

// The result is never null, so it can go straight into strcasecmp() or a std::string.
const char* textIn(const DefTree& tree, DefHandle value) {
    const char* text = tree.getValueType(value) == DefClassIdent ? tree.getIdent(value) : tree.getText(value);
    return text != nullptr ? text : "";
}

// The attribute bits a list of names stands for; "None" and unknown names add nothing.
std::uint16_t attributeBits(const DefTree& tree, DefHandle record, const char* key) {
    DefHandle field = tree.findField(record, key);
    if (field == 0 || DefTree::isRecord(field))
        return 0;
    std::uint16_t bits = 0;
    for (std::int32_t i = 0; i < tree.getValueCount(field); ++i) {
        const char* name = textIn(tree, tree.getValue(field, i));
        // The check for an empty name keeps a nameless table entry from matching a value without
        // text, which textIn() returns as "".
        for (const auto& attribute : kivAttrNames)
            if (attribute.name[0] != '\0' && strcasecmp(attribute.name, name) == 0)
                bits |= attribute.bit;
    }
    return bits;
}

} // namespace

MemoryMapRecord readMemoryMapRecord(const DefTree& definition, DefHandle memory, const DefTree* overrideTree,
                                    DefHandle override) {
    MemoryMapRecord record;
    // Without a tree the handle has no meaning; clearing it keeps the lookup below from
    // dereferencing the null pointer.
    if (overrideTree == nullptr)
        override = 0;
    // The override's field, else the memory's, else the default.
    auto number = [&](const char* key, std::uint32_t fallback) {
        if (DefHandle value = override != 0 ? valueOf(*overrideTree, override, key) : 0)
            return numberIn(*overrideTree, value);
        if (DefHandle value = valueOf(definition, memory, key))
            return numberIn(definition, value);
        return fallback;
    };
    // The name is taken from the memory itself even with an override, and it is the key for the
    // mapper lookup further down.
    if (DefHandle value = valueOf(definition, memory, "Name"))
        record.name = textIn(definition, value);
    record.elemSize = number("Elemsize", 8);
    record.swap = number("Swap", 0);
    record.min = number("Min", 0);
    record.max = number("Max", 0xFFFFFFFF);
    record.addrIncr = number("Addrincr", 1);
    record.accessSize = static_cast<std::uint8_t>(number("AccessSize", 0));
    record.bankSize = number("BankSize", 0);
    record.bankBase = number("BankBase", 0);
    record.bankMax = number("BankMax", 0);
    record.bankStyle = number("BankStyle", 0);

    for (DefHandle item = memory != 0 ? definition.findField(memory, "Block") : 0; item != 0;
         item = definition.getNextSame(item)) {
        if (!DefTree::isRecord(item))
            continue;
        // A block's missing fields come from the record: with a memory at 0x100 to 0x1FF, a block
        // giving only Max 0x17F covers 0x100 to 0x17F.
        auto blockNumber = [&](const char* key, std::uint32_t fallback) {
            DefHandle value = valueOf(definition, item, key);
            return value != 0 ? numberIn(definition, value) : fallback;
        };
        record.blocks.push_back({blockNumber("Min", record.min), blockNumber("Max", record.max),
                                 static_cast<std::uint8_t>(blockNumber("AccessSize", record.accessSize))});
    }

    DefHandle mapper = definition.findField(definition.getRoot(), "Mapper");
    if (mapper != 0 && DefTree::isRecord(mapper)) {
        record.servicedMapping = attributeBits(definition, mapper, "ServicedMapping");
        for (DefHandle entry = definition.findField(mapper, "Memory"); entry != 0;
             entry = definition.getNextSame(entry)) {
            DefHandle name = DefTree::isRecord(entry) ? valueOf(definition, entry, "Name") : 0;
            // Names compare without regard to case, and the first matching entry wins. With no
            // match, mapping keeps its initial value.
            if (name != 0 && strcasecmp(textIn(definition, name), record.name.c_str()) == 0) {
                record.mapping = attributeBits(definition, entry, "Mapping");
                break;
            }
        }
    }
    return record;
}
