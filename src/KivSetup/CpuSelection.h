#pragma once
// What the CPU and configuration selection dialogs offer and choose, from the records of an emulator's
// definition: the CPU tree (groups and labels, big-endian twins) and the configurations an option mask
// allows. The dialogs only show these lists and hand back the chosen record.

#include <cstdint>
#include <string>
#include <vector>

#include "core/DefTree.h"

// A node of the CPU tree: a group (record 0) with its entries, or a CPU entry with its record.
struct CpuTreeNode {
    std::string text;
    DefHandle record = 0;
    std::vector<CpuTreeNode> children;
};

// The text values of every field of that name in the record, in order.
std::vector<std::string> defTextValues(const DefTree& tree, DefHandle record, const char* name);

// The tree over first and its same-named followers: only records with a BigEndian field when any has
// one; a label per UIName (or the Name), under each non-empty Group (found without regard to case) or
// at the top level.
std::vector<CpuTreeNode> buildCpuTree(const DefTree& tree, DefHandle first);

// Whether the user chooses the endianness of an entry (BigEndian 2), and the list index it shows
// otherwise (1 for a big-endian-only record, else 0).
bool cpuEndianChoosable(const DefTree& tree, DefHandle record);
int cpuEndianIndex(const DefTree& tree, DefHandle record);

// The record OK gives for an entry: its "-BE" twin when big-endian is chosen for a record that allows
// both, else the entry's own record.
DefHandle chooseCpuRecord(const DefTree& tree, DefHandle first, DefHandle entry, bool bigEndian);

// The configurations offered under the option mask: UIName (or ConfigName) and the record.
struct OfferedConfiguration {
    std::string text;
    DefHandle record = 0;
};
std::vector<OfferedConfiguration> offeredConfigurations(const DefTree& tree, DefHandle first,
                                                        std::uint32_t optionMask = 0xFFFFFFFFu);
