#pragma once
// Names and values that the debug readers keep under a 32-bit key for later look-up, per input file.

#include <cstdint>
#include <vector>

class NameMap {
public:
    int addEntry(uint32_t valueA, uint32_t valueB, uint32_t key);
    // The newest entry with the key.
    int find(uint32_t key, uint32_t* valueA, uint32_t* valueB) const;
    int count() const { return static_cast<int>(entries_.size()); }

private:
    struct Entry {
        uint32_t key, a, b;
    };
    std::vector<Entry> entries_;
};
