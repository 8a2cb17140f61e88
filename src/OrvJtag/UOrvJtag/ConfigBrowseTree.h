#pragma once
// The records a browse dialog offers, grouped by their "Group" paths ("ARM/Cortex\M") into nested group
// nodes. Nodes are appended, never sorted: a group stands where its first record brings it.

#include "interfaces/IOrvJtagCfg.h"

#include <memory>
#include <string>
#include <vector>

struct ConfigBrowseNode {
    std::string text;
    JtagCfgRecord* record = nullptr; // null for a group node
    std::vector<std::unique_ptr<ConfigBrowseNode>> children;
    bool isRecord() const { return record != nullptr; }
};

// The sibling records of parent (null: the root) whose key names match the pattern (null: "*").
std::vector<std::unique_ptr<ConfigBrowseNode>> buildConfigBrowseTree(IOrvJtagCfg* cfg, JtagCfgRecord* parent,
                                                                     const char* pattern);
