#pragma once
// Finds a sorted name by its text in a few memory reads instead of a halving search over the whole
// name table, which on large programs is one cache miss per step. Built once per loaded database.

#include <cstdint>
#include <functional>
#include <vector>

class KivSymNameHash {
public:
    // Indexes names 0 ... count − 1; name(k) gives the text of name k. When two names are equal the
    // table stays empty, and callers search the sorted names instead.
    void build(std::uint32_t count, const std::function<const char*(std::uint32_t)>& name);
    void clear() { slots_.clear(); }
    bool usable() const { return !slots_.empty(); }
    // The name's number, or -1.
    int find(const char* text, const std::function<const char*(std::uint32_t)>& name) const;

private:
    static std::uint32_t hash(const char* text);

    std::vector<std::uint32_t> slots_; // name number + 1, 0 for an empty slot
    std::uint32_t mask_ = 0;
};
