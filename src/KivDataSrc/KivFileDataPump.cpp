/*
 * Moves code between files and data sources in both directions. transfer has a reader open the
 * file and hands its blocks to one Transfer object, which cuts them into pieces and, as the flags
 * ask, writes each piece and reads it back for comparison. The progress callback runs before each
 * piece and stops the pass with a nonzero result. Blocks are measured in bytes while destination
 * addresses count elements, so a Transfer converts between the two. Window and access width are
 * set on the reader before it opens the file. copyFromDataSrc goes the other way with a loop of
 * its own.
 */
#include "KivDataSrc/KivFileDataPump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "KivDataSrc/CodeAccess.h"
#include "KivDataSrc/KivDataSrcBase.h"
#include "core/KivframeDebug.h"

namespace {

constexpr std::uint32_t BufferSize = 0x10000;

std::int32_t noProgress(std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 0;
}

// A write of no data with notification, so that caches and windows see what was loaded so far.
void flush(KivDataSrcBase* destination) {
    std::uint8_t none = 0;
    destination->writeData(0, 0, &none, 0, 0, 0);
}

// Only the part of the file that the destination can hold is read.
void setWindow(CodeAccess& reader, KivDataSrcBase& destination, std::uint32_t first, std::uint32_t last) {
    // With an empty attribute mask the bounds are not asked for, and the window stays at first to
    // last.
    const std::uint16_t present = destination.getAttrMask(0);
    std::uint32_t lowest = 0, highest = 0xFFFFFFFF;
    if (present && !destination.getAttrBounds(present, present, &lowest, &highest)) {
        // A failed query may have left anything in the two bounds, so both go back to the full
        // range.
        lowest = 0;
        highest = 0xFFFFFFFF;
    }
    reader.setWindow(std::max(first, lowest), std::min(last, highest));
}

} // namespace

KivFileDataPump::KivFileDataPump(StopWatch::Counter clock) : callback_(&noProgress), clock_(clock) {}
KivFileDataPump::~KivFileDataPump() = default;

void KivFileDataPump::setCallback(KivPumpCallback callback, std::uintptr_t user) {
    // noProgress stands in for null, so callback_ can be called without a check.
    callback_ = callback ? callback : &noProgress;
    user_ = user;
}

std::int32_t KivFileDataPump::load(std::uint32_t format, const char* input, KivDataSrcBase* destination) {
    // Cleared first, so that a load that fails does not leave an earlier file's start address
    // marked as known.
    startAddressKnown_ = 0;
    static const char* const names[] = {"bin", "hex", "srec"};
    if (format < 1 || format > 3)
        return -5;
    // Formats count from 1 and the table from 0, so format 2 picks "hex". The data is written over
    // the full address range without a read-back.
    return transfer(names[format - 1], input, destination, 0, 0xFFFFFFFF, 0, Write);
}

std::int32_t KivFileDataPump::save(std::uint32_t, const char*, KivDataSrcBase*) {
    startAddressKnown_ = 0;
    return -1;
}

// One pass over the reader's blocks: the block size the link has earned so far, the progress counter and
// whether anything was written that the caches must hear of.
class KivFileDataPump::Transfer {
public:
    // Pieces start at 4 KiB and may grow to 64 KiB, both held in elements: with 2-byte elements
    // limit is 2048 and largest is 32768. The element size must not be 0, which transfer sees to.
    Transfer(KivFileDataPump& pump, KivDataSrcBase* into, std::uint32_t elementSize, std::uint32_t passFlags)
        : pump_(pump), destination(into), e(elementSize), flags(passFlags), largest(BufferSize / e),
          limit(0x1000 / e), watch(pump.clock_) {
        watch.start();
    }

