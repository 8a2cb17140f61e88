#pragma once
// IEEE-695 files built record by record and field by field for the tests: numbers in their shortest
// form unless a width is asked for, names with their length byte, and a module assembled from its
// header and the parts its ASW records point to.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

class Ieee695Builder {
public:
    // Letters of the AS, ST and ATN records: 0xC1 is 'A'.
    static uint8_t letter(char c) { return static_cast<uint8_t>(0xC1 + (c - 'A')); }

    Ieee695Builder& byte(uint8_t b) {
        bytes_.push_back(static_cast<char>(b));
        return *this;
    }
    Ieee695Builder& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // A number in its shortest form, or with exactly width value bytes (0x80 + width first).
    Ieee695Builder& number(uint32_t value, int width = 0) {
        if (width == 0 && value < 0x80)
            return byte(static_cast<uint8_t>(value));
        if (width == 0)
            width = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
        byte(static_cast<uint8_t>(0x80 + width));
        for (int i = width - 1; i >= 0; --i)
            byte(static_cast<uint8_t>(i >= 4 ? 0 : value >> (8 * i)));
        return *this;
    }
    Ieee695Builder& absent() { return byte(0x80); }
    Ieee695Builder& name(const std::string& text) {
        byte(static_cast<uint8_t>(text.size()));
        return raw(text);
    }
    Ieee695Builder& numbers(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values)
            number(v);
        return *this;
    }

    Ieee695Builder& MB(const std::string& processor, const std::string& module) {
        return byte(0xE0).name(processor).name(module);
    }
    Ieee695Builder& ME() { return byte(0xE1); }
    Ieee695Builder& AD(uint32_t bits, uint32_t units, char order = 0) {
        byte(0xEC).number(bits).number(units);
        return order ? byte(letter(order)) : *this;
    }
    // AS with a letter, e.g. AS('S', {index, size}); the values follow as numbers.
    Ieee695Builder& AS(char which, std::initializer_list<uint32_t> values) {
        return byte(0xE2).byte(letter(which)).numbers(values);
    }
    // The part pointers always take four value bytes, so that a header has one length whatever they hold.
    Ieee695Builder& ASW(uint32_t n, uint32_t offset) {
        return byte(0xE2).byte(letter('W')).number(n).number(offset, 4);
    }
    Ieee695Builder& ST(uint32_t index, const std::string& letters, const std::string& sectionName) {
        byte(0xE6).number(index);
        for (char c : letters)
            byte(letter(c));
        return name(sectionName);
    }
    Ieee695Builder& SA(uint32_t index) { return byte(0xE7).number(index); }
    Ieee695Builder& SB(uint32_t index) { return byte(0xE5).number(index); }
    Ieee695Builder& NI(uint32_t index, const std::string& text) {
        return byte(0xE8).number(index).name(text);
    }
    Ieee695Builder& ATI(uint32_t index, std::initializer_list<uint32_t> rest) {
        return byte(0xF1).byte(letter('I')).number(index).numbers(rest);
    }
    Ieee695Builder& ASI(uint32_t index, uint32_t value) { return AS('I', {index, value}); }
    Ieee695Builder& ASN(uint32_t index, uint32_t value) { return AS('N', {index, value}); }
    Ieee695Builder& LD(const std::string& data) {
        byte(0xED).number(static_cast<uint32_t>(data.size()));
        return raw(data);
    }
    Ieee695Builder& RE(std::optional<uint32_t> count) {
        byte(0xF7);
        return count ? number(*count) : *this;
    }
    Ieee695Builder& NN(uint32_t index, const std::string& text) {
        return byte(0xF0).number(index).name(text);
    }
    Ieee695Builder& ATN(uint32_t index, uint32_t type, uint32_t attribute,
                        std::initializer_list<uint32_t> values = {}) {
        return byte(0xF1).byte(letter('N')).number(index).number(type).number(attribute).numbers(values);
    }
    Ieee695Builder& TY(uint32_t index, std::initializer_list<uint32_t> fields) {
        return byte(0xF2).number(index).byte(0xCE).numbers(fields);
    }
    Ieee695Builder& BB(uint8_t type, uint32_t size) { return byte(0xF8).byte(type).number(size); }
    Ieee695Builder& BE() { return byte(0xF9); }
    Ieee695Builder& ASG(uint32_t start) { return AS('G', {start}); }

    const std::string& str() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    // A whole module: MB, AD and the eight ASW records, then each part present at the offset its ASW
    // names. The order of parts in the file follows the array.
    static std::string module(const std::array<std::string, 8>& parts, const std::string& moduleName = "prog",
                              const std::string& processor = "Z80") {
        auto header = [&](const std::array<uint32_t, 8>& offsets) {
            Ieee695Builder b;
            b.MB(processor, moduleName).AD(8, 2, 'M');
            for (uint32_t n = 0; n < 8; ++n)
                b.ASW(n, offsets[n]);
            return b.str();
        };
        std::array<uint32_t, 8> offsets{};
        uint32_t at = static_cast<uint32_t>(header(offsets).size());
        std::string body;
        for (size_t n = 0; n < 8; ++n) {
            if (parts[n].empty())
                continue;
            offsets[n] = at + static_cast<uint32_t>(body.size());
            body += parts[n];
        }
        return header(offsets) + body;
    }

private:
    std::string bytes_;
};
