/*
 * Keeps attribute words for the 32-bit address range as sorted entries, each in force until the
 * next one starts. Lookups for an address go through inForce and then walk the neighbouring
 * entries; changeAttr splits and rewrites entries and joins equal neighbours again before it
 * returns. Addresses below the first entry read as word 0, and inForce reports them as -1.
 */
#include "KivDataSrc/KivAttrMap.h"

#include <algorithm>

namespace {

constexpr std::uint32_t lastAddress = 0xFFFFFFFFu;

bool matches(std::uint16_t word, std::uint16_t mask, std::uint16_t value) {
    // A value with bits outside the mask never matches.
    return (word & mask) == value;
}

} // namespace

KivAttrMap::KivAttrMap() {
    entries_.reserve(16);
}

KivAttrMap::~KivAttrMap() = default;

std::ptrdiff_t KivAttrMap::inForce(std::uint32_t address) const {
    auto above = std::upper_bound(entries_.begin(), entries_.end(), address,
                                  [](std::uint32_t a, const Entry& e) { return a < e.first; });
    return (above - entries_.begin()) - 1;
}

std::int32_t KivAttrMap::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) const {
    std::ptrdiff_t i = inForce(address);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(entries_.size());
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t unit = address + k;
        // Each unit after the wrap lies below the start address and gets a fresh search; before
        // it, the walk only moves forward.
        if (unit < address) // past the end of the address range: start again at 0
            i = inForce(unit);
        while (i + 1 < n && entries_[i + 1].first <= unit)
            ++i;
        words[k] = i >= 0 ? entries_[i].attr : 0;
    }
    return 1;
}

std::int32_t KivAttrMap::getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                       std::uint32_t* last) const {
    *first = 0;
    *last = 0;
    if (entries_.empty())
        return 0;
    // Addresses below the first entry hold word 0, which matches value 0 under any mask.
    const bool belowMatches = value == 0 && entries_.front().first > 0;
    auto firstMatch = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return matches(e.attr, mask, value); });
    if (!belowMatches && firstMatch == entries_.end())
        return 0;
    *first = belowMatches ? 0 : firstMatch->first;
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(entries_.size()) - 1;
    if (matches(entries_[j].attr, mask, value)) {
        *last = lastAddress;
        return 1;
    }
    // Walks down from the top until an entry matches; that entry ends just before the next one
    // starts. With entries 0x100:1 and 0x200:0, mask 1 and value 1 give last 0x1FF.
    for (;;) {
        *last = entries_[j].first - 1;
        if (--j < 0 || matches(entries_[j].attr, mask, value))
            break;
    }
    return 1;
}

std::int32_t KivAttrMap::findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                       std::uint32_t* first, std::uint32_t* last) const {
    *first = address;
    *last = address;
    const std::ptrdiff_t i = inForce(address);
    if (i < 0) {
        if (!entries_.empty())
            *last = entries_.front().first - 1;
        return 0;
    }
    if (!matches(entries_[i].attr, mask, value))
        return 0;
    std::ptrdiff_t j = i;
    // Neighbours may differ outside the mask and still share the run: words 1 and 3 both match
    // mask 1, value 1.
    while (j > 0 && matches(entries_[j - 1].attr, mask, value))
        --j;
    *first = entries_[j].first;
    std::size_t k = static_cast<std::size_t>(i) + 1;
    while (k < entries_.size() && matches(entries_[k].attr, mask, value))
        ++k;
    *last = k < entries_.size() ? entries_[k].first - 1 : lastAddress;
    return 1;
}

std::int32_t KivAttrMap::changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                    std::uint16_t bits) {
    if (first > last)
        return 1;
    auto changed = [&](std::uint16_t word) { return static_cast<std::uint16_t>((word & ~mask) | bits); };
    std::ptrdiff_t i = inForce(first);
    // Holds the word from before the change, so that it can resume after last. Setting bits 2 on
    // 0x180 to 0x1FF in a map with only 0x100:1 gives 0x100:1, 0x180:3, 0x200:1.
    std::uint16_t wordAtLast = i >= 0 ? entries_[i].attr : 0;
    if (i < 0 || entries_[i].first != first) {
        entries_.insert(entries_.begin() + (i + 1), Entry{first, changed(wordAtLast)});
        ++i;
    } else {
        entries_[i].attr = changed(wordAtLast);
    }
    std::size_t k = static_cast<std::size_t>(i) + 1;
    for (; k < entries_.size() && entries_[k].first <= last; ++k) {
        wordAtLast = entries_[k].attr;
        entries_[k].attr = changed(wordAtLast);
    }
    // At the top address nothing is left to resume, and last + 1 would wrap to 0.
    if (last < lastAddress && (k == entries_.size() || entries_[k].first != last + 1))
        entries_.insert(entries_.begin() + k, Entry{last + 1, wordAtLast});
    // The first of equal neighbours stays, so the joined entry keeps the lowest start.
    auto end = std::unique(entries_.begin(), entries_.end(),
                           [](const Entry& a, const Entry& b) { return a.attr == b.attr; });
    entries_.erase(end, entries_.end());
    return 1;
}
