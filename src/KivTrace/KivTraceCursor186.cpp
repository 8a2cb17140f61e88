/*
 * Specialises the trace cursor for samples that carry a bus cycle, an address and data. Loading a
 * description looks up the fields by name and keeps their indexes and the data width, so it has to
 * come before the calls that read or search by them. Text, source line and address queries then
 * read the current sample through those indexes and branch on the cycle value. The address
 * searches go the other way: they fill the search set with a cycle and an address and run the
 * common find. The three methods that take a sample pointer decode raw bytes at fixed offsets
 * instead, without a session.
 */
#include "KivTrace/KivTraceCursor186.h"

#include <cstdio>

#include "KivTrace/KivTraceRecord.h"

KivTraceCursor186::KivTraceCursor186(std::string_view name) : KivTraceCursorOrvEmu(name, 1) {}

std::int32_t KivTraceCursor186::loadDescription(const DefTree* def, const char* displayName) {
    const std::int32_t loaded = KivTraceCursorOrvEmu::loadDescription(def, displayName);
    // Indexes are valid only for the table just loaded, so they are looked up again after each
    // load, whatever its result.
    numberField_ = record().fieldIndex("#");
    cycleField_ = record().fieldIndex("Cycle");
    indField_ = record().fieldIndex("Ind");
    addrField_ = record().fieldIndex("Addr");
    dataField_ = record().fieldIndex("Data");
    const KivTraceRecordField* data = recordField(dataField_);
    // Without a Data field the width counts as 16, which selects four-digit memory data and
    // two-byte copies.
    busBits_ = data != nullptr ? data->bits : 16;
    return loaded;
}

std::string KivTraceCursor186::getFieldText(std::uint32_t field) {
    Session session(*this);
    if (!session)
        return {};
    // The second test keeps a field of 0xFFFFFFFF, which casts to -1, from matching a negative
    // disasField.
    if (static_cast<std::int32_t>(field) != layout().disasField || layout().disasField < 0)
        return KivTraceCursorOrvEmu::getFieldText(field);
    std::uint32_t cycle = 0, address = 0, data = 0;
    currentValue(cycleField_, cycle);
    currentValue(addrField_, address);
    currentValue(dataField_, data);
    // The width changes only the memory texts: data 0x5A prints as 0x5A when narrow, else as
    // 0x005A. I/O data has four digits either way.
    const bool narrow = busBits_ == 8;
    char text[128] = {};
    switch (cycle) {
    case NotAvailable:
        return "CPU RUNNING - SAMPLE NOT AVAILABLE";
    case IoRead:
        std::snprintf(text, sizeof text, "   IO(0x%04lX) -> 0x%04lX", static_cast<unsigned long>(address),
                      static_cast<unsigned long>(data));
        return text;
    case IoWrite:
        std::snprintf(text, sizeof text, "   0x%04lX -> IO(0x%04lX)", static_cast<unsigned long>(data),
                      static_cast<unsigned long>(address));
        return text;
    case CodeFetch:
        // A fetch has no bus text of its own here; the base class supplies it.
        return KivTraceCursorOrvEmu::getFieldText(field);
    case MemRead:
        std::snprintf(text, sizeof text, narrow ? "   mem(0x%05lX) -> 0x%02lX" : "   mem(0x%05lX) -> 0x%04lX",
                      static_cast<unsigned long>(address), static_cast<unsigned long>(data));
        return text;
    case MemWrite:
        std::snprintf(text, sizeof text, narrow ? "   0x%02lX -> mem(0x%05lX)" : "   0x%04lX -> mem(0x%05lX)",
                      static_cast<unsigned long>(data), static_cast<unsigned long>(address));
        return text;
    default:
        return {};
    }
}

std::int32_t KivTraceCursor186::getSourceLine(std::int32_t* line, std::string* text) {
    Session session(*this);
    std::uint32_t cycle = 0, address = 0;
    if (!session || !currentValue(cycleField_, cycle) || cycle != CodeFetch ||
        !currentValue(addrField_, address))
        return 0;
    // A word fetch at an even address may hold the line's first instruction in its upper byte.
    if (const std::int32_t found = sourceLineAt(address, line, text); found != 0 || (address & 1) != 0)
        return found;
    // Example: for a fetch at 0x1000 and a line starting at 0x1001, the first lookup gives 0 and
    // this one finds the line.
    return sourceLineAt(address + 1, line, text);
}

