#pragma once
// 2500AD and Microtek symbol files built record by record, field by field.

#include <cstdint>
#include <string>
#include <vector>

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

// 2500AD C: a header, modules of items, an optional source file table; addresses in two bytes.
struct CFileBuilder {
    explicit CFileBuilder(uint16_t modules) {
        bytes = std::string("\xFC\x00\x01\x00\x00\x00\x00", 7);
        bytes.push_back(char(modules >> 8));
        bytes.push_back(char(modules));
    }
    CFileBuilder& module(const std::string& name, bool assembler = false, uint8_t addressCode = 2) {
        // The end byte of one module is the header of the next.
        if (first)
            bytes.push_back(char(0xFD));
        first = false;
        bytes.push_back(char(name.size()));
        bytes += name;
        bytes.push_back(assembler ? '\0' : '\1');
        bytes += std::string(4, '\0');
        bytes.push_back(char(addressCode));
        return *this;
    }
    struct Item {
        Item(std::string name_, uint16_t address_, uint8_t storage_ = 0, uint8_t memory_ = 0,
             uint8_t flags_ = 0, uint8_t simple_ = 0, uint8_t levels_ = 0, std::string tag_ = {},
             std::vector<uint32_t> dimensions_ = {}, uint32_t size_ = 0, uint32_t count_ = 0)
            : name(std::move(name_)), address(address_), storage(storage_), memory(memory_), flags(flags_),
              simple(simple_), levels(levels_), tag(std::move(tag_)), dimensions(std::move(dimensions_)),
              size(size_), count(count_) {}
        std::string name;
        uint16_t address = 0;
        uint8_t storage = 0, memory = 0, flags = 0, simple = 0;
        uint8_t levels = 0;
        std::string tag;
        std::vector<uint32_t> dimensions;
        uint32_t size = 0, count = 0; // a structure's end item
    };
    CFileBuilder& item(const Item& i) {
        bytes.push_back(char(i.name.size()));
        bytes += i.name;
        bytes.push_back(char(i.address));
        bytes.push_back(char(i.address >> 8));
        std::string attributes(12, '\0');
        if (i.simple == 12) {
            for (int k = 0; k < 4; ++k) {
                attributes[size_t(k)] = char(i.size >> (8 * k));
                attributes[size_t(k + 4)] = char(i.count >> (8 * k));
            }
        } else {
            attributes[0] = char(i.storage);
            attributes[1] = char(i.memory);
            attributes[2] = char(i.flags);
        }
        bytes += attributes;
        bytes.push_back(char(i.simple));
        bytes += std::string(2, '\0');
        if (i.flags & 0x01)
            bytes.push_back(char(i.levels));
        if (i.flags & 0x02) {
            bytes.push_back(char(i.tag.size()));
            bytes += i.tag;
        }
        if (i.flags & 0x04) {
            for (uint32_t d : i.dimensions)
                bytes += le32(d);
            bytes += le32(0);
        }
        bytes += std::string(8, '\0');
        return *this;
    }
    CFileBuilder& endModule() {
        bytes.push_back(char(0xFD));
        return *this;
    }
    CFileBuilder& sources(const std::vector<std::string>& paths) {
        bytes.push_back(char(0xFB));
        bytes.push_back(char(paths.size() >> 8));
        bytes.push_back(char(paths.size()));
        for (const auto& p : paths)
            bytes += p + '\0';
        return *this;
    }
    static std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

    std::string bytes;
    bool first = true;
};

// A Debug Control File for two-byte addresses.
struct DcfBuilder {
    DcfBuilder() : bytes(std::string("\x01\x06\0\0\0\0\0\0", 8)) {}
    // A record of address, four bytes and the line (SRC_LINE_START, FUNCTION_START, FUNCTION_END, the
    // assembler line).
    DcfBuilder& line(uint8_t type, uint16_t address, uint32_t number) {
        return record(type, address, std::string(4, '\0') + line24(number));
    }
    // IF_TOP: two addresses, six bytes and the line.
    DcfBuilder& ifTop(uint16_t address, uint32_t number) {
        return record(13, address, std::string(2 + 6, '\0') + line24(number));
    }
    DcfBuilder& record(uint8_t type, uint16_t address, const std::string& rest) {
        bytes.push_back(char(type));
        bytes.push_back(char(2 + rest.size()));
        bytes.push_back(char(address));
        bytes.push_back(char(address >> 8));
        bytes += rest;
        return *this;
    }
    DcfBuilder& fileChange(uint16_t file) {
        bytes += {char(24), '\0', char(file), char(file >> 8)};
        return *this;
    }
    std::string end() const { return bytes + char(127); }
    static std::string line24(uint32_t n) { return {char(n), char(n >> 8), char(n >> 16)}; }

    std::string bytes;
};
