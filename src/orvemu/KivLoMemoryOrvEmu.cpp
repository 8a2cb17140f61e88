/*
 * Reads, writes and fills one memory space of the target through an emulator or a flash module,
 * and keeps an attribute map of what may be accessed. Addresses and counts are in units of
 * elementBytes() bytes, while the transfers count bytes. Each request is checked, turned into a
 * linear address and then cut by chunkAt into pieces with uniform attributes and access size,
 * which readUnits and writeUnits move. A fill goes to the emulator whole where it can, and
 * otherwise through writeData. Some attribute bits may belong to the emulator's mapper; getAttr
 * and changeAttr copy its ranges into the map.
 */
#include "orvemu/KivLoMemoryOrvEmu.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "KivLo/KivGuiRequests.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMemAcc.h"
#include "orvemu/BankManager.h"

namespace {

// A range whose last unit lies past the last address: the emulator would carry it on at address 0.
bool pastTheEnd(std::uint32_t address, std::uint32_t count) {
    // The sum is taken in 64 bits. From 0xFFFFFFF0 a count of 0x10 still fits, since it ends on
    // the last address, and 0x11 does not.
    return std::uint64_t(address) + count > 0x100000000ull;
}

// The attributes of the table; the access width and the unnamed high bits are not the mapper's.
constexpr std::uint16_t NAMED_BITS = 0x0CFF;

// Bytes of one access by the width bits of an attribute word, 0 when the word leaves it open.
std::uint32_t widthOf(std::uint16_t word) {
    switch (word & KIV_ATTR_WIDTH_MASK) {
    case 0x100:
        return 1;
    case 0x200:
        return 2;
    case 0x300:
        return 4;
    default:
        return 0;
    }
}

// Without serviced bits all four low bits are set. Otherwise the low bits the mapper does not
// serve are set and the mapping bits added: serviced 0x3 with mapping 0x40 gives 0x4C, of which
// the constructor keeps 0xC.
std::uint16_t initialWord(const MemoryMapRecord& record) {
    if (record.servicedMapping == 0)
        return 0x000F;
    return static_cast<std::uint16_t>((~record.servicedMapping & 0xF) | record.mapping);
}

} // namespace

// elemSize is in bits and is rounded up to whole bytes for the base class: 12 gives 2. A size of 1
// is passed on as 0.
KivLoMemoryOrvEmu::KivLoMemoryOrvEmu(OrvEmuTargetPort& target, std::string_view name, std::uint32_t space,
                                     const MemoryMapRecord& record)
    : KivLoMemory(name, record.elemSize == 1 ? 0 : (record.elemSize + 7) / 8, record.swap), target_(target),
      space_(space), record_(record) {
    if (record_.elemSize == 0)
        record_.elemSize = 8;
    // Addresses outside min to max get no attributes here, so they start out neither readable nor
    // writable.
    attrMap_.clear();
    attrMap_.setAttr(record_.min, record_.max, initialWord(record_) & 0xF);
}

// Called here so that the base class shuts down while the map and the record still exist.
KivLoMemoryOrvEmu::~KivLoMemoryOrvEmu() {
    shutdown();
}

bool KivLoMemoryOrvEmu::implemented(IOrvEmu& emu, const char* method) {
    std::uint8_t flag = 0;
    return emu.KivIsImplemented(method, &flag) == ORV_EMU_OK && flag != 0;
}

std::int32_t KivLoMemoryOrvEmu::control(std::int32_t code, std::uint32_t a1, std::uint32_t, std::uint32_t,
                                        std::uint32_t) {
    switch (code) {
    case LOAD_START:
    case LOAD_END: {
        IOrvEmu* emu = target_.emulator();
        if (emu == nullptr)
            return 0;
        // The two bytes also serve as the reply buffer. The outcome of the escape is not looked
        // at: with an emulator present the answer is 1.
        std::uint8_t bytes[2] = {0x0A, static_cast<std::uint8_t>(code == LOAD_START ? 0x01 : 0x02)};
        std::uint16_t size = 2;
        emu->KivEscape(2, bytes, &size, bytes);
        // Files the program left open on the host would outlive the program a load replaces.
        if (code == LOAD_START)
            target_.executeVio("closeall");
        return 1;
    }
    case BANK_PARAMETER: {
        const std::uint32_t values[] = {record_.bankSize, record_.bankBase, record_.bankMax,
                                        record_.bankStyle};
        // The index is unsigned, so one comparison covers the whole range; from 4 up the answer is
        // 0.
        return a1 < 4 ? static_cast<std::int32_t>(values[a1]) : 0;
    }
    default:
        return 0;
    }
}

