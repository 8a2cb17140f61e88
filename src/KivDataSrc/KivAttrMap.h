#pragma once
// Attribute words of a data source, one per address unit, kept as a sorted run-length table: the word of
// an address is the one of the last entry at or below it, 0 below the first entry. No two neighbouring
// entries carry the same word, so a range of equal words is always one entry.

#include <cstdint>
#include <vector>

class KivAttrMap {
public:
    struct Entry {
        std::uint32_t first;
        std::uint16_t attr;
        bool operator==(const Entry&) const = default;
    };

    KivAttrMap();
    ~KivAttrMap();

    void clear() { entries_.clear(); }

    // The words of count units from the address; always 1.
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) const;
    // The lowest and the highest matching address; 0 when no address matches.
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) const;
    // The whole run of matching entries around the address; 0 when the address does not match or lies
    // below the first entry (then last is the address before the first entry).
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) const;
    // Every address of [first, last] gets (word & ~mask) | bits; always 1.
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask, std::uint16_t bits);
    std::int32_t setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
        return changeAttr(first, last, bits, bits);
    }
    std::int32_t clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
        return changeAttr(first, last, bits, 0);
    }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    // Index of the entry in force at the address, -1 below the first entry.
    std::ptrdiff_t inForce(std::uint32_t address) const;

    std::vector<Entry> entries_;
};
