#pragma once
// The covered addresses of a target as ascending, disjoint ranges that never touch: two ranges are
// always separated by at least one uncovered address.

#include <cstdint>
#include <memory>

class CvrRangeSet {
public:
    struct Entry {
        std::uint32_t start;
        std::uint32_t end;
    };

    static constexpr std::uint32_t defaultCapacity = 102400;

    // [a, b] with inclusive bounds (b below a means [a, a]). 1 when a new entry was made or a touching
    // one joined, 0 when the range lay inside or only overlapped what was there.
    int insert(std::uint32_t a, std::uint32_t b);
    // Keeps the array: a set emptied at every run start must not allocate again.
    void clear() {
        count_ = 0;
        lastIndex_ = -1;
    }

    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }
    const Entry& operator[](std::int32_t index) const { return entries_[index]; }

private:
    void grow();

    std::uint32_t initialCapacity_ = defaultCapacity;
    std::uint32_t growBy_ = defaultCapacity;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    std::unique_ptr<Entry[]> entries_;
    std::int32_t lastIndex_ = -1;
};
