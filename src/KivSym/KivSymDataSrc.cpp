/*
 * Presents the code sections held by a symbol server as a read-only data source and copies them to
 * other targets. Reads and pumps take a key on the server, position the one shared section cursor
 * and walk it with first and next, so one walk must end before another begins. Attribute queries
 * first rebuild a map of the units the image covers. pumpOut gives each run its own Pump, which
 * cuts sections to the asked window and hands them over in pieces, written, verified or both, with
 * a packet size that follows the target's speed.
 */
#include "KivSym/KivSymDataSrc.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"

namespace {

// An empty write that lets the target's memory layer post one change notification for all pieces.
void finalSignal(KivDataSrcBase* target) {
    const std::uint8_t none = 0;
    // The last two arguments are 0 here and 1 for the pieces that Pump::write sends.
    target->writeData(0, 0, &none, 0, 0, 0);
}

// The mark lives in the top four bits of an attribute word and the other twelve stay as they are:
// 0x3001 becomes 0x9001 when marked and 0x0001 when the field is emptied.
constexpr std::uint16_t loadedCodeField = 0xF000;
constexpr std::uint16_t loadedCodeMark = 0x9000;

} // namespace

// An element size of 0 is passed on as 1, because byte counts are divided by it when pieces are
// formed.
KivSymDataSrc::KivSymDataSrc(std::string_view name, std::uint32_t elementSize, std::uint32_t bigEndian,
                             StopWatch::Counter clock)
    : KivDataSrc(name, elementSize ? elementSize : 1, bigEndian), symbols_(std::string(name) + ".symServer"),
      clock_(clock) {}

// The cursor is built on the connected server, so it is destroyed before the connection is given
// up.
KivSymDataSrc::~KivSymDataSrc() {
    shutdown();
    cursor_.reset();
    symbols_.disconnect();
}

// A size of 0 selects the default. One above largestPacket is refused and the old size stays,
// since the pump's read-back buffer holds no more than that.
bool KivSymDataSrc::setPacketSize(std::uint32_t bytes) {
    if (bytes > largestPacket)
        return false;
    packetSize_ = bytes ? bytes : defaultPacketSize;
    return true;
}

// Reuses the cursor while the server is the same one. It still has the range of its last use, so a
// caller must set its own before calling first.
SymCodeCursor& KivSymDataSrc::cursorFor(KivSymBase& server) {
    if (!cursor_ || cursor_->server() != &server)
        cursor_ = std::make_unique<SymCodeCursor>(server, getElementSize());
    return *cursor_;
}

// Counts are in units; a section of n bytes spans n / e units and its unit k starts at byte k × e.
std::int32_t KivSymDataSrc::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                     std::uint32_t) {
    const std::uint32_t e = getElementSize();
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Units that no section covers therefore read as 0, and the result does not tell them from
    // stored zeros. The buffer is also filled when the answer is −1 for a missing server.
    if (count > 0)
        std::memset(out, 0, std::size_t(count) * e);
    KivKey<KivSymBase> server{symbols_};
    if (!server)
        return -1;
    SymCodeCursor& cursor = cursorFor(*server);
    // The last unit is inclusive and held at the top of the address space: address 0xFFFFFFF0 with
    // count 0x20 ends at 0xFFFFFFFF instead of wrapping to 0xF. A count of 0 has no last unit and
    // is kept out of the subtraction.
    const std::uint32_t last =
        count ? std::uint32_t(std::min<std::uint64_t>(std::uint64_t(address) + count - 1, 0xFFFFFFFFu))
              : address;
    cursor.setRange(address, last);
    if (count == 0 || !cursor.first()) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::readData - no data in given range");
        return 0;
    }
    do {
        const std::uint32_t s = cursor.getStart();
        const std::uint32_t n = cursor.getSpan();
        std::uint32_t from, at, length;
        // For a read of 0x10 units at 0x120, a section at 0x100 with 0x40 units gives from 0x20
        // and length 0x20, cut to 0x10 below. A section at 0x128 gives at 8, so at most 8 units
        // fit. The subtractions rely on the cursor answering only sections that overlap the range.
        if (s < address) {
            from = address - s;
            at = 0;
            length = n - from;
        } else {
            from = 0;
            at = s - address;
            length = n;
        }
        length = std::min(length, count - at);
        if (length == 0) {
            KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::readData - no data in chunk");
            // In a do-while loop this goes to the condition, so the cursor still moves on.
            continue;
        }
        // A failure here leaves the sections copied so far in the buffer.
        if (!cursor.copyBytes(from * e, length * e, out + std::size_t(at) * e)) {
            KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::readData - cannot read data from code cursor");
            return -1;
        }
    } while (cursor.next());
    return 0;
}

