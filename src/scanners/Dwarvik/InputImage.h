#pragma once
// The bytes of the input file, followed by a few zero bytes so that a text at its very end is still
// terminated. The headers of a big-endian file are rewritten in place, so the bytes are writable; the
// file itself is never changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InputImage {
public:
    InputImage() = default;
    InputImage(const InputImage&) = delete;
    InputImage& operator=(const InputImage&) = delete;
    ~InputImage() { clear(); }

    // Null when loaded, else the text the scanner reports.
    const char* load(const std::string& path);
    void clear();

    uint8_t* data() { return mapped_ ? mapped_ : copy_.data(); }
    const uint8_t* data() const { return mapped_ ? mapped_ : copy_.data(); }
    size_t size() const { return size_; }

private:
    uint8_t* mapped_ = nullptr;
    size_t mappedLength_ = 0;
    std::vector<uint8_t> copy_;
    size_t size_ = 0;
};
