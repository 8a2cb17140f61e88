#include "KivStatus/StatusCellTable.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "KivManager/KivTargetUtil.h"
#include "core/DefFieldBits.h"
#include "core/DefTree.h"
#include "core/KivframeDebug.h"

namespace {

// The address space of a register whose Memory names none of the universe's.
constexpr std::int32_t fallbackSpace = 6;

bool isWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The key stands in the layout as a whole word: not preceded and not followed by a letter or digit.
bool layoutHasWord(const std::string& layout, const std::string& key) {
    if (key.empty())
        return false;
    for (std::size_t at = layout.find(key); at != std::string::npos; at = layout.find(key, at + 1)) {
        const bool before = at > 0 && isWordCharacter(layout[at - 1]);
        const std::size_t end = at + key.size();
        const bool after = end < layout.size() && isWordCharacter(layout[end]);
        if (!before && !after)
            return true;
    }
    return false;
}

// The Type word of a Label, or null without one.
const char* labelType(const DefTree& tree, DefHandle label) {
    const DefHandle field = tree.findField(label, "Type");
    if (field == 0 || tree.getValueCount(field) < 1)
        return nullptr;
    const DefHandle value = tree.getValue(field, 0);
    const std::int32_t kind = tree.getValueType(value);
    const char* text = kind == DefClassIdent    ? tree.getIdent(value)
                       : kind == DefClassString ? tree.getText(value)
                                                : "";
    return text != nullptr ? text : "";
}

DefHandle firstRecordOf(const DefTree& tree, const char* name) {
    DefHandle found = 0;
    defForEachRecord(tree, tree.getRoot(), name, [&](DefHandle record) {
        found = record;
        return false;
    });
    return found;
}

// Where a field lies: the definitions write it as a `Bits` text ("23-0", "16"), older ones as Bit0 and
// Size; Bits wins where both stand. The cell's value is one run of bits under a mask, so a field of
// several ranges cannot be shown by it.
bool fieldPlace(const DefTree& tree, DefHandle field, std::int32_t& bit0, std::int32_t& bits) {
    const char* text = defGetText(tree, field, "Bits", "");
    if (*text == 0) {
        bit0 = defGetNumber(tree, field, "Bit0", 0);
        bits = defGetNumber(tree, field, "Size", 1);
        return true;
    }
    RegBitRange ranges[REG_FIELD_RANGES] = {};
    if (!parseFieldBits(text, ranges) || ranges[1].count != 0)
        return false;
    bit0 = ranges[0].first;
    bits = ranges[0].count;
    return true;
}

} // namespace

StatusLabelKind statusLabelKind(const char* type) {
    // One classification for counting and building: a missing Type is a text, the words are compared
    // without regard to case, and another word makes nothing.
    if (type == nullptr)
        return StatusLabelKind::Text;
    if (::strcasecmp(type, "cpureg") == 0)
        return StatusLabelKind::Rename;
    if (::strcasecmp(type, "text") == 0)
        return StatusLabelKind::Text;
    if (::strcasecmp(type, "button") == 0)
        return StatusLabelKind::Button;
    if (::strcasecmp(type, "emuvar") == 0 || ::strcasecmp(type, "sysvar") == 0)
        return StatusLabelKind::Variable;
    return StatusLabelKind::None;
}

