/*
 * Collects address and attribute pairs in any order and turns them into consecutive ranges.
 * sortAndCompress has to run after the last add and before getRange, which takes each range to end
 * one below the next entry's address. The last entry therefore only closes the range before it.
 */
#include "Filverto/coff/CodeAttrMap.h"

#include <algorithm>

void CodeAttrMap::create() {
    entries_.clear();
    entries_.push_back({0, 0});
    highest_ = 0;
}

void CodeAttrMap::add(std::uint32_t address, std::uint32_t attribute) {
    highest_ = std::max(highest_, address);
    entries_.push_back({address, attribute});
}

void CodeAttrMap::sortAndCompress() {
    if (entries_.empty())
        entries_.push_back({0, 0});
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.address != b.address ? a.address < b.address : a.attribute < b.attribute;
    });
    const std::size_t count = entries_.size();
    entries_.push_back({0, 0}); // the terminator the last entry is compared with
    std::size_t k = 0;
    // Compresses in place, as k never passes j. The sorted pairs (0,0), (0x100,1), (0x100,2),
    // (0x200,2), (0x300,1) become (0,0), (0x100,2), (0x300,1): the first pair at 0x100 yields to
    // the next, and 0x200 changes no attribute.
    for (std::size_t j = 1; j < count; ++j) {
        const Entry& entry = entries_[j];
        if (entries_[j + 1].address == entry.address || entry.attribute == entries_[k].attribute ||
            entry.address == entries_[k].address)
            continue;
        entries_[++k] = entry;
    }
    entries_.resize(k + 1);
    if (entries_[k].address != highest_)
        entries_.push_back({highest_, 0});
    if (entries_.back().address != 0xFFFFFFFF)
        entries_.push_back({0xFFFFFFFF, entries_.back().attribute});
}

void CodeAttrMap::getRange(std::int32_t index, std::uint32_t& attribute, std::uint32_t& start,
                           std::uint32_t& end) const {
    if (index < 0 || index >= rangeCount())
        return;
    attribute = entries_[std::size_t(index)].attribute;
    start = entries_[std::size_t(index)].address;
    end = entries_[std::size_t(index) + 1].address - 1;
}

void CodeAttrMap::destroy() {
    entries_.clear();
    highest_ = 0;
}
