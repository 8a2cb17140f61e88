/*
 * Holds the lookup tables of a type scan: entry offsets to type indexes and lengths, type indexes
 * to sizes, and the stack-variable entries of a function. TypeMap and SizeMap hand out the tables
 * of the unit the calling thread scans, so parallel workers fill separate ones. A caller gets a
 * handle from add or find of TMap and gives it to the setters and getters. A handle or index out
 * of range is answered with -1 or 0.
 */
#include "TypeMaps.h"

#include "UnitContext.h"

#include <algorithm>
#include <cstddef>
using std::size_t;

TMap& TypeMap() {
    return CurrentUnit().types;
}

SZMap& SizeMap() {
    return CurrentUnit().sizes;
}

// The handle is the offset with its low 12 bits replaced by the slot: 0x12345 as the first entry
// of bucket 0x12 gives 0x12000. Duplicates are not looked for; find returns the earliest entry of
// an offset.
int32_t TMap::add(uint32_t offset) {
    size_t bucket = offset >> 12;
    // Grows to the next multiple of 4096 above the bucket: bucket 18 gives 4096 buckets, bucket
    // 4096 gives 8192.
    if (bucket >= buckets_.size())
        buckets_.resize((bucket + 4096) & ~static_cast<size_t>(0xFFF));
    std::vector<Entry>& entries = buckets_[bucket];
    // A handle keeps the slot in 12 bits, so a bucket takes at most 4096 entries.
    if (entries.size() >= 4096)
        return -1;
    entries.push_back({offset, -1, kLengthNotComputed});
    return static_cast<int32_t>((offset & ~0xFFFu) | static_cast<uint32_t>(entries.size() - 1));
}

int32_t TMap::find(uint32_t offset) const {
    size_t bucket = offset >> 12;
    if (bucket >= buckets_.size())
        return -1;
    const std::vector<Entry>& entries = buckets_[bucket];
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].offset == offset)
            return static_cast<int32_t>((offset & ~0xFFFu) | static_cast<uint32_t>(i));
    return -1;
}

const TMap::Entry* TMap::entry(int32_t handle) const {
    if (handle < 0)
        return nullptr;
    size_t bucket = static_cast<uint32_t>(handle) >> 12;
    size_t slot = static_cast<uint32_t>(handle) & 0xFFF;
    if (bucket >= buckets_.size() || slot >= buckets_[bucket].size())
        return nullptr;
    return &buckets_[bucket][slot];
}

int TMap::setTypeIndex(int32_t handle, int32_t index) {
    Entry* e = const_cast<Entry*>(entry(handle));
    if (!e)
        return 0;
    e->typeIndex = index;
    return 1;
}

int TMap::setLength(int32_t handle, uint32_t length) {
    Entry* e = const_cast<Entry*>(entry(handle));
    if (!e)
        return 0;
    e->length = length;
    return 1;
}

int32_t TMap::getTypeIndex(int32_t handle) const {
    const Entry* e = entry(handle);
    return e ? e->typeIndex : -1;
}

uint32_t TMap::getLength(int32_t handle) const {
    const Entry* e = entry(handle);
    return e ? e->length : 0;
}

int SZMap::set(int32_t index, int32_t size) {
    if (index < 0)
        return 0;
    size_t needed = static_cast<size_t>(index) + 1;
    // Grown with the types it holds: a large first block is cleared, and its pages paid for, even for a
    // small program. Sizes not set read as -1 either way.
    if (needed > sizes_.size())
        sizes_.resize(std::max(needed, sizes_.size() + 1024), -1);
    sizes_[static_cast<size_t>(index)] = size;
    return 1;
}

int32_t SZMap::get(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= sizes_.size())
        return -1;
    return sizes_[static_cast<size_t>(index)];
}

int32_t UserTypeTable::add(uint32_t key) {
    // Room is made for 102400 entries at first and 10240 more each time it is full. Positions stay
    // good across growth, pointers to entries do not.
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.capacity() + (entries_.capacity() == 0 ? 102400 : 10240));
    entries_.push_back({key, TMap::kLengthNotComputed});
    return static_cast<int32_t>(entries_.size() - 1);
}

int UserTypeTable::setOffset(int32_t position, uint32_t offset) {
    if (position < 0 || static_cast<size_t>(position) >= entries_.size())
        return 0;
    entries_[static_cast<size_t>(position)].offset = offset;
    return 1;
}