std::int32_t KivLoMemoryOrvEmu::isSupported(std::int32_t feature) {
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || (feature != 0 && feature != 1))
        return 0;
    return implemented(*emu, feature == 0 ? "MapperSet" : "MapperGet") ? 1 : 0;
}

// Finds how many units from the address can move in one step, with what access size and under
// which attributes. The count must be at least 1. The limits apply in turn, each shortening the
// piece further: the run of equal attributes, the blocks of the memory map, single-element access,
// and alignment.
KivLoMemoryOrvEmu::Chunk KivLoMemoryOrvEmu::chunkAt(std::uint32_t address, std::uint32_t count,
                                                    std::uint16_t mask, std::uint16_t forced) {
    std::uint16_t word = 0;
    attrMap_.getAttr(address, 1, &word);
    word |= forced;
    std::uint64_t n = count;
    std::uint32_t first = 0, last = 0;
    // A forced bit does not bound the chunk: the map's own word is not asked for it.
    mask = static_cast<std::uint16_t>(mask & ~forced);
    // Only the bits in the mask have to stay equal along the run, so a read is not split where
    // just the write attribute changes.
    attrMap_.findAttrRange(address, mask, word & mask, &first, &last);
    // A last address below the start means no run was found, and the piece keeps its length.
    if (last >= address)
        n = std::min<std::uint64_t>(n, std::uint64_t{last} - address + 1);

    const MemoryMapRecord::Block* chosen = nullptr;
    // With a block from 0x100 to 0x1FF, 0x40 units from 0xF0 are cut to 0x10 so as to end before
    // the block, and 0x40 units from 0x1F0 are cut to 0x10 so as to end with it. Later blocks are
    // compared with the piece as already shortened.
    for (const auto& block : record_.blocks) {
        const std::uint64_t end = address + n - 1;
        if (address < block.min && end >= block.min) {
            n = block.min - address;
            chosen = &block;
        } else if (address >= block.min && address <= block.max && end > block.max) {
            n = std::uint64_t{block.max} - address + 1;
            chosen = &block;
        } else if (address >= block.min && end <= block.max) {
            chosen = &block;
        }
    }

    // The width in the attribute word wins over the block's access size, and the record's own size
    // comes last. The result can still be 0, which leaves the size open.
    std::uint32_t access = widthOf(word);
    if (access == 0)
        access = chosen != nullptr ? chosen->accessSize : record_.accessSize;

    // At most one access is moved at a time, or 4 units when the size is open. The address can
    // lower that: an odd one allows 1 unit, and one such as 0x1002 allows 2.
    if (word & KIV_ATTR_ONE_ELEM) {
        n = std::min<std::uint64_t>(n, access != 0 ? access : 4);
        if (address % 2 != 0)
            n = 1;
        else if (address % 4 != 0)
            n = std::min<std::uint64_t>(n, 2);
    }
    // Alignment counts in units: an access of four bytes spans two units of a 16-bit memory.
    const std::uint32_t unitsPerAccess = std::max<std::uint32_t>(1, access / elementBytes());
    // A misaligned start gets a short piece up to the next boundary, and an aligned one drops its
    // incomplete tail, which becomes a piece of its own. In a byte memory with 4-byte access, 11
    // units from 0x1002 move as 2, 8 and 1.
    if (unitsPerAccess >= 2) {
        const std::uint32_t offset = address % unitsPerAccess;
        if (offset != 0)
            n = std::min<std::uint64_t>(n, unitsPerAccess - offset);
        else if (n > unitsPerAccess)
            n -= n % unitsPerAccess;
    }
    // Never 0, because the loops in readData and writeData advance by this amount.
    return {static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1)), access, word};
}

