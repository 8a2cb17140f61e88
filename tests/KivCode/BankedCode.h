#pragma once
// Banked code of a module-family target: the two bank windows of tests/data/banks/two.def, "low"
// 0x8000-0xBFFF (area 0) and "high" 0xE000-0xFFFF (area 1), the symbols that name the definition and
// its breakpoint structures, and an emulator that tells which bank the windows show.

#include <cstdint>
#include <set>
#include <string>

#include "../KivSym/SymDbBuilder.h"
#include "modules/frame/OrvEmuBase.h"

// Area in bits 28-31, bank in bits 20-27, offset in bits 0-19.
inline std::uint32_t bankedAt(std::uint32_t area, std::uint32_t bank, std::uint32_t offset) {
    return (area << 8 | bank) << 20 | offset;
}

inline std::string twoWindowsDefinition() {
    return std::string(KIV_TEST_DATA_DIR) + "/banks/two.def";
}

// The names a database of the two windows needs, with the caller's own.
inline std::multiset<std::string> twoWindowsNames(std::multiset<std::string> names) {
    names.insert({"BANKDEF", twoWindowsDefinition(), "brk_stru", "brk_stru2"});
    return names;
}

// The definition file's attribute and the two bank structures, which are data, no labels.
inline void addTwoWindows(SymDbBuilder& db) {
    db.attribute("BANKDEF", twoWindowsDefinition());
    db.add(kivdb::SYMB, {0x0200, db.name("brk_stru"), 0, 1, 0, ~0u, ~0u, ~0u, 0, 0x0200, 0});
    db.add(kivdb::SYMB, {0x0240, db.name("brk_stru2"), 0, 1, 0, ~0u, ~0u, ~0u, 0, 0x0240, 0});
}

// An emulator that tells which bank every window shows; 0 tells nothing, as while the target runs.
class BankEmulator : public OrvEmuBase {
public:
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (bank == 0 || inSize != 2 || cmd[0] != 0x06 || cmd[1] != 0x01 || *outSize < 2)
            return 1;
        results[0] = static_cast<std::uint8_t>(bank);
        results[1] = 0;
        *outSize = 2;
        return 0;
    }
    std::uint32_t bank = 1;
};
