#pragma once
// 2500AD and Microtek symbol files built record by record, field by field.

#include <cstdint>
#include <string>

// 2500AD: an optional form byte, records of name, big-endian value, a spare byte and the type byte,
// and the end byte.
struct Ad2500Builder {
    explicit Ad2500Builder(bool longNames) : width(longNames ? 32 : 10) {
        if (longNames)
            bytes.push_back(char(0xE0));
    }
    Ad2500Builder& symbol(const std::string& name, uint16_t value, uint8_t type) {
        std::string field = name.substr(0, width);
        field.resize(width, '\0');
        bytes += field;
        bytes.push_back(char(value >> 8));
        bytes.push_back(char(value));
        bytes.push_back('\0');
        bytes.push_back(char(type));
        return *this;
    }
    std::string end() const { return bytes + char(0xFF); }

    size_t width;
    std::string bytes;
};

// Microtek: the file kind, modules of a length-prefixed name, three spare bytes and the byte 2, and
// entries of a length-prefixed name, a little-endian address and, extended, a type code.
struct MicrotekBuilder {
    explicit MicrotekBuilder(bool extendedForm) : extended(extendedForm) {
        bytes.push_back(char(extendedForm ? 0xF0 : 0xFE));
    }
    MicrotekBuilder& module(const std::string& name, uint8_t fourth = 2) {
        bytes.push_back(char(name.size()));
        bytes += name;
        bytes += std::string(3, '\0');
        bytes.push_back(char(fourth));
        return *this;
    }
    MicrotekBuilder& symbol(const std::string& name, uint16_t address, uint8_t type = 0) {
        bytes.push_back(char(name.size()));
        bytes += name;
        bytes.push_back(char(address));
        bytes.push_back(char(address >> 8));
        if (extended)
            bytes.push_back(char(type));
        return *this;
    }
    MicrotekBuilder& endModule() {
        bytes.push_back(char(0xFE));
        return *this;
    }
    std::string end() const { return bytes + char(0xFF); }

    bool extended;
    std::string bytes;
};
