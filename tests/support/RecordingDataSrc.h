#pragma once
// A data source over memory of its own that records every read, with a data age the test moves and
// addresses the test makes unreadable.

#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataSrc.h"

class RecordingDataSrc : public KivDataSrc {
public:
    struct Read {
        std::uint32_t address, count, flags;
        bool operator==(const Read&) const = default;
    };

    // Unit i holds the bytes of i * elementSize .. in a pattern that tells units apart.
    RecordingDataSrc(std::string_view name, std::uint32_t elementSize) : KivDataSrc(name, elementSize, 0) {}
    ~RecordingDataSrc() override { shutdown(); }

    static std::uint8_t byteAt(std::uint64_t byteAddress) {
        return static_cast<std::uint8_t>((byteAddress * 7) ^ (byteAddress >> 8));
    }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override {
        reads.push_back({address, count, flags});
        const std::uint32_t size = getElementSize();
        for (std::uint64_t unit = address; unit < std::uint64_t(address) + count; ++unit)
            if (unreadable.count(static_cast<std::uint32_t>(unit)) != 0)
                return -1;
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint64_t i = 0; i < std::uint64_t(count) * size; ++i)
            out[i] = byteAt(std::uint64_t(address) * size + i);
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void*, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        writes.push_back({address, count, 0});
        return 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return age; }
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override {
        return attributes.getAttr(address, count, words);
    }

    std::vector<Read> reads;
    std::vector<Read> writes;
    std::set<std::uint32_t> unreadable;
    std::uint32_t age = 1;
    KivAttrMap attributes;
};