namespace {

// The cell of one Register record; none when the record is left out (logged).
std::optional<StatusCellDef> registerCell(const DefTree& cpu, DefHandle reg, const std::string& name,
                                          const DefTree* emu, const StatusSpaceLookup& spaceIndex,
                                          const StatusRegisterCode& registerCode) {
    const std::int32_t size = defGetNumber(cpu, reg, "Size", 32);
    if (size < 1 || size > 32) {
        KIV_LOG(2, "Status register " + name + " of " + std::to_string(size) +
                       " bits does not fit a 32-bit value; left out");
        return std::nullopt;
    }
    StatusCellDef def;
    def.bits = size;
    def.key = def.label = name;
    const std::string memory = defGetText(cpu, reg, "Memory", "");
    const std::uint32_t addr = static_cast<std::uint32_t>(defGetNumber(cpu, reg, "Addr", 0));
    if (!memory.empty()) {
        const std::int32_t index = spaceIndex ? spaceIndex(memory) : -1;
        def.space = index >= 0 ? index : fallbackSpace;
        def.address = addr;
    } else {
        def.space = -1;
        std::int32_t index = 0;
        def.address = emu != nullptr && getEmuIndex("Cpu", name.c_str(), &index, *emu) != 0
                          ? static_cast<std::uint32_t>(index)
                          : addr;
        if (emu == nullptr)
            KIV_LOG(2, "getEmuIndex: Unknown objKind");
        if (registerCode) {
            const std::optional<std::uint32_t> code = registerCode(def.address);
            if (!code) {
                KIV_LOG(2, "Status register " + name + " has no emulator register; left out");
                return std::nullopt;
            }
            def.address = *code;
        }
    }
    return def;
}

// The cells of the register's Field records, after the register's own.
void addFieldCells(const DefTree& cpu, DefHandle reg, const std::string& name,
                   std::vector<StatusCellDef>& defs) {
    defForEachRecord(cpu, reg, "Field", [&](DefHandle field) {
        const std::string fieldName = defGetText(cpu, field, "Name", "");
        std::int32_t bit0 = 0;
        std::int32_t bits = 0;
        if (!fieldPlace(cpu, field, bit0, bits)) {
            KIV_LOG(2, "Status field " + fieldName + " of " + name +
                           " has a Bits text that is not one range of bits; left out");
            return true;
        }
        if (bits < 1 || bit0 < 0 || bits > 32 || bit0 > 32 - bits) {
            KIV_LOG(2, "Status field " + fieldName + " of " + name +
                           " lies outside a 32-bit register; left out");
            return true;
        }
        StatusCellDef sub;
        sub.bits = bits;
        sub.key = sub.label = fieldName;
        sub.parentName = name;
        sub.mask = static_cast<std::uint32_t>((std::uint64_t(1) << bits) - 1) << bit0;
        sub.space = -1;
        defs.push_back(sub);
        return true;
    });
}

// The Layout field's lines, each made as wide as the widest.
std::string layoutText(const DefTree& ui, DefHandle layoutField) {
    std::string layout;
    std::vector<std::string> lines;
    std::size_t width = 0;
    for (DefHandle field = layoutField; field != 0; field = ui.getNextSame(field)) {
        if (DefTree::isRecord(field))
            continue;
        for (std::int32_t i = 0; i < ui.getValueCount(field); ++i) {
            const char* text = ui.getText(ui.getValue(field, i));
            lines.emplace_back(text != nullptr ? text : "");
            width = std::max(width, lines.back().size());
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].resize(width, ' ');
        layout += (i > 0 ? "\n" : "") + lines[i];
    }
    return layout;
}

// A "cpureg" label gives the first register shown as its value the label's name; a later register
// already of that name loses its cell.
void renameRegister(std::vector<StatusCellDef>& defs, std::size_t registerCount, const std::string& name,
                    const std::string& value) {
    bool renamed = false;
    for (std::size_t i = 0; i < registerCount; ++i) {
        if (!renamed && defs[i].label == value) {
            defs[i].label = name;
            renamed = true;
        } else if (renamed && defs[i].label == name) {
            defs[i].label.clear();
            defs[i].key.clear();
        }
    }
}

// The cells of the status record's Label records, after the registers'.
void addLabelCells(const DefTree& ui, DefHandle status, std::size_t registerCount,
                   std::vector<StatusCellDef>& defs) {
    defForEachRecord(ui, status, "Label", [&](DefHandle label) {
        const std::string name = defGetText(ui, label, "Name", "");
        const std::string value = defGetText(ui, label, "Value", "");
        const char* type = labelType(ui, label);
        StatusCellDef def;
        def.key = name;
        def.label = value;
        def.space = -1;
        switch (statusLabelKind(type)) {
        case StatusLabelKind::Rename: {
            renameRegister(defs, registerCount, name, value);
            return true;
        }
        case StatusLabelKind::Text:
            def.bits = 0;
            break;
        case StatusLabelKind::Button:
            def.bits = -1;
            break;
        case StatusLabelKind::Variable: {
            std::string word = type;
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            def.bits = 0;
            def.type = word;
            break;
        }
        case StatusLabelKind::None:
            return true;
        }
        defs.push_back(def);
        return true;
    });
}

// Without a Layout: one line per cell, its label followed by room for its value.
std::string lineByLineLayout(const std::vector<StatusCellDef>& defs) {
    std::string layout;
    std::size_t width = 0;
    for (const StatusCellDef& def : defs)
        width = std::max(width, def.label.size() + static_cast<std::size_t>((def.bits + 3) / 4) + 3);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        std::string line = defs[i].label;
        line.resize(std::max(width, line.size()), '_');
        layout += (i > 0 ? "\n" : "") + line;
    }
    return layout;
}

} // namespace

StatusCellTable buildStatusCells(const DefTree* cpu, const DefTree* ui, const DefTree* emu,
                                 const StatusSpaceLookup& spaceIndex,
                                 const StatusRegisterCode& registerCode) {
    StatusCellTable table;
    std::vector<StatusCellDef>& defs = table.definitions;
    if (cpu != nullptr) {
        defForEachRecord(*cpu, cpu->getRoot(), "Register", [&](DefHandle reg) {
            const std::string name = defGetText(*cpu, reg, "Name", "");
            const std::optional<StatusCellDef> def =
                registerCell(*cpu, reg, name, emu, spaceIndex, registerCode);
            if (!def)
                return true;
            defs.push_back(*def);
            addFieldCells(*cpu, reg, name, defs);
            return true;
        });
    }
    const std::size_t registerCount = defs.size();
    const DefHandle status = ui != nullptr ? firstRecordOf(*ui, "Status") : 0;
    const DefHandle layoutField = status != 0 ? ui->findField(status, "Layout") : 0;
    if (layoutField != 0) {
        table.layout += layoutText(*ui, layoutField);
        addLabelCells(*ui, status, registerCount, defs);
        // A register's cell is found by its label where the layout writes it as a word.
        for (std::size_t i = 0; i < registerCount; ++i) {
            defs[i].key = defs[i].label;
            if (!layoutHasWord(table.layout, defs[i].key))
                defs[i].key.clear();
        }
    } else {
        table.layout += lineByLineLayout(defs);
    }
    return table;
}

std::string statusBankText(const std::vector<std::pair<std::string, std::uint32_t>>& areas) {
    std::string text;
    for (const auto& [name, bank] : areas) {
        if (!text.empty())
            text += ' ';
        text += name.empty() ? "B=" : "B(" + name + ")=";
        text += bank < 65535 ? std::to_string(bank) : "?";
    }
    return text;
}
