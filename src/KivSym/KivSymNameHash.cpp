/*
 * An open-addressed hash table of name numbers: build places each name in the first free slot from
 * its hash onward, and find walks the same slots, comparing texts fetched through the caller's
 * function.
 */
#include "KivSym/KivSymNameHash.h"

#include <cstring>

std::uint32_t KivSymNameHash::hash(const char* text) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

void KivSymNameHash::build(std::uint32_t count, const std::function<const char*(std::uint32_t)>& name) {
    slots_.clear();
    if (count == 0)
        return;
    std::uint64_t size = 16;
    // At least twice as many slots as names, so an empty one ends every search; a power of two
    // lets mask_ wrap the index. 9 names get 32 slots.
    while (size < 2ull * count)
        size *= 2;
    slots_.assign(size, 0);
    mask_ = std::uint32_t(size - 1);
    for (std::uint32_t k = 0; k < count; ++k) {
        const char* text = name(k);
        for (std::uint32_t at = hash(text) & mask_;; at = (at + 1) & mask_) {
            if (slots_[at] == 0) {
                slots_[at] = k + 1;
                break;
            }
            if (std::strcmp(name(slots_[at] - 1), text) == 0) {
                slots_.clear();
                return;
            }
        }
    }
}

// Call only while usable() is true: an empty table has no slot to read.
int KivSymNameHash::find(const char* text, const std::function<const char*(std::uint32_t)>& name) const {
    for (std::uint32_t at = hash(text) & mask_; slots_[at] != 0; at = (at + 1) & mask_)
        if (std::strcmp(name(slots_[at] - 1), text) == 0)
            return int(slots_[at] - 1);
    return -1;
}