// The address is in units and the length in bytes.
bool KivLoMemoryOrvEmu::moveBytes(Path path, bool write, std::uint32_t access, std::uint32_t address,
                                  std::uint32_t length, std::uint8_t* bytes) {
    const auto space = static_cast<std::uint16_t>(space_);
    const auto size = static_cast<std::uint8_t>(access);
    // The flash module answers with the bytes it moved, the emulator with 0 for success.
    if (path.flash != nullptr)
        return (write ? path.flash->MemWrite(space, size, address, length, bytes)
                      : path.flash->MemRead(space, size, address, length, bytes)) == static_cast<int>(length);
    return (write ? path.emu->MemWrite(space, size, address, length, bytes)
                  : path.emu->MemRead(space, size, address, length, bytes)) == ORV_EMU_OK;
}

// In banked memory only the offset is used, and the area and bank are dropped. Callers convert
// once, before their loop, so the pieces of a request follow one another from that offset.
std::uint32_t KivLoMemoryOrvEmu::linearOf(std::uint32_t address) {
    BankManager* banks = target_.bankManager();
    std::uint32_t area = 0, bank = 0, offset = address;
    if (banks != nullptr && banks->splitAddress(address, &area, &bank, &offset))
        return offset;
    return address;
}

// Reads the whole aligned access that contains the address and notes where the address lies in it.
// With 2-byte units and 4-byte access, 0x1001 gives base 0x1000, offset 2 and length 4, the last
// two in bytes.
bool KivLoMemoryOrvEmu::readAround(Path path, std::uint32_t address, std::uint32_t access, Around& around) {
    const std::uint32_t bytes = elementBytes();
    const std::uint32_t unitsPerAccess = std::max<std::uint32_t>(1, access / bytes);
    around.base = address - address % unitsPerAccess;
    around.offset = (address - around.base) * bytes;
    around.length = unitsPerAccess * bytes;
    // An access larger than the buffer fails before anything is read into it.
    return around.length <= around.bytes.size() &&
           moveBytes(path, false, access, around.base, around.length, around.bytes.data());
}

// The short branch needs units that lie inside one aligned access; chunkAt cuts its pieces that
// way for the access size it returns. An access size of 0 counts as one unit and goes straight
// through.
bool KivLoMemoryOrvEmu::readUnits(Path path, std::uint32_t address, std::uint32_t units, std::uint32_t access,
                                  std::uint8_t* out) {
    const std::uint32_t bytes = elementBytes();
    if (units >= std::max<std::uint32_t>(1, access / bytes))
        return moveBytes(path, false, access, address, units * bytes, out);
    // A piece shorter than one access is read as the whole aligned access around it.
    Around around;
    if (!readAround(path, address, access, around))
        return false;
    std::memcpy(out, around.bytes.data() + around.offset, units * bytes);
    return true;
}

// Writing one byte at 0x1003 with 4-byte access reads 0x1000 to 0x1003, replaces the last byte and
// writes all four back. If the read fails, nothing is written.
bool KivLoMemoryOrvEmu::writeUnits(Path path, std::uint32_t address, std::uint32_t units,
                                   std::uint32_t access, const std::uint8_t* in) {
    const std::uint32_t bytes = elementBytes();
    if (units >= std::max<std::uint32_t>(1, access / bytes))
        return moveBytes(path, true, access, address, units * bytes, const_cast<std::uint8_t*>(in));
    // Read, merge and write back the aligned access, so the neighbours keep their contents.
    Around around;
    if (!readAround(path, address, access, around))
        return false;
    std::memcpy(around.bytes.data() + around.offset, in, units * bytes);
    return moveBytes(path, true, access, around.base, around.length, around.bytes.data());
}

// A count of 0 succeeds even without an emulator or a buffer. When a piece fails the answer is -1,
// and the buffer already holds the pieces before it.
std::int32_t KivLoMemoryOrvEmu::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                         std::uint32_t flags) {
    if (count == 0)
        return 0;
    if (pastTheEnd(address, count))
        return -1;
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || buffer == nullptr)
        return -1;
    const Path path = pathOf(emu);
    address = linearOf(address);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t bytes = elementBytes();
    while (count > 0) {
        const Chunk chunk = chunkAt(address, count, KIV_ATTR_READ, 0);
        const std::uint32_t units = std::min(chunk.units, count);
        if ((chunk.word & KIV_ATTR_READ) == 0) {
            // An unreadable piece does not fail the read but is filled with the bytes 0xAD and
            // 0xDE. In a byte memory they follow the address, so the picture is the same wherever
            // a read begins: from 0x1001 it is DE AD DE. In wider memories every unit starts with
            // 0xAD.
            for (std::uint32_t i = 0; i < units * bytes; ++i) {
                const std::uint32_t position = bytes == 1 ? address + i : i;
                out[i] = position % 2 == 0 ? 0xAD : 0xDE;
            }
        } else {
            // The low byte of the flags gives the access size only where the map and the record
            // leave it open.
            const std::uint32_t access = chunk.accessSize != 0 ? chunk.accessSize : (flags & 0xFF);
            if (!readUnits(path, address, units, access, out))
                return -1;
        }
        out += units * bytes;
        address += units;
        count -= units;
    }
    return 0;
}

