/*
 * Adapts the OrvTrace interface to the board: starting and stopping go straight to firm_, and both
 * search directions share one find(), told apart by 0 for backwards and 1 for forwards. The
 * board's status, its records and the time-stamp index stay in members between calls. While
 * formatCount_ is zero, depth and sample size both read as 0.
 */
#pragma once
// The trace model of the network emulator's trace board: recognises the board, maps the visible sample
// numbers onto its circular memory, reads samples widened by their full time stamp, compiles searches
// into the board's query and searches in hardware.

#include "KivTrace/OrvTrace.h"
#include "modules/emu_c3x/TraceDecode.h"
#include "modules/emu_c3x/TraceFirm.h"

#include <cstdint>
#include <vector>

class OrvTraceQVT final : public OrvTrace {
public:
    ~OrvTraceQVT() = default;
    void SetLog(TraceFirm::LogSink sink, int level = 2) { firm_.SetLog(std::move(sink), level); }
    void SetProtocol(IOrvProtocol* protocol) { protocol_ = protocol; }

    std::uint32_t Init() override;
    std::uint32_t MaxCount() override { return formatCount_ ? depth_ : 0; }
    // The 10 extra bytes are the 2-byte word and the 8-byte stamp that widenSamples appends, so a
    // raw sample of 16 bytes is handed out as 26.
    std::uint16_t Size() override { return formatCount_ ? std::uint16_t(sampleSize_ + 10) : 0; }
    std::uint16_t GetFormat() override { return 0; }
    std::uint32_t SetFormat(std::uint32_t format) override { return format == 0 ? 1 : 0; }
    std::uint32_t Status(std::uint32_t* count) override;
    std::uint16_t GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) override;
    std::uint32_t StartDefine(std::uint16_t kind, std::uint32_t data) override;
    std::uint32_t StopDefine(std::uint16_t kind, std::uint32_t data) override;
    std::uint32_t Start() override { return std::uint32_t(firm_.Start()); }
    std::uint32_t Stop() override { return std::uint32_t(firm_.Stop()); }
    std::uint16_t SetQuery(std::uint32_t length, const std::uint8_t* query) override;
    std::uint32_t FindPrev(std::uint32_t from, std::uint32_t nth) override { return find(from, nth, 0); }
    std::uint32_t FindNext(std::uint32_t from, std::uint32_t nth) override { return find(from, nth, 1); }
    // Acts on a halt alone: a CPU that starts running does not start the trace, and the result of
    // Stop is dropped.
    void CpuRunningNotify(std::uint32_t running) override {
        if (!running)
            Stop();
    }
    std::uint32_t TraceEscape(std::uint32_t length, std::uint16_t reserved, void* buffer) override;

    const TimeStampIndex& index() const { return index_; }
    std::uint32_t leading() const { return leading_; }
    std::uint32_t trailing() const { return trailing_; }

private:
    void refreshTimeStamps();
    std::uint32_t physical(std::uint32_t position) const;
    std::uint32_t visible(std::uint32_t physical) const;
    std::uint32_t find(std::uint32_t from, std::uint32_t nth, int direction);

    TraceFirm firm_;
    IOrvProtocol* protocol_ = nullptr;
    int formatCount_ = 0;
    std::uint16_t sampleSize_ = 0;
    std::uint32_t depth_ = 0;
    // The board's status as last read.
    std::uint16_t flags_ = 0;
    std::uint32_t pointer_ = 0, count_ = 0, overflow_ = 0;
    std::uint32_t leading_ = 0, trailing_ = 0, skipFirst_ = 0, skipLast_ = 0;
    bool binaryTimeStamp_ = false;
    TimeStampDescr stamps_;
    std::vector<std::uint8_t> records_;
    // The index keeps a bare pointer to the bytes given to its Init, so resizing or freeing them
    // calls for a new Init and Build before the next Lookup.
    TimeStampIndex index_;
};
