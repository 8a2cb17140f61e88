#include "KivDataSrc/KivDataSrcCache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "KivDataSrc/OrvMemCache.h"
#include "core/KivframeDebug.h"

namespace {

constexpr const char* attrKeyText = "KivDataSrcCache - cannot get key to KivDataSrc server";

// The count cut so that the range does not run past the last address.
std::uint32_t clampCount(std::uint32_t address, std::uint32_t count) {
    const std::uint64_t room = 0x100000000ull - address;
    return count > room ? static_cast<std::uint32_t>(room) : count;
}

} // namespace

KivDataSrcCache::KivDataSrcCache(std::string_view name, std::int32_t size, std::uint32_t elementSize,
                                 std::uint32_t byteOrder)
    : KivDataSrc(name, elementSize, byteOrder), source_(std::string(name) + "-dataSrc") {
    std::lock_guard lock(mutex_);
    capacity_ = size > 0 ? static_cast<std::uint32_t>(size) : defaultCapacity;
    window_.reset(new (std::nothrow) std::uint8_t[std::size_t(elementSize + 1) * capacity_]);
    if (!window_) {
        KIV_LOG(2, "KivDataSrcCache: Cannot allocate cache buffer");
        capacity_ = 0;
    }
    lines_ = OrvMemCacheDataSrc::create();
    invalidateLocked();
}

KivDataSrcCache::~KivDataSrcCache() {
    window_.reset();
    OrvMemCacheDataSrc::destroy(lines_);
    shutdown();
    source_.disconnect();
}

void KivDataSrcCache::invalidate() {
    std::lock_guard lock(mutex_);
    invalidateLocked();
}

void KivDataSrcCache::invalidateLocked() {
    if (lines_ != nullptr)
        lines_->clear(nullptr, 0);
    base_ = 0;
    count_ = 0;
}

void KivDataSrcCache::lostSource(const char* text) {
    invalidate();
    KIV_LOG(2, text);
}

KivDataSrcCache::Statistics KivDataSrcCache::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

