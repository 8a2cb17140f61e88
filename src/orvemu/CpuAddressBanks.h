#pragma once
// What the module-family universe needs of a target's code banks: whether areas exist, and the split and
// the rebuild of banked addresses (area << 28 | bank << 20 | 20-bit offset).

#include <cstdint>

#include "KivDataSrc/CpuAddress.h"

class CpuAddressBanks {
public:
    virtual std::uint32_t getAreaCount() = 0;
    // Area, bank and linear offset of a plain or banked address; false when it lies in no area.
    virtual bool splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                              std::uint32_t* offset) = 0;
    virtual CpuAddress makeBankedAddress(std::uint32_t address, std::uint32_t area, std::uint32_t bank) = 0;

protected:
    ~CpuAddressBanks() = default;
};
