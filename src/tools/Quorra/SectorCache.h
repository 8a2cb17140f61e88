#pragma once
// One flash sector held in memory while it is being written: its bytes, and per byte whether the caller
// wrote it, it was read back from the flash, or it is settled. Two state bits a byte, four bytes a state
// byte, sixteen a state word; runs of one state are found a word or a byte at a time where they can be.

#include <cstdint>
#include <cstring>
#include <vector>

class SectorCache {
public:
    enum State : std::uint8_t { Untouched = 0, Written = 1, ReadBack = 2, Settled = 3 };
    enum Flag : std::uint8_t { Pending = 1, Erased = 2, Programmed = 4 };

    // Room for the largest sector; every state Untouched, no flags.
    void allocate(std::uint32_t largestSector);
    // Every state Untouched and no flags; the sector stays where it was.
    void clear();

    std::uint32_t capacity() const { return static_cast<std::uint32_t>(buffer_.size()); }
    std::uint8_t* data() { return buffer_.data(); }
    const std::uint8_t* data() const { return buffer_.data(); }

    State stateAt(std::uint32_t offset) const {
        return static_cast<State>((states_[offset >> 2] >> ((offset & 3) * 2)) & 3);
    }
    void setState(std::uint32_t offset, std::uint32_t count, State state);
    // The first offset in [from, end) whose state is (or, with equal false, is not) `state`; end when none.
    std::uint32_t find(std::uint32_t from, std::uint32_t end, State state, bool equal) const;
    // Copies `count` bytes in at `offset` and marks them Written.
    void put(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);

    std::uint32_t base = 0;
    std::uint32_t size = 0;
    int region = -1;
    std::uint8_t flags = 0;

private:
    std::uint32_t word(std::uint32_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, states_.data() + (offset >> 2), sizeof value);
        return value;
    }

    std::vector<std::uint8_t> buffer_;
    // Padded to whole state words.
    std::vector<std::uint8_t> states_;
};
