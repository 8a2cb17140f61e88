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

    const uint8_t* data() const { return mapped_ ? mapped_ : copy_.data(); }
    size_t size() const { return size_; }
    // Bytes to be rewritten in place, from offset on: their pages are never handed back.
    uint8_t* writable(size_t offset, size_t length);

    // Hands back the memory of the whole pages inside [from, from + length) of a mapped file that nothing
    // wrote: the scanner reads a big file once from start to end, and a page looked at again is read
    // again from the file, with the same bytes. Answers where the part of the range not handed back
    // begins at its end, for the next range of a text read in order.
    const uint8_t* release(const uint8_t* from, size_t length);

private:
    uint8_t* mapped_ = nullptr;
    size_t mappedLength_ = 0;
    std::vector<uint8_t> copy_;
    size_t size_ = 0;
    std::vector<bool> writtenPages_;
};
