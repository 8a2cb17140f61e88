#pragma once
// What the register, I/O and peripheral sources share: a gate to the target's CPU layer (named by the
// source's name followed by ".cpu"; the target connects it), attributes in a map of their own, no fill
// or search, little-endian data, and the CPU layer's state age as the data age.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataSrc.h"
#include "core/KivGate.h"
#include "core/KivframeDebug.h"

template <class Cpu> class KivDataSrcCpuBase : public KivDataSrc {
public:
    KivDataSrcCpuBase(std::string_view name, std::uint32_t elementSize)
        : KivDataSrc(name, elementSize, 0), cpu_(this->name() + ".cpu") {}
    ~KivDataSrcCpuBase() override {
        shutdown();
        cpu_.disconnect();
    }

    virtual std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
        return 0;
    }
    virtual std::int32_t isSupported(std::int32_t) { return 0; }

    std::int32_t fillData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                          std::uint32_t) override {
        return -1;
    }
    std::int32_t findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                          std::uint32_t*) override {
        return 0;
    }
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override {
        return attributes_.getAttr(address, count, words);
    }
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override {
        return attributes_.getAttrBounds(mask, value, first, last);
    }
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override {
        return attributes_.findAttrRange(address, mask, value, first, last);
    }
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override {
        return attributes_.changeAttr(first, last, mask, bits);
    }
    // The CPU layer's age of CPU_STATE; 0 without the CPU.
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override {
        KivKey<Cpu> cpu{cpu_};
        return cpu ? cpu->getStateAge() : 0;
    }

    KivGate<Cpu>& cpuGate() { return cpu_; }

protected:
    KivAttrMap& attributes() { return attributes_; }
    // Calls with the CPU layer held by a key; without one logs "No access to CPU" and answers -1.
    template <class Call> std::int32_t withCpu(Call call) {
        KivKey<Cpu> cpu{cpu_};
        if (!cpu) {
            KIV_LOG(2, "No access to CPU");
            return -1;
        }
        return call(*cpu);
    }

private:
    KivGate<Cpu> cpu_;
    KivAttrMap attributes_;
};
