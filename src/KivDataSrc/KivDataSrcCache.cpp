/*
 * Answers reads from memory that it fills from the source behind a gate, and hands writes and
 * attribute calls on through forward. readData takes a key to the source, locks mutex_, drops
 * everything if the data age moved, and then goes through the line cache or looks in the window.
 * On a window miss it widens the request and calls fetch, which has WindowMove plan the new
 * window, shifts the kept units with moveWindow and reads the planned ranges with readMoved. That
 * order matters, because the planned read offsets count from the new base.
 */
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
    // Address 0 has room for 0x100000000 units, which would wrap to 0 in 32 bits. Address
    // 0xFFFFFFF0 with a count of 0x20 has room for 0x10 and is cut to that.
    const std::uint64_t room = 0x100000000ull - address;
    return count > room ? static_cast<std::uint32_t>(room) : count;
}

} // namespace

KivDataSrcCache::KivDataSrcCache(std::string_view name, std::int32_t size, std::uint32_t elementSize,
                                 std::uint32_t byteOrder)
    : KivDataSrc(name, elementSize, byteOrder), source_(std::string(name) + "-dataSrc") {
    std::lock_guard lock(mutex_);
    capacity_ = size > 0 ? static_cast<std::uint32_t>(size) : defaultCapacity;
    // One block holds the data and then one flag byte per unit: 2-byte elements at the default
    // capacity of 10240 take 30720 bytes, with the flags starting at offset 20480.
    window_.reset(new (std::nothrow) std::uint8_t[std::size_t(elementSize + 1) * capacity_]);
    if (!window_) {
        KIV_LOG(2, "KivDataSrcCache: Cannot allocate cache buffer");
        // With a capacity of 0, fetch answers 1 for any non-empty range before it touches the
        // buffer, so window reads go to the source directly.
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

// The caller holds mutex_. A count_ of 0 is enough to empty the window, since the next plan starts
// afresh without looking at the old flags.
void KivDataSrcCache::invalidateLocked() {
    if (lines_ != nullptr)
        lines_->clear(nullptr, 0);
    base_ = 0;
    count_ = 0;
}

// Locks mutex_ through invalidate, so code that already holds it, like readData, has to call
// invalidateLocked and log for itself.
void KivDataSrcCache::lostSource(const char* text) {
    invalidate();
    KIV_LOG(2, text);
}

KivDataSrcCache::Statistics KivDataSrcCache::statistics() const {
    // Copied under the lock so that the four counters belong to the same moment.
    std::lock_guard lock(mutex_);
    return statistics_;
}

std::int32_t KivDataSrcCache::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                       std::uint32_t flags) {
    // An empty read succeeds without a source, an age check or an entry in the statistics.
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
    // One age stands for the whole cache, and any difference counts, so a change reported for this
    // range also drops what is held for other addresses.
    if (age != lastAge_) {
        invalidateLocked();
        lastAge_ = age;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The flags end here: the line cache path takes none, so noPrefetch has no effect on it.
    // Without a line cache, byte sources use the window like the others.
    if (getElementSize() == 1 && lines_ != nullptr)
        return readLines(*source, address, count, out);

    const std::uint32_t unit = getElementSize();
    // Limited by the address so that address - before cannot fall below 0.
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
        // A valid first unit means that nothing is needed in front of it, and a valid last unit
        // that nothing is needed behind it.
        if (invalid != valid)
            before = 0;
        if (valid[count - 1] != 0)
            after = 0;
    }
    if ((flags & noPrefetch) != 0) {
        // The bit concerns this class alone and is removed before the flags reach the source.
        flags &= ~noPrefetch;
        before = 0;
        after = 0;
    } else {
        if (before != 0) {
            // The prefetch stays within the 1024-unit block of the address and starts on a
            // multiple of 4. Address 1030 would start at 1014, so before is cut to 6 and the fetch
            // starts at 1024; address 103 goes from 87 down to 84, which makes before 19.
            if ((address - before) / 1024 < address / 1024)
                before = address % 1024;
            before += (address - before) % 4;
            // Stopping at the window's start keeps the prefetch alone from moving the window down.
            if (count_ != 0 && address >= base_ && address - before < base_)
                before = address - base_;
        }
        if (after != 0) {
            // The far end is treated alike, so that the last unit fetched lies just below a
            // multiple of 4. An end of 105 grows to 137; its last unit, 136, asks for 3 more, so
            // after becomes 35 and the fetch ends at 140.
            if ((end + after) / 1024 > end / 1024)
                after = static_cast<std::uint32_t>(1024 - end % 1024);
            after += static_cast<std::uint32_t>(3 - (end + after - 1) % 4);
            const std::uint64_t windowLast = windowEnd - 1;
            // A request that ends inside the window must not slide it for the sake of prefetch, so
            // the fetch then ends where the window does.
            if (count_ != 0 && end - 1 <= windowLast && end + after - 1 > windowLast)
                after = static_cast<std::uint32_t>(windowEnd - end);
        }
    }
    const std::int32_t fetched = fetch(address - before, before + count + after, flags);
    // The widened range was longer than the window. A request that would fit by itself can
    // therefore still go past the cache.
    if (fetched == 1) {
        statistics_.unitsPastCache += count;
        statistics_.requestsPastCache += 1;
        return source->readData(address, count, buffer, flags);
    }
    if (fetched < 0)
        return -1;
    // offset_ is where the widened range starts, so the units prefetched in front of the request
    // are skipped.
    std::memcpy(out, data() + std::size_t(offset_ + before) * unit, std::size_t(count) * unit);
    return 0;
}

std::int32_t KivDataSrcCache::readLines(KivDataSrc& source, std::uint32_t address, std::uint32_t count,
                                        std::uint8_t* buffer) {
    if (lines_->source() != &source)
        lines_->link("KivDataSrc", &source);
    // Each pass copies one contiguous run. If 100 bytes are wanted and the run has 64, the next
    // pass asks for 36 at an address 64 higher. After a failure the bytes of earlier passes remain
    // in the buffer.
    for (;;) {
        std::uint32_t valid = 0;
        const std::uint8_t* cached = lines_->cachedRun(address, valid);
        if (cached == nullptr) {
            cached = lines_->getPointer(address, count);
            if (cached == nullptr)
                return -1;
            valid = lines_->getValidLength(address);
            // A run of 0 bytes would make no progress and keep the loop going for ever.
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

// Where a fetch of [A, A + L) moves the window of S units that holds [B, B + N): the units kept and where
// they go, the units that become a gap, and the ranges to read.
struct KivDataSrcCache::WindowMove {
    struct Range {
        std::uint32_t first = 0, units = 0;
    };

    WindowMove(std::uint32_t start, std::uint32_t length, std::uint32_t capacity, std::uint32_t base,
               std::uint32_t count)
        : A(start), L(length), S(capacity), B(base), N(count), newBase(B), newCount(N) {}

    // False when the window's own flags show it cannot serve the request.
    bool plan(const std::uint8_t* valid) {
        // Each test relies on the ones before it having failed. The empty window comes first
        // because its base then says nothing about cached units.
        if (N == 0) {
            fresh();
        } else if (aEnd <= B) { // wholly before the window
            beforeWindow();
        } else if (A < B) { // overlaps the window's start
            overWindowStart();
        } else if (A >= bEnd) { // wholly after the window
            afterWindow();
        } else if (aEnd <= bEnd) { // inside the window
            return insideWindow(valid);
        } else { // runs past the window's end
            pastWindowEnd();
        }
        return true;
    }

    const std::uint32_t A;
    const std::uint32_t L;
    const std::uint32_t S;
    const std::uint32_t B;
    const std::uint32_t N;
    // A range that reaches 0xFFFFFFFF ends at 0x100000000, hence 64 bits. The initialisers read A,
    // L, B and N, which must stay declared above them.
    const std::uint64_t aEnd = std::uint64_t(A) + L; // exclusive
    const std::uint64_t bEnd = std::uint64_t(B) + N; // exclusive
    std::uint32_t newBase;
    std::uint32_t newCount;
    // keepFrom counts from the old base; keepTo and the ranges below count from the new one.
    // keepUnits is 0 both when nothing is kept and when the window stays in place, as neither
    // needs a move.
    std::uint32_t keepFrom = 0, keepTo = 0, keepUnits = 0;
    Range invalid;
    Range reads[2];
    int readCount = 0;

private:
    void fresh() {
        newBase = A;
        newCount = L;
        keepUnits = 0;
        reads[readCount++] = {0, L};
    }

    void beforeWindow() {
        const std::uint32_t shift = B - A;
        if (shift >= S) {
            fresh();
        } else {
            // With S 100, a window of 50 units at 80 and a fetch of 10 at 50, shift is 30: all 50
            // units move up to offset 30, offsets 10 to 29 become the gap, and the new window
            // holds 80 units from 50.
            keepUnits = std::min(N, S - shift);
            keepFrom = 0;
            keepTo = shift;
            invalid = {L, shift - L};
            newBase = A;
            newCount = shift + keepUnits;
            reads[readCount++] = {0, L};
        }
    }

    void overWindowStart() {
        const std::uint32_t shift = B - A;
        keepFrom = 0;
        keepTo = shift;
        newBase = A;
        reads[readCount++] = {0, shift};
        if (std::uint64_t(N) + shift <= S) {
            keepUnits = N;
            newCount = N + shift;
            // The old window lies wholly inside the request, so a second read covers what follows
            // it. With A 40, L 40 and 10 units at 50, the reads are offsets 0 to 9 and 20 to 39.
            if (newCount < L) {
                reads[readCount++] = {newCount, L - newCount};
                newCount = L;
            }
        } else {
            // The window is full, so units at its far end are dropped to make room for the new
            // ones in front.
            keepUnits = S - shift;
            newCount = S;
        }
    }

    void afterWindow() {
        const std::uint64_t gap = A - bEnd;
        // Equality counts as too far, because gap and request would then fill the window and leave
        // no room for an old unit.
        if (gap + L >= S) {
            fresh();
        } else if (N + gap + L <= S) {
            const std::uint32_t g = static_cast<std::uint32_t>(gap);
            invalid = {N, g};
            reads[readCount++] = {N + g, L};
            newCount = N + g + L;
        } else {
            const std::uint32_t g = static_cast<std::uint32_t>(gap);
            // Only the last k old units stay. With S 100, 50 units at 0 and a fetch of 40 at 70,
            // the gap is 20 and k is 40: units 10 to 49 move to offset 0, offsets 40 to 59 are
            // invalid, and 60 to 99 are read.
            const std::uint32_t k = S - g - L;
            keepFrom = N - k;
            keepTo = 0;
            keepUnits = k;
            newBase = B + N - k;
            invalid = {k, g};
            reads[readCount++] = {k + g, S - k - g};
            newCount = S;
        }
    }

    bool insideWindow(const std::uint8_t* valid) {
        std::uint32_t first = A - B;
        std::uint32_t last = first + L; // exclusive
        // Valid units are trimmed from both ends only, so that one read is enough; valid units
        // between invalid ones are read again. With offsets 4 to 11 wanted and 4, 5 and 11 valid,
        // the read covers 6 to 10.
        while (first < last && valid[first] != 0)
            ++first;
        while (last > first && valid[last - 1] != 0)
            --last;
        if (valid[0] == 0 && valid[N - 1] == 0)
            return false;
        if (last > first)
            reads[readCount++] = {first, last - first};
        return true;
    }

    void pastWindowEnd() {
        const std::uint32_t needed = static_cast<std::uint32_t>(aEnd - bEnd);
        if (std::uint64_t(A - B) + L <= S) {
            reads[readCount++] = {N, needed};
            newCount = A - B + L;
        } else {
            // Slides the window up just far enough. With S 100, 90 units at 0 and a fetch of 40 at
            // 80, needed is 30: the last 70 units move down, the base becomes 20, and offsets 70
            // to 99 are read.
            keepUnits = S - needed;
            keepFrom = N - keepUnits;
            keepTo = 0;
            newBase = B + N - keepUnits;
            reads[readCount++] = {S - needed, needed};
            newCount = S;
        }
    }
};

std::int32_t KivDataSrcCache::fetch(std::uint32_t start, std::uint32_t length, std::uint32_t flags) {
    WindowMove move(start, clampCount(start, length), capacity_, base_, count_);
    offset_ = 0;
    // Tested before planning, since the plan's arithmetic, such as S - needed, counts on the
    // request fitting the window.
    if (move.L > move.S)
        return 1;
    if (move.L == 0)
        return 0;
    if (!move.plan(validFlags()))
        return -1;
    offset_ = move.A - move.newBase;
    moveWindow(move);
    return readMoved(move, flags);
}

void KivDataSrcCache::moveWindow(const WindowMove& move) {
    const std::uint32_t unit = getElementSize();
    if (move.keepUnits != 0 && move.keepFrom != move.keepTo) {
        // Old and new places may overlap, which memmove allows. The flags make the same move as
        // the data, so each kept unit keeps its own state.
        std::memmove(data() + std::size_t(move.keepTo) * unit, data() + std::size_t(move.keepFrom) * unit,
                     std::size_t(move.keepUnits) * unit);
        std::memmove(validFlags() + move.keepTo, validFlags() + move.keepFrom, move.keepUnits);
    }
    // The gap is cleared only after the kept flags have moved, because it can cover the places
    // they came from.
    if (move.invalid.units != 0)
        std::memset(validFlags() + move.invalid.first, 0, move.invalid.units);
    base_ = move.newBase;
    count_ = move.newCount;
}

std::int32_t KivDataSrcCache::readMoved(const WindowMove& move, std::uint32_t flags) {
    if (move.readCount == 0)
        return 0;
    const std::uint32_t unit = getElementSize();
    KivKey<KivDataSrc> source{source_};
    if (!source)
        return -1;
    for (int i = 0; i < move.readCount; ++i) {
        const WindowMove::Range& range = move.reads[i];
        // Data goes straight into the window, at addresses counted from the base_ that moveWindow
        // has just set.
        if (source->readData(base_ + range.first, range.units, data() + std::size_t(range.first) * unit,
                             flags) < 0) {
            // A failed read may have overwritten part of the range, so none of it may count as
            // cached.
            std::memset(validFlags() + range.first, 0, range.units);
            return -1;
        }
        std::memset(validFlags() + range.first, 1, range.units);
    }
    return 0;
}

std::int32_t KivDataSrcCache::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                        std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) {
    // The window is not patched with the new data; a later read notices the write only through the
    // source's data age.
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
    // The search is not passed on to the source, and found is left untouched.
    KIV_LOG(1, "KivDataSrcCache::findData");
    return -1;
}

std::int32_t KivDataSrcCache::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) {
    // Without a key the answer is 0, as from a source that keeps no attributes, so isBigEndian on
    // the cache falls back to the default byte order.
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
    // Calls the source's own setAttr rather than this class's changeAttr, so that an override
    // there takes effect.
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
    // Reports the source's age rather than lastAge_, so a cache placed in front of this one sees
    // changes that this one has not yet read.
    return forward(
        "KivDataSrcCache::getDataKivAsk - cannot get key to KivDataSrc server", 0,
        [&](KivDataSrc& source) { return source.getDataKivAsk(address, clampCount(address, count)); });
}

std::uint32_t KivDataSrcCache::getAttrKivAsk(std::uint32_t address, std::uint32_t count) {
    return forward(
        "KivDataSrcCache::getAttrKivAsk - cannot get key to KivDataSrc server", 0,
        [&](KivDataSrc& source) { return source.getAttrKivAsk(address, clampCount(address, count)); });
}
