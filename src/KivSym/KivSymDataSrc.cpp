#include "KivSym/KivSymDataSrc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"

namespace {

// An empty write that lets the target's memory layer post one change notification for all pieces.
void finalSignal(KivDataSrcBase* target) {
    const std::uint8_t none = 0;
    target->writeData(0, 0, &none, 0, 0, 0);
}

constexpr std::uint16_t loadedCodeField = 0xF000;
constexpr std::uint16_t loadedCodeMark = 0x9000;

} // namespace

KivSymDataSrc::KivSymDataSrc(std::string_view name, std::uint32_t elementSize, std::uint32_t bigEndian,
                             StopWatch::Counter clock)
    : KivDataSrc(name, elementSize ? elementSize : 1, bigEndian), symbols_(std::string(name) + ".symServer"),
      clock_(clock) {}

KivSymDataSrc::~KivSymDataSrc() {
    shutdown();
    cursor_.reset();
    symbols_.disconnect();
}

bool KivSymDataSrc::setPacketSize(std::uint32_t bytes) {
    if (bytes > largestPacket)
        return false;
    packetSize_ = bytes ? bytes : defaultPacketSize;
    return true;
}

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
    if (count > 0)
        std::memset(out, 0, std::size_t(count) * e);
    KivKey<KivSymBase> server{symbols_};
    if (!server)
        return -1;
    SymCodeCursor& cursor = cursorFor(*server);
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
            continue;
        }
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

void KivSymDataSrc::rebuildAttributes() {
    KivKey<KivSymBase> server{symbols_};
    if (!server)
        return;
    cursor_ = std::make_unique<SymCodeCursor>(*server, getElementSize());
    attributes_.clear();
    cursor_->setWholeImage();
    bool any = false;
    for (bool on = cursor_->first(); on; on = cursor_->next()) {
        any = true;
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

std::int32_t KivSymDataSrc::setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, bits);
}

std::int32_t KivSymDataSrc::clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return changeAttr(first, last, bits, 0);
}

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

std::int32_t KivSymDataSrc::pumpOut(std::uint32_t start, KivDataSrcBase* target, std::uint32_t destination,
                                    std::uint32_t count, KivPumpCallback progress, std::uintptr_t context,
                                    std::uint32_t flags, std::int32_t space) {
    KivKey<KivSymBase> server{symbols_};
    if (!server || !target)
        return -1;
    const std::uint32_t e = getElementSize();
    const bool writing = flags & Write;
    SymCodeCursor& cursor = cursorFor(*server);
    if (start == 0 && count == 0)
        cursor.setWholeImage();
    else
        cursor.setRange(
            start, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(start) + count - 1, 0xFFFFFFFFu)));
    auto finish = [&](std::int32_t result) {
        if (writing)
            finalSignal(target);
        return result;
    };
    if (!cursor.first()) {
        KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - no data in given range");
        return finish(0);
    }
    if (writing)
        target->changeAttr(0, 0xFFFFFFFF, loadedCodeField, 0);
    std::uint32_t packet = packetSize_;
    bool adapting = true;
    StopWatch watch(clock_);
    std::uint32_t handedOver = 0;
    std::vector<std::uint8_t> readBack(largestPacket);
    do {
        std::uint32_t s = cursor.getStart();
        const std::uint32_t units = cursor.getSpan();
        const CpuAddress cpu = cursor.getCpuAddress();
        if (cpu.type == CPU_ADDR_BANKED) {
            if (!(cpu.value & 0x80000000u))
                continue;
            if (universe_) {
                const std::optional<std::uint32_t> linear = universe_->getLinearAddress(cpu);
                if (!linear) {
                    KIV_LOG(KivframeDebug::Plain,
                            "KivSymDataSrc::pumpOut - no linear address for a banked section");
                    continue;
                }
                s = *linear;
            } else {
                s = cpu.value & 0xFFFFF;
            }
        }
        std::uint32_t skip = 0, remaining = units, offset = 0;
        if (s < start) {
            skip = start - s;
            remaining = skip < units ? units - skip : 0;
        } else {
            offset = s - start;
        }
        if (count != 0 && std::uint64_t(offset) + remaining > count)
            remaining = offset < count ? count - offset : 0;
        if (remaining == 0) {
            KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - no data in chunk");
            continue;
        }
        if (space >= 0 && cpu.space != std::uint32_t(space))
            continue;
        const std::uint8_t* data = cursor.getBytes(skip * e, remaining * e);
        if (!data) {
            KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot read data from code cursor");
            return finish(-1);
        }
        while (remaining > 0) {
            const std::uint32_t full = std::max<std::uint32_t>(packet / e, 1);
            const std::uint32_t piece = std::uint64_t(remaining) * e > packet ? full : remaining;
            const std::uint32_t at = destination + offset;
            handedOver += piece;
            if (progress && progress(at, handedOver, context) != 0)
                return finish(1);
            if (adapting) {
                watch.reset();
                watch.start();
            }
            if (writing) {
                target->changeAttr(at, at + piece - 1, loadedCodeField, loadedCodeMark);
                if (target->writeData(at, piece, data, 0, 1, 1) < 0) {
                    // Only pieces that reached the target keep the loaded-code mark.
                    target->changeAttr(at, at + piece - 1, loadedCodeField, 0);
                    KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot write data to target");
                    return finish(-2);
                }
            }
            const std::uint32_t bytes = piece * e;
            if (flags & (VerifyAll | VerifyFirst)) {
                if (bytes > largestPacket) {
                    KIV_LOG(KivframeDebug::Plain, "Too large buffer for verify");
                    return finish(-1);
                }
                if (target->readData(at, piece, readBack.data(), 0) < 0) {
                    KIV_LOG(KivframeDebug::Plain, "KivSymDataSrc::pumpOut - cannot read data from target");
                    return finish(-3);
                }
                const auto differs = std::mismatch(data, data + bytes, readBack.data());
                if (differs.first != data + bytes) {
                    if (progress)
                        progress(at + std::uint32_t(differs.first - data) / e, 1, context);
                    return finish(-4);
                }
                flags &= ~std::uint32_t(VerifyFirst);
            }
            remaining -= piece;
            data += bytes;
            offset += piece;
            if (adapting && piece == full && std::uint64_t(remaining + piece) * e > packet) {
                watch.stop();
                const std::uint64_t t = watch.elapsedMicroseconds();
                adapting = false;
                if (t < 500000) {
                    packet = 2 * bytes;
                    adapting = packet < largestPacket;
                    packet = std::min(packet, largestPacket);
                } else if (t > 1000000) {
                    packet = bytes / 2;
                    adapting = packet > smallestPacket;
                    packet = std::max(packet, smallestPacket);
                }
            }
        }
    } while (cursor.next());
    return finish(0);
}
