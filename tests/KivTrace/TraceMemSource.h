/*
 * Serves samples out of a TraceMem to the code under test and keeps count of the calls it gets. A
 * test fills it with setSamples, which also raises the age, then compares the entries in fetches
 * and the number of finds with what it expects. The public members are there for the test to read
 * or change between calls.
 */
#pragma once
// A trace source over samples in memory, as a trace layer offers them, that records every fetch the
// cache in front of it makes.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "KivTrace/KivTraceSrc.h"
#include "KivTrace/TraceMem.h"

class TraceMemSource final : public KivTraceSrc {
public:
    explicit TraceMemSource(std::string_view name) : KivTraceSrc(name) {}
    // Called here, while the members and overrides of this class still exist; in the base
    // destructor they would be gone.
    ~TraceMemSource() { shutdown(); }

    // count samples of size bytes; byte j of sample i is fill(i, j).
    template <typename Fill> void setSamples(std::uint32_t count, std::uint16_t size, Fill fill) {
        // Changing size or capacity empties the trace, so both come before Init, and the count
        // after it.
        trace.SetMaxCount(count);
        trace.SetSize(size);
        trace.Init();
        trace.SetCount(count);
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint16_t j = 0; j < size; ++j)
                trace.GetSamplePtr(i)[j] = fill(i, j);
        ++age;
    }

    std::uint32_t getAge() override { return age; }
    std::uint32_t getSampleSize() override { return trace.Size(); }
    std::uint32_t getCount(KivTraceIndex& count) override {
        trace.Status(&count);
        return count;
    }
    // All or nothing: a range that passes the end is refused, not cut. It is recorded first, so
    // refused fetches are listed too. The sum is taken in 64 bits, as 0xFFFFFFFF + 2 would wrap to
    // 1 and pass.
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override {
        fetches.emplace_back(from, count);
        std::uint32_t held = 0;
        trace.Status(&held);
        if (from + std::uint64_t{count} > held)
            return false;
        std::memcpy(buffer, trace.GetSamplePtr(from), std::size_t{count} * trace.Size());
        return true;
    }
    bool isRecording() override { return recording; }
    bool setRecording(bool on) override {
        recording = on;
        return true;
    }
    // Ignores the pattern and the direction and reports the next sample as the match, without
    // checking that it exists.
    std::int32_t find(KivTraceIndex from, bool, const std::uint8_t*, KivTraceIndex& found) override {
        ++finds;
        found = from + 1;
        return Found;
    }
    std::int32_t getOption(std::int32_t kind) override { return kind == 2 ? 1 : 0; }
    bool save(const char*, char*, std::size_t) override { return true; }
    bool load(const char*, char*, std::size_t) override { return true; }

    TraceMem trace;
    std::uint32_t age = 1;
    bool recording = false;
    int finds = 0;
    std::vector<std::pair<KivTraceIndex, std::uint32_t>> fetches;
};
