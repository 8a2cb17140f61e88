#pragma once
// What the call-stack tests put around the DWARF call-stack object: ".debug_frame" bytes built record by
// record, the scriptable emulator made through the real broker, a table of functions as the symbol
// service, and a terminal that keeps what was printed.

#include "VioEmu/TableSymbols.h"
#include "VioEmu/VioEmuModule.h"
#include "core/OrvTerminalBuf.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Little-endian (or big-endian) ".debug_frame" records with 32-bit lengths.
class FrameSection {
public:
    explicit FrameSection(bool bigEndian = false) : big_(bigEndian) {}

    // A CIE with one-byte return column; returns its offset.
    std::uint32_t cie(std::uint8_t codeAlignment, std::int8_t dataAlignment, std::uint8_t returnColumn,
                      std::initializer_list<std::uint8_t> instructions, std::uint8_t version = 1) {
        std::vector<std::uint8_t> body;
        put32(body, 0xFFFFFFFF);
        body.push_back(version);
        body.push_back(0); // no augmentation
        body.push_back(codeAlignment);
        body.push_back(static_cast<std::uint8_t>(dataAlignment & 0x7F));
        body.push_back(returnColumn);
        body.insert(body.end(), instructions);
        return record(body);
    }
    std::uint32_t fde(std::uint32_t cie, std::uint32_t start, std::uint32_t range,
                      std::initializer_list<std::uint8_t> instructions) {
        std::vector<std::uint8_t> body;
        put32(body, cie);
        put32(body, start);
        put32(body, range);
        body.insert(body.end(), instructions);
        return record(body);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::uint32_t record(std::vector<std::uint8_t>& body) {
        while (body.size() % 4 != 0)
            body.push_back(0); // DW_CFA_nop padding
        const auto offset = static_cast<std::uint32_t>(bytes_.size());
        put32(bytes_, static_cast<std::uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return offset;
    }
    void put32(std::vector<std::uint8_t>& to, std::uint32_t value) const {
        for (int i = 0; i < 4; ++i)
            to.push_back(static_cast<std::uint8_t>(big_ ? value >> (24 - 8 * i) : value >> (8 * i)));
    }

    bool big_;
    std::vector<std::uint8_t> bytes_;
};

// The scriptable emulator with the writes the call-stack tests make of it.
struct ScriptedEmu : VioEmuModule {
    void word(std::uint32_t address, std::uint32_t value) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        script->WriteMemory(address, bytes, 4);
    }
    void halfwords(std::uint32_t address, std::initializer_list<std::uint16_t> code) {
        for (const std::uint16_t h : code) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
            script->WriteMemory(address, bytes, 2);
            address += 2;
        }
    }
    void registers(std::uint32_t sp, std::uint32_t lr, std::uint32_t pc) {
        script->SetRegister(13, sp);
        script->SetRegister(14, lr);
        script->SetRegister(15, pc);
    }
};

// Functions by their address range, as the symbol service finds them.
class FunctionTable final : public NameOnlySymbols {
public:
    int GetSymbolInfo(const char*, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) override {
        return 1;
    }
    std::uint32_t FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                                 std::uint32_t, char* name) override {
        for (const auto& [first, function] : functions) {
            const bool inside = address >= first && address < first + function.second;
            if (!inside || ((kinds & ORV_SYM_EXACT) && address != first))
                continue;
            *start = first;
            std::snprintf(name, ORV_SYM_NAME_SIZE, "%s", function.first.c_str());
            return address == first ? std::uint32_t{ORV_SYM_FUNCTION | ORV_SYM_EXACT}
                                    : std::uint32_t{ORV_SYM_FUNCTION};
        }
        return 0;
    }
    // start -> {name, size}
    std::map<std::uint32_t, std::pair<std::string, std::uint32_t>> functions;
};

class TextTerminal final : public OrvTerminalBuf<1 << 16> {
public:
    std::string take() {
        std::string printed = text();
        setBuffer(nullptr, 0);
        return printed;
    }
};
