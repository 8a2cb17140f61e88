#pragma once
// The registers of a module-family target as a data source: the unit address is the register number
// (bit 31 set: a pair, high register in bits 16-27, low in bits 0-11), one element per register, as
// wide as the register rounded up to bytes. Little-endian; the attributes live in a map of its own.

#include <cstdint>
#include <string_view>

#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "core/KivGate.h"

class KivDataSrcOrvEmuCpu : public KivDataSrc {
public:
    // The CPU gate is named by the source's name followed by ".cpu"; the target connects it.
    KivDataSrcOrvEmuCpu(std::string_view name, std::int32_t registerWidth);
    ~KivDataSrcOrvEmuCpu() override;

    virtual std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
        return 0;
    }
    virtual std::int32_t isSupported(std::int32_t) { return 0; }

    // 1 when every register of the count was read (a pair reads low, then high); -2 when the low half of
    // a pair failed; -1 otherwise.
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    // 1 when every register of the count was written; a pair is not written.
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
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
    std::uint32_t getDataKivAsk(std::uint32_t address, std::uint32_t count) override;

    KivGate<KivLoCpu>& cpuGate() { return cpu_; }

private:
    std::int32_t readOne(KivLoCpu& cpu, std::uint32_t number, std::uint8_t* element);

    KivGate<KivLoCpu> cpu_;
    KivAttrMap attributes_;
};
