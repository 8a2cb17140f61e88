#pragma once
// The bytes of the input file, followed by a few zero bytes so that a text at its very end is still
// terminated. The headers of a big-endian file are rewritten in place, so the bytes are writable; the
// file itself is never changed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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
    // process drop its address translations, which costs the same for a few pages as for hundreds. A
    // sixty-fourth of a large file at a time: a few more megabytes held, a few calls in all.
    static constexpr size_t HandBackStep = size_t(512) << 10;
    static constexpr size_t HandBackRuns = 8;
    size_t handBackStep() const { return std::max(HandBackStep, mappedLength_ / 64); }
    // Bytes read in one stretch, of whose whole pages those before handedTo are handed back: a range
    // read next that starts inside it goes on with it, the page both share then read whole.
    struct PageRun {
        size_t fromByte, endByte;
        size_t handedTo; // a page number
    };
    // The whole pages of the run not yet handed back, as [first, end).
    std::pair<size_t, size_t> waiting(const PageRun& run) const;
    void handBack();

    uint8_t* mapped_ = nullptr;
    size_t mappedLength_ = 0;
    std::vector<uint8_t> copy_;
    size_t size_ = 0;
    std::vector<bool> writtenPages_;
    std::vector<PageRun> pending_; // whole pages read, not yet handed back
    size_t pendingPages_ = 0;
};
