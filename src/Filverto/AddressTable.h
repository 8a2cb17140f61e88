#pragma once
// Symbol rows by address, kept sorted so that a reader finds the symbols already defined at an address.
// Pairs with equal addresses stay in the order they were inserted.

#include <cstdint>
#include <vector>

class AddressTable {
public:
    AddressTable() { entries_.reserve(50000); }

    void insert(std::int32_t value, std::uint32_t key);
    // The first row at the address, or -1.
    std::int32_t findFirst(std::uint32_t key);
    // The next row at the address of the last findFirst, or -1.
    std::int32_t findNext();
    std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t key;
        std::int32_t value;
    };
    std::vector<Entry> entries_;
    std::size_t cursor_ = 0;
    std::uint32_t searchKey_ = 0;
};
