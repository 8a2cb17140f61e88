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
    // wrote, once half a megabyte of them has gathered: the scanner reads a big file once from start to end,
    // and a page looked at again is read again from the file, with the same bytes. Answers where the part of
    // the range not handed back begins at its end, for the next range of a text read in order.
    const uint8_t* release(const uint8_t* from, size_t length);

private:
    // Pages are handed back a stretch at a time: each hand-back makes every processor that runs the
    // process drop its address translations, which costs the same for a few pages as for hundreds.
    static constexpr size_t HandBackStep = size_t(512) << 10;
    static constexpr size_t HandBackRuns = 8;
    struct PageRun {
        size_t first, end;
    };
    void handBack();

    uint8_t* mapped_ = nullptr;
    size_t mappedLength_ = 0;
    std::vector<uint8_t> copy_;
    size_t size_ = 0;
    std::vector<bool> writtenPages_;
    std::vector<PageRun> pending_; // whole pages read, not yet handed back
    size_t pendingPages_ = 0;
};