std::int32_t KivSymDataSrc::writeData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                      std::uint32_t) {
    KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::writeData - data is not writable");
    return -1;
}

std::int32_t KivSymDataSrc::fillData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                     std::uint32_t) {
    KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::fillData - data is not writable");
    return -1;
}

std::int32_t KivSymDataSrc::findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                     std::uint32_t*) {
    KIV_LOG(KivframeDebug::NotImplemented, "KivSymDataSrc::findData");
    return -1;
}

// Walks the whole image and marks each section's units as present. Without a server the map stays
// as it was; with a server that has no sections it ends up empty.
void KivSymDataSrc::rebuildAttributes() {
    KivKey<KivSymBase> server{symbols_};
    if (!server)
        return;
    // Replaces the shared cursor even when the server is the same, so cursorFor hands out this one
    // afterwards.
    cursor_ = std::make_unique<SymCodeCursor>(*server, getElementSize());
    attributes_.clear();
    cursor_->setWholeImage();
    bool any = false;
    for (bool on = cursor_->first(); on; on = cursor_->next()) {
        any = true;
        // An empty section has no unit to mark, yet it counts as data for the message below.
        if (cursor_->getSpan() > 0)
            attributes_.changeAttr(cursor_->getStart(), cursor_->getEnd(), KIV_ATTR_PRESENT,
                                   KIV_ATTR_PRESENT);
    }
    if (!any)
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::findAttr - no data in given range");
}

std::int32_t KivSymDataSrc::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) {
    rebuildAttributes();
    return attributes_.getAttr(address, count, words);
}

std::int32_t KivSymDataSrc::getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                          std::uint32_t* last) {
    rebuildAttributes();
    return attributes_.getAttrBounds(mask, value, first, last);
}

std::int32_t KivSymDataSrc::findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                          std::uint32_t* first, std::uint32_t* last) {
    rebuildAttributes();
    return attributes_.findAttrRange(address, mask, value, first, last);
}

std::int32_t KivSymDataSrc::changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                       std::uint16_t bits) {
    rebuildAttributes();
    return attributes_.changeAttr(first, last, mask, bits);
}

// The mask picks the bits to change and the last argument gives their new values, so passing the
// same bits twice sets exactly those.
std::int32_t KivSymDataSrc::setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, bits);
}

// With the new values 0, the masked bits are cleared and the others kept: 0x0007 with bits 0x0002
// becomes 0x0005.
std::int32_t KivSymDataSrc::clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, 0);
}

// The index counts through kivAttrNames; one out of range gives 0, a mask that selects no bits.
std::uint16_t KivSymDataSrc::getAttrMask(std::int32_t index) {
    if (index < 0 || index >= kivAttrCount) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::getAttrMask - wrong parameter");
        return 0;
    }
    return kivAttrNames[index].bit;
}

std::int32_t KivSymDataSrc::pumpIn(std::uint32_t, KivDataSrcBase*, std::uint32_t, std::uint32_t,
                                   KivPumpCallback, std::uintptr_t, std::uint32_t, std::int32_t) {
    KIV_LOG(KivframeDebug::NotImplemented, "KivSymDataSrc::pumpIn");
    return -1;
}

