#pragma once
// Any trace source seen as an OrvTrace, so that the trace-file writer can copy its samples. Made on the
// stack for one save; the source is borrowed.

#include <cstdint>

#include "KivTrace/KivTraceSrc.h"
#include "KivTrace/OrvTrace.h"

class KivLoTraceServer final : public OrvTrace {
public:
    static constexpr std::uint32_t maxCount = 32768;

    explicit KivLoTraceServer(KivTraceSrc& source) : source_(source) {}

    std::uint32_t MaxCount() override { return maxCount; }
    std::uint16_t Size() override { return static_cast<std::uint16_t>(source_.getSampleSize()); }
    std::uint16_t GetFormat() override { return 0; }
    // MACTIVE while the source records.
    std::uint32_t Status(std::uint32_t* count) override;
    std::uint16_t GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) override;

private:
    KivTraceSrc& source_;
};
