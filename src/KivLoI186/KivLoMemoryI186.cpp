/*
 * Reads, writes and fills the emulator's 1 MB memory in pieces that fit one record, and keeps the
 * attribute map in step with the emulator's block mapper. A transfer is refused while coverage is
 * filling; otherwise mapperCurrent refreshes the map, and accessMode tells the mode for an address
 * and how far it holds, which bounds the piece. The refresh has to come before the cutting, since
 * the mode is taken from the map. Attribute queries use the same refresh, and changeAttr sends a
 * changed mapping back through writeMapper.
 */
#include "KivLoI186/KivLoMemoryI186.h"

#include <algorithm>

#include "RecordProtocolStack/CommandCodes186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivframeDebug.h"

namespace {

// Sizes in bytes: the mapper's unit, the largest read piece, the largest write piece, and the
// largest write that is not a binary load.
constexpr std::uint32_t blockSize = 256;
constexpr std::uint32_t readChunk = 128;
constexpr std::uint32_t writeChunk = 512;
constexpr std::uint32_t shortWrite = 244;
constexpr std::uint32_t splitAddress = 0x8000;
// These two bits are changed as a pair, so that setting one takes the other away.
constexpr std::uint16_t mappedBits = KIV_ATTR_USER | KIV_ATTR_KIV;

// High byte first: 0x12345 becomes 00 01 23 45. The shift is signed so that the loop can end below
// zero.
void put32(std::vector<std::uint8_t>& record, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        record.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put16(std::vector<std::uint8_t>& record, std::uint32_t value) {
    record.push_back(static_cast<std::uint8_t>(value >> 8));
    record.push_back(static_cast<std::uint8_t>(value));
}
std::uint32_t be32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}
// Callers must turn away the -1 of accessMode first, as it would come out as 8 here.
std::uint8_t modeByte(std::int32_t mode) {
    return mode == KivLoMemoryI186::Target ? 9 : 8;
}
// The last address before the next 64 KB boundary.
std::uint32_t segmentEnd(std::uint32_t address) {
    // 0x12345 gives 0x1FFFF.
    return address | 0xFFFF;
}
// The last address of a piece that must not run from below 0x8000 to above it.
std::uint32_t splitEnd(std::uint32_t address, std::uint32_t last) {
    // A piece from 0x7FF0 to 0x800F ends at 0x7FFF and the caller's next one starts at 0x8000. A
    // piece that starts at 0x8000 or later is not cut.
    return address < splitAddress && last >= splitAddress ? splitAddress - 1 : last;
}

} // namespace

KivLoMemoryI186::KivLoMemoryI186(std::string_view name, std::uint32_t forcedMode)
    : KivLoMemory(name, 1, 0), forcedMode_(forcedMode), rsp_(std::string(name) + ".rsp"),
      cpu_(std::string(name) + ".kivLoCpu") {
    // Until the mapper has been read, the whole memory counts as readable and writable target
    // memory.
    attrMap_.setAttr(0, lastAddress, KIV_ATTR_PRESENT | KIV_ATTR_READ | KIV_ATTR_WRITE | KIV_ATTR_USER);
}

KivLoMemoryI186::~KivLoMemoryI186() {
    shutdown();
    rsp_.disconnect();
    cpu_.disconnect();
}

// Takes its own key for the one record, so callers need not hold one. A negative result means
// failure, including a missing server.
std::int32_t KivLoMemoryI186::send(const std::vector<std::uint8_t>& record) {
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return -1;
    return server->write(record.data(), static_cast<int>(record.size()));
}

bool KivLoMemoryI186::coverageFilling() {
    KivKey<KivLoCpu186> cpu{cpu_};
    // Without a processor server the answer is false and transfers go on.
    return cpu && cpu->coverageState() == KivLoCpu186::coverageFilling;
}

bool KivLoMemoryI186::mapperCurrent() {
    // The emulator is asked when the memory's age has passed the one noted at the last reading.
    // False means that a needed reading failed.
    return memoryAge() <= mapperAge_ || readMapper();
}

std::int32_t KivLoMemoryI186::accessMode(std::uint32_t address, bool write, std::uint32_t& runLast) {
    // A forced mode holds for the whole memory and bypasses the map, including its read and write
    // rights.
    if (forcedMode_ != ByMapping) {
        runLast = lastAddress;
        return static_cast<std::int32_t>(forcedMode_);
    }
    std::uint16_t word = 0;
    attrMap_.getAttr(address, 1, &word);
    const std::uint16_t needed = write ? KIV_ATTR_WRITE : KIV_ATTR_READ;
    if ((word & needed) == 0)
        return -1;
    // The run must keep the needed right and the same mapping bit, so that one mode byte fits all
    // of it. If 0x10000 to 0x100FF is emulation memory between target blocks, a read at 0x10010
    // gets 0x100FF as runLast.
    const std::uint16_t mask = static_cast<std::uint16_t>(needed | (word & mappedBits));
    std::uint32_t first = 0;
    runLast = address;
    attrMap_.findAttrRange(address, mask, word & mask, &first, &runLast);
    // Keeps the run at least one byte long, so that the callers' loops move on.
    runLast = std::max(runLast, address);
    return (word & KIV_ATTR_USER) != 0 ? Target : Emulation;
}

