#pragma once
// A trace source in front of another one that keeps the samples it has read. Windows and cursors step
// through a trace a sample at a time; the cache turns that into one fetch of a whole chunk from the
// source behind it, grown only over samples it does not hold yet and never past the last sample, so
// that reading backwards fetches chunks that end at the sample wanted. Any new age of the source, or a
// new connection of its gate, forgets every sample held.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "KivTrace/KivTraceSrc.h"
#include "KivTrace/KivTraceSrcGate.h"

class KivTraceSrcCache final : public KivTraceSrc {
public:
    // Samples per group; a group is held whole or not at all.
    static constexpr std::uint32_t groupSize = 8;

    // options: null, or a text in which "chunk=<n>" sets the samples per fetch (512 otherwise),
    // rounded up to a whole number of groups.
    KivTraceSrcCache(std::string_view name, const char* options);
    // The options of a target's own cache: a smaller chunk for the Z8 family's short trace memory.
    static const char* targetOptions(std::string_view family);
    // The options of a trace window's cache, by the family text: 80186 and Z8 variants read less at once.
    static const char* windowOptions(std::string_view family);
    ~KivTraceSrcCache();

    // The source in front of which the cache sits; its name is the cache's name with "-traceSrc".
    KivGate<KivTraceSrc>& sourceGate() { return sourceGate_; }

    std::uint32_t getAge() override;
    std::uint32_t getSampleSize() override;
    std::uint32_t getCount(KivTraceIndex& count) override;
    // Refuses a read that runs past the last sample.
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override;
    bool isRecording() override;
    bool setRecording(bool on) override;
    std::int32_t find(KivTraceIndex from, bool forward, const std::uint8_t* query,
                      KivTraceIndex& found) override;
    std::int32_t getOption(std::int32_t kind) override;
    std::int32_t setOption(std::int32_t kind, std::int32_t value) override;
    bool save(const char* path, char* error, std::size_t errorSize) override;
    bool load(const char* path, char* error, std::size_t errorSize) override;
    std::int32_t getSourceIndex() override;
    bool getSourceName(std::int32_t index, std::string& name) override;
    std::int32_t selectSource(std::int32_t index) override;

    std::uint32_t chunk() const { return chunk_; }
    std::uint32_t reallocations() const { return reallocations_; }

private:
    // Reads the source's age, count and size again when either may have changed; under mutex_.
    void refresh();
    // Buffers for count samples of the current size; false (and an empty trace) when they cannot be had.
    bool makeRoom();
    bool groupPresent(std::uint64_t group) const { return present_[group] != 0; }
    // Forwards an operation of the source, 0 when there is none.
    template <typename F> auto forward(F operation) -> decltype(operation(std::declval<KivTraceSrc&>())) {
        KivKey<KivTraceSrc> key(sourceGate_);
        if (!key)
            return {};
        return operation(*key);
    }

    KivTraceSrcGate sourceGate_;
    std::mutex mutex_;
    std::uint32_t reallocations_ = 0;
    std::uint32_t age_ = 0;
    std::uint32_t sampleSize_ = 0;
    KivTraceIndex count_ = 0;
    std::uint64_t capacity_ = 0;
    // The sample size the buffers were made for.
    std::uint32_t bufferSampleSize_ = 0;
    std::unique_ptr<std::uint8_t[]> present_;
    std::unique_ptr<std::uint8_t[]> samples_;
    std::uint64_t presentBytes_ = 0;
    std::uint32_t chunk_ = 512;
};
