#pragma once
// The instruction information of Cortex-M cores for targets that have no assembler module of their own.
// These cores run Thumb code only, so an instruction is known from its bytes alone: its length (16 or
// 32 bits by the first halfword), whether it branches, calls or returns, and where a branch or call
// goes when the instruction itself says so. A successor held in a register (BX, BLX, a load into the
// PC, a table branch) is marked as not known statically, so the stepping single-steps it.
//
// Instructions are always stored little-endian on these cores, whatever the order of data.

#include <cstdint>
#include <string_view>

#include "KivAsm/KivAsmInfo.h"
#include "KivAsm/ThumbInstrInfo.h"

class KivAsmInfoThumb : public KivAsmInfo {
public:
    explicit KivAsmInfoThumb(std::string_view name);
    ~KivAsmInfoThumb() override;

    // Reads the bytes through ".dataSrc" when none are given; 0 when they cannot be read.
    std::int32_t getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) override;
};
