#pragma once
// The flash module under test with the real emulator without hardware behind it (created through the
// broker) and the flash programmer stand-in in-process: two device types, "AM29" with eight 4 KB
// sectors at 0x400000 and "BOOT" with four 256-byte sectors at 0x10000. The emulator on the way can be
// told to fail an address range; both terminals keep what they were given.

#include <sstream>
#include <string>
#include <vector>

#include "FlashProgrammerSim.h"
#include "VoidrelModule.h"
#include "core/OrvTerminalBuf.h"
#include "modules/frame/OrvEmuBase.h"
#include "tools/Quorra/Quorra.h"

// Passes memory to the emulator without hardware, except for the range a test makes fail.
class FaultyEmu : public OrvEmuBase {
public:
    explicit FaultyEmu(IOrvEmu* target) : target_(target) { setInterface("IOrvEmu", 110); }
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t size, std::uint32_t address, std::uint32_t length,
                          std::uint8_t* buffer) override {
        return hits(address, length) ? 7 : target_->MemRead(space, size, address, length, buffer);
    }
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t size, std::uint32_t address,
                           std::uint32_t length, const std::uint8_t* data) override {
        return hits(address, length) ? 7 : target_->MemWrite(space, size, address, length, data);
    }
    std::uint32_t failFrom = 1, failTo = 0; // an empty range: nothing fails

private:
    bool hits(std::uint32_t address, std::uint32_t length) const {
        return failFrom <= failTo && address <= failTo && std::uint64_t{address} + length > failFrom;
    }
    IOrvEmu* target_;
};

// A terminal that also keeps each write as it came.
class PieceTerminal : public OrvTerminalBuf<1 << 16> {
public:
    int Write(const char* buffer, int length) override {
        pieces.emplace_back(buffer, static_cast<std::size_t>(length));
        return OrvTerminalBuf::Write(buffer, length);
    }
    // The text in lines, without their line ends.
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
    void clear() {
        setBuffer(nullptr, 0);
        pieces.clear();
    }
    std::vector<std::string> pieces;
};

struct QuorraRig {
    QuorraRig() {
        state.defineType("AM29", 0x400000, {{8, 0x1000, 0}});
        state.defineType("BOOT", 0x10000, {{4, 0x100, 0}});
        if (voidrel.emu != nullptr)
            voidrel.emu->KivInit(nullptr);
        quorra.LinkAttach("IOrvEmu", static_cast<IOrvEmu*>(&emu));
        quorra.LinkAttach("IOrvFlash", static_cast<IOrvFlash*>(&programmer));
        quorra.LinkAttach("OrvTerminalLog", static_cast<IOrvTerminal*>(&log));
        quorra.LinkAttach("OrvTerminalError", static_cast<IOrvTerminal*>(&errors));
        state.takeCalls();
    }
    ~QuorraRig() {
        quorra.LinkRelease("OrvTerminalLog");
        quorra.LinkRelease("OrvTerminalError");
    }
    void map(const char* text) { quorra.ParamSet("MemoryMap", text); }
    std::vector<std::uint8_t> ram(std::uint32_t address, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(length);
        voidrel.emu->MemRead(0, 1, address, length, bytes.data());
        return bytes;
    }
    void setRam(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        voidrel.emu->MemWrite(0, 1, address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    // The programmer's record without the calls every access makes, when only the flash work matters.
    std::vector<std::string> flashWork() {
        std::vector<std::string> work;
        for (const std::string& call : state.takeCalls())
            if (call.rfind("Read ", 0) == 0 || call.rfind("Erase", 0) == 0 || call.rfind("Program", 0) == 0)
                work.push_back(call);
        return work;
    }

    VoidrelModule voidrel;
    FaultyEmu emu{voidrel.emu};
    FlashProgrammerState state;
    OrvFlashDll programmer{state};
    PieceTerminal log;
    PieceTerminal errors;
    Quorra quorra;
};
