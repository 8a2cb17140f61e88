/*
 * Turns processor and configuration records of a definition tree into what a selection dialog
 * offers. buildCpuTree() arranges the processors under their groups, and the endian functions tell
 * whether a chosen record leaves the byte order open and which record then stands for it.
 * offeredConfigurations() filters configurations by option bits. Records are walked from `first`
 * through getNextSame(), so `first` must be the earliest of its run, and the results hold handles
 * that mean something only together with the same tree.
 */
#include "CpuSelection.h"

#include <strings.h>

// Gathers the values of all fields with this name, not just the first; values that are not strings
// are left out.
std::vector<std::string> defTextValues(const DefTree& tree, DefHandle record, const char* name) {
    std::vector<std::string> values;
    for (DefHandle field = tree.findField(record, name); field != 0; field = tree.getNextSame(field)) {
        if (!DefTree::isField(field))
            continue;
        for (int32_t i = 0; i < tree.getValueCount(field); ++i) {
            const DefHandle value = tree.getValue(field, i);
            if (tree.getValueType(value) == DefClassString)
                values.emplace_back(tree.getText(value));
        }
    }
    return values;
}

namespace {

bool hasField(const DefTree& tree, DefHandle record, const char* name) {
    const DefHandle field = tree.findField(record, name);
    return field != 0 && DefTree::isField(field);
}

// Adds the record once for each pairing of label and group: two labels and two groups give four
// entries with the same record. Without a group, the labels stand at the top level.
void addCpu(const DefTree& tree, DefHandle record, std::vector<CpuTreeNode>& top) {
    std::vector<std::string> labels = defTextValues(tree, record, "UIName");
    if (labels.empty())
        labels.emplace_back(defGetText(tree, record, "Name", ""));
    std::vector<std::string> groups;
    for (std::string& group : defTextValues(tree, record, "Group"))
        if (!group.empty())
            groups.push_back(std::move(group));
    for (const std::string& label : labels) {
        if (label.empty())
            continue;
        if (groups.empty()) {
            top.push_back({label, record, {}});
            continue;
        }
        for (const std::string& group : groups) {
            CpuTreeNode* node = nullptr;
            // Record 0 marks a group, so a processor with the same text is not mistaken for one.
            // Case is ignored, and the group keeps its first spelling.
            for (CpuTreeNode& candidate : top)
                if (candidate.record == 0 && strcasecmp(candidate.text.c_str(), group.c_str()) == 0) {
                    node = &candidate;
                    break;
                }
            // Adding to `top` may move its nodes, so the pointer is looked up again for each group
            // and not kept.
            if (node == nullptr)
                node = &top.emplace_back(CpuTreeNode{group, 0, {}});
            node->children.push_back({label, record, {}});
        }
    }
}

} // namespace

std::vector<CpuTreeNode> buildCpuTree(const DefTree& tree, DefHandle first) {
    std::vector<CpuTreeNode> top;
    for (DefHandle record = first; record != 0; record = tree.getNextSame(record))
        if (hasField(tree, record, "BigEndian"))
            addCpu(tree, record, top);
    // When no record with a "BigEndian" field yields an entry, all records are taken, so the tree
    // is not left empty merely because that field is missing.
    if (top.empty())
        for (DefHandle record = first; record != 0; record = tree.getNextSame(record))
            addCpu(tree, record, top);
    return top;
}

// A "BigEndian" of 2 leaves the order to the user; 1 fixes it as big, which cpuEndianIndex()
// reports as 1.
bool cpuEndianChoosable(const DefTree& tree, DefHandle record) {
    return defGetNumber(tree, record, "BigEndian", 0) == 2;
}

int cpuEndianIndex(const DefTree& tree, DefHandle record) {
    return defGetNumber(tree, record, "BigEndian", 0) == 1 ? 1 : 0;
}

DefHandle chooseCpuRecord(const DefTree& tree, DefHandle first, DefHandle entry, bool bigEndian) {
    if (!bigEndian || !cpuEndianChoosable(tree, entry))
        return entry;
    // The big-endian variant is a record of its own, found by name: "X" leads to "X-BE". If there
    // is none, the chosen entry stands.
    const std::string twin = std::string(defGetText(tree, entry, "Name", "")) + "-BE";
    for (DefHandle record = first; record != 0; record = tree.getNextSame(record))
        if (strcasecmp(defGetText(tree, record, "Name", ""), twin.c_str()) == 0)
            return record;
    return entry;
}

std::vector<OfferedConfiguration> offeredConfigurations(const DefTree& tree, DefHandle first,
                                                        std::uint32_t optionMask) {
    std::vector<OfferedConfiguration> offered;
    for (DefHandle record = first; record != 0; record = tree.getNextSame(record)) {
        const auto option = static_cast<std::uint32_t>(defGetNumber(tree, record, "Option", 0));
        // Option 0 means offered everywhere; otherwise one shared bit is enough. Option 6 passes
        // with mask 4 but not with mask 1.
        if (option != 0 && (option & optionMask) == 0)
            continue;
        std::string text = defGetText(tree, record, "UIName", "");
        if (text.empty())
            text = defGetText(tree, record, "ConfigName", "");
        offered.push_back({std::move(text), record});
    }
    return offered;
}