    std::int32_t run(CodeAccess& reader) {
        for (std::uint32_t index = 0; index < reader.getBlockCount(); ++index)
            if (const std::int32_t result = pumpBlock(reader, index); result != 0)
                return result;
        return 0;
    }

private:
    std::int32_t pumpBlock(CodeAccess& reader, std::uint32_t index) {
        std::uint32_t kind = 0, a = 0, n = 0, u = 1;
        reader.getBlock(index, kind, a, n, u);
        // Multiplied in 64 bits, as the product can pass 32. For example, a = 0x800 with u = 2 is
        // byte 0x1000, which is element 0x400 when elements have 4 bytes.
        const std::uint64_t byteAddress = std::uint64_t{a} * u;
        // Start and length must both be whole elements. Otherwise (n - position) / e would reach 0
        // before the end of the block and the loop below would not advance.
        if (byteAddress % e != 0 || n % e != 0)
            return fail(-5);
        std::uint32_t t = static_cast<std::uint32_t>(byteAddress / e);
        for (std::uint32_t position = 0; position < n;) {
            const std::uint32_t units = std::min((n - position) / e, limit);
            const std::uint8_t* block = reader.getData(index, position, units * e);
            if (!block)
                return fail(-1);
            if (const std::int32_t result = pumpPiece(block, t, units); result != 0)
                return result;
            t += units;
            position += units * e;
            adapt(units);
        }
        return 0;
    }

    std::int32_t pumpPiece(const std::uint8_t* block, std::uint32_t t, std::uint32_t units) {
        // Asked before the write, so an abort leaves this piece unwritten. Pieces written earlier
        // stay in the destination, and fail flushes them.
        if (pump_.callback_(t, counter++, pump_.user_) != 0)
            return fail(1);
        if (adapting)
            watch.start();
        if (flags & Write) {
            // Set before the call, so that fail also flushes when this very write fails, perhaps
            // after storing a part.
            written = true;
            if (destination->writeData(t, units, block, 0, 1, 1) < 0) {
                KIV_LOG(KivframeDebug::Plain, "Cannot write data to dataSrc");
                return fail(-2);
            }
        }
        if (flags & (VerifyAll | VerifyFirst))
            return verify(block, t, units);
        return 0;
    }

    std::int32_t verify(const std::uint8_t* block, std::uint32_t t, std::uint32_t units) {
        readBack.resize(std::size_t{units} * e);
        if (destination->readData(t, units, readBack.data(), 0) < 0) {
            KIV_LOG(KivframeDebug::Plain, "Cannot read data from dataSrc");
            return fail(-3);
        }
        auto differ = std::mismatch(readBack.begin(), readBack.end(), block);
        if (differ.first != readBack.end()) {
            // Report the unit that holds the first differing byte.
            const auto k = static_cast<std::uint32_t>(differ.first - readBack.begin());
            // With 4-byte elements and the first difference at byte 6, k / e is 1 and the callback
            // gets t + 1. Its result is not looked at, since the pass ends with -4 either way.
            pump_.callback_(t + k / e, 1, pump_.user_);
            return fail(-4);
        }
        // One matching piece satisfies VerifyFirst; later pieces are read back only under
        // VerifyAll.
        flags &= ~VerifyFirst;
        return 0;
    }

    // A full block that took under half a second doubles the next; over a second halves it; in between
    // the size is right and stays.
    void adapt(std::uint32_t units) {
        // The shorter piece at the end of a block is no measure for the current limit, so only
        // full pieces change it.
        if (!adapting || units != limit)
            return;
        watch.stop();
        const std::uint64_t d = watch.elapsedMicroseconds();
        watch.reset();
        // With 1-byte elements, four fast pieces take the limit from 4096 to 65536, where it stays
        // for the rest of the pass.
        if (d < 500000) {
            limit *= 2;
            if (limit >= largest) {
                limit = largest;
                adapting = false;
            }
        } else if (d <= 1000000) {
            adapting = false;
        } else {
            limit /= 2;
            // The floor is 0x100 elements, not bytes. With 4-byte elements the limit starts at
            // 1024 and two slow pieces bring it to 256, which ends the adapting.
            if (limit <= 0x100) {
                limit = 0x100;
                adapting = false;
            }
        }
    }

