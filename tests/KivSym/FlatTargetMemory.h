#pragma once
// Target memory for the accessor tests: one flat array of address units behind a real address universe,
// in either byte order. Every space of the universe lands in the same array, as on a target whose data,
// code and stack share one memory.

#include "KivDataSrc/CpuAddressUniverse.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A data source over the array; an address counts units of unitBytes.
class FlatDataSrc : public KivDataSrc {
public:
    FlatDataSrc(std::string_view name, Bytes& memory, std::uint32_t unitBytes, bool big)
        : KivDataSrc(name, unitBytes, big ? 1 : 0), memory_(memory) {}
    ~FlatDataSrc() override { shutdown(); }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        ++reads;
        if (refuseRead || !inside(address, count))
            return -1;
        std::memcpy(buffer, memory_.data() + std::size_t(address) * getElementSize(),
                    std::size_t(count) * getElementSize());
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        if (refuseWrite || !inside(address, count))
            return -1;
        std::memcpy(memory_.data() + std::size_t(address) * getElementSize(), buffer,
                    std::size_t(count) * getElementSize());
        return 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return dataAge; }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return attrAge; }

    std::uint32_t dataAge = 0, attrAge = 0;
    bool refuseRead = false, refuseWrite = false;
    int reads = 0;

private:
    bool inside(std::uint32_t address, std::uint32_t count) const {
        return (std::uint64_t(address) + count) * getElementSize() <= memory_.size();
    }
    Bytes& memory_;
};

class FlatUniverse : public CpuAddressUniverse {
public:
    FlatUniverse(std::string_view name, std::uint32_t unitBytes, std::size_t units, bool big = false)
        : CpuAddressUniverse(name), memory(units * unitBytes, 0), unitBytes_(unitBytes),
          little_(std::string(name) + ".little", memory, unitBytes, false),
          big_(std::string(name) + ".big", memory, unitBytes, true),
          space_(std::string(name) + ".data", "Data") {
        space_.setIndex(CPU_SPACE_DATA);
        addSpace(&space_);
        setBigEndian(big);
    }
    ~FlatUniverse() override {
        shutdown();
        space_.dataSrc().disconnect();
        space_.cacheDataSrc().disconnect();
    }

    // The byte order the memory's source reports from now on.
    void setBigEndian(bool big) {
        space_.dataSrc().disconnect();
        space_.cacheDataSrc().disconnect();
        bigNow_ = big;
        space_.dataSrc().connect(big ? &big_ : &little_);
        space_.cacheDataSrc().connect(big ? &big_ : &little_);
    }
    FlatDataSrc& source() { return bigNow_ ? big_ : little_; }
    // Leaves only the cache in front of the memory, as for reads that must go through it.
    void dropPlainSource() { space_.dataSrc().disconnect(); }
    void dropCache() { space_.cacheDataSrc().disconnect(); }
    void put(std::uint32_t at, const Bytes& bytes) {
        std::memcpy(memory.data() + std::size_t(at) * unitBytes_, bytes.data(), bytes.size());
    }

    Bytes memory;

protected:
    std::uint32_t foldSpace(const CpuAddress&, std::uint32_t) const override { return CPU_SPACE_DATA; }

private:
    std::uint32_t unitBytes_;
    FlatDataSrc little_, big_;
    CpuAddressSpace space_;
    bool bigNow_ = false;
};