std::int32_t KivDataSrcCache::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                       std::uint32_t flags) {
    if (count == 0)
        return 0;
    KivKey<KivDataSrc> source{source_};
    count = clampCount(address, count);
    std::lock_guard lock(mutex_);
    statistics_.unitsRequested += count;
    statistics_.readRequests += 1;
    if (!source) {
        invalidateLocked();
        KIV_LOG(2, "KivDataSrcCache::readData - cannot get key to KivDataSrc server");
        return -1;
    }
    const std::uint32_t age = source->getDataKivAsk(address, count);
    if (age != lastAge_) {
        invalidateLocked();
        lastAge_ = age;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (getElementSize() == 1 && lines_ != nullptr)
        return readLines(*source, address, count, out);

    const std::uint32_t unit = getElementSize();
    std::uint32_t before = std::min<std::uint32_t>(address, 16);
    std::uint32_t after = 32;
    const std::uint64_t end = std::uint64_t(address) + count; // exclusive
    const std::uint64_t windowEnd = std::uint64_t(base_) + count_;
    if (count_ != 0 && address >= base_ && end <= windowEnd) {
        offset_ = address - base_;
        const std::uint8_t* valid = validFlags() + offset_;
        const std::uint8_t* invalid = std::find(valid, valid + count, 0);
        if (invalid == valid + count) {
            std::memcpy(out, data() + std::size_t(offset_) * unit, std::size_t(count) * unit);
            return 0;
        }
        if (invalid != valid)
            before = 0;
        if (valid[count - 1] != 0)
            after = 0;
    }
    if ((flags & noPrefetch) != 0) {
        flags &= ~noPrefetch;
        before = 0;
        after = 0;
    } else {
        if (before != 0) {
            if ((address - before) / 1024 < address / 1024)
                before = address % 1024;
            before += (address - before) % 4;
            if (count_ != 0 && address >= base_ && address - before < base_)
                before = address - base_;
        }
        if (after != 0) {
            if ((end + after) / 1024 > end / 1024)
                after = static_cast<std::uint32_t>(1024 - end % 1024);
            after += static_cast<std::uint32_t>(3 - (end + after - 1) % 4);
            const std::uint64_t windowLast = windowEnd - 1;
            if (count_ != 0 && end - 1 <= windowLast && end + after - 1 > windowLast)
                after = static_cast<std::uint32_t>(windowEnd - end);
        }
    }
    const std::int32_t fetched = fetch(address - before, before + count + after, flags);
    if (fetched == 1) {
        statistics_.unitsPastCache += count;
        statistics_.requestsPastCache += 1;
        return source->readData(address, count, buffer, flags);
    }
    if (fetched < 0)
        return -1;
    std::memcpy(out, data() + std::size_t(offset_ + before) * unit, std::size_t(count) * unit);
    return 0;
}

std::int32_t KivDataSrcCache::readLines(KivDataSrc& source, std::uint32_t address, std::uint32_t count,
                                        std::uint8_t* buffer) {
    if (lines_->source() != &source)
        lines_->link("KivDataSrc", &source);
    for (;;) {
        std::uint32_t valid = 0;
        const std::uint8_t* cached = lines_->cachedRun(address, valid);
        if (cached == nullptr) {
            cached = lines_->getPointer(address, count);
            if (cached == nullptr)
                return -1;
            valid = lines_->getValidLength(address);
            if (valid == 0)
                return -1;
        }
        valid = std::min(valid, count);
        std::memcpy(buffer, cached, valid);
        if (valid == count)
            return 0;
        address += valid;
        buffer += valid;
        count -= valid;
    }
}

std::int32_t KivDataSrcCache::fetch(std::uint32_t start, std::uint32_t length, std::uint32_t flags) {
    const std::uint32_t A = start;
    const std::uint32_t L = clampCount(start, length);
    const std::uint32_t S = capacity_;
    const std::uint32_t B = base_;
    const std::uint32_t N = count_;
    offset_ = 0;
    if (L > S)
        return 1;
    if (L == 0)
        return 0;

    struct Range {
        std::uint32_t first = 0, units = 0;
    };
    std::uint32_t newBase = B;
    std::uint32_t newCount = N;
    std::uint32_t keepFrom = 0, keepTo = 0, keepUnits = 0;
    Range invalid;
    Range reads[2];
    int readCount = 0;
    auto fresh = [&] {
        newBase = A;
        newCount = L;
        keepUnits = 0;
        reads[readCount++] = {0, L};
    };
    const std::uint64_t aEnd = std::uint64_t(A) + L; // exclusive
    const std::uint64_t bEnd = std::uint64_t(B) + N; // exclusive
    if (N == 0) {
        fresh();
    } else if (aEnd <= B) { // wholly before the window
        const std::uint32_t shift = B - A;
        if (shift >= S) {
            fresh();
        } else {
            keepUnits = std::min(N, S - shift);
            keepFrom = 0;
            keepTo = shift;
            invalid = {L, shift - L};
            newBase = A;
            newCount = shift + keepUnits;
            reads[readCount++] = {0, L};
        }
    } else if (A < B) { // overlaps the window's start
        const std::uint32_t shift = B - A;
        keepFrom = 0;
        keepTo = shift;
        newBase = A;
        reads[readCount++] = {0, shift};
        if (std::uint64_t(N) + shift <= S) {
            keepUnits = N;
            newCount = N + shift;
            if (newCount < L) {
                reads[readCount++] = {newCount, L - newCount};
                newCount = L;
            }
        } else {
            keepUnits = S - shift;
            newCount = S;
        }
    } else if (A >= bEnd) { // wholly after the window
        const std::uint64_t gap = A - bEnd;
        if (gap + L >= S) {
            fresh();
        } else if (N + gap + L <= S) {
            const std::uint32_t g = static_cast<std::uint32_t>(gap);
            invalid = {N, g};
            reads[readCount++] = {N + g, L};
            newCount = N + g + L;
        } else {
            const std::uint32_t g = static_cast<std::uint32_t>(gap);
            const std::uint32_t k = S - g - L;
            keepFrom = N - k;
            keepTo = 0;
            keepUnits = k;
            newBase = B + N - k;
            invalid = {k, g};
            reads[readCount++] = {k + g, S - k - g};
            newCount = S;
        }
    } else if (aEnd <= bEnd) { // inside the window
        std::uint32_t first = A - B;
        std::uint32_t last = first + L; // exclusive
        const std::uint8_t* valid = validFlags();
        while (first < last && valid[first] != 0)
            ++first;
        while (last > first && valid[last - 1] != 0)
            --last;
        if (valid[0] == 0 && valid[N - 1] == 0)
            return -1;
        if (last > first)
            reads[readCount++] = {first, last - first};
    } else { // runs past the window's end
        const std::uint32_t needed = static_cast<std::uint32_t>(aEnd - bEnd);
        if (std::uint64_t(A - B) + L <= S) {
            reads[readCount++] = {N, needed};
            newCount = A - B + L;
        } else {
            keepUnits = S - needed;
            keepFrom = N - keepUnits;
            keepTo = 0;
            newBase = B + N - keepUnits;
            reads[readCount++] = {S - needed, needed};
            newCount = S;
        }
    }

    offset_ = A - newBase;
    const std::uint32_t unit = getElementSize();
    if (keepUnits != 0 && keepFrom != keepTo) {
        std::memmove(data() + std::size_t(keepTo) * unit, data() + std::size_t(keepFrom) * unit,
                     std::size_t(keepUnits) * unit);
        std::memmove(validFlags() + keepTo, validFlags() + keepFrom, keepUnits);
    }
    if (invalid.units != 0)
        std::memset(validFlags() + invalid.first, 0, invalid.units);
    base_ = newBase;
    count_ = newCount;
    if (readCount == 0)
        return 0;
    KivKey<KivDataSrc> source{source_};
    if (!source)
        return -1;
    for (int i = 0; i < readCount; ++i) {
        const Range& range = reads[i];
        if (source->readData(base_ + range.first, range.units, data() + std::size_t(range.first) * unit,
                             flags) < 0) {
            std::memset(validFlags() + range.first, 0, range.units);
            return -1;
        }
        std::memset(validFlags() + range.first, 1, range.units);
    }
    return 0;
}

std::int32_t KivDataSrcCache::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                        std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) {
    return forward(
        "KivDataSrcCache::writeData - cannot get key to KivDataSrc server", -1, [&](KivDataSrc& source) {
            return source.writeData(address, clampCount(address, count), buffer, flags, noNotify, options);
        });
}

