#pragma once
// DWARF 1 debugging information made byte by byte, in either byte order: entries of .debug with their
// attributes, children and AT_sibling, location and type blocks, and the tables of .line. No current
// compiler writes this format.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class Dwarf1Builder {
public:
    explicit Dwarf1Builder(bool bigEndian = false) : big_(bigEndian) {}

    bool bigEndian() const { return big_; }
    const Bytes& bytes() const { return out_; }
    uint32_t offset() const { return static_cast<uint32_t>(out_.size()); }

    // Fields in the builder's byte order.
    Bytes u16(uint32_t v) const {
        return big_ ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes u32(uint32_t v) const {
        Bytes b = big_ ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                       : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return b;
    }
    static Bytes join(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // Opens an entry; its attributes follow. With an AT_sibling it gets the offset behind its children.
    uint32_t begin(uint32_t tag, bool withSibling = true) {
        open_.push_back({offset(), -1, false});
        append(u32(0));
        append(u16(tag));
        if (withSibling)
            sibling();
        return open_.back().offset;
    }
    // AT_sibling of the open entry, here among its attributes.
    Dwarf1Builder& sibling() {
        append(u16(0x0012));
        open_.back().siblingAt = static_cast<int64_t>(out_.size());
        append(u32(0));
        return *this;
    }
    Dwarf1Builder& data2(uint32_t name, uint32_t value) { return attribute(name, u16(value)); }
    Dwarf1Builder& data4(uint32_t name, uint32_t value) { return attribute(name, u32(value)); }
    Dwarf1Builder& text(uint32_t name, const std::string& value) {
        Bytes b(value.begin(), value.end());
        b.push_back(0);
        return attribute(name, b);
    }
    Dwarf1Builder& block2(uint32_t name, const Bytes& block) {
        return attribute(name, join({u16(uint32_t(block.size())), block}));
    }
    Dwarf1Builder& block4(uint32_t name, const Bytes& block) {
        return attribute(name, join({u32(uint32_t(block.size())), block}));
    }
    Dwarf1Builder& attribute(uint32_t name, const Bytes& value) {
        append(u16(name));
        append(value);
        return *this;
    }
    // The attributes end here and the children follow, up to end().
    void children() {
        patchLength();
        open_.back().hasChildren = true;
    }
    void end() {
        if (open_.back().hasChildren)
            nullEntry();
        else
            patchLength();
        if (open_.back().siblingAt >= 0)
            put32(size_t(open_.back().siblingAt), offset());
        open_.pop_back();
    }
    void nullEntry() { append(u32(4)); }
    // An entry as it stands, for damaged ones.
    void raw(const Bytes& b) { append(b); }

    // Location expressions.
    Bytes address(uint32_t a) const { return join({{0x03}, u32(a)}); }
    Bytes frame(uint32_t reg, int32_t offset) const {
        return join({{0x02}, u32(reg), {0x04}, u32(uint32_t(offset)), {0x07}});
    }
    Bytes reg(uint32_t r) const { return join({{0x01}, u32(r)}); }
    Bytes memberOffset(uint32_t c) const { return join({{0x04}, u32(c), {0x07}}); }

    // A table of .line: base address and (line, address delta) entries.
    Bytes lineTable(uint32_t base, std::initializer_list<std::pair<uint32_t, uint32_t>> rows) const {
        Bytes b = join({u32(uint32_t(8 + 10 * rows.size())), u32(base)});
        for (auto [line, delta] : rows) {
            Bytes row = join({u32(line), u16(0xFFFF), u32(delta)});
            b.insert(b.end(), row.begin(), row.end());
        }
        return b;
    }

private:
    struct Open {
        uint32_t offset;
        int64_t siblingAt;
        bool hasChildren;
    };
    void append(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void put32(size_t at, uint32_t v) {
        Bytes b = u32(v);
        std::copy(b.begin(), b.end(), out_.begin() + long(at));
    }
    void patchLength() { put32(open_.back().offset, offset() - open_.back().offset); }

    bool big_;
    Bytes out_;
    std::vector<Open> open_;
};
