/*
 * Keeps a three-state bit pattern as two masks and a matching text, so callers can read either
 * form without converting. A position set in neither mask is x, and none is ever set in both.
 * Setters update masks and text together, and refused input returns before anything changes.
 */
#include "core/BitPattern.h"

#include <cstring>

#include "core/PathFunctions.h"

BitPattern::BitPattern(int width) : width_(width) {
    clear();
}

std::uint32_t BitPattern::widthMask() const {
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own constant.
    return width_ >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width_) - 1;
}

void BitPattern::setWidth(int width) {
    if (width < 1 || width > 32)
        return;
    width_ = width;
    clear();
}

void BitPattern::clear() {
    zeroBits_ = 0;
    oneBits_ = 0;
    std::memset(pattern_, 'x', static_cast<std::size_t>(width_));
    pattern_[width_] = '\0';
}

void BitPattern::getText(char* buffer, std::size_t size) const {
    strCopyN(buffer, size, pattern_);
}

void BitPattern::getMasks(BitPatternMasks& masks) const {
    masks.zeroBits = zeroBits_;
    masks.oneBits = oneBits_;
}

bool BitPattern::setText(const char* text) {
    if (text == nullptr || *text == '\0')
        return false;
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(width_))
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '0' && *p != '1' && *p != 'x' && *p != 'X')
            return false;
    }
    clear();
    for (std::size_t i = 0; i < length; ++i) {
        // Reading from the last character makes i the bit number; positions left of a short text
        // stay x from clear(). At width 4, "1x0" gives zeroBits 1, oneBits 4 and the text "x1x0".
        const char c = text[length - 1 - i];
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (c == '0')
            zeroBits_ |= bit;
        else if (c == '1')
            oneBits_ |= bit;
        pattern_[width_ - 1 - static_cast<int>(i)] = c;
    }
    return true;
}

void BitPattern::setMasks(const BitPatternMasks& masks) {
    std::uint32_t zero = masks.zeroBits & widthMask();
    std::uint32_t one = masks.oneBits & widthMask();
    // A position asked to be both 0 and 1 leaves both masks and becomes x.
    const std::uint32_t both = zero & one;
    zeroBits_ = zero & ~both;
    oneBits_ = one & ~both;
    rebuildText();
}

void BitPattern::rebuildText() {
    for (int position = width_ - 1, index = 0; position >= 0; --position, ++index) {
        const unsigned zero = (zeroBits_ >> position) & 1u;
        const unsigned one = (oneBits_ >> position) & 1u;
        pattern_[index] = symbols_[zero + 2 * one];
    }
    pattern_[width_] = '\0';
}

void BitPattern::setValue(std::uint32_t value) {
    // ~value also sets bits above the width, which setMasks cuts off. At width 4, value 5 gives
    // zeroBits 0xA and oneBits 0x5.
    setMasks({~value, value});
}

bool BitPattern::setPosition(int index, char c) {
    if (index < 0 || index >= width_)
        return false;
    const std::uint32_t bit = std::uint32_t{1} << (width_ - 1 - index);
    char next = c;
    if (c != '0' && c != '1' && c != 'x' && c != 'X') {
        // Cycle what the position holds now.
        if ((zeroBits_ & bit) != 0)
            next = '1';
        else if ((oneBits_ & bit) != 0)
            next = 'x';
        else
            next = '0';
    }
    // Clearing both bits first keeps the masks disjoint, and it is all that x needs.
    zeroBits_ &= ~bit;
    oneBits_ &= ~bit;
    if (next == '0')
        zeroBits_ |= bit;
    else if (next == '1')
        oneBits_ |= bit;
    pattern_[index] = next == 'X' ? 'x' : next;
    return true;
}
