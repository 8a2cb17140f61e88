#pragma once
// Text variables of the shell, with their nesting level. A name may be defined more than once; the
// newest entry hides the older ones, so a local of a subroutine can hide one of its caller. Every
// operation holds the store's lock: a shell's globals are used by its own thread and by callers of
// single commands at once.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ShellVar {
    std::string name; // with its "$$"
    std::string value;
    std::int32_t level = 0;
};

class ShellVarStore {
public:
    static constexpr std::int32_t initialCapacity = 100;

    ShellVarStore();

    // Changes the newest entry of the name, or appends one at level 0.
    void set(std::string_view name, std::string_view value);
    // Always appends.
    void define(std::string_view name, std::string_view value, std::int32_t level);
    // 1 and the newest entry's value (and level) when found, else 0.
    int get(std::string_view name, std::string& value, std::int32_t* level = nullptr,
            bool caseless = false) const;
    // Removes the newest entry of the name; 1, or 0 when there is none.
    int remove(std::string_view name);
    bool isNotEmpty() const;
    // Enumeration from position 1; each call gives the entry at position - 1 and advances the position,
    // which becomes 0 after the last. 0 when the position is out of range.
    int next(std::int32_t& position, std::string& name, std::string& value,
             std::int32_t* level = nullptr) const;

    std::int32_t count() const;
    std::int32_t capacity() const;

private:
    // The newest entry of the name, or -1; called with the lock held.
    std::int32_t findLocked(std::string_view name, bool caseless) const;
    void appendLocked(ShellVar entry);

    mutable std::mutex lock_;
    std::int32_t capacity_ = initialCapacity;
    std::vector<ShellVar> entries_;
};

// The labels of one macro file: a name (without its ":") and the stream position of the line after it.
class ShellLabelTable {
public:
    static constexpr std::int32_t initialCapacity = 100;

    ShellLabelTable();

    void set(std::string_view name, std::int64_t position);
    int get(std::string_view name, std::int64_t& position, bool caseless = true) const;
    std::int32_t count() const { return static_cast<std::int32_t>(entries_.size()); }
    std::int32_t capacity() const { return capacity_; }

private:
    struct ShellLabel {
        std::string name;
        std::int64_t position = 0;
    };
    std::int32_t capacity_ = initialCapacity;
    std::vector<ShellLabel> entries_;
};

// Name comparison exactly or without regard to case.
bool shellNamesEqual(std::string_view a, std::string_view b, bool caseless);