// One pump of the image's code to a target: the packet size it adapts to the target's pace, the units it
// has handed over and the verification still asked for. A step that ends the pump answers its result;
// no answer goes on.
class KivSymDataSrc::Pump {
public:
    Pump(const KivSymDataSrc& source, KivDataSrcBase* target, std::uint32_t start, std::uint32_t destination,
         std::uint32_t count, KivPumpCallback progress, std::uintptr_t context, std::uint32_t flags,
         std::int32_t space)
        : source_(source), target_(target), start_(start), destination_(destination), count_(count),
          progress_(progress), context_(context), flags_(flags), space_(space), e_(source.getElementSize()),
          writing_(flags & Write) {}

    std::int32_t run(SymCodeCursor& cursor);

private:
    // The units of a section still to hand over, from `data` on, to the target's `offset` after the
    // destination.
    struct Chunk {
        // The pointer moves on in bytes, remaining and offset in units.
        const std::uint8_t* data = nullptr;
        std::uint32_t remaining = 0;
        std::uint32_t offset = 0;
    };
    using Result = std::optional<std::int32_t>;

    // Every way out of run passes through here, so a target that was written to also gets its
    // closing signal after an error or a stop.
    std::int32_t finish(std::int32_t result);
    // Where a banked section's units go; false when it is not to be loaded.
    bool bankedStart(const CpuAddress& cpu, std::uint32_t& s) const;
    Result pumpSection(SymCodeCursor& cursor);
    Result handOverPiece(Chunk& chunk);
    bool write(std::uint32_t at, std::uint32_t piece, const std::uint8_t* data);
    Result verify(std::uint32_t at, std::uint32_t piece, std::uint32_t bytes, const std::uint8_t* data);
    // A piece of full size timed: a fast target gets pieces twice as large, a slow one half as large.
    void adapt(std::uint32_t bytes);

    // Must stay declared before packet_ and watch_, whose initializers read it.
    const KivSymDataSrc& source_;
    KivDataSrcBase* target_;
    const std::uint32_t start_;
    const std::uint32_t destination_;
    const std::uint32_t count_;
    const KivPumpCallback progress_;
    const std::uintptr_t context_;
    // Not constant, because VerifyFirst is removed once a piece has been verified.
    std::uint32_t flags_;
    const std::int32_t space_;
    const std::uint32_t e_;
    const bool writing_;
    // The pump adapts its own copy, so the next one starts from the configured size again.
    std::uint32_t packet_ = source_.packetSize_;
    bool adapting_ = true;
    StopWatch watch_{source_.clock_};
    std::uint32_t handedOver_ = 0;
    // Allocated once at the largest packet size, so verifying a piece needs no allocation.
    std::vector<std::uint8_t> readBack_ = std::vector<std::uint8_t>(largestPacket);
};

std::int32_t KivSymDataSrc::Pump::run(SymCodeCursor& cursor) {
    // Start 0 with count 0 asks for the whole image; pumpSection then takes the count of 0 as no
    // limit.
    if (start_ == 0 && count_ == 0)
        cursor.setWholeImage();
    else
        cursor.setRange(
            start_, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(start_) + count_ - 1, 0xFFFFFFFFu)));
    if (!cursor.first()) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - no data in given range");
        return finish(0);
    }
    // Marks from an earlier load are removed over the target's whole address space before the
    // first piece is written. This comes after first, so a range without data leaves them alone.
    if (writing_)
        target_->changeAttr(0, 0xFFFFFFFF, loadedCodeField, 0);
    do {
        // The test asks whether there is a result, not whether it is nonzero: an empty one, also
        // given for a skipped section, goes on to the next.
        if (const Result result = pumpSection(cursor))
            return *result;
    } while (cursor.next());
    return finish(0);
}

std::int32_t KivSymDataSrc::Pump::finish(std::int32_t result) {
    if (writing_)
        finalSignal(target_);
    return result;
}

