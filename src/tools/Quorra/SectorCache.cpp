/*
 * Keeps a sector's bytes and a packed array of two-bit states beside them. put() stores bytes and
 * marks them through setState(); find() looks for the edges of runs of one state, skipping whole
 * words and bytes by the bit tests at the top. allocate() must come first, and callers must keep
 * offsets within its size, as they are not checked here.
 */
#include "tools/Quorra/SectorCache.h"

#include <algorithm>

namespace {

constexpr std::uint32_t fieldOnes = 0x55555555; // the low bit of every two-bit field

// Whether every two-bit field of `value` under `mask` holds `state`.
bool allFields(std::uint32_t value, std::uint32_t state, std::uint32_t mask) {
    // The product repeats the state in every field: state 2 gives 0xAAAAAAAA, and equal fields
    // become 0 in the exclusive or.
    return ((value ^ state * fieldOnes) & mask) == 0;
}
// Whether some field of `value` holds `state`.
bool someField(std::uint32_t value, std::uint32_t state, std::uint32_t mask) {
    const std::uint32_t differ = (value ^ state * fieldOnes) & mask;
    // Both bits of a field are folded into its low bit, which stays 0 only where the field
    // matches.
    return ((differ | differ >> 1) & fieldOnes & mask) != (fieldOnes & mask);
}

} // namespace

void SectorCache::allocate(std::uint32_t largestSector) {
    buffer_.assign(largestSector, 0);
    // Rounded up to whole words for word(): 20 bytes take 8 state bytes, not 5.
    states_.assign((largestSector + 15) / 16 * 4, 0);
    base = 0;
    size = 0;
    region = -1;
    flags = 0;
}

void SectorCache::clear() {
    std::fill(states_.begin(), states_.end(), 0);
    flags = 0;
}

void SectorCache::setState(std::uint32_t offset, std::uint32_t count, State state) {
    const std::uint32_t end = offset + count;
    const std::uint8_t whole = static_cast<std::uint8_t>(state * 0x55);
    std::uint32_t at = offset;
    while (at < end) {
        if ((at & 3) == 0 && end - at >= 4) {
            states_[at >> 2] = whole;
            at += 4;
            continue;
        }
        std::uint8_t& cell = states_[at >> 2];
        // Offset 6 is in state byte 1 at shift 4.
        const unsigned shift = (at & 3) * 2;
        cell = static_cast<std::uint8_t>((cell & ~(3u << shift)) | (unsigned{state} << shift));
        ++at;
    }
}

std::uint32_t SectorCache::find(std::uint32_t from, std::uint32_t end, State state, bool equal) const {
    std::uint32_t at = from;
    while (at < end) {
        // A whole word or byte that cannot hold the answer is passed over at once.
        if ((at & 15) == 0 && end - at >= 16) {
            // Every field gets the same test, so byte order does not matter.
            const std::uint32_t value = word(at);
            if (equal ? !someField(value, state, 0xFFFFFFFF) : allFields(value, state, 0xFFFFFFFF)) {
                at += 16;
                continue;
            }
        }
        if ((at & 3) == 0 && end - at >= 4) {
            const std::uint32_t value = states_[at >> 2];
            if (equal ? !someField(value, state, 0xFF) : allFields(value, state, 0xFF)) {
                at += 4;
                continue;
            }
        }
        if ((stateAt(at) == state) == equal)
            return at;
        ++at;
    }
    return end;
}

void SectorCache::put(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
    std::memcpy(buffer_.data() + offset, bytes, count);
    setState(offset, count, Written);
}
