#pragma once
// Names that the debug readers keep under a 32-bit key for later look-up, per input file: the members
// declared inside a class (key: the position of the declaration's attribute data in the file image,
// A: the member's name, B: the class name) and the names of external functions and variables.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NameMap {
public:
    // The texts are copied: a qualified or generated name does not outlive the scan that made it.
    int addEntry(const char* valueA, const char* valueB, uint32_t key);
    // An external name under its address. Kept apart from the member declarations, whose keys are file
    // positions, so that an address never finds a member by chance.
    int addExternal(const char* name, uint32_t address);
    // The newest member declaration with the key; the texts stay valid while the map lives.
    int find(uint32_t key, const char** valueA, const char** valueB) const;
    int count() const { return static_cast<int>(entries_.size()); }

private:
    struct Entry {
        uint32_t key;
        bool external;
        const char* a;
        const char* b;
    };
    // A copy of the text in blocks that never move, so that every text handed out stays where it is.
    const char* keep(const char* text);

    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockFree_ = 0; // bytes left at the end of the newest ordinary block
    char* blockEnd_ = nullptr;
};

// The map of the file being converted; null when none.
NameMap* CurrentNameMap();
void SetCurrentNameMap(NameMap* map);
