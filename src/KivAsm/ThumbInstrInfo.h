#pragma once
// The instruction information of Thumb code, known from its bytes alone: its length (16 or 32 bits by
// the first halfword), whether it branches, calls or returns, and where a branch or call goes when the
// instruction itself says so. Shared by the Cortex cores' information server and their disassembler
// module, which answers the same question for the stepping.

#include <cstdint>

#include "KivAsm/KivAsmInfo.h"

// Fills info for the instruction whose first four bytes are at code (the last two are not read for a
// 16-bit instruction) at the address. Every halfword decodes to something; an instruction that traps
// (SVC, BKPT, UDF) is Special.
void thumbInstrInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info);
