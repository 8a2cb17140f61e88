/*
 * Serves trace samples out of one byte vector: index times sample size gives a sample's place, and
 * the count follows from the vector's length, which the constructor trims to whole samples.
 */
#pragma once
// A trace source over samples of one size held back to back in memory, that cannot search: what long
// traces and fuzzed sample bytes are read through.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "KivTrace/KivTraceSrc.h"

class FlatTraceSource final : public KivTraceSrc {
public:
    FlatTraceSource(std::string_view name, std::uint32_t sampleSize, std::vector<std::uint8_t> bytes)
        : KivTraceSrc(name), size_(sampleSize), bytes_(std::move(bytes)) {
        // Cuts off a partial sample at the end: 10 bytes of size 4 become 8. The size divides
        // here, so it must not be zero.
        bytes_.resize(bytes_.size() - bytes_.size() % size_);
    }
    // Runs while bytes_ and the overrides still exist; a virtual call from the base destructor
    // would no longer reach them.
    ~FlatTraceSource() { shutdown(); }

    std::uint8_t* sample(std::uint32_t index) { return &bytes_[std::size_t{index} * size_]; }

    std::uint32_t getAge() override { return 1; }
    std::uint32_t getSampleSize() override { return size_; }
    std::uint32_t getCount(KivTraceIndex& count) override {
        count = static_cast<KivTraceIndex>(bytes_.size() / size_);
        return count;
    }
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override {
        // The 64-bit sum cannot wrap for a start near the top of the index range; a range past the
        // end copies nothing.
        if ((std::uint64_t{from} + count) * size_ > bytes_.size())
            return false;
        std::memcpy(buffer, &bytes_[std::size_t{from} * size_], std::size_t{count} * size_);
        return true;
    }
    bool isRecording() override { return false; }
    bool setRecording(bool) override { return false; }
    bool save(const char*, char*, std::size_t) override { return false; }
    bool load(const char*, char*, std::size_t) override { return false; }

private:
    std::uint32_t size_;
    std::vector<std::uint8_t> bytes_;
};