// Returns 1 once the range is read, also for a count of 0, and -1 on failure; pieces read before a
// failure stay in the buffer.
std::int32_t KivLoMemoryI186::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                       std::uint32_t) {
    if (coverageFilling())
        return -1;
    // Called before the key below is taken, as readMapper takes one of its own. If the reading
    // fails, the last known map decides.
    mapperCurrent();
    if (address > lastAddress)
        return -1;
    // A range past the end is cut: 0xFFFF0 with a count of 32 leaves 16. The check above keeps the
    // difference from going below zero.
    count = std::min(count, lastAddress + 1 - address);
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return -1;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        std::uint32_t runLast = 0;
        const std::int32_t mode = accessMode(address, false, runLast);
        if (mode < 0)
            return -1;
        // The nearest limit wins. Within one mapping, 200 bytes from 0x7FC0 are read as 64 up to
        // 0x7FFF, 128 from 0x8000 and the last 8.
        std::uint32_t last =
            std::min({address + std::min(count, readChunk) - 1, segmentEnd(address), runLast});
        last = splitEnd(address, last);
        const std::uint32_t length = last - address + 1;
        std::vector<std::uint8_t> request{command186::ReadMemoryBlock, modeByte(mode)};
        put32(request, address);
        put16(request, length);
        int replyLength = 0;
        if (server->transact(request.data(), static_cast<int>(request.size()), out, static_cast<int>(length),
                             &replyLength) < 1)
            return -1;
        out += length;
        address += length;
        count -= length;
    }
    return 1;
}

// last is inclusive and must lie within the memory. Pieces are cut at a change of mapping and at
// 0x8000, but not by length: 0x7F00 to 0x80FF in one mapping makes two records.
std::int32_t KivLoMemoryI186::fillRange(std::uint32_t first, std::uint32_t last, std::uint8_t byte) {
    while (first <= last) {
        std::uint32_t runLast = 0;
        const std::int32_t mode = accessMode(first, true, runLast);
        if (mode < 0)
            return -1;
        const std::uint32_t pieceLast = splitEnd(first, std::min(last, runLast));
        std::vector<std::uint8_t> record{command186::FillMemoryBlock, modeByte(mode)};
        put32(record, first);
        put32(record, pieceLast);
        record.push_back(0x01);
        record.push_back(byte);
        if (send(record) < 0)
            return -1;
        if (pieceLast == lastAddress)
            break;
        first = pieceLast + 1;
    }
    return 0;
}

// Sends the range as a mix of fills and block writes; returns 0 when done and -1 on failure.
std::int32_t KivLoMemoryI186::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                        std::uint32_t, std::uint32_t noNotify, std::uint32_t) {
    if (coverageFilling())
        return -1;
    mapperCurrent();
    if (address > lastAddress)
        return -1;
    count = std::min(count, lastAddress + 1 - address);
    // An empty write touches no memory but still goes through the notification.
    if (count == 0) {
        notifyMemoryChange(noNotify);
        return 0;
    }
    // This key is a temporary that ends with the condition. It tests early that there is a server,
    // and send() then takes a key for each record.
    if (!KivKey<RSPServer186>{rsp_})
        return -1;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        std::uint32_t chunk = std::min({count, writeChunk, segmentEnd(address) - address + 1});
        // A run of equal bytes as long as the chunk is cheaper as a fill.
        std::uint32_t run = 1;
        // Counts over the whole remaining data, not just the chunk, so 4096 equal bytes go out
        // through one fillRange call. A single last byte also counts as a run.
        while (run < count && in[run] == in[0])
            ++run;
        if (run >= chunk) {
            if (fillRange(address, address + run - 1, in[0]) < 0)
                return -1;
        } else {
            chunk = splitEnd(address, address + chunk - 1) - address + 1;
            std::uint32_t runLast = 0;
            const std::int32_t mode = accessMode(address, true, runLast);
            if (mode < 0)
                return -1;
            // After the cuts at 0x8000 and at the end of the mapping the chunk still has at least
            // one byte, because runLast is not below address.
            chunk = std::min(chunk, runLast - address + 1);
            KivKey<KivLoCpu186> cpu{cpu_};
            // Asked again for each piece, as the processor may start or stop between them.
            // Emulation memory with an idle processor takes binary loads of up to 512 bytes;
            // otherwise 600 mixed bytes in one mapping go as 244, 244 and 112.
            const bool busy = cpu && cpu->isBusy();
            std::vector<std::uint8_t> record;
            if (mode == Emulation && !busy) {
                // The record protocol frames records beginning 0x91 0x08 as binary block writes.
                record = {command186::BinaryLoad, 0x08, 0x00, 0x00};
            } else {
                chunk = std::min(chunk, shortWrite);
                record = {command186::WriteMemoryBlock, modeByte(mode)};
            }
            put32(record, address);
            put16(record, chunk);
            record.insert(record.end(), in, in + chunk);
            if (send(record) < 0)
                return -1;
            // Both branches leave in run the number of bytes done, which the steps below advance
            // by.
            run = chunk;
        }
        in += run;
        address += run;
        count -= run;
    }
    notifyMemoryChange(noNotify);
    return 0;
}

