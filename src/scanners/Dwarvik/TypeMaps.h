#pragma once
// Per-file maps of the type scanners: DWARF type entry offset to OXF type index and length (TMap),
// OXF type index to size (SZMap), and the stack-variable table of a function scan (UserTypeTable).

#include "PodArray.h"

#include <cstdint>
#include <vector>

class TMap {
public:
    static constexpr uint32_t kLengthNotComputed = 0xFEDCBA98;
    int32_t add(uint32_t offset);
    int32_t find(uint32_t offset) const;
    int setTypeIndex(int32_t handle, int32_t index);
    int setLength(int32_t handle, uint32_t length);
    int32_t getTypeIndex(int32_t handle) const;
    uint32_t getLength(int32_t handle) const;
    void clear() { buckets_.clear(); }

private:
    struct Entry {
        uint32_t offset;
        int32_t typeIndex;
        uint32_t length;
    };
    const Entry* entry(int32_t handle) const;
    std::vector<std::vector<Entry>> buckets_;
};

class SZMap {
public:
    int set(int32_t index, int32_t size);
    int32_t get(int32_t index) const;
    void reset() { sizes_.release(); }
    // Forgets every size and keeps the room.
    void clear() { sizes_.clear(); }

private:
    PodArray<int32_t> sizes_;
};

class UserTypeTable {
public:
    int32_t add(uint32_t key);
    int setOffset(int32_t position, uint32_t offset);

private:
    struct Entry {
        uint32_t key, offset;
    };
    std::vector<Entry> entries_;
};

TMap& TypeMap();
SZMap& SizeMap();