// Bit 0 of the flags overrides both the write protection and a missing write attribute.
std::int32_t KivLoMemoryOrvEmu::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                          std::uint32_t flags, std::uint32_t noNotify, std::uint32_t) {
    // A protected memory reports success without writing, and the change notification still goes
    // out.
    if (count == 0 || (writeProtected_ != 0 && (flags & 1) == 0)) {
        notifyMemoryChange(noNotify);
        return 0;
    }
    if (pastTheEnd(address, count))
        return -1;
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || buffer == nullptr)
        return -1;
    const Path path = pathOf(emu);
    address = linearOf(address);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::uint32_t bytes = elementBytes();
    // The forced bit is added to every piece's word and taken out of the mask, so the range is not
    // split at borders of the write attribute either.
    const std::uint16_t forced = (flags & 1) != 0 ? KIV_ATTR_WRITE : 0;
    while (count > 0) {
        const Chunk chunk = chunkAt(address, count, KIV_ATTR_WRITE, forced);
        const std::uint32_t units = std::min(chunk.units, count);
        // A piece that may not be written ends the call with -1; the pieces before it have been
        // written by then.
        if ((chunk.word & KIV_ATTR_WRITE) == 0)
            return -1;
        if (!writeUnits(path, address, units, chunk.accessSize, in))
            return -1;
        in += units * bytes;
        address += units;
        count -= units;
    }
    notifyMemoryChange(noNotify);
    return 0;
}

std::int32_t KivLoMemoryOrvEmu::fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                                         std::uint32_t patternLength, std::uint32_t flags,
                                         std::uint32_t noNotify) {
    if (count == 0 || writeProtected_ != 0 || patternLength == 0) {
        notifyMemoryChange(noNotify);
        return 0;
    }
    if (pastTheEnd(address, count))
        return -1;
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || pattern == nullptr)
        return -1;
    address = linearOf(address);
    const std::uint32_t bytes = elementBytes();
    const auto* source = static_cast<const std::uint8_t*>(pattern);
    // A pattern of a single unit is offered to the emulator as one fill call.
    if (patternLength == 1 && fillByEmulator_ != 0) {
        std::uint16_t word = 0;
        attrMap_.getAttr(address, 1, &word);
        std::uint32_t access = widthOf(word);
        if (access == 0)
            access = record_.accessSize;
        const std::uint64_t total = std::uint64_t{count} * bytes;
        // The call takes its length in bytes as 32 bits. For example, 0x80000000 units of 2 bytes
        // do not fit and take the loop below.
        if (total <= 0xFFFFFFFFu) {
            const std::uint32_t result =
                emu->MemFill(static_cast<std::uint16_t>(space_), static_cast<std::uint8_t>(access), address,
                             static_cast<std::uint32_t>(total), static_cast<std::uint16_t>(bytes), source);
            if (result == ORV_EMU_OK) {
                notifyMemoryChange(noNotify);
                return 0;
            }
            // A result of 1 leads to the loop below and, through fillByEmulator_, spares later
            // fills the attempt. Any other failure ends the call.
            if (result != 1)
                return -1;
            fillByEmulator_ = 0;
        }
    }
    // Write as many whole copies of the pattern at once as fit a modest buffer.
    std::array<std::uint8_t, 1024> copies{};
    // A pattern of 3 bytes fits 341 times, so up to 1023 bytes go out in one write. One of more
    // than 512 bytes would not fit twice, and it is written copy by copy straight from the
    // caller's memory.
    const std::uint32_t patternBytes = patternLength * bytes;
    const bool buffered = patternBytes * 2 <= copies.size();
    std::uint32_t copyCount = buffered ? static_cast<std::uint32_t>(copies.size() / patternBytes) : 1;
    if (buffered)
        for (std::uint32_t i = 0; i < copyCount; ++i)
            std::memcpy(copies.data() + i * patternBytes, source, patternBytes);
    const std::uint8_t* block = buffered ? copies.data() : source;
    // Each full write is a whole number of patterns, so the next one starts again at the pattern's
    // first unit. For 2050 units and a 3-unit pattern in a byte memory the writes are 1023, 1023,
    // 3 and 1.
    while (count > 0) {
        std::uint32_t units;
        if (count >= patternLength)
            units = std::min(count / patternLength, copyCount) * patternLength;
        else
            units = count; // the first units of the pattern end the range
        const std::uint8_t* data = count >= patternLength ? block : source;
        // The pieces are written with notification off, and one notification follows at the end.
        const std::int32_t result = writeData(address, units, data, flags, 1, 0);
        if (result < 0)
            return result;
        address += units;
        count -= units;
    }
    notifyMemoryChange(noNotify);
    return 0;
}

