/*
 * Answers sample reads from memory and goes to the source behind the gate only for groups not read
 * since its age last changed. Calls for age, size, count, samples and searches take the mutex and
 * run refresh first, so counts, group flags and buffers agree before use. getSamples fetches a
 * missing stretch straight into its place in the sample buffer and copies from there. The other
 * operations pass through forward without the mutex.
 */
#include "KivTrace/KivTraceSrcCache.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t defaultChunk = 512;
// More than this is not held in memory: a source that announces more gives an empty trace.
constexpr std::uint64_t maxCacheBytes = std::uint64_t{1} << 32;

std::uint32_t chunkOf(const char* options) {
    if (options == nullptr)
        return defaultChunk;
    const char* at = std::strstr(options, "chunk=");
    if (at == nullptr)
        return defaultChunk;
    std::uint64_t value = std::strtoull(at + 6, nullptr, 10);
    // The cap is itself a multiple of 8, so rounding up stays within 32 bits; 10 becomes 16, and
    // 16 stays 16. A chunk of 0 means a fetch is never grown beyond the groups asked for.
    if (value > 0xFFFFFFF0u)
        value = 0xFFFFFFF0u;
    return static_cast<std::uint32_t>((value + 7) & ~std::uint64_t{7});
}

} // namespace

KivTraceSrcCache::KivTraceSrcCache(std::string_view name, const char* options)
    : KivTraceSrc(name), sourceGate_(std::string(name) + "-traceSrc"), chunk_(chunkOf(options)) {}

const char* KivTraceSrcCache::targetOptions(std::string_view family) {
    return family == "Z8" ? "chunk=32" : "chunk=512";
}

const char* KivTraceSrcCache::windowOptions(std::string_view family) {
    // Tested first, so a family text containing both "186" and "Z8" gets 16.
    if (family.find("186") != std::string_view::npos)
        return "chunk=16";
    if (family.find("Z8") != std::string_view::npos)
        return "chunk=32";
    return "chunk=512";
}

KivTraceSrcCache::~KivTraceSrcCache() {
    shutdown();
    sourceGate_.disconnect();
}

void KivTraceSrcCache::refresh() {
    KivKey<KivTraceSrc> key(sourceGate_);
    if (!key) {
        age_ = 0;
        count_ = 0;
        sampleSize_ = 0;
        return;
    }
    const std::uint32_t age = key->getAge();
    // A newly connected source may report the age the previous one had, so an equal age alone does
    // not keep the held samples valid.
    const bool reconnected = sourceGate_.takeChanged();
    if (age == age_ && !reconnected)
        return;
    age_ = age;
    KivTraceIndex count = 0;
    key->getCount(count);
    count_ = count;
    sampleSize_ = key->getSampleSize();
    // The new age is already stored, so after a failure the trace stays empty until the age
    // changes or the gate reconnects.
    if (!makeRoom()) {
        count_ = 0;
        sampleSize_ = 0;
        return;
    }
    if (present_ != nullptr)
        std::memset(present_.get(), 0, presentBytes_);
}

bool KivTraceSrcCache::makeRoom() {
    if (count_ <= capacity_ && sampleSize_ == bufferSampleSize_)
        return true;
    present_.reset();
    samples_.reset();
    ++reallocations_;
    // The spare 100 samples let a growing trace keep its buffers for a while: 1000 samples give
    // room for 1100, with 138 group flags. The extra flag covers a partial last group and lets
    // getSamples look one group past the end.
    capacity_ = std::uint64_t{count_} + 100;
    presentBytes_ = capacity_ / groupSize + 1;
    bufferSampleSize_ = sampleSize_;
    const std::uint64_t bytes = capacity_ * sampleSize_;
    if (bytes <= maxCacheBytes) {
        present_.reset(new (std::nothrow) std::uint8_t[presentBytes_]);
        samples_.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
    }
    if (present_ != nullptr && samples_ != nullptr)
        return true;
    present_.reset();
    samples_.reset();
    capacity_ = 0;
    presentBytes_ = 0;
    bufferSampleSize_ = 0;
    return false;
}

std::uint32_t KivTraceSrcCache::getAge() {
    std::lock_guard lock(mutex_);
    refresh();
    return age_;
}

std::uint32_t KivTraceSrcCache::getSampleSize() {
    std::lock_guard lock(mutex_);
    refresh();
    return sampleSize_;
}

std::uint32_t KivTraceSrcCache::getCount(KivTraceIndex& count) {
    std::lock_guard lock(mutex_);
    refresh();
    count = count_;
    return count_;
}

