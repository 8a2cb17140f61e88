// Rebuilding the chain after the selection changed: which linker ports are open, where each node's
// bits lie in the whole chain, and loading the linkers and the selected nodes' instructions.

#include "ScInterface.h"

#include <algorithm>
#include <vector>

using namespace sc;

namespace {

constexpr std::uint32_t SELECTION_LAYOUT_WORDS = 34;
constexpr std::uint32_t SELECTION_KEEP_FREE = 3000;
constexpr std::uint32_t SELECT_CODE_BITS = 8;

} // namespace

// The bits of the segment behind `port` of linker `parent` (the main chain for parent 0): the
// segment's own bits, as any of its nodes counts them, and behind each linker in it the segments of
// its ports in use. Results are kept for one rebuild; a damaged image whose links loop counts the
// loop as empty instead of walking it for ever.
std::uint32_t ScInterface::segmentLength(std::uint32_t parent, std::uint32_t port, int depth) {
    const std::uint64_t key = std::uint64_t(parent) << 2 | (port & 3);
    if (const auto known = segments_.find(key); known != segments_.end())
        return known->second;
    segments_[key] = 0;
    std::uint32_t length = 0;
    bool counted = false;
    for (std::uint32_t n = 1; n <= share_.nodeCount(); ++n) {
        if (share_.node(n, N_PARENT) != parent || (parent && share_.node(n, N_PORT) != port))
            continue;
        if (!counted) {
            length += share_.node(n, N_IR_BEFORE) + share_.node(n, N_IR_LENGTH) + share_.node(n, N_IR_AFTER);
            counted = true;
        }
        const std::uint32_t ports = share_.node(n, N_FLAGS) & NODE_PORTS;
        for (std::uint32_t p = 0; p < 4; ++p)
            if (ports & 1u << p)
                length += segmentLength(n, p, depth + 1);
    }
    segments_[key] = length;
    return length;
}

std::uint32_t ScInterface::segmentStart(std::uint32_t parent, std::uint32_t port, int depth) {
    if (!share_.isNode(parent))
        return 0;
    std::uint32_t start = bitOffset(parent, depth + 1) + share_.node(parent, N_IR_LENGTH);
    const std::uint32_t ports = share_.node(parent, N_FLAGS) & NODE_PORTS;
    for (std::uint32_t p = 0; p < port && p < 4; ++p)
        if (ports & 1u << p)
            start += segmentLength(parent, p, depth + 1);
    return start;
}

// A node's first instruction bit: where its segment starts, the bits before it in the segment, and
// the open segments behind the linkers before it.
std::uint32_t ScInterface::bitOffset(std::uint32_t node, int depth) {
    if (const auto known = offsets_.find(node); known != offsets_.end())
        return known->second;
    offsets_[node] = 0;
    const std::uint32_t parent = share_.node(node, N_PARENT);
    const std::uint32_t port = share_.node(node, N_PORT);
    std::uint32_t offset = segmentStart(parent, port, depth) + share_.node(node, N_IR_BEFORE);
    for (std::uint32_t n = 1; n <= share_.nodeCount(); ++n) {
        if (n == node || share_.node(n, N_PARENT) != parent || (parent && share_.node(n, N_PORT) != port) ||
            share_.node(n, N_IR_BEFORE) >= share_.node(node, N_IR_BEFORE))
            continue;
        const std::uint32_t ports = share_.node(n, N_FLAGS) & NODE_PORTS;
        for (std::uint32_t p = 0; p < 4; ++p)
            if (ports & 1u << p)
                offset += segmentLength(n, p, depth + 1);
    }
    offsets_[node] = offset;
    return offset;
}

int ScInterface::fillStaging(std::uint32_t words) {
    std::uint16_t ones = 0xFFFF;
    ScRequest fill;
    fill.destination = base_ + SELECTION_LAYOUT_WORDS;
    fill.length = words;
    fill.host = &ones;
    return ScifCall(10, fill);
}

// Copies the low `bits` bits of scan-memory word `sourceWord` to the staging area from bit
// `destinationBit`, through the index list 0..15 at B+18.
int ScInterface::putBits(std::uint32_t sourceWord, std::uint32_t destinationBit, std::uint32_t bits) {
    ScRequest x;
    x.source = sourceWord * 16;
    x.destination = (base_ + SELECTION_LAYOUT_WORDS) * 16 + destinationBit;
    x.sourceList = base_ + 18;
    x.destinationList = base_ + 18;
    x.length = bits > 16 ? 16 : bits;
    return ScifCall(14, x);
}

// Where the rebuilt chain lies: its length in bits and words, where it is staged, and the linkers on
// the way to the selected nodes, each once.
struct ScInterface::SelectionLayout {
    std::uint32_t total = 0;
    std::uint32_t words = 0;
    std::uint32_t start = 0;
    std::vector<std::uint32_t> linkers;
};

int ScInterface::ApplyNodeSelection() {
    const std::uint32_t count = share_.nodeCount();
    if (!selectionPending(count))
        return 0;
    SelectionLayout layout;
    openLinkerPorts(count, layout.linkers);
    layOutChain(count, layout);
    if (const int r = fillStaging(layout.words))
        return r;
    if (!share_.control(C_SELECTED))
        return 0;
    if (!layout.linkers.empty())
        if (const int r = loadLinkers(layout))
            return r;
    return loadSelectedNodes(count, layout);
}

