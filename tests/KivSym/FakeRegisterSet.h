/*
 * Answers register queries from a vector the test fills, a register's position being its number;
 * lookups copy into the caller's object, and an unknown number leaves that object untouched.
 */
#pragma once
// A register-definition set for the accessor tests: registers by number with their fields and help.

#include "KivSym/IRegManager.h"

#include <vector>

class FakeRegisterSet : public IRegManager {
public:
    struct Register {
        RegDescription description;
        std::vector<RegFieldDescription> fields;
        std::string help;
    };

    bool getRegister(std::uint32_t number, RegDescription* out) override {
        if (number >= registers.size())
            return false;
        *out = registers[number].description;
        return true;
    }
    // An unknown register gives -1, one without fields 0.
    std::int32_t getFieldCount(std::uint32_t number) override {
        return number < registers.size() ? std::int32_t(registers[number].fields.size()) : -1;
    }
    bool getField(std::uint32_t number, std::int32_t index, RegFieldDescription* out) override {
        // The number is tested before it indexes the vector, and a negative index before the cast
        // would make it huge.
        if (number >= registers.size() || index < 0 || std::size_t(index) >= registers[number].fields.size())
            return false;
        *out = registers[number].fields[std::size_t(index)];
        return true;
    }
    std::string getRegisterHelp(std::uint32_t number) override {
        return number < registers.size() ? registers[number].help : "";
    }
    // Going through getField applies the same bounds; a field named EN gives "EN help".
    std::string getFieldHelp(std::uint32_t number, std::int32_t index) override {
        RegFieldDescription field;
        return getField(number, index, &field) ? field.name + " help" : "";
    }

    std::vector<Register> registers;
};
