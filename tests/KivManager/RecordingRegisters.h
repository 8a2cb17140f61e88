/*
 * Turns definition records into registers held in a vector, where a register's number is its
 * index. Each load appends to that vector and to the public list in step, so the same index fits
 * both. The object hands itself out as the register set, so a lookup by number sees a new register
 * at once.
 */
#pragma once
// The register manager the target tests install.

#include <cstdint>
#include <string>
#include <vector>

#include "KivManager/KivRegManager.h"
#include "KivSym/IRegManager.h"
#include "core/DefTree.h"

// Stands in for the register windows' manager: a record becomes a register under its written name.
class RecordingRegisters final : public KivRegManager, public IRegManager {
public:
    struct Loaded {
        std::string name;
        std::uint32_t space;
        std::string group;
    };
    std::vector<Loaded> loaded;

    std::uint32_t registerCount() override { return static_cast<std::uint32_t>(registers_.size()); }
    std::int32_t loadDefinitions(const DefTree& definition, DefHandle record, std::uint32_t space,
                                 const std::string& group) override {
        RegDescription reg;
        reg.name = defGetText(definition, record, "Name", "");
        reg.address = static_cast<std::uint32_t>(defGetNumber(definition, record, "Addr", 0));
        // Only the low eight bits stay: a space of 0x101 becomes 1 here, while the entry in loaded
        // keeps 0x101.
        reg.space = static_cast<std::uint8_t>(space);
        reg.bits = static_cast<std::uint8_t>(defGetNumber(definition, record, "Size", 32));
        registers_.push_back(reg);
        loaded.push_back({reg.name, space, group});
        // The number of the register just added, so the first load returns 0.
        return static_cast<std::int32_t>(registers_.size()) - 1;
    }
    IRegManager* registerSet() override { return this; }

    bool getRegister(std::uint32_t number, RegDescription* out) override {
        // Valid numbers end at registerCount() - 1; past that, out is left untouched.
        if (number >= registers_.size())
            return false;
        *out = registers_[number];
        return true;
    }
    std::int32_t getFieldCount(std::uint32_t) override { return 0; }
    bool getField(std::uint32_t, std::int32_t, RegFieldDescription*) override { return false; }
    std::string getRegisterHelp(std::uint32_t) override { return {}; }
    std::string getFieldHelp(std::uint32_t, std::int32_t) override { return {}; }

private:
    std::vector<RegDescription> registers_;
};
