#pragma once
// Where code of one kind begins (ARM, Thumb, data) while an ARM COFF file is converted: pairs of
// address and attribute, turned into a gap-free list of ranges with one attribute each. The map holds
// every pair it is given: the symbol count is no bound on them (a function or a constant label adds
// two), and a pair left out would give its stretch the kind of the one before.

#include <cstdint>
#include <vector>

class CodeAttrMap {
public:
    void create();
    void add(std::uint32_t address, std::uint32_t attribute);
    void sortAndCompress();
    std::int32_t rangeCount() const { return std::int32_t(entries_.size()) - 1; }
    // Leaves the outputs as they are for an index outside the ranges.
    void getRange(std::int32_t index, std::uint32_t& attribute, std::uint32_t& start,
                  std::uint32_t& end) const;
    void destroy();
    bool exists() const { return !entries_.empty(); }

private:
    struct Entry {
        std::uint32_t address;
        std::uint32_t attribute;
    };
    std::vector<Entry> entries_;
    std::uint32_t highest_ = 0;
};