    // Errors and aborts leave the pass through here, so the flush cannot be forgotten. After a
    // complete pass writingDone does it instead.
    std::int32_t fail(std::int32_t result) {
        if (written)
            flush(destination);
        return result;
    }

    KivFileDataPump& pump_;
    KivDataSrcBase* destination;
    // Must stay declared before largest and limit, whose initialisers divide by it: members are
    // initialised in order of declaration.
    const std::uint32_t e;
    std::uint32_t flags;
    const std::uint32_t largest;
    std::uint32_t limit;
    bool adapting = true;
    StopWatch watch;
    std::uint32_t counter = 0;
    std::vector<std::uint8_t> readBack;
    bool written = false;
};

std::int32_t KivFileDataPump::transfer(const char* formatName, const char* input, KivDataSrcBase* destination,
                                       std::uint32_t first, std::uint32_t last, std::uint32_t openArgument,
                                       std::uint32_t flags) {
    if (!input || !destination)
        return -1;
    // A size of 0 counts as 1, which keeps the later divisions by e defined.
    const std::uint32_t e = destination->getElementSize() ? destination->getElementSize() : 1;
    std::unique_ptr<CodeAccess> reader = createCodeAccess(input, formatName);
    if (!reader)
        return -1;
    setWindow(*reader, *destination, first, last);
    reader->setAccessWidth(e);
    if (!reader->openFile(input, openArgument))
        return -5;
    if (reader->getBlockCount() == 0)
        return -1;
    // The Transfer lives for this one pass, so the block size it has settled on is not carried
    // over to the next file.
    if (const std::int32_t result = Transfer(*this, destination, e, flags).run(*reader); result != 0)
        return result;
    // A pass that only verifies does not flush and leaves the stored start address as it was.
    if (flags & Write)
        writingDone(*reader, destination);
    return 0;
}

void KivFileDataPump::writingDone(CodeAccess& reader, KivDataSrcBase* destination) {
    std::uint32_t entry = 0;
    startAddressKnown_ = reader.getEntry(entry) ? 1 : 0;
    // Meaningful only while startAddressKnown_ is set.
    startAddress_ = entry;
    flush(destination);
}

std::int32_t KivFileDataPump::copyFromDataSrc(KivDataSrcBase* source, std::ostream* stream,
                                              std::uint32_t first, std::uint32_t last) {
    startAddressKnown_ = 0;
    if (!source || !stream || first > last)
        return -1;
    if (!*stream)
        return -2;
    const std::uint32_t e = source->getElementSize() ? source->getElementSize() : 1;
    // Held in 64 bits because the range 0 to 0xFFFFFFFF has 2^32 units, which would wrap to 0 in
    // 32.
    std::uint64_t remaining = std::uint64_t{last} - first + 1;
    std::uint32_t address = first, counter = 0;
    std::vector<std::uint8_t> buffer(BufferSize);
    while (remaining) {
        const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining * e, BufferSize));
        // Only whole elements are read: with 3-byte elements a full chunk is 65536 / 3 = 21845
        // units, or 65535 bytes.
        const std::uint32_t n = std::max(bytes / e, 1u);
        if (source->readData(address, n, buffer.data(), 0) < 0) {
            KIV_LOG(KivframeDebug::Plain, "Cannot read data from dataSrc");
            return -3;
        }
        // Asked between read and write, so an abort leaves this chunk out of the stream.
        if (callback_(address, counter++, user_) != 0)
            return 1;
        // A stream that fails leaves a partial file: the caller must hear of it to report it and remove it.
        if (!stream->write(reinterpret_cast<const char*>(buffer.data()), std::streamsize{n} * e))
            return -2;
        // This wraps to 0 after a last unit at 0xFFFFFFFF, which does no harm as the loop ends by
        // remaining.
        address += n;
        remaining -= n;
    }
    // Bytes still held in the stream's buffer may fail only now, so success is not reported before
    // this.
    if (!stream->flush())
        return -2;
    return 0;
}