// Gives the current sample's address if its cycle is one of the two passed; otherwise returns 0
// and leaves the output untouched.
std::int32_t KivTraceCursor186::addressOfCycle(std::uint32_t* address, std::uint32_t first,
                                               std::uint32_t second) {
    Session session(*this);
    std::uint32_t cycle = 0, value = 0;
    if (!session || address == nullptr || !currentValue(cycleField_, cycle) ||
        (cycle != first && cycle != second) || !currentValue(addrField_, value))
        return 0;
    *address = value;
    return 1;
}

std::int32_t KivTraceCursor186::getDataAddr(std::uint32_t* address) {
    return addressOfCycle(address, MemRead, MemWrite);
}

std::int32_t KivTraceCursor186::getIoAddr(std::uint32_t* address) {
    return addressOfCycle(address, IoRead, IoWrite);
}

// Replaces the caller's search set, which stays in place afterwards. Bit 0 is masked out of the
// address, so 0x1235 and 0x1234 find the same samples.
std::int32_t KivTraceCursor186::findAccess(std::uint32_t cycle, std::uint32_t address) {
    Session session(*this);
    if (!session)
        return 0;
    KivTraceConditionSet& search = searchConditions();
    search.conditions.clear();
    if (search.addValue(cycleField_, recordFieldCount(), 0xFFFFFFFFu, cycle, cycle) == 0 ||
        search.addValue(addrField_, recordFieldCount(), 0xFFFFFFFEu, address & 0xFFFFFFFEu,
                        address & 0xFFFFFFFEu) == 0)
        return 0;
    // Starting at the end and going backwards yields the latest matching access.
    return find(last(), 0);
}

std::int32_t KivTraceCursor186::findCodeAddr(std::uint32_t address) {
    return findAccess(CodeFetch, address);
}

std::int32_t KivTraceCursor186::findDataAddr(std::uint32_t address) {
    // Looks for writes alone, while getDataAddr also accepts reads.
    return findAccess(MemWrite, address);
}

std::int32_t KivTraceCursor186::findIoAddr(std::uint32_t address) {
    return findAccess(IoWrite, address);
}

std::int32_t KivTraceCursor186::isStopSample(const std::uint8_t* sample) {
    return sample != nullptr && (sample[0] & 0x80) != 0 ? 1 : 0;
}

std::uint32_t KivTraceCursor186::getSampleAddr(const std::uint8_t* sample) {
    if (sample == nullptr || sampleSize() < 10)
        return 0;
    // Joins a 20-bit address from three bytes: 0xF0 in byte 8, 0x12 in byte 1 and 0x34 in byte 2
    // give 0xF1234.
    return std::uint32_t{static_cast<std::uint8_t>(sample[8] >> 4)} << 16 | std::uint32_t{sample[1]} << 8 |
           sample[2];
}

// Stores the low byte first, so out needs two bytes on a 16-bit bus. The result is 1 even when
// nothing was copied.
std::int32_t KivTraceCursor186::getSampleData(const std::uint8_t* sample, void* out) {
    if (sample == nullptr || out == nullptr || sampleSize() < 10)
        return 1;
    auto* bytes = static_cast<std::uint8_t*>(out);
    bytes[0] = sample[4];
    if (busBits_ == 16)
        bytes[1] = sample[3];
    return 1;
}

std::int32_t KivTraceCursor186::findFetch(KivTraceIndex from, std::uint32_t forward, KivTraceIndex* found) {
    // No refresh here, so that a running analysis keeps its count and position. The conditions are
    // local, which leaves the search set alone.
    Session session(*this, false);
    if (!session || found == nullptr)
        return 0;
    // Field 1 is the first of the Format (entry 0 being "#"): descriptions put "Cycle" there.
    KivTraceConditionSet fetches;
    if (fetches.addValue(1, recordFieldCount(), 0xFFFFFFFFu, CodeFetch, CodeFetch) == 0)
        return 0;
    // The limit is the last index, 99 for 100 samples; an empty trace gives 0 rather than an index
    // below the first.
    const KivTraceIndex limit = count() > 0 ? count() - 1 : 0;
    return findMatch(fetches, from, limit, forward != 0, *found);
}
