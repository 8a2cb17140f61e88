#include "KivDrm/KivDrmCntMap.h"

#include <algorithm>

namespace {

void resetNode(KivDrmCntMap::Node& node) {
    node.total = 0;
    node.maximum = 0;
    node.counter.fill(0);
    for (auto& child : node.child)
        if (child)
            resetNode(*child);
}

} // namespace

void KivDrmCntMap::add(std::uint32_t address) {
    Node* path[4] = {&root_, nullptr, nullptr, nullptr};
    for (int level = 1; level < 4; ++level) {
        auto& slot = path[level - 1]->child[(address >> (32 - 8 * level)) & 0xFF];
        if (!slot)
            slot = std::make_unique<Node>();
        path[level] = slot.get();
    }
    Node& leaf = *path[3];
    const std::uint32_t hits = ++leaf.counter[address & 0xFF];
    ++leaf.total;
    leaf.maximum = std::max(leaf.maximum, hits);
    for (int level = 2; level >= 0; --level) {
        ++path[level]->total;
        path[level]->maximum = std::max(path[level]->maximum, path[level + 1]->maximum);
    }
}

void KivDrmCntMap::reset() {
    resetNode(root_);
}

std::uint32_t KivDrmCntMap::count(std::uint32_t address) const {
    const Node* node = &root_;
    for (int level = 1; level < 4 && node != nullptr; ++level)
        node = node->child[(address >> (32 - 8 * level)) & 0xFF].get();
    return node != nullptr ? node->counter[address & 0xFF] : 0;
}
