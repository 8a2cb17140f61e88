/*
 * Keeps an array of address ranges, sorted and without overlaps, and works new ranges into it.
 * add_range looks up which entries hold the first and last address of the new range and hands it
 * to one of five cases, which delete, cut or split the entries it covers. Ends are computed in 64
 * bits because the one just past address 0xFFFFFFFF does not fit in 32. Ranges added with kSpread
 * also close the gaps between consecutive entries of one module.
 */
#include "FstRangeTable.h"

#include <algorithm>

namespace fst {

// This is a binary search, so the entries must be sorted. With entries 0x100-0x10F and
// 0x200-0x20F, address 0x108 gives contained 0, before -1 and after 1, while 0x150 gives -1, 0 and
// 1.
int RangeTable::find_range(uint32_t address, How how) const {
    // The first entry that starts above the address; the one before it may hold it.
    auto above = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                  [](uint32_t a, const FstModuleRange& r) { return a < r.first; });
    int next = static_cast<int>(above - ranges_.begin());
    int previous = next - 1;
    bool holds = previous >= 0 && address < end(ranges_[previous]);
    switch (how) {
    case kContained:
        return holds ? previous : -1;
    case kBefore:
        return holds ? previous - 1 : previous;
    case kAfter:
        return next < static_cast<int>(ranges_.size()) ? next : -1;
    }
    return -1;
}

void RangeTable::insert_range(size_t at, uint32_t module, uint32_t first, uint32_t length) {
    ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(at), FstModuleRange{module, first, length});
}

