#pragma once
// The values of an indexed column (and of its second sort key) laid out in index order, so that a
// halving search reads one small array instead of an index entry and a record far apart in memory at
// every step. Made on first use for tables that live in a loaded database, which never changes.

#include <cstdint>
#include <memory>
#include <vector>

struct KivDbSortedKeys {
    std::vector<std::uint32_t> first;  // the column's value at each index position
    std::vector<std::uint32_t> second; // the second sort key's value at each index position
};
