/*
 * Assembles object files in memory for the reader tests. The fields of one record are collected in
 * an OmfBody, and OmfBuilder::record wraps them with type, length and checksum and appends the
 * result to the image. The methods return their own object, so fields and records are chained in
 * file order. The finished image is the builder's byte vector.
 */
#pragma once
// OMF-86 records built field by field: type, length (body and checksum), body, checksum.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct OmfBody {
    std::vector<std::uint8_t> bytes;
    OmfBody& b(std::initializer_list<int> values) {
        for (int v : values)
            bytes.push_back(std::uint8_t(v));
        return *this;
    }
    OmfBody& w(std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    OmfBody& n(const std::string& text) {
        // The length prefix is a single byte, so a name must not exceed 255 characters.
        bytes.push_back(std::uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A string leaf.
    OmfBody& s(const std::string& text) { return b({0x82}).n(text); }
    // An index leaf.
    OmfBody& i(int index) { return b({0x83, index}); }
};

struct OmfBuilder {
    std::vector<std::uint8_t> bytes;

    OmfBuilder& record(std::uint8_t type, const OmfBody& body) {
        // The length counts the checksum but not the type or the length field itself.
        const std::size_t length = body.bytes.size() + 1;
        bytes.push_back(type);
        bytes.push_back(std::uint8_t(length));
        bytes.push_back(std::uint8_t(length >> 8));
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        std::uint8_t sum = 0;
        // The vector now ends with this record's type, two length bytes and body, length + 2 bytes
        // in total, so the loop starts at its type byte. Appending the negated sum makes the whole
        // record add up to 0 modulo 256.
        for (std::size_t k = bytes.size() - length - 2; k < bytes.size(); ++k)
            sum = std::uint8_t(sum + bytes[k]);
        bytes.push_back(std::uint8_t(-sum));
        return *this;
    }
    // Adds no length or checksum, which allows records that do not fit the normal layout.
    OmfBuilder& raw(std::initializer_list<int> values) {
        for (int v : values)
            bytes.push_back(std::uint8_t(v));
        return *this;
    }
    OmfBuilder& lheadr(const std::string& name) { return record(0x82, OmfBody().n(name)); }
    OmfBuilder& theadr(const std::string& name) { return record(0x80, OmfBody().n(name)); }
    // An absolute segment at a frame.
    OmfBuilder& segdef(std::uint16_t frame, std::uint16_t length) {
        return record(0x98, OmfBody().b({0x00}).w(frame).b({0}).w(length).b({1, 1, 1}));
    }
    // A type description: empty name, leaf-descriptor byte, leaves.
    OmfBuilder& typdef(const OmfBody& leaves) {
        OmfBody body;
        body.n("").b({0});
        body.bytes.insert(body.bytes.end(), leaves.bytes.begin(), leaves.bytes.end());
        return record(0x8E, body);
    }
};