bool KivSymDataSrc::Pump::bankedStart(const CpuAddress& cpu, std::uint32_t& s) const {
    // A banked address without its top bit set is not loaded, and s keeps its value.
    if (!(cpu.value & 0x80000000u))
        return false;
    if (source_.universe_) {
        const std::optional<std::uint32_t> linear = source_.universe_->getLinearAddress(cpu);
        if (!linear) {
            KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - no linear address for a banked section");
            return false;
        }
        s = *linear;
    } else {
        // Without a universe to translate it, the low 20 bits serve as the linear address:
        // 0x80312345 gives 0x12345.
        s = cpu.value & 0xFFFFF;
    }
    return true;
}

// Cuts one section to the window given by start_ and count_ and hands it over piece by piece.
// Sections outside the window or in another space are skipped without ending the pump.
KivSymDataSrc::Pump::Result KivSymDataSrc::Pump::pumpSection(SymCodeCursor& cursor) {
    std::uint32_t s = cursor.getStart();
    const std::uint32_t units = cursor.getSpan();
    const CpuAddress cpu = cursor.getCpuAddress();
    if (cpu.type == CPU_ADDR_BANKED && !bankedStart(cpu, s))
        return std::nullopt;
    std::uint32_t skip = 0, remaining = units, offset = 0;
    // With start_ 0x100 and count_ 0x40, a section at 0xF0 with 0x80 units gets skip 0x10 and
    // remaining 0x70, then cut to 0x40. One at 0x120 gets offset 0x20 and is cut to 0x20 units.
    if (s < start_) {
        skip = start_ - s;
        // bankedStart may have moved s away from the address the cursor chose by, so the section
        // can end before start_; the check keeps the subtraction from wrapping.
        remaining = skip < units ? units - skip : 0;
    } else {
        offset = s - start_;
    }
    if (count_ != 0 && std::uint64_t(offset) + remaining > count_)
        remaining = offset < count_ ? count_ - offset : 0;
    if (remaining == 0) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - no data in chunk");
        return std::nullopt;
    }
    // A negative space_ accepts sections of every space.
    if (space_ >= 0 && cpu.space != std::uint32_t(space_))
        return std::nullopt;
    const std::uint8_t* data = cursor.getBytes(skip * e_, remaining * e_);
    if (!data) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot read data from code cursor");
        return finish(-1);
    }
    Chunk chunk{data, remaining, offset};
    // Each piece is at least one unit, so the loop ends; the cursor stays on this section until
    // then, as chunk.data came from it.
    while (chunk.remaining > 0)
        if (const Result result = handOverPiece(chunk))
            return result;
    return std::nullopt;
}

KivSymDataSrc::Pump::Result KivSymDataSrc::Pump::handOverPiece(Chunk& chunk) {
    // At least one unit, even when a unit is larger than the packet. A packet of 16 bytes with
    // units of 4 makes 4 units, so 10 remaining units go out as 4, 4 and 2.
    const std::uint32_t full = std::max<std::uint32_t>(packet_ / e_, 1);
    const std::uint32_t piece = std::uint64_t(chunk.remaining) * e_ > packet_ ? full : chunk.remaining;
    // Distances from start_ are kept at the target: with start_ 0x100 and destination_ 0x8000, a
    // section at 0x120 goes to 0x8020.
    const std::uint32_t at = destination_ + chunk.offset;
    // Counted before the transfer, so the callback sees a total that includes the piece about to
    // go. Any answer but 0 stops the pump before that piece is written.
    handedOver_ += piece;
    if (progress_ && progress_(at, handedOver_, context_) != 0)
        return finish(1);
    // Started after the callback, so its time does not count. Writing and verifying do, and a
    // piece that does not qualify for adapt has its timing dropped by the next reset.
    if (adapting_) {
        watch_.reset();
        watch_.start();
    }
    if (writing_ && !write(at, piece, chunk.data))
        return finish(-2);
    const std::uint32_t bytes = piece * e_;
    // Independent of writing: without Write, the target's present contents are compared with the
    // image.
    if (flags_ & (VerifyAll | VerifyFirst)) {
        if (const Result result = verify(at, piece, bytes, chunk.data))
            return result;
        flags_ &= ~std::uint32_t(VerifyFirst);
    }
    chunk.remaining -= piece;
    chunk.data += bytes;
    chunk.offset += piece;
    // Repeats the test that chose the piece size, with the remaining units as they were before
    // this piece. It leaves out a last piece that merely happens to have the full size.
    if (adapting_ && piece == full && std::uint64_t(chunk.remaining + piece) * e_ > packet_)
        adapt(bytes);
    return std::nullopt;
}