void RangeTable::delete_ranges(size_t from, size_t to) {
    // Callers with nothing to delete pass from - 1 as to; for from 0 that wraps to the largest
    // size_t, which the bound test rejects.
    if (from <= to && to < ranges_.size())
        ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(from),
                      ranges_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// A cut that leaves nothing of an entry removes it rather than keep an empty range.
void RangeTable::cut_front(size_t i, uint64_t newFirst) {
    // The old end must be read before first changes. A newFirst below the old start stretches the
    // entry downwards instead of cutting it.
    uint64_t e = end(ranges_[i]);
    ranges_[i].first = static_cast<uint32_t>(newFirst);
    ranges_[i].length = static_cast<uint32_t>(e - newFirst);
}

void RangeTable::cut_end(size_t i, uint64_t newEnd) {
    ranges_[i].length = static_cast<uint32_t>(newEnd - ranges_[i].first);
}

void RangeTable::add_range(uint32_t first, uint32_t length, int32_t module, int mode) {
    if (module == -1 || length == 0)
        return;
    const uint32_t m = static_cast<uint32_t>(module);
    const uint64_t s = first;
    // A range running past the top of the address space ends there.
    const uint64_t e = std::min<uint64_t>(s + length - 1, UINT32_MAX);
    // First 0xFFFFFFF0 with length 0x20 gives e 0xFFFFFFFF and size 0x10.
    const uint32_t size = static_cast<uint32_t>(e - s + 1);
    const Added added{first, m, s, e, size, mode};
    int a = find_range(first, kContained);
    int b = length > 1 ? find_range(static_cast<uint32_t>(e), kContained) : a;

    if (a == -1 && b != -1)
        add_ending_inside(added, b);
    else if (a != -1 && b == -1)
        add_starting_inside(added, a);
    else if (a != -1 && a != b)
        add_across(added, a, b);
    else if (a != -1)
        add_within(added, a);
    else
        add_between(added);
    if (mode == kSpread)
        join_runs();
}

void RangeTable::drop_empty(int i) {
    if (i >= 0 && ranges_[i].length == 0)
        ranges_.erase(ranges_.begin() + i);
}

// The new range ends inside entry b and starts outside every entry.
void RangeTable::add_ending_inside(const Added& added, int b) {
    const auto& [first, m, s, e, size, mode] = added;
    int from = find_range(first, kAfter);
    delete_ranges(static_cast<size_t>(from), static_cast<size_t>(b) - 1);
    b = from;
    // Entry b at 0x100-0x11F and a new range 0xF0-0x10F leave b with 0x110-0x11F, and the new
    // range takes b's index in front of it.
    cut_front(b, e + 1);
    drop_empty(b);
    insert_range(b, m, first, size);
}

// The new range starts inside entry a and ends outside every entry.
void RangeTable::add_starting_inside(const Added& added, int a) {
    const auto& [first, m, s, e, size, mode] = added;
    size_t i = a + 1;
    while (i < ranges_.size() && end(ranges_[i]) - 1 <= e)
        ++i;
    delete_ranges(a + 1, i - 1);
    cut_end(a, s);
    insert_range(a + 1, m, first, size);
    // Removed last, because removing it earlier would shift the position a + 1 used for the
    // insertion.
    drop_empty(a);
}

// The new range starts inside entry a and ends inside a later entry b.
void RangeTable::add_across(const Added& added, int a, int b) {
    const auto& [first, m, s, e, size, mode] = added;
    delete_ranges(a + 1, b - 1);
    b = a + 1;
    // Where entry a or b already belongs to the module, it is stretched over the new range and the
    // other one cut back, which saves an entry.
    if (ranges_[a].module == m) {
        cut_end(a, e + 1);
        cut_front(b, e + 1);
        drop_empty(b);
    } else if (ranges_[b].module == m) {
        cut_front(b, s);
        cut_end(a, s);
        drop_empty(a);
    } else {
        cut_end(a, s);
        cut_front(b, e + 1);
        drop_empty(b);
        insert_range(b, m, first, size);
        drop_empty(a);
    }
}

// The new range lies inside entry a.
void RangeTable::add_within(const Added& added, int a) {
    const auto& [first, m, s, e, size, mode] = added;
    FstModuleRange& r = ranges_[a];
    if (r.module != m) {
        uint64_t oldEnd = end(r);
        if (r.first == s) {
            if (r.length == size) {
                r.module = m;
            } else {
                cut_front(a, e + 1);
                insert_range(a, m, first, size);
            }
        } else if (e + 1 == oldEnd) {
            cut_end(a, s);
            insert_range(a + 1, m, first, size);
        } else {
            // Copied because an insertion may reallocate the vector and leave r dangling. Adding
            // 0x140-0x15F inside 0x100-0x1FF gives three entries, the old owner keeping
            // 0x100-0x13F and 0x160-0x1FF.
            uint32_t owner = r.module;
            cut_end(a, s);
            insert_range(a + 1, m, first, size);
            insert_range(a + 2, owner, static_cast<uint32_t>(e + 1), static_cast<uint32_t>(oldEnd - e - 1));
        }
    }
}

// Neither end of the new range lies inside an entry.
void RangeTable::add_between(const Added& added) {
    const auto& [first, m, s, e, size, mode] = added;
    // Entries wholly inside the new range give way to it.
    int from = find_range(first, kAfter);
    if (from != -1) {
        size_t to = from;
        while (to < ranges_.size() && end(ranges_[to]) - 1 <= e)
            ++to;
        delete_ranges(from, to - 1);
    }
    int p = find_range(first, kBefore);
    if (p != -1 && ranges_[p].module == m) {
        // In kSpread mode a one-byte mark at 0x150 stretches its module's entry 0x100-0x10F to
        // 0x100-0x150, gap included; in kCode mode only a touching range is merged.
        if (mode == kSpread || end(ranges_[p]) == s)
            cut_end(p, e + 1);
        else
            insert_range(p + 1, m, first, size);
    } else {
        int q = find_range(static_cast<uint32_t>(e), kAfter);
        if (q != -1 && ranges_[q].module == m && (mode == kSpread || ranges_[q].first == e + 1))
            cut_front(q, s);
        else
            insert_range(p + 1, m, first, size);
    }
}

void RangeTable::join_runs() {
    std::vector<FstModuleRange> joined;
    for (const FstModuleRange& r : ranges_) {
        // Entries 0x100-0x10F and 0x180-0x18F of one module become 0x100-0x18F; an entry of
        // another module between them prevents that.
        if (!joined.empty() && joined.back().module == r.module)
            joined.back().length = static_cast<uint32_t>(end(r) - joined.back().first);
        else
            joined.push_back(r);
    }
    ranges_ = std::move(joined);
}

void RangeTable::join_adjacent() {
    std::vector<FstModuleRange> joined;
    for (const FstModuleRange& r : ranges_) {
        if (!joined.empty() && joined.back().module == r.module && end(joined.back()) == r.first)
            joined.back().length += r.length;
        else
            joined.push_back(r);
    }
    ranges_ = std::move(joined);
}

} // namespace fst