// A one-byte pattern becomes fill records and a longer one is written copy by copy. A pattern
// length of 0 writes nothing and returns 0.
std::int32_t KivLoMemoryI186::fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                                       std::uint32_t patternLength, std::uint32_t flags,
                                       std::uint32_t noNotify) {
    if (coverageFilling())
        return -1;
    mapperCurrent();
    if (address > lastAddress)
        return -1;
    count = std::min(count, lastAddress + 1 - address);
    if (count != 0 && patternLength == 1) {
        if (!KivKey<RSPServer186>{rsp_} ||
            fillRange(address, address + count - 1, *static_cast<const std::uint8_t*>(pattern)) < 0)
            return -1;
    } else if (count != 0 && patternLength >= 2) {
        const auto* bytes = static_cast<const std::uint8_t*>(pattern);
        while (count > 0) {
            // The last copy is cut short: 10 bytes with a pattern of 4 are written as 4, 4 and 2.
            const std::uint32_t piece = std::min(count, patternLength);
            // Passes noNotify as 1 for the single copies; the caller's own choice goes to the one
            // call at the end.
            if (writeData(address, piece, bytes, flags, 1, 0) < 0)
                return -1;
            address += piece;
            count -= piece;
        }
    }
    notifyMemoryChange(noNotify);
    return 0;
}

KivLoMemoryI186::MapperReply KivLoMemoryI186::takeMapperReply(KivAttrMap& map, const std::uint8_t* reply,
                                                              std::size_t length) {
    if (reply == nullptr || length < 1)
        return MapperReply::Empty;
    // The count in the reply is limited by the bytes that came: a full 300-byte reply has room for
    // (300 - 1) / 7 = 42 entries.
    const std::size_t entries = std::min<std::size_t>(reply[0], (length - 1) / 7);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = reply + 1 + 7 * i;
        const std::uint32_t start = be32(entry);
        const std::uint32_t blocks = std::uint32_t{entry[4]} << 8 | entry[5];
        // With no blocks the last address would fall before the start.
        if (blocks == 0)
            continue;
        // Computed in 64 bits so that a start near the top of 32 bits cannot wrap and pass the
        // check. Start 0x10000 with 256 blocks ends at 0x1FFFF.
        const std::uint64_t last = std::uint64_t{start} + std::uint64_t{blocks} * blockSize - 1;
        if (start > lastAddress || last > lastAddress) {
            KIV_LOG(2, "Cannot maskMap");
            // Entries before this one have already changed the map.
            return MapperReply::Refused;
        }
        map.changeAttr(start, static_cast<std::uint32_t>(last), mappedBits,
                       (entry[6] & 1) != 0 ? KIV_ATTR_USER : KIV_ATTR_KIV);
    }
    return MapperReply::Taken;
}

// Brings the emulator's mapping into attrMap_. A refused entry still counts as a reading; an empty
// reply does not.
bool KivLoMemoryI186::readMapper() {
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return false;
    std::vector<std::uint8_t> reply(300);
    const std::uint8_t request[] = {command186::MapperGeneralCommand, 0x07};
    int length = 0;
    if (server->transact(request, 2, reply.data(), static_cast<int>(reply.size()), &length) < 0)
        return false;
    if (takeMapperReply(attrMap_, reply.data(), static_cast<std::size_t>(length)) == MapperReply::Empty) {
        KIV_LOG(2, "Negative response for READ_MAPPER");
        return false;
    }
    // Noted after success, so a failed reading leaves the old age and the next mapperCurrent tries
    // again.
    mapperAge_ = memoryAge();
    return true;
}