bool ScInterface::selectionPending(std::uint32_t count) {
    bool changed = false;
    for (std::uint32_t n = share_.control(C_SELECTED), guard = 0; n && guard <= count;
         n = share_.path(n, P_NEXT_SELECTED), ++guard)
        changed |= (share_.node(n, N_FLAGS) & NODE_PENDING) != 0;
    return changed;
}

// Open the linker ports that lead to selected nodes; the linkers on the way form the path.
void ScInterface::openLinkerPorts(std::uint32_t count, std::vector<std::uint32_t>& linkers) {
    for (std::uint32_t n = 1; n <= count; ++n)
        share_.setNode(n, N_FLAGS, share_.node(n, N_FLAGS) & ~NODE_PORTS);
    share_.setControl(C_LINKERS, 0);
    for (std::uint32_t n = share_.control(C_SELECTED), guard = 0; n && guard <= count;
         n = share_.path(n, P_NEXT_SELECTED), ++guard) {
        const std::uint32_t flags = share_.node(n, N_FLAGS);
        if ((flags & (NODE_PENDING | NODE_NEW)) == (NODE_PENDING | NODE_NEW))
            share_.setNode(n, N_FLAGS, flags & ~NODE_NEW);
        for (std::uint32_t child = n, l = share_.node(n, N_PARENT), depth = 0; l && depth <= count;
             child = l, l = share_.node(l, N_PARENT), ++depth) {
            share_.setNode(l, N_FLAGS, share_.node(l, N_FLAGS) | 1u << (share_.node(child, N_PORT) & 3));
            bool known = false;
            for (std::uint32_t k : linkers)
                known |= k == l;
            if (!known) {
                linkers.push_back(l);
                share_.setPath(l, P_NEXT_LINKER, share_.control(C_LINKERS));
                share_.setControl(C_LINKERS, l);
            }
        }
    }
}

void ScInterface::layOutChain(std::uint32_t count, SelectionLayout& layout) {
    segments_.clear();
    offsets_.clear();
    for (std::uint32_t n = 1; n <= count; ++n)
        share_.setPath(n, P_BIT_OFFSET, bitOffset(n, 0));
    layout.total = segmentLength(0, 0, 0);
    layout.words = (layout.total + 15) / 16;
    layout.start = base_ + SELECTION_LAYOUT_WORDS;
    std::uint32_t working = layout.start + layout.words;
    if (working + SELECTION_KEEP_FREE > share_.control(C_LIMIT))
        working = layout.start;
    share_.setControl(C_WORKING, working);
}

// Selects the linkers' instruction, then their port codes; a failure leaves the path marked invalid.
int ScInterface::loadLinkers(const SelectionLayout& layout) {
    const std::vector<std::uint32_t>& linkers = layout.linkers;
    const std::uint32_t total = layout.total;
    const std::uint32_t words = layout.words;
    const std::uint32_t start = layout.start;
    int result = SelectLinkerPath(0);
    for (std::uint32_t l : linkers)
        if (!result)
            result = putBits(base_ + 17, share_.path(l, P_BIT_OFFSET), SELECT_CODE_BITS);
    if (!result)
        result = scan(0x30A, total, start);
    if (!result)
        result = fillStaging(words);
    std::uint32_t dataBits = 0;
    for (std::uint32_t i = 0; i < linkers.size() && !result; ++i) {
        const std::uint32_t l = linkers[i];
        const std::uint32_t offset = share_.node(l, N_DR_BEFORE) + 7 * i;
        result = putBits(base_ + 1 + (share_.node(l, N_FLAGS) & NODE_PORTS), offset, SELECT_CODE_BITS);
        dataBits = std::max(dataBits, offset + SELECT_CODE_BITS + share_.node(l, N_DR_AFTER));
    }
    if (!result)
        result = scan(0x302, dataBits, start);
    if (!result)
        result = fillStaging(words);
    if (result) {
        share_.setControl(C_PATH_INVALID, 1);
        return result;
    }
    return 0;
}

// Loads each pending node's instruction into its place in the chain and scans the chain in.
int ScInterface::loadSelectedNodes(std::uint32_t count, const SelectionLayout& layout) {
    const std::uint32_t total = layout.total;
    const std::uint32_t words = layout.words;
    const std::uint32_t start = layout.start;
    for (std::uint32_t n = share_.control(C_SELECTED), guard = 0; n && guard <= count;
         n = share_.path(n, P_NEXT_SELECTED), ++guard) {
        if (!(share_.node(n, N_FLAGS) & NODE_PENDING))
            continue;
        memory_[base_] = std::uint16_t(share_.path(n, P_STATUS));
        if (const int r = putBits(base_, share_.path(n, P_BIT_OFFSET), share_.node(n, N_IR_LENGTH)))
            return r;
        share_.setNode(n, N_FLAGS, share_.node(n, N_FLAGS) & ~(NODE_PENDING | NODE_NEW));
    }
    if (const int r = scan(0x30A, total, start))
        return r;
    if (const int r = fillStaging(words))
        return r;
    if (!layout.linkers.empty()) {
        if (const int r = scan(0x302, total, start))
            return r;
        if (const int r = fillStaging(words))
            return r;
    }
    return 0;
}
