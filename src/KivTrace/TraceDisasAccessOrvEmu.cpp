/*
 * Reads single samples through the cursor's source gate and decides from a masked field whether
 * each is a fetch. classify() answers for one sample, while findFetch() scans from a sample in
 * either direction and hands over to the cursor's own search when its window is used up. Both work
 * on sample_, which holds the sample read last, so read() must succeed before the address or data
 * is taken from it. count() drops that sample, which makes the next read go to the source again.
 */
#include "KivTrace/TraceDisasAccessOrvEmu.h"

#include <algorithm>

#include "KivTrace/KivTraceCursorOrvEmu.h"

namespace {

// The 80186 trace marks each run of the CPU in bit 7 of a sample's first byte.
constexpr std::uint8_t runMarker = 0x80;

} // namespace

TraceDisasAccessOrvEmu::TraceDisasAccessOrvEmu(KivTraceCursorOrvEmu* cursor, IOrvTraceCallback* callback,
                                               std::uint32_t step, std::uint32_t fetchBytes)
    : cursor_(cursor), callback_(callback), step_(step), fetchBytes_(fetchBytes),
      family_(cursor != nullptr ? cursor->family() : 0) {}

// Until this is called the mask is 0 and both values are 0xFF, so fetchKind() matches nothing and
// findFetch() gives up at once. A value with bits outside the mask can never match.
void TraceDisasAccessOrvEmu::setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask,
                                               std::uint32_t fetchBits, std::uint32_t operandBits) {
    fetchByte_ = byteOffset;
    fetchMask_ = mask;
    fetchBits_ = fetchBits;
    operandBits_ = operandBits;
}

std::uint32_t TraceDisasAccessOrvEmu::capacity() {
    if (cursor_ == nullptr)
        return 1;
    return step_ == 1 && fetchBytes_ == 2 ? 0x40400 : 0x8000;
}

KivTraceIndex TraceDisasAccessOrvEmu::count() {
    // Asked at every reset of the analysis, that is whenever the trace may have changed.
    held_ = false;
    return sampleCount();
}

KivTraceIndex TraceDisasAccessOrvEmu::sampleCount() {
    if (cursor_ == nullptr)
        return 0;
    KivKey<KivTraceSrc> source(cursor_->sourceGate());
    KivTraceIndex count = 0;
    if (source)
        source->getCount(count);
    return count;
}

void* TraceDisasAccessOrvEmu::asmObject() {
    return callback_ != nullptr ? callback_->GetAsmObject() : nullptr;
}

std::int32_t TraceDisasAccessOrvEmu::getPC(std::uint32_t* pc) {
    return callback_ != nullptr && pc != nullptr && callback_->GetCpuPC(pc) != 0 ? 1 : 0;
}

bool TraceDisasAccessOrvEmu::read(KivTraceIndex index) {
    if (cursor_ == nullptr)
        return false;
    // The analysis classifies a sample and then scans from it: the sample just read is read once.
    if (held_ && index == heldIndex_)
        return true;
    held_ = false;
    KivKey<KivTraceSrc> source(cursor_->sourceGate());
    if (!source)
        return false;
    sample_.resize(source->getSampleSize());
    // An empty sample counts as a failed read, so after a successful one sample_[0] exists, which
    // findFetch() relies on.
    held_ = !sample_.empty() && source->getSamples(index, sample_.data(), 1);
    heldIndex_ = index;
    return held_;
}

std::int32_t TraceDisasAccessOrvEmu::fetchKind() const {
    std::uint32_t word = 0;
    // The field is read as a little-endian word, and bytes past the end of the sample count as 0:
    // at offset 6 of an 8-byte sample only the low 16 bits can be set.
    for (std::uint32_t i = 0; i < 4 && fetchByte_ + i < sample_.size(); ++i)
        word |= std::uint32_t{sample_[fetchByte_ + i]} << (8 * i);
    word &= fetchMask_;
    if (word == fetchBits_)
        return 1;
    if (operandBits_ != fetchBits_ && word == operandBits_)
        return 2;
    return 0;
}

// When the sample cannot be read, addr and data stay untouched; when it is merely no fetch, they
// are still filled.
std::int32_t TraceDisasAccessOrvEmu::classify(KivTraceIndex index, std::uint32_t* addr, std::uint8_t* data) {
    if (!read(index))
        return 0;
    const std::int32_t kind = fetchKind();
    if (addr != nullptr)
        *addr = cursor_->getSampleAddr(sample_.data());
    if (data != nullptr)
        cursor_->getSampleData(sample_.data(), data);
    return kind;
}

// Returns 1 with the index, address and data of a fetch, 2 with only the index where a run begins,
// or 0 with the invalid index. Operand fetches count as hits too.
std::int32_t TraceDisasAccessOrvEmu::findFetch(KivTraceIndex from, std::uint32_t maxCount, bool forward,
                                               std::uint32_t* addr, std::uint8_t* data,
                                               KivTraceIndex* found) {
    KivTraceIndex none = kivTraceIndexInvalid;
    KivTraceIndex& result = found != nullptr ? *found : none;
    result = kivTraceIndexInvalid;
    if (fetchMask_ == 0 || cursor_ == nullptr)
        return 0;
    const KivTraceIndex total = sampleCount();
    if (from >= total)
        return 0;
    const bool marked = family_ == 1;
    const std::uint32_t window = std::min<std::uint32_t>(marked ? 256 : 20, maxCount);
    auto deliver = [&](KivTraceIndex at) {
        result = at;
        if (addr != nullptr)
            *addr = cursor_->getSampleAddr(sample_.data());
        if (data != nullptr)
            cursor_->getSampleData(sample_.data(), data);
    };
    std::uint8_t run = 0;
    std::uint32_t scanned = 0;
    // Signed and wider than the index, so that a backward scan can step to -1 and end there.
    std::int64_t at = from;
    for (; scanned < window && at >= 0 && at < std::int64_t{total}; ++scanned, at += forward ? 1 : -1) {
        if (!read(static_cast<KivTraceIndex>(at)))
            return 0;
        const std::uint8_t marker = sample_[0] & runMarker;
        if (marked && scanned == 0)
            run = marker;
        if (marked && marker != run) {
            // Either way the result is the first sample of a run: forward, that of the next run;
            // backward, that of the run the scan started in. Starting at 10 and meeting the other
            // marker at 7 gives 8.
            result = forward ? static_cast<KivTraceIndex>(at) : static_cast<KivTraceIndex>(at + 1);
            return 2;
        }
        if (fetchKind() != 0) {
            deliver(static_cast<KivTraceIndex>(at));
            return 1;
        }
    }
    // Nothing is left to search if the window covered all the caller allowed or the scan ran off
    // the trace.
    if (window >= maxCount || at < 0 || at >= std::int64_t{total})
        return 0;
    KivTraceIndex beyond = 0;
    if (cursor_->findFetch(static_cast<KivTraceIndex>(at), forward ? 1 : 0, &beyond) == 0 || !read(beyond))
        return 0;
    // The indexed search may look past what the caller allowed.
    const std::uint64_t distance = forward ? std::uint64_t{beyond} - from : std::uint64_t{from} - beyond;
    // The starting sample counts towards the limit: from 100 with maxCount 50, a fetch at 149 is
    // accepted and one at 150 refused. A hit on the wrong side of the start is refused as well.
    if ((forward ? beyond < from : beyond > from) || distance >= maxCount)
        return 0;
    deliver(beyond);
    return 1;
}
