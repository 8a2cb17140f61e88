#pragma once
// Which module owns which stretch of code: a sorted array of ranges without overlaps. A range added
// later wins over older ranges of other modules where they overlap.

#include "FstRecords.h"

#include <cstdint>
#include <vector>

namespace fst {

class RangeTable {
public:
    enum Mode { kCode = 0, kSpread = 1 }; // code chunks; blocks, lines and symbols
    enum How { kContained, kBefore, kAfter };

    void add_range(uint32_t first, uint32_t length, int32_t module, int mode);
    // contained: the entry holding the address; before: the last entry wholly below it; after: the
    // first entry wholly above it; -1 when there is none.
    int find_range(uint32_t address, How how) const;

    std::vector<FstModuleRange>& ranges() { return ranges_; }
    const std::vector<FstModuleRange>& ranges() const { return ranges_; }

    // Joins every run of consecutive entries of one module into one entry spanning the run.
    void join_runs();
    // Joins neighbours of one module where the first ends exactly where the next begins.
    void join_adjacent();

private:
    // A range being added: its first address and module, and its start, last address and size once cut
    // to the address space.
    struct Added {
        uint32_t first;
        uint32_t m;
        uint64_t s;
        uint64_t e;
        uint32_t size;
        int mode;
    };

    static uint64_t end(const FstModuleRange& r) { return uint64_t{r.first} + r.length; }
    void add_ending_inside(const Added& added, int b);
    void add_starting_inside(const Added& added, int a);
    void add_across(const Added& added, int a, int b);
    void add_within(const Added& added, int a);
    void add_between(const Added& added);
    void drop_empty(int i);
    void insert_range(size_t at, uint32_t module, uint32_t first, uint32_t length);
    void delete_ranges(size_t from, size_t to); // inclusive; nothing when from > to
    void cut_front(size_t i, uint64_t newFirst);
    void cut_end(size_t i, uint64_t newEnd);

    std::vector<FstModuleRange> ranges_;
};

} // namespace fst