bool KivTraceSrcCache::getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) {
    std::lock_guard lock(mutex_);
    refresh();
    if (count == 0)
        return true;
    // The sum is taken in 64 bits, because in 32 bits a large from plus count could wrap to a
    // small number and pass.
    if (from >= count_ || std::uint64_t{from} + count > count_)
        return false;
    std::uint64_t g1 = from / groupSize;
    std::uint64_t g2 = (std::uint64_t{from} + count - 1) / groupSize;
    bool allPresent = true;
    for (std::uint64_t g = g1; g <= g2 && allPresent; ++g)
        allPresent = groupPresent(g);
    bool read = true;
    if (!allPresent) {
        // At least one group in the range is missing, so this stops by g2. Held groups at either
        // end are left out of the fetch; held ones in between are read again.
        while (groupPresent(g1))
            ++g1;
        while (g2 > g1 && groupPresent(g2))
            --g2;
        // Grow forward over groups not held, then backward, to one chunk; never past the last sample.
        std::uint64_t start = g1 * groupSize;
        std::uint64_t length = (g2 - g1 + 1) * groupSize;
        // With a chunk of 16 and 20 samples, reading sample 17 starts from group 2, samples 16 to
        // 23. That passes the end, so growth goes backward to sample 8, and the clip leaves 12
        // samples, 8 to 19.
        while (length < chunk_) {
            if (start + length > count_ || groupPresent(g2 + 1))
                break;
            length += groupSize;
            ++g2;
        }
        while (length < chunk_ && start > 0 && !groupPresent(start / groupSize - 1)) {
            length += groupSize;
            start -= groupSize;
        }
        if (start + length > count_)
            length = count_ - start;
        read = false;
        if (KivKey<KivTraceSrc> key{sourceGate_})
            read = key->getSamples(static_cast<KivTraceIndex>(start), samples_.get() + start * sampleSize_,
                                   static_cast<std::uint32_t>(length));
        if (!read)
            return false;
        // Marked only after a successful fetch, so a failed one is tried again. Those 12 samples
        // mark 2 groups, the partial last one included.
        std::memset(present_.get() + start / groupSize, 0xFF, (length - 1) / groupSize + 1);
    }
    std::memcpy(buffer, samples_.get() + std::uint64_t{from} * sampleSize_,
                std::uint64_t{count} * sampleSize_);
    return read;
}

std::int32_t KivTraceSrcCache::find(KivTraceIndex from, bool forwards, const std::uint8_t* query,
                                    KivTraceIndex& found) {
    {
        std::lock_guard lock(mutex_);
        refresh();
        if (count_ == 0)
            return NotFound;
        // The query is not evaluated here: a starting sample whose group is held comes back as
        // NotSure, without asking the source.
        if (from < count_ && groupPresent(from / groupSize)) {
            found = from;
            return NotSure;
        }
    }
    // The mutex was released with the block above, so a long search does not hold up other
    // readers.
    return forward([&](KivTraceSrc& source) { return source.find(from, forwards, query, found); });
}

bool KivTraceSrcCache::isRecording() {
    return forward([](KivTraceSrc& source) { return source.isRecording(); });
}

bool KivTraceSrcCache::setRecording(bool on) {
    return forward([&](KivTraceSrc& source) { return source.setRecording(on); });
}

std::int32_t KivTraceSrcCache::getOption(std::int32_t kind) {
    return forward([&](KivTraceSrc& source) { return source.getOption(kind); });
}

std::int32_t KivTraceSrcCache::setOption(std::int32_t kind, std::int32_t value) {
    return forward([&](KivTraceSrc& source) { return source.setOption(kind, value); });
}

bool KivTraceSrcCache::save(const char* path, char* error, std::size_t errorSize) {
    return forward([&](KivTraceSrc& source) { return source.save(path, error, errorSize); });
}

bool KivTraceSrcCache::load(const char* path, char* error, std::size_t errorSize) {
    return forward([&](KivTraceSrc& source) { return source.load(path, error, errorSize); });
}

std::int32_t KivTraceSrcCache::getSourceIndex() {
    return forward([](KivTraceSrc& source) { return source.getSourceIndex(); });
}

bool KivTraceSrcCache::getSourceName(std::int32_t index, std::string& name) {
    return forward([&](KivTraceSrc& source) { return source.getSourceName(index, name); });
}

std::int32_t KivTraceSrcCache::selectSource(std::int32_t index) {
    return forward([&](KivTraceSrc& source) { return source.selectSource(index); });
}