// Sends the whole map as runs of blocks with the same User bit, in the entry layout that
// takeMapperReply reads. If a later record fails, the earlier ones have already gone out.
bool KivLoMemoryI186::writeMapper() {
    std::vector<std::uint8_t> entries;
    std::uint32_t count = 0;
    auto flush = [&]() {
        std::vector<std::uint8_t> record{command186::MapperGeneralCommand, 0x03,
                                         static_cast<std::uint8_t>(count)};
        // The entries are emptied here so that the next batch starts from zero, whether or not the
        // exchange succeeds.
        record.insert(record.end(), entries.begin(), entries.end());
        entries.clear();
        count = 0;
        KivKey<RSPServer186> server{rsp_};
        std::uint8_t reply = 0;
        int length = 0;
        return server &&
               server->transact(record.data(), static_cast<int>(record.size()), &reply, 1, &length) >= 0;
    };
    std::uint32_t block = 0;
    const std::uint32_t blocks = (lastAddress + 1) / blockSize;
    while (block < blocks) {
        std::uint16_t word = 0;
        // The first address of a block stands for all 256 bytes, which is why changeAttr widens
        // mapping changes to whole blocks.
        attrMap_.getAttr(block * blockSize, 1, &word);
        const bool target = (word & KIV_ATTR_USER) != 0;
        std::uint32_t end = block + 1;
        for (; end < blocks; ++end) {
            attrMap_.getAttr(end * blockSize, 1, &word);
            if (((word & KIV_ATTR_USER) != 0) != target)
                break;
        }
        put32(entries, block * blockSize);
        // One run can cover all 4096 blocks, which still fits the 16-bit count.
        put16(entries, end - block);
        entries.push_back(target ? 1 : 0);
        ++count;
        block = end;
        // A record goes out at 41 entries, 3 + 41 * 7 = 290 bytes, or at the end of memory. When
        // both happen at once it is sent once.
        if ((count == 41 || block == blocks) && !flush())
            return false;
    }
    return true;
}

std::int32_t KivLoMemoryI186::control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                                      std::uint32_t) {
    if (code == WRITE_MAPPER)
        return writeMapper() ? 1 : 0;
    if (code == READ_MAPPER)
        return readMapper() ? 1 : 0;
    return 0;
}

std::int32_t KivLoMemoryI186::getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) {
    // The result is 0 when the mapper could not be read, and words is then left untouched; the two
    // range queries below refuse in the same way.
    return mapperCurrent() ? attrMap_.getAttr(address, count, words) : 0;
}

std::int32_t KivLoMemoryI186::getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                            std::uint32_t* last) {
    return mapperCurrent() ? attrMap_.getAttrBounds(mask, value, first, last) : 0;
}

std::int32_t KivLoMemoryI186::findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                            std::uint32_t* first, std::uint32_t* last) {
    return mapperCurrent() ? attrMap_.findAttrRange(address, mask, value, first, last) : 0;
}

std::int32_t KivLoMemoryI186::changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                         std::uint16_t bits) {
    if (!mapperCurrent())
        return 0;
    const bool mapped = (mask & mappedBits) != 0;
    // Sends the map as it stands before changing it, so an emulator that refuses mapper records
    // leaves the local map unchanged.
    if (mapped && !writeMapper()) {
        KIV_LOG(2, "Cannot write mapper");
        return 0;
    }
    const bool wholeBlocks =
        first % blockSize == 0 && (last + 1) % blockSize == 0 && (mask & ~mappedBits) == 0;
    if (!wholeBlocks) {
        // The other attributes keep the exact range asked for; the mapping bits are left to the
        // block-wide change below.
        const auto rest = static_cast<std::uint16_t>(mask & ~mappedBits);
        if (rest != 0)
            attrMap_.changeAttr(first, last, rest, static_cast<std::uint16_t>(bits & ~mappedBits));
    }
    if (mapped) {
        // The mapper knows whole blocks, so the range grows to their edges: 0x1234 to 0x1280
        // becomes 0x1200 to 0x12FF.
        const std::uint32_t from = first - first % blockSize;
        const std::uint32_t to = std::min(lastAddress, last | (blockSize - 1));
        attrMap_.changeAttr(from, to, mask & mappedBits, bits & mappedBits);
        // The second write carries the changed mapping to the emulator; a failure is reported as
        // 0.
        if (!writeMapper()) {
            KIV_LOG(2, "Cannot write mapper");
            return 0;
        }
    }
    // A change with exactly this mask succeeds without a notification.
    if (mask != 0xF000)
        notifyMemoryChange(0);
    return 1;
}
