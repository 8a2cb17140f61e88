#include "NameMap.h"

#include <cstddef>

namespace {

NameMap* currentMap = nullptr;

} // namespace

NameMap* CurrentNameMap() {
    return currentMap;
}

void SetCurrentNameMap(NameMap* map) {
    currentMap = map;
}

int NameMap::addEntry(const char* valueA, const char* valueB, uint32_t key) {
    // Grown geometrically: a large program adds hundreds of thousands of names, and steps of a fixed
    // size would move every entry again at each step.
    entries_.push_back({key, false, valueA ? valueA : "", valueB ? valueB : ""});
    return 1;
}

int NameMap::addExternal(const char* name, uint32_t address) {
    int result = addEntry(name, nullptr, address);
    entries_.back().external = true;
    return result;
}

int NameMap::find(uint32_t key, const char** valueA, const char** valueB) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->key == key && !it->external) {
            if (valueA)
                *valueA = it->a.c_str();
            if (valueB)
                *valueB = it->b.c_str();
            return 1;
        }
    }
    return 0;
}