// Both calls are needed, because changeAttr sets a range and then reads the resulting ranges back.
bool KivLoMemoryOrvEmu::hasMapper(IOrvEmu& emu) {
    return implemented(emu, "MapperSet") && implemented(emu, "MapperGet");
}

// Where the mapper serves some of the mapping bits, its ranges are first copied into the map, and
// the answer is then read from there. An emulator without a mapper leaves the map as it is;
// without an emulator, or when a mapper call fails, the answer is 0.
std::int32_t KivLoMemoryOrvEmu::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) {
    if ((record_.mapping & record_.servicedMapping) == 0)
        return attrMap_.getAttr(address, count, words);
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || !hasMapper(*emu))
        return emu == nullptr ? 0 : attrMap_.getAttr(address, count, words);
    std::uint16_t ranges = 0;
    if (emu->MapperCount(static_cast<std::uint16_t>(space_), &ranges) != ORV_EMU_OK)
        return 0;
    for (std::uint16_t i = 0; i < ranges; ++i) {
        std::uint32_t start = 0, length = 0;
        std::uint16_t bits = 0;
        if (emu->MapperGet(static_cast<std::uint16_t>(space_), i, 1, &start, &length, &bits) != ORV_EMU_OK)
            return 0;
        // An empty range has no last address, and the subtraction below would give one before its
        // start.
        if (length == 0)
            continue;
        const std::uint32_t last = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{start} + length - 1, 0xFFFFFFFFu));
        // The part of a range below the requested address is left alone, and a range that ends
        // before it skips the loop. The rest is refreshed to the range's end, even beyond the
        // requested count.
        std::uint32_t current = std::max(address, start);
        while (current <= last && current >= start) {
            std::uint16_t word = 0;
            attrMap_.getAttr(current, 1, &word);
            std::uint32_t first = current, runLast = current;
            // changeAttr gives one value to a whole span, so the work goes by runs whose named
            // bits are equal; this keeps the bits that are not the mapper's. With mapping 0x40, a
            // word of 0x43 and mapper bits of 0, the run becomes 0x03.
            attrMap_.findAttrRange(current, NAMED_BITS, word & NAMED_BITS, &first, &runLast);
            const std::uint32_t end = std::min(std::max(runLast, current), last);
            attrMap_.changeAttr(current, end, NAMED_BITS,
                                static_cast<std::uint16_t>(((word & ~record_.mapping) | bits) & NAMED_BITS));
            // Leaving here avoids the step past 0xFFFFFFFF, which would wrap to address 0.
            if (end == last)
                break;
            current = end + 1;
        }
    }
    return attrMap_.getAttr(address, count, words);
}

// Answers from the map as it stands; unlike getAttr it does not fetch the mapper's ranges first.
std::int32_t KivLoMemoryOrvEmu::getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                              std::uint32_t* last) {
    return attrMap_.getAttrBounds(mask, value, first, last);
}

std::int32_t KivLoMemoryOrvEmu::findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                              std::uint32_t* first, std::uint32_t* last) {
    return attrMap_.findAttrRange(address, mask, value, first, last);
}

