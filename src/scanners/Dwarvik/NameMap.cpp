#include "NameMap.h"

#include "UnitContext.h"

#include <cstddef>
#include <cstring>

namespace {

NameMap* currentMap = nullptr;

} // namespace

NameMap* CurrentNameMap() {
    // A unit of a parallel run keeps its names apart; the run takes them over in unit order.
    if (UnitContext* unit = ParallelUnit())
        return currentMap ? &unit->names : nullptr;
    return currentMap;
}

void SetCurrentNameMap(NameMap* map) {
    currentMap = map;
}

const char* NameMap::keep(const char* text) {
    static const char empty[] = "";
    if (!text || !*text)
        return empty;
    // A large program adds hundreds of thousands of names: one allocation per name, and an entry that
    // moves its texts whenever the list grows, cost more than the names themselves.
    constexpr std::size_t BlockSize = std::size_t(64) << 10;
    const std::size_t size = std::strlen(text) + 1;
    char* at = nullptr;
    if (size > BlockSize / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        at = blocks_.back().get();
    } else {
        if (size > blockFree_) {
            // Not cleared: each byte is written before it is read, and the pages a block does not reach
            // are never paid for.
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
            blockEnd_ = blocks_.back().get() + BlockSize;
            blockFree_ = BlockSize;
        }
        at = blockEnd_ - blockFree_;
        blockFree_ -= size;
    }
    std::memcpy(at, text, size);
    return at;
}

int NameMap::addEntry(const char* valueA, const char* valueB, uint32_t key) {
    const char* a = keep(valueA);
    if (!lastB_ || !valueB || std::strcmp(lastB_, valueB) != 0)
        lastB_ = keep(valueB);
    entries_.push_back({key, a, lastB_});
    return 1;
}

void NameMap::absorb(const NameMap& other) {
    for (size_t i = 0; i < other.entries_.size(); ++i)
        addEntry(other.entries_[i].a, other.entries_[i].b, other.entries_[i].key);
    externals_ += other.externals_;
}

void NameMap::clear() {
    entries_.clear();
    externals_ = 0;
    lastB_ = nullptr;
    blocks_.clear();
    blockFree_ = 0;
    blockEnd_ = nullptr;
}

int NameMap::addExternal(const char*, uint32_t) {
    ++externals_;
    return 1;
}

int NameMap::find(uint32_t key, const char** valueA, const char** valueB) const {
    for (std::size_t i = entries_.size(); i-- > 0;) {
        const Entry& entry = entries_[i];
        if (entry.key == key) {
            if (valueA)
                *valueA = entry.a;
            if (valueB)
                *valueB = entry.b;
            return 1;
        }
    }
    return 0;
}
