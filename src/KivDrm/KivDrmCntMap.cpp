/*
 * Counts hits per address in a tree of pages and answers totals, range sums and searches by count.
 * An add walks from the root to a leaf, creating pages on the way, then carries the new total and
 * maximum back up, so each page describes all that lies below it. The public operations lock the
 * mutex once and hand the work to static functions that do not lock; the mutex is not recursive,
 * so one locking operation must not call another.
 */
#include "KivDrm/KivDrmCntMap.h"

#include <algorithm>
#include <cassert>

namespace {

void clearNode(KivDrmCntMap::Node& node) {
    node.total = 0;
    node.maximum = 0;
    node.counter.fill(0);
    for (auto& child : node.child)
        if (child)
            clearNode(*child);
}

} // namespace

void KivDrmCntMap::add(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    Node* path[4] = {&root_, nullptr, nullptr, nullptr};
    for (int level = 1; level < 4; ++level) {
        // Each level takes the next lower address byte: 0x12345678 goes through slots 0x12, 0x34
        // and 0x56 to counter 0x78. Here level counts down from the root, while sum() and find()
        // number the root 3 and the leaf 0.
        auto& slot = path[level - 1]->child[(address >> (32 - 8 * level)) & 0xFF];
        if (!slot)
            slot = std::make_unique<Node>();
        path[level] = slot.get();
    }
    Node& leaf = *path[3];
    const std::uint32_t hits = ++leaf.counter[address & 0xFF];
    ++leaf.total;
    leaf.maximum = std::max(leaf.maximum, hits);
    // Runs from the leaf's parent up to the root, because each maximum is taken from the child
    // just updated. Only one counter has grown, so the other children need no look.
    for (int level = 2; level >= 0; --level) {
        ++path[level]->total;
        path[level]->maximum = std::max(path[level]->maximum, path[level + 1]->maximum);
    }
}

void KivDrmCntMap::clear() {
    std::lock_guard lock(mutex_);
    clearNode(root_);
}

std::uint32_t KivDrmCntMap::total() const {
    std::lock_guard lock(mutex_);
    return root_.total;
}

std::uint32_t KivDrmCntMap::max() const {
    std::lock_guard lock(mutex_);
    return root_.maximum;
}

std::uint32_t KivDrmCntMap::count(std::uint32_t address) const {
    std::lock_guard lock(mutex_);
    const Node* node = &root_;
    // A page that does not exist means no hits; reading does not create it.
    for (int level = 1; level < 4 && node != nullptr; ++level)
        node = node->child[(address >> (32 - 8 * level)) & 0xFF].get();
    return node != nullptr ? node->counter[address & 0xFF] : 0;
}

std::uint32_t KivDrmCntMap::sum(std::uint32_t address, std::uint32_t length) const {
    std::lock_guard lock(mutex_);
    // A range past the top of the address space ends there rather than beyond the root's slots.
    return sum(root_, rootLevel, address, std::min<std::uint64_t>(length, span(rootLevel) - address));
}

std::uint32_t KivDrmCntMap::sum(const Node& page, int level, std::uint64_t offset, std::uint64_t length,
                                std::uint32_t* visits) {
    assert(offset + length <= span(level));
    if (visits != nullptr)
        ++*visits;
    if (level == leafLevel) {
        std::uint32_t hits = 0;
        for (std::uint64_t i = offset; i < offset + length; ++i)
            hits += page.counter[i];
        return hits;
    }
    // The total answers for a whole page. An empty range gets past this test and the loop below,
    // giving 0.
    if (offset == 0 && length == span(level))
        return page.total;
    const std::uint64_t childSpan = span(level - 1);
    std::uint32_t hits = 0;
    while (length > 0) {
        // Cuts the range at child borders. At level 1, offset 0xFF with length 0x102 takes one
        // address of child 0, all 256 of child 1 from its total, and one of child 2.
        const Node* child = page.child[offset / childSpan].get();
        const std::uint64_t within = offset % childSpan;
        const std::uint64_t part = std::min(childSpan - within, length);
        if (child != nullptr)
            hits += within == 0 && part == childSpan ? child->total
                                                     : sum(*child, level - 1, within, part, visits);
        offset += part;
        length -= part;
    }
    return hits;
}

bool KivDrmCntMap::find(std::uint32_t low, std::uint32_t high, bool fromTop, std::uint32_t* address) const {
    std::lock_guard lock(mutex_);
    return find(root_, rootLevel, low, high, fromTop, address);
}

bool KivDrmCntMap::find(const Node& page, int level, std::uint32_t low, std::uint32_t high, bool fromTop,
                        std::uint32_t* offset) {
    for (int n = 0; n < 256; ++n) {
        const int i = fromTop ? 255 - n : n;
        if (level == leafLevel) {
            if (page.counter[i] >= low && page.counter[i] <= high) {
                *offset = static_cast<std::uint32_t>(i);
                return true;
            }
            continue;
        }
        std::uint32_t below = 0;
        // The first match in scan order is the outermost one, so the search stops there. Slot 0x12
        // of the root with 0x345678 from below gives 0x12345678.
        if (page.child[i] && find(*page.child[i], level - 1, low, high, fromTop, &below)) {
            *offset = static_cast<std::uint32_t>(i) << (8 * level) | below;
            return true;
        }
    }
    return false;
}