bool KivSymDataSrc::Pump::write(std::uint32_t at, std::uint32_t piece, const std::uint8_t* data) {
    // The end is inclusive, so piece must be at least 1, which handOverPiece ensures.
    target_->changeAttr(at, at + piece - 1, loadedCodeField, loadedCodeMark);
    if (target_->writeData(at, piece, data, 0, 1, 1) < 0) {
        // Only pieces that reached the target keep the loaded-code mark.
        target_->changeAttr(at, at + piece - 1, loadedCodeField, 0);
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot write data to target");
        return false;
    }
    return true;
}

KivSymDataSrc::Pump::Result KivSymDataSrc::Pump::verify(std::uint32_t at, std::uint32_t piece,
                                                        std::uint32_t bytes, const std::uint8_t* data) {
    // setPacketSize and adapt keep packets within the buffer, but a single unit wider than the
    // buffer would still go out as one piece.
    if (bytes > largestPacket) {
        KIV_LOG(KivframeDebug::Plain, "Too large buffer for verify");
        return finish(-1);
    }
    if (target_->readData(at, piece, readBack_.data(), 0) < 0) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot read data from target");
        return finish(-3);
    }
    const auto differs = std::mismatch(data, data + bytes, readBack_.data());
    if (differs.first != data + bytes) {
        // Reports the unit that holds the first differing byte, with 1 in place of the running
        // total: byte 6 in units of 2 is at + 3. The callback's answer is ignored, as the pump
        // ends either way.
        if (progress_)
            progress_(at + std::uint32_t(differs.first - data) / e_, 1, context_);
        return finish(-4);
    }
    return std::nullopt;
}

// Under half a second doubles the packet and over one second halves it; anything between keeps the
// size and ends the adapting. The new size comes from the bytes really sent: a packet of 18 with
// units of 4 sends 16 and grows to 32.
void KivSymDataSrc::Pump::adapt(std::uint32_t bytes) {
    watch_.stop();
    const std::uint64_t t = watch_.elapsedMicroseconds();
    adapting_ = false;
    if (t < 500000) {
        packet_ = 2 * bytes;
        // Decided before the size is clamped, so reaching or passing the limit ends the timing.
        adapting_ = packet_ < largestPacket;
        packet_ = std::min(packet_, largestPacket);
    } else if (t > 1000000) {
        packet_ = bytes / 2;
        adapting_ = packet_ > smallestPacket;
        packet_ = std::max(packet_, smallestPacket);
    }
}

// Answers 0 when done or when the range holds no data and 1 when the callback stopped it. −1 means
// no server, no target, unreadable image bytes or a piece too large to verify, −2 a failed write,
// −3 a failed read-back and −4 a difference. The key is held until the pump ends.
std::int32_t KivSymDataSrc::pumpOut(std::uint32_t start, KivDataSrcBase* target, std::uint32_t destination,
                                    std::uint32_t count, KivPumpCallback progress, std::uintptr_t context,
                                    std::uint32_t flags, std::int32_t space) {
    KivKey<KivSymBase> server{symbols_};
    if (!server || !target)
        return -1;
    Pump pump(*this, target, start, destination, count, progress, context, flags, space);
    return pump.run(cursorFor(*server));
}
