/*
 * Backs a data source with a sparse byte map and, apart from it, a list of attribute ranges. A
 * load fills both; reads consult only the bytes and the unreadable set, attribute queries only the
 * ranges, so a test can make the two disagree, such as a mapped unit that fails to read. The
 * containers are public and may be edited directly between calls. Nothing here moves the age, so a
 * test that changes memory and wants that noticed changes it too.
 */
#pragma once
// Code memory for listing tests: byte images at addresses, attribute ranges that say what is mapped
// (present and readable by default over every image), units that cannot be read, and a data age the
// test moves. Byte-addressed unless an element size is given.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "KivDataSrc/KivDataSrc.h"

class ImageDataSrc : public KivDataSrc {
public:
    struct Range {
        // Unit addresses, both ends included.
        std::uint32_t first, last;
        std::uint16_t attribute;
    };
    static constexpr std::uint16_t mapped = KIV_ATTR_PRESENT | KIV_ATTR_READ;

    explicit ImageDataSrc(std::string_view name, std::uint32_t elementSize = 1, std::uint32_t byteOrder = 0)
        : KivDataSrc(name, elementSize, byteOrder) {}
    // Runs while the overrides and members of this class still exist; by the time the base
    // destructor runs, both are gone.
    ~ImageDataSrc() override { shutdown(); }

    // Bytes at a unit address, mapped with the attribute.
    void load(std::uint32_t address, const std::vector<std::uint8_t>& bytes,
              std::uint16_t attribute = mapped) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            memory[address * getElementSize() + i] = bytes[i];
        // Rounds up to whole units: 5 bytes of element size 2 give (5 + 1) / 2 = 3 units, the
        // third mapped but failing to read, as its second byte is missing. No bytes add no range.
        const auto units =
            static_cast<std::uint32_t>((bytes.size() + getElementSize() - 1) / getElementSize());
        if (units != 0)
            ranges.push_back({address, address + units - 1, attribute});
    }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        ++reads;
        auto* out = static_cast<std::uint8_t*>(buffer);
        const std::uint32_t size = getElementSize();
        // Counting in 64 bits lets a read that ends at unit 0xFFFFFFFF finish instead of wrapping
        // to 0. On failure the units before the bad one are already in the buffer.
        for (std::uint64_t unit = address; unit < std::uint64_t(address) + count; ++unit) {
            if (unreadable.count(static_cast<std::uint32_t>(unit)) != 0)
                return -1;
            for (std::uint32_t b = 0; b < size; ++b) {
                auto found = memory.find(unit * size + b);
                if (found == memory.end())
                    return -1;
                *out++ = found->second;
            }
        }
        return 0;
    }
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            const Range* range = rangeAt(address + i);
            words[i] = range != nullptr ? range->attribute : 0;
        }
        // An address outside the ranges still counts as answered, with attribute word 0; the
        // result is 0 only when there are no ranges at all.
        return ranges.empty() ? 0 : 1;
    }
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override {
        bool found = false;
        for (const Range& range : ranges) {
            // Gives the hull of the matching ranges, gaps included: 0x100-0x1FF and 0x400-0x4FF
            // yield 0x100-0x4FF. With no match the outputs stay unwritten.
            if ((range.attribute & mask) != value)
                continue;
            *first = found ? std::min(*first, range.first) : range.first;
            *last = found ? std::max(*last, range.last) : range.last;
            found = true;
        }
        return found ? 1 : 0;
    }
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override {
        // Only the topmost range at the address is tried, and its bounds come back as stored,
        // neither joined with neighbours nor cut where a later range overlaps.
        const Range* range = rangeAt(address);
        if (range == nullptr || (range->attribute & mask) != (value & mask))
            return 0;
        *first = range->first;
        *last = range->last;
        return 1;
    }
    std::uint16_t getAttrMask(std::int32_t index) override {
        return index >= 0 && index < kivAttrCount ? kivAttrNames[index].bit : 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return age; }

    // Keyed by byte, not unit: with element size 2, unit 0x10 holds keys 0x20 and 0x21.
    std::map<std::uint64_t, std::uint8_t> memory;
    // Later ranges win where they overlap earlier ones.
    std::vector<Range> ranges;
    std::set<std::uint32_t> unreadable;
    std::uint32_t age = 1;
    // Counts failed reads too.
    int reads = 0;

private:
    // The pointer goes stale once the vector grows, so it is not kept across a load.
    const Range* rangeAt(std::uint32_t address) const {
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
            if (address >= range->first && address <= range->last)
                return &*range;
        return nullptr;
    }
};
