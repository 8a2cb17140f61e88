#include "KivSymSourceServer/LineStartBitmap.h"

#include <algorithm>
#include <stdexcept>

#include "KivSym/KivSymBase.h"

namespace {

// A gap of this many bitmap bytes (about 4096 addresses) begins a new chunk rather than sending a run
// of empty bytes.
constexpr std::uint32_t gapBytes = 512;

} // namespace

LineStartBitmap::LineStartBitmap(KivSymBase& symbols, std::uint32_t chunkBytes)
    : lines_(symbols.getTable(kivdb::LINE), 0) {
    if (chunkBytes == 0)
        throw std::invalid_argument("line-start chunks need at least one byte");
    bitmap_.resize(chunkBytes);
    lines_.next(); // from no entry to the first one
}

int LineStartBitmap::next(std::uint32_t& start, std::uint32_t& used) {
    if (!lines_.valid)
        return 0;
    used = 0;
    bool first = true;
    const auto size = static_cast<std::uint32_t>(bitmap_.size());
    while (used < size && lines_.valid) {
        const std::uint32_t address = lines_.value;
        if (first) {
            start = address;
            base_ = address & ~7u;
            std::fill(bitmap_.begin(), bitmap_.end(), 0);
            first = false;
        }
        if (address < base_)
            break;
        const std::uint32_t byte = (address - base_) / 8;
        if (byte >= size || byte >= used + gapBytes)
            break;
        bitmap_[byte] |= static_cast<std::uint8_t>(1u << ((address - base_) % 8));
        used = std::max(used, byte + 1);
        lines_.next();
    }
    return 1;
}
