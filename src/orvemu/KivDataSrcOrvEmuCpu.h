#pragma once
// The registers of a module-family target as a data source: the unit address is the register number
// (bit 31 set: a pair, high register in bits 16-27, low in bits 0-11), one element per register, as
// wide as the register rounded up to bytes. Little-endian; the attributes live in a map of its own.

#include <cstdint>
#include <string_view>

#include "KivLo/KivDataSrcCpuBase.h"
#include "KivLo/KivLoCpu.h"

class KivDataSrcOrvEmuCpu : public KivDataSrcCpuBase<KivLoCpu> {
public:
    KivDataSrcOrvEmuCpu(std::string_view name, std::int32_t registerWidth);

    // 1 when every register of the count was read (a pair reads low, then high); -2 when the low half of
    // a pair failed; -1 otherwise.
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    // 1 when every register of the count was written; a pair is not written.
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;

private:
    std::int32_t readOne(KivLoCpu& cpu, std::uint32_t number, std::uint8_t* element);
};