std::int32_t KivLoMemoryOrvEmu::changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                           std::uint16_t bits) {
    // A memory the Mapper record does not name is not the emulator's mapper's: its attribute map keeps
    // every bit itself, so a range can be marked target or user memory there like anywhere else.
    const std::uint16_t serviced = record_.mapping != 0 ? record_.servicedMapping : 0;
    IOrvEmu* emu = ((mask | bits) & serviced) != 0 ? target_.emulator() : nullptr;
    // The mapper is involved only when a serviced bit is touched and a mapping bit is being set.
    // Clearing such a bit does not reach the emulator.
    const bool throughMapper =
        ((mask | bits) & serviced) != 0 && (bits & record_.mapping) != 0 && emu != nullptr && hasMapper(*emu);
    // A mapping bit cannot be set without an emulator, so the map is left unchanged and the answer
    // is 0.
    if (((mask | bits) & serviced) != 0 && (bits & record_.mapping) != 0 && emu == nullptr)
        return 0;
    std::int32_t result = 1;
    if (!throughMapper) {
        if (((mask | bits) & serviced) != 0) {
            // Bits the emulator's mapper serves are not the map's to change without the mapper.
            mask = static_cast<std::uint16_t>(mask & ~serviced);
            bits = static_cast<std::uint16_t>(bits & ~serviced);
        }
        // Once the serviced bits are gone the mask may be empty; then nothing changes and the
        // result is still 1. With serviced and mapping 0x40, mask 0x43 and bits 0x03, only mask
        // 0x03 is applied.
        if (mask != 0)
            result = attrMap_.changeAttr(first, last, mask, bits);
    } else {
        const std::uint16_t space = static_cast<std::uint16_t>(space_);
        std::uint32_t length = last - first + 1;
        std::uint16_t mapped = bits & record_.mapping;
        if (emu->MapperSet(space, 1, &first, &length, &mapped) != ORV_EMU_OK) {
            char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
            emu->KivGetError(text);
            // The text is used as a C string below, so its end is set here whatever the emulator
            // wrote.
            text[sizeof text - 1] = '\0';
            // Posted to the GUI manager: the layer also runs on worker threads, which must not show
            // windows themselves.
            if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate}; gui && text[0] != '\0')
                gui->postGuiRequest24("Krestovan/" + target_.targetName(), text, "");
            return 0;
        }
        // The map is brought up to date from the ranges the emulator now reports, not from the
        // range that was asked for.
        std::uint16_t ranges = 0;
        if (emu->MapperCount(space, &ranges) != ORV_EMU_OK)
            return 0;
        for (std::uint16_t i = 0; i < ranges; ++i) {
            std::uint32_t start = 0, size = 0;
            std::uint16_t rangeBits = 0;
            if (emu->MapperGet(space, i, 1, &start, &size, &rangeBits) != ORV_EMU_OK)
                return 0;
            if (size == 0)
                continue;
            // The mapping bits come from the reported range and the others from the caller: with
            // mapping 0x40, bits 0x43 and a range reporting 0, the map is given 0x03.
            bits = static_cast<std::uint16_t>((bits & ~record_.mapping) | rangeBits);
            attrMap_.changeAttr(start, start + size - 1, mask, bits);
        }
    }
    // A change of exactly the top four bits is not announced. The mask tested is the one left
    // after serviced bits were removed.
    if (mask != 0xF000)
        notifyMemoryChange(0);
    return result;
}

// Changes the map alone: neither the mapper nor the change notification is involved, and the same
// holds for clrAttr.
std::int32_t KivLoMemoryOrvEmu::setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return attrMap_.setAttr(first, last, bits);
}

std::int32_t KivLoMemoryOrvEmu::clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) {
    return attrMap_.clrAttr(first, last, bits);
}

std::uint16_t KivLoMemoryOrvEmu::getAttrMask(std::int32_t index) {
    // Index 4 depends on this memory's record: the bit is offered only if the record has serviced
    // bits and its mapping includes that bit. The other indices are left to the base class.
    if (index == 4)
        return record_.servicedMapping != 0 && (record_.mapping & KIV_ATTR_KIV) != 0 ? KIV_ATTR_KIV : 0;
    return KivLoMemory::getAttrMask(index);
}
