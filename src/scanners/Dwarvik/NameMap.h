#pragma once
// Names that the debug readers keep under a 32-bit key for later look-up, per input file: the members
// declared inside a class (key: the position of the declaration's attribute data in the file image,
// A: the member's name, B: the class name) and the names of external functions and variables.

#include "PodArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NameMap {
public:
    // The texts are copied: a qualified or generated name does not outlive the scan that made it.
    int addEntry(const char* valueA, const char* valueB, uint32_t key);
    // An external name under its address. Only counted: no look-up asks for one, and an address must
    // never find a member declaration, whose keys are file positions, by chance.
    int addExternal(const char* name, uint32_t address);
    // The newest member declaration with the key; the texts stay valid while the map lives.
    int find(uint32_t key, const char** valueA, const char** valueB) const;
    int count() const { return static_cast<int>(entries_.size() + externals_); }
    // Takes over the names of another map after its own, as if they had been added here.
    void absorb(const NameMap& other);
    void clear();

private:
    struct Entry {
        uint32_t key;
        const char* a;
        const char* b;
    };
    // A copy of the text in blocks that never move, so that every text handed out stays where it is.
    const char* keep(const char* text);

    PodArray<Entry> entries_;
    std::size_t externals_ = 0;
    // The members of one class come one after another, each with the class name: it is kept once.
    const char* lastB_ = nullptr;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockFree_ = 0; // bytes left at the end of the newest ordinary block
    char* blockEnd_ = nullptr;
};

// The map of the file being converted; null when none.
NameMap* CurrentNameMap();
void SetCurrentNameMap(NameMap* map);
