#pragma once
// The network emulator's trace board: answers the 'q' requests 0-17 of the trace firmware from a ring of
// samples whose bytes 8-9 hold the Gray code of the sample's number, a time-stamp record buffer the test
// writes by hand, and a status the test sets. A query (17 bytes: group byte, mask and value of the first
// eight sample bytes) is answered 2 when every group compares exactly, else 1, and searches the ring for
// the nth sample it selects. Every request is recorded in order. Faults: the next
// sample chunk comes back short, the next reply comes one byte short or one byte long. (A silent board
// is the emulator's silence: see FramedPeer.)

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class TraceBoard {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Status {
        std::uint16_t flags = 0;
        std::uint32_t pointer = 0, count = 0, overflow = 0;
    };
    // The time-stamp description the board reports with its record buffer.
    struct Stamps {
        std::uint16_t wrapped = 0, records = 0;
        std::uint32_t start = 0, total = 0, lastSample = 0, lastTime = 0;
    };

    explicit TraceBoard(std::uint16_t sampleSize = 16, std::uint32_t depth = 1000);

    // Answers one 'q' request; nothing when the board does not know the sub-code.
    std::optional<Bytes> answer(const Bytes& request);

    std::uint16_t sampleSize() const { return size_; }
    // The one format the board reports; the ring keeps what was written to it.
    void setFormat(std::uint16_t sampleSize, std::uint32_t depth) { size_ = sampleSize, depth_ = depth; }
    std::uint32_t depth() const { return depth_; }
    Status status;
    Stamps stamps;
    // T/N records: written by hand, read back through sub-codes 13 and 14.
    Bytes records;
    std::uint32_t clock = 0; // the clock in effect; 0 answers the clock asked for
    const std::vector<Bytes>& requests() const { return requests_; }
    // The sub-codes of the recorded requests.
    std::vector<int> codes() const;
    void clearRequests() { requests_.clear(); }
    // Bytes a sample holds in the ring, as written by MemWrite or made up from its number.
    Bytes sample(std::uint32_t index) const;

    // The sample chunk after `after` whole ones holds at most `count` samples.
    void shortNextChunk(std::uint16_t count, int after = 0) { shortChunk_ = count, wholeChunks_ = after; }
    // The next reply to the sub-code (any, by default) loses its last byte, or gains one.
    void cutNextReply(int subCode = -1) { cutReply_ = subCode; }
    void padNextReply(int subCode = -1) { padReply_ = subCode; }

private:
    using Query = std::array<std::uint8_t, 17>;
    // Keeps the query of a sub-code 10 request; its answer byte.
    std::uint8_t takeQuery(const Bytes& request);
    bool matches(std::uint32_t index) const;
    // Counts nth down over the span of samples from start; true with the sample where it reached 0.
    bool search(std::uint32_t start, std::uint32_t span, bool forward, std::uint32_t& nth,
                std::uint32_t& found) const;

    std::uint16_t size_;
    std::optional<Query> query_;
    std::uint32_t depth_;
    std::vector<Bytes> requests_;
    std::vector<std::pair<std::uint32_t, Bytes>> written_;
    std::optional<std::uint16_t> shortChunk_;
    int wholeChunks_ = 0;
    // The sub-code whose next reply is damaged; NONE for none, -1 for any.
    static constexpr int NONE = -2;
    int cutReply_ = NONE, padReply_ = NONE;
};

} // namespace sim
