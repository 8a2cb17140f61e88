#include "NameMap.h"

#include <cstddef>

int NameMap::addEntry(uint32_t valueA, uint32_t valueB, uint32_t key) {
    if (entries_.size() == entries_.capacity()) {
        size_t capacity = entries_.capacity();
        size_t step = capacity == 0 ? 2048 : capacity < 34816 ? 8192 : 65536;
        entries_.reserve(capacity + step);
    }
    entries_.push_back({key, valueA, valueB});
    return 1;
}

int NameMap::find(uint32_t key, uint32_t* valueA, uint32_t* valueB) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->key == key) {
            if (valueA)
                *valueA = it->a;
            if (valueB)
                *valueB = it->b;
            return 1;
        }
    }
    return 0;
}
