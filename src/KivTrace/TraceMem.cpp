/*
 * Keeps trace samples of one fixed size in a single contiguous buffer. Setting the capacity or the
 * sample size frees the buffer and zeroes the count, so both must be set before Init() or
 * InitHolding(), and samples can be reached only once a count is set as well.
 */
#include "KivTrace/TraceMem.h"

#include <algorithm>
#include <cstring>
#include <new>

TraceMem::~TraceMem() {
    freeBuffer();
    capacity_ = 0;
    sampleSize_ = 0;
    count_ = 0;
}

std::uint32_t TraceMem::Init() {
    return allocate(capacity_);
}

std::uint32_t TraceMem::InitHolding(std::uint32_t samples) {
    // Room for at least one sample, but never above the capacity: with a capacity of 1000, 0
    // samples give room for 1 and 5000 give 1000. A capacity of 0 makes allocate() fail.
    return allocate(std::min(std::max<std::uint32_t>(samples, 1), capacity_));
}

std::uint32_t TraceMem::allocate(std::uint32_t samples) {
    freeBuffer();
    if (sampleSize_ == 0 || samples == 0)
        return 0;
    std::uint64_t bytes = std::uint64_t{samples} * sampleSize_;
    if (bytes > MAX_BUFFER_BYTES)
        return 0;
    buffer_.reset(new (std::nothrow) std::uint8_t[bytes]);
    room_ = buffer_ ? samples : 0;
    return buffer_ ? 1 : 0;
}

std::uint32_t TraceMem::Status(std::uint32_t* count) {
    std::uint32_t held = count_ && buffer_ ? count_ : 0;
    if (count)
        *count = held;
    return held && held == capacity_ ? MFULL : 0;
}

std::uint16_t TraceMem::GetSamples(std::uint32_t first, std::uint16_t count, void* buffer) {
    if (count_ == 0 || !buffer_ || first >= count_ || !buffer)
        return 0;
    std::uint32_t n = count;
    // Cannot underflow, as first is below count_ here: with 100 held, asking for 10 from 95 gives
    // 5.
    if (n > count_ - first)
        n = count_ - first;
    std::memcpy(buffer, GetSamplePtr(first), std::size_t{n} * sampleSize_);
    return static_cast<std::uint16_t>(n);
}

void TraceMem::SetMaxCount(std::uint32_t capacity) {
    freeBuffer();
    capacity_ = capacity;
    count_ = 0;
}

void TraceMem::SetSize(std::uint16_t sampleSize) {
    freeBuffer();
    sampleSize_ = sampleSize;
    count_ = 0;
}

std::uint8_t* TraceMem::GetSamplePtr(std::uint32_t index) {
    if (count_ == 0 || !buffer_ || index >= count_)
        return nullptr;
    return buffer_.get() + std::size_t{index} * sampleSize_;
}
