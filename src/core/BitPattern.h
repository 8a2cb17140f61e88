#pragma once
// A bit pattern of 1 to 32 positions, each 0, 1 or "does not matter" (x), as the bus-match dialog of the
// complex events edits it. The text shows the most significant position first.

#include <cstddef>
#include <cstdint>

struct BitPatternMasks {
    std::uint32_t zeroBits = 0; // positions that must be 0
    std::uint32_t oneBits = 0;  // positions that must be 1
};

class BitPattern {
public:
    BitPattern() : BitPattern(16) {}
    // The width must lie in 1..32.
    explicit BitPattern(int width);

    void setWidth(int width);
    void clear();
    void getText(char* buffer, std::size_t size) const;
    const char* text() const { return pattern_; }
    int width() const { return width_; }
    void getMasks(BitPatternMasks& masks) const;

    // Right-aligned: the last character is position 0. Only "0", "1", "x" and "X", at most width of them.
    bool setText(const char* text);
    void setMasks(const BitPatternMasks& masks);
    void setValue(std::uint32_t value);
    // Index 0 is the leftmost position. "0", "1", "x"/"X" set it; any other character cycles it
    // 0 -> 1 -> x -> 0.
    bool setPosition(int index, char c);

private:
    std::uint32_t widthMask() const;
    void rebuildText();

    std::uint32_t zeroBits_ = 0;
    std::uint32_t oneBits_ = 0;
    int width_ = 16;
    char pattern_[33] = {};
    char symbols_[5] = "x01?";
};
