/*
 * Answers emulator calls from plain containers, so that a bank test can preset memory, registers
 * and the bank and inspect them afterwards. Memory calls pick a container by space and check the
 * range before they copy. The public counters then tell how often structures were written and how
 * often the CPU stepped.
 */
#pragma once
// An emulator for bank tests, with code memory (space 0), the breakpoint-structure memory (space 1),
// register 16 and the current bank; it can fail one chosen memory write.

#include <algorithm>
#include <map>
#include <vector>

#include "modules/frame/OrvEmuBase.h"

class BankedTarget : public OrvEmuBase {
public:
    BankedTarget() : code(0x10000, 0x90), structures(0x400, 0) {}

    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        // Serves the bank query alone, low byte first: bank 3 gives 03 00. Other commands fail and
        // leave the outputs untouched.
        if (inSize != 2 || cmd[0] != 0x06 || cmd[1] != 0x01)
            return 1;
        results[0] = static_cast<std::uint8_t>(bank);
        results[1] = static_cast<std::uint8_t>(bank >> 8);
        *outSize = 2;
        return 0;
    }
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        std::vector<std::uint8_t>& memory = space == 0 ? code : structures;
        if (addr + len > memory.size())
            return 1;
        std::copy_n(memory.begin() + addr, len, buf);
        return 0;
    }
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        std::vector<std::uint8_t>& memory = space == 0 ? code : structures;
        // Both checks come before any change, so a failed write leaves memory and structureWrites
        // as they were. failWriteAt is compared with the start address: a two-byte write at 0x0FFF
        // passes while failWriteAt is 0x1000.
        if (addr + len > memory.size() || (space == 0 && addr == failWriteAt))
            return 1;
        if (space == 1)
            ++structureWrites;
        std::copy_n(buf, len, memory.begin() + addr);
        return 0;
    }
    std::uint32_t CpuRegListGet(std::uint8_t, const std::uint32_t* index, std::uint32_t* buf) override {
        // An id that was not set before reads as 0, because the map creates it.
        buf[0] = registers[index[0]];
        return 0;
    }
    std::uint32_t CpuRegListSet(std::uint8_t, const std::uint32_t* index, const std::uint32_t* buf) override {
        registers[index[0]] = buf[0];
        return 0;
    }
    std::uint32_t CpuStep() override {
        ++steps;
        return 0;
    }
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        *status = 0;
        return 0;
    }

    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> structures;
    std::map<std::uint32_t, std::uint32_t> registers{{16, 0x2000}};
    std::uint16_t bank = 3;
    std::uint32_t failWriteAt = 0xFFFFFFFF;
    int structureWrites = 0;
    int steps = 0;
};