std::int32_t KivDataSrcCache::fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                                       std::uint32_t patternLength, std::uint32_t flags,
                                       std::uint32_t noNotify) {
    return forward("KivDataSrcCache::fillData - cannot get key to KivDataSrc server", -1,
                   [&](KivDataSrc& source) {
                       return source.fillData(address, clampCount(address, count), pattern, patternLength,
                                              flags, noNotify);
                   });
}

std::int32_t KivDataSrcCache::findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t,
                                       std::uint32_t, std::uint32_t*) {
    KIV_LOG(1, "KivDataSrcCache::findData");
    return -1;
}

std::int32_t KivDataSrcCache::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) {
    return forward(attrKeyText, 0, [&](KivDataSrc& source) {
        return source.getAttr(address, clampCount(address, count), words);
    });
}

std::int32_t KivDataSrcCache::getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                            std::uint32_t* last) {
    return forward(attrKeyText, 0,
                   [&](KivDataSrc& source) { return source.getAttrBounds(mask, value, first, last); });
}

std::int32_t KivDataSrcCache::findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                            std::uint32_t* first, std::uint32_t* last) {
    return forward(attrKeyText, 0, [&](KivDataSrc& source) {
        return source.findAttrRange(address, mask, value, first, last);
    });
}

std::int32_t KivDataSrcCache::changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                         std::uint16_t bits) {
    return forward(attrKeyText, 0,
                   [&](KivDataSrc& source) { return source.changeAttr(first, last, mask, bits); });
}

std::int32_t KivDataSrcCache::setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return forward(attrKeyText, 0, [&](KivDataSrc& source) { return source.setAttr(first, last, bits); });
}

std::int32_t KivDataSrcCache::clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return forward(attrKeyText, 0, [&](KivDataSrc& source) { return source.clrAttr(first, last, bits); });
}

std::uint16_t KivDataSrcCache::getAttrMask(std::int32_t index) {
    return forward("KivDataSrcCache::getAttrMask - cannot get key to KivDataSrc server", 0,
                   [&](KivDataSrc& source) { return source.getAttrMask(index); });
}

std::uint32_t KivDataSrcCache::getDataKivAsk(std::uint32_t address, std::uint32_t count) {
    return forward(
        "KivDataSrcCache::getDataKivAsk - cannot get key to KivDataSrc server", 0,
        [&](KivDataSrc& source) { return source.getDataKivAsk(address, clampCount(address, count)); });
}

std::uint32_t KivDataSrcCache::getAttrKivAsk(std::uint32_t address, std::uint32_t count) {
    return forward(
        "KivDataSrcCache::getAttrKivAsk - cannot get key to KivDataSrc server", 0,
        [&](KivDataSrc& source) { return source.getAttrKivAsk(address, clampCount(address, count)); });
}
