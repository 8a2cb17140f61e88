#pragma once
#include "core/DefTree.h"

// Hands its tree and name on: the reads are its callers'.
inline int numberOf(const DefTree& tree, DefHandle record, const char* key) {
    return defGetNumber(tree, record, key, 0);
}

// Reads its own tree: the name its caller gives is read from it.
struct Holder {
    const DefTree* tree = nullptr;
    DefHandle firstOf(const char* name) const { return tree->findField(tree->getRoot(), name); }
};
