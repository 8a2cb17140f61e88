#pragma once
// Trace samples held in memory: a buffer of capacity x sample size bytes and the number of valid
// samples, oldest first.

#include "KivTrace/OrvTrace.h"

#include <cstdint>
#include <memory>

class TraceMem : public OrvTrace {
public:
    // The largest sample buffer a trace in memory may take; a larger geometry is refused as an
    // allocation that failed.
    static constexpr std::uint64_t MAX_BUFFER_BYTES = std::uint64_t{1} << 30;

    TraceMem() = default;
    ~TraceMem();
    TraceMem(const TraceMem&) = delete;
    TraceMem& operator=(const TraceMem&) = delete;

    // Allocates the buffer for the set geometry; 0 when the geometry is empty or cannot be allocated.
    // The sample count is kept.
    std::uint32_t Init() override;
    std::uint32_t MaxCount() override { return buffer_ ? capacity_ : 0; }
    std::uint16_t Size() override { return sampleSize_; }
    // MFULL when the buffer holds `capacity` samples; never MACTIVE.
    std::uint32_t Status(std::uint32_t* count) override;
    std::uint16_t GetSamples(std::uint32_t first, std::uint16_t count, void* buffer) override;

    // Each frees the buffer and empties the trace.
    void SetMaxCount(std::uint32_t capacity);
    void SetSize(std::uint16_t sampleSize);
    // A count beyond the room of the buffer is held at that room.
    void SetCount(std::uint32_t count) { count_ = count < room_ ? count : room_; }
    // Sample `index` inside the buffer, or null when there is no such sample.
    std::uint8_t* GetSamplePtr(std::uint32_t index);

protected:
    std::uint32_t sampleCount() const { return count_; }
    // As Init, but the buffer holds only `samples` samples (at least one, at most the capacity) while
    // the capacity is still what the trace reports: room for a trace that will not grow.
    std::uint32_t InitHolding(std::uint32_t samples);

private:
    void freeBuffer() {
        buffer_.reset();
        room_ = 0;
    }
    std::uint32_t allocate(std::uint32_t samples);

    std::uint32_t capacity_ = 0;
    std::uint32_t room_ = 0;
    std::uint16_t sampleSize_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t count_ = 0;
};
