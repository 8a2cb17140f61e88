#pragma once
// Named variables holding lists of 32-bit numbers or of strings. All values live in two pools; a
// variable records where its run of values starts and how long it is, so a variable's values must be
// added right after it is defined. Pointers handed out stay valid only until the next growth of
// their pool: callers copy what they keep.

#include <cstdint>

#include "KivCommand/LockedArray.h"

enum VarType : std::uint32_t { VarUndefined = 0, VarNumber = 1, VarString = 2 };

struct VarEntry {
    static constexpr std::size_t nameSize = 260;
    char name[nameSize] = {};
    std::uint32_t type = VarUndefined;
    std::int32_t firstValue = -1;
    std::int32_t size = 0;
    std::uint32_t check = 0;
    std::uint32_t redefinable = 0;
};

class VarTable {
public:
    VarTable();

    void clear();
    // Every variable may be defined again.
    void releaseAll();
    // The variable's index; -1 when the name is defined and not redefinable, is longer than the
    // name field holds, or the table cannot grow.
    std::int32_t define(const char* name);
    // Ignored for a bad index, a variable of the other type, or a pool that cannot grow.
    void addNumber(std::int32_t var, std::uint32_t value);
    void addString(std::int32_t var, const char* text);

    std::int32_t getCount() const;
    std::int32_t find(const char* name) const;
    std::int32_t getSize(std::int32_t var) const;
    VarEntry* getEntry(std::int32_t var);
    std::uint32_t getType(std::int32_t var) const;
    std::uint32_t getNumber(std::int32_t var, std::int32_t index) const;
    const char* getString(std::int32_t var, std::int32_t index);
    const std::uint32_t* getNumberPtr(std::int32_t var, std::int32_t index);

    // For tests: the pools, so a reader can be simulated.
    LockedArray<char>& stringPool() { return strings_; }
    LockedArray<std::uint32_t>& numberPool() { return numbers_; }

private:
    bool valid(std::int32_t var) const { return var >= 0 && var < entries_.count(); }

    LockedArray<VarEntry> entries_;
    LockedArray<std::uint32_t> numbers_;
    LockedArray<char> strings_;
};
