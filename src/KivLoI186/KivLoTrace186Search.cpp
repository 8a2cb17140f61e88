// Searching the 80186 trace: a query becomes one search by the emulator, and the 80186 layer answers
// each search in software where the emulator does not.

#include <array>
#include <cstdio>
#include <string>

#include "KivLoI186/KivLoTrace186.h"
#include "KivLoI186/RecordPacking.h"
#include "RecordProtocolStack/CommandCodes186.h"
#include "core/KivframeDebug.h"

namespace {

// Search codes end at 32, so adding 34 never collides with a forward code: data, 10, becomes 44
// when searched backward.
constexpr std::uint8_t backward = 34;
constexpr std::uint8_t anyCycle = 128;
constexpr std::uint16_t forwardBit = 0x8000;
constexpr std::size_t searchRecordCapacity = 32;
constexpr std::uint32_t searchReplyCapacity = 40;

// Search codes by field.
enum Code : std::uint8_t {
    CodeByte4 = 0,
    CodeByte3 = 2,
    CodeByte2 = 4,
    CodeByte1 = 6,
    CodeAddress = 8,
    CodeData = 10,
    CodeByte6 = 12,
    CodeByte7 = 14,
    CodeByte9 = 32,
};

// Maps a cycle type to its bit in a group mask and to its statistics counter, so both uses share
// one table.
struct CycleGroup {
    std::uint8_t bit; // in hardware queries and software mask searches
    bool software;    // the software mask search knows the type
    int counter;      // statistics counter, -1 none
};

// Only the low four bits of the type count. Types 5 and 15 share bit 0x80 and counter 7, but the
// software mask search accepts only 15. Any type not listed also gets bit 0x80, with no counter.
CycleGroup groupOf(std::uint8_t type) {
    switch (type & 0x0F) {
    case 12:
        return {0x01, true, 0};
    case 14:
        return {0x02, true, 1};
    case 13:
        return {0x04, true, 2};
    case 10:
        return {0x08, true, 3};
    case 9:
        return {0x10, true, 4};
    case 8:
        return {0x20, true, 5};
    case 11:
        return {0x40, true, 6};
    case 15:
        return {0x80, true, 7};
    case 5:
        return {0x80, false, 7};
    default:
        return {0x80, false, -1};
    }
}

// The field a search code compares, from a sample; false for a code the emulator does not know.
bool fieldOf(std::uint8_t code, const std::uint8_t* s, std::uint32_t& field) {
    switch (code) {
    case CodeByte4:
        field = s[4];
        return true;
    case CodeByte3:
        field = s[3];
        return true;
    case CodeByte2:
        field = s[2];
        return true;
    case CodeByte1:
        field = s[1];
        return true;
    case CodeAddress:
        // A 20-bit address, its top four bits in the high nibble of byte 8: bytes 8, 1, 2 of 0xF0,
        // 0x12, 0x34 give 0xF1234.
        field = std::uint32_t(s[8] >> 4) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        return true;
    case CodeData:
        field = std::uint32_t(s[3]) << 8 | s[4];
        return true;
    case CodeByte6:
        field = s[6];
        return true;
    case CodeByte7:
        field = s[7];
        return true;
    case CodeByte9:
        field = s[9];
        return true;
    default:
        return false;
    }
}

// What the conditions of a query ask of each sample byte, and the cycle groups they name.
struct QueryMasks {
    // m holds the bits the query tests in each sample byte and v the values wanted there; v never
    // has a bit outside m.
    std::array<std::uint8_t, KivLoTrace186::sampleBytes> m{};
    std::array<std::uint8_t, KivLoTrace186::sampleBytes> v{};
    std::uint8_t cycles = 0;
    // Set when some part of the query is not covered by the search, so a hit may still fail the
    // query.
    bool inexact = false;
    // Set once at least one single-value condition has gone into m and v.
    bool simple = false;
};

// Folds one condition of the query into the masks; the next condition.
const std::uint8_t* addCondition(const std::uint8_t* c, QueryMasks& q) {
    auto& m = q.m;
    auto& v = q.v;
    // A condition is six header bytes, then a mask of width bytes if flagged, then either the
    // listed values or the two bounds of a range. With width 2, a mask and one value it takes 6 +
    // 2 + 2 = 10 bytes.
    const std::uint32_t width = c[0], offset = c[1], kind = c[2], values = c[4];
    const bool hasMask = c[3] != 0, hasRange = c[5] != 0;
    const std::uint8_t* mask = hasMask ? c + 6 : nullptr;
    const std::uint8_t* data = c + 6 + (hasMask ? width : 0);
    const std::uint32_t dataBytes = values != 0 ? width * values : hasRange ? 2 * width : 0;
    // Moved on before any test, so a condition that is given up still leads to the next one.
    c = data + dataBytes;
    // A condition reaching past the sample cannot be searched by the emulator.
    if (offset + width > KivLoTrace186::sampleBytes || (values == 0 && !hasRange)) {
        q.inexact = true;
        return c;
    }
    if (kind == 0 && !hasRange && values == 1) {
        // Two conditions on the same bits cannot share one mask and value. The earlier one stands,
        // and the later is dropped and makes the query inexact.
        bool overlaps = false;
        for (std::uint32_t i = 0; i < width; ++i)
            overlaps = overlaps || (m[offset + i] & (mask != nullptr ? mask[i] : 0xFF)) != 0;
        if (overlaps) {
            q.inexact = true;
            return c;
        }
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint8_t bits = mask != nullptr ? mask[i] : 0xFF;
            m[offset + i] |= bits;
            // Data bits outside the mask are removed, because the search compares the masked field
            // with the value as a whole: mask 0xF0 with data 0x3A stores 0x30.
            v[offset + i] |= data[i] & bits;
        }
        q.simple = true;
    } else if (offset == 0 && width == 1 && mask != nullptr && mask[0] == 0x0F && kind == 0 && !hasRange) {
        // Reached with two or more values, as a single one is folded into m and v above. The types
        // are joined as groups: 12 and 9 give 0x01 | 0x10 = 0x11.
        for (std::uint32_t i = 0; i < values; ++i) {
            const std::uint8_t type = data[i] & 0x0F;
            if (groupOf(type).counter < 0)
                KIV_LOG(2, "Unknown value of cycle field");
            q.cycles |= groupOf(type).bit;
        }
    } else {
        q.inexact = true;
    }
    return c;
}

// The one search the emulator is asked: by cycle groups, or by the first field the masks use.
struct HardwareSearch {
    bool byMask = false;
    Trace186SearchParams search;
    Trace186MaskParams maskSearch;
    // Counts all fields in use though only the first is searched; more than one means the answer
    // cannot be exact.
    int fieldsUsed = 0; // the fields the masks use
};

// Chooses the search for the masks; false when the emulator cannot search them. Marks the masks inexact
// where the search cannot test all they ask.
bool planSearch(std::uint16_t from, bool forward, QueryMasks& q, HardwareSearch& plan) {
    const auto& m = q.m;
    const auto& v = q.v;
    bool& inexact = q.inexact;
    int& used = plan.fieldsUsed;
    // Bytes 1 and 2 are searched together as an address when both are tested or when the top
    // address bits are. Otherwise the one that is tested is searched as a single byte. Bytes 3 and
    // 4 pair up as data in the same way.
    const bool address = (m[8] & 0xF0) != 0 || (m[1] != 0 && m[2] != 0);
    const bool dataField = m[3] != 0 && m[4] != 0;
    struct Field {
        bool used;
        std::uint8_t code;
        std::uint32_t mask, value;
    };
    // The order is the priority: the first field in use becomes the search and the rest are only
    // counted. A query on address and data searches the address, with fieldsUsed 2.
    const Field fields[] = {
        {address, CodeAddress, std::uint32_t(m[8] >> 4) << 16 | std::uint32_t(m[1]) << 8 | m[2],
         std::uint32_t(v[8] >> 4) << 16 | std::uint32_t(v[1]) << 8 | v[2]},
        {dataField, CodeData, std::uint32_t(m[3]) << 8 | m[4], std::uint32_t(v[3]) << 8 | v[4]},
        {!address && m[1] != 0, CodeByte1, m[1], v[1]},
        {!address && m[2] != 0, CodeByte2, m[2], v[2]},
        {!dataField && m[3] != 0, CodeByte3, m[3], v[3]},
        {!dataField && m[4] != 0, CodeByte4, m[4], v[4]},
        {m[6] != 0, CodeByte6, m[6], v[6]},
        {m[7] != 0, CodeByte7, m[7], v[7]},
        {m[9] != 0, CodeByte9, m[9], v[9]},
    };
    const Field* first = nullptr;
    for (const Field& field : fields)
        if (field.used && used++ == 0)
            first = &field;
    // No search code reaches these bits, so a query that tests them can only get an unsure hit.
    if ((m[0] & 0xF0) != 0 || m[5] != 0 || (m[8] & 0x0F) != 0)
        inexact = true;
    // A cycle type can be asked for only as a whole, so all four bits of its mask must be set.
    const bool cycleField = (m[0] & 0x0F) == 0x0F;

    Trace186SearchParams& search = plan.search;
    search.from = from;
    Trace186MaskParams& maskSearch = plan.maskSearch;
    if (q.cycles != 0) {
        plan.byMask = true;
        maskSearch.count = 1;
        // Groups 0x11 searched forward become 0x8011; backward they stay 0x0011.
        maskSearch.cycleMask = static_cast<std::uint16_t>(q.cycles | (forward ? forwardBit : 0));
        maskSearch.from = from;
        if (used > 0)
            inexact = true;
    } else if (used == 0) {
        if (!cycleField) {
            KIV_LOG(3, "Not possible to use hardware search");
            return false;
        }
        // Only the cycle type is wanted. The mask stays 0, which lets every field value pass, so
        // the code serves just to give the direction.
        search.code = static_cast<std::uint8_t>(forward ? CodeByte4 : CodeByte4 + backward);
        search.cycle = v[0] & 0x0F;
    } else {
        search.code = static_cast<std::uint8_t>(first->code + (forward ? 0 : backward));
        search.mask = first->mask;
        search.value = first->value;
        // A partly masked cycle type cannot be expressed here, so any cycle is let through and
        // searchQuery marks the hit as not sure.
        search.cycle = cycleField ? v[0] & 0x0F : anyCycle;
        if (used > 1)
            inexact = true;
    }
    return true;
}

void logAnswer(std::int32_t answer) {
    KIV_LOG(3, "Result from hardware:");
    KIV_LOG(3, answer == KivTraceSrc::NotSure    ? "  Not Sure"
               : answer == KivTraceSrc::NotFound ? "  Not Found"
               : answer == KivTraceSrc::Found    ? "  Found"
                                                 : "  Not Available");
}

} // namespace

bool KivLoTrace186Full::askEmulator(const std::uint8_t* record, std::uint32_t length,
                                    Trace186SearchResult& result) {
    std::array<std::uint8_t, searchReplyCapacity> reply{};
    const int got = request(record, length, reply.data(), searchReplyCapacity);
    if (got <= 0)
        return false;
    // An answer needs three bytes: the found flag, then the sample number with its high byte
    // first. 1, 0x02, 0x10 means found at 0x0210, sample 528.
    if (got < 3) {
        logLine("  " + std::to_string(got) + " bytes read");
        KIV_LOG(2, "Wrong length of response");
        return false;
    }
    result.found = reply[0];
    result.number = static_cast<std::uint16_t>(reply[1] << 8 | reply[2]);
    logLine("     diag    = " + std::to_string(result.found));
    logLine("     number  = " + std::to_string(result.number));
    return true;
}

bool KivLoTrace186Full::traceSearch(const Trace186SearchParams& p, Trace186SearchResult& result) {
    // False means that nobody answered, not that nothing was found; KivLoTrace186Emu takes it as
    // the signal to search in software.
    if (rspGate().connectedServer() == nullptr)
        return false;
    logLine("traceSearch(" + std::to_string(p.code) + " " + std::to_string(p.from) + " " +
            std::to_string(p.mask) + " " + std::to_string(p.value) + " " + std::to_string(p.cycle) + " " +
            std::to_string(p.count) + ")");
    std::array<std::uint8_t, searchRecordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::SearchTrace, "bwddbw", p.code, p.from, p.mask,
                                            p.value, p.cycle, p.count);
    return askEmulator(record.data(), length, result);
}

bool KivLoTrace186Full::traceFindByMask(const Trace186MaskParams& p, Trace186SearchResult& result) {
    if (rspGate().connectedServer() == nullptr)
        return false;
    logLine("traceFindByMask(" + std::to_string(p.count) + " " + std::to_string(p.cycleMask) + " " +
            std::to_string(p.from) + ")");
    std::array<std::uint8_t, searchRecordCapacity> record{};
    const std::uint32_t length =
        packRecord(record, command186::TraceActions, "bbwww", command186::TraceActionsLead,
                   command186::SearchTraceByMask, p.count, p.cycleMask, p.from);
    return askEmulator(record.data(), length, result);
}

// No request is made for statistics or, below, for the first match; the software versions in
// KivLoTrace186Emu do that work.
bool KivLoTrace186Full::traceStatistics(std::uint32_t, Trace186Statistics&) {
    return false;
}

bool KivLoTrace186Full::traceFindFirst(const Trace186FirstParams&, Trace186FirstResult&) {
    return false;
}

std::int32_t KivLoTrace186Full::find(KivTraceIndex from, bool forward, const std::uint8_t* query,
                                     KivTraceIndex& found) {
    if (from > 0xFFFF)
        return FindUnavailable;
    std::uint32_t number = 0;
    const std::int32_t answer = searchQuery(static_cast<std::uint16_t>(from), forward, query, number);
    // found is written only when there is a sample to point at; otherwise the caller's value is
    // left as it was.
    if (answer == Found || answer == NotSure)
        found = number;
    return answer;
}

std::int32_t KivLoTrace186Full::searchQuery(std::uint16_t from, bool forward, const std::uint8_t* query,
                                            std::uint32_t& number) {
    if (isRecording())
        return NotFound;
    QueryMasks q;
    // A width byte of 0 ends the query. A null query has no conditions and so comes out as
    // unavailable.
    for (const std::uint8_t* c = query; c != nullptr && c[0] != 0;)
        c = addCondition(c, q);
    // Without a folded value or a cycle group there is nothing to search for, and the cursor must
    // do it.
    if (!q.simple && q.cycles == 0)
        return FindUnavailable;

    HardwareSearch plan;
    if (!planSearch(from, forward, q, plan))
        return FindUnavailable;
    KIV_LOG(3, "Using hardware search");
    // Exact needs every condition folded, at most one field, and a cycle type that is either fully
    // masked or not tested at all.
    const bool exact = !q.inexact && plan.fieldsUsed <= 1 && ((q.m[0] & 0x0F) == 0x0F || (q.m[0] & 0x0F) == 0);
    Trace186SearchResult result;
    KIV_LOG(3, plan.byMask ? "Calling traceFindByMask" : "Calling traceSearch");
    // Both calls are virtual, so in KivLoTrace186Emu a search the emulator does not answer is done
    // in software before it returns here.
    const bool asked =
        plan.byMask ? traceFindByMask(plan.maskSearch, result) : traceSearch(plan.search, result);
    std::int32_t answer = FindUnavailable;
    if (asked && result.found == 0) {
        answer = NotFound;
    } else if (asked) {
        number = result.number;
        // Exactness only separates Found from NotSure; a miss is reported as NotFound either way.
        answer = exact ? Found : NotSure;
    }
    logAnswer(answer);
    return answer;
}

template <class Accept>
void KivLoTrace186Emu::walk(std::uint32_t from, bool forward, std::uint32_t wanted, Accept accept,
                            Trace186SearchResult& result, std::uint8_t* sample) {
    result = {};
    KivTraceIndex count = 0;
    getCount(count);
    std::uint32_t hits = 0;
    // The starting sample is tested too. The index is signed and 64 bits wide so that a backward
    // walk can step from 0 to -1 and end.
    for (std::int64_t i = from; forward ? i < std::int64_t{count} : i >= 0; i += forward ? 1 : -1) {
        // Samples are fetched one at a time, and one that cannot be read ends the walk as not
        // found.
        if (!getSamples(static_cast<KivTraceIndex>(i), sample, 1)) {
            KIV_LOG(2, "Cannot get sample");
            result.found = 0;
            return;
        }
        if (!accept(sample))
            continue;
        if (++hits == wanted) {
            result.found = 1;
            result.number = static_cast<std::uint16_t>(i);
            return;
        }
        // Holds the hits so far until the wanted one replaces it with its sample number. With the
        // third hit wanted and only two present, the result is found 0, number 2.
        result.number = static_cast<std::uint16_t>(hits);
    }
}

bool KivLoTrace186Emu::traceSearch(const Trace186SearchParams& p, Trace186SearchResult& result) {
    if (KivLoTrace186Full::traceSearch(p, result))
        return true;
    result = {};
    if (getSampleSize() != sampleBytes) {
        KIV_LOG(2, "Wrong size of sample for 186");
        return false;
    }
    // Hits are counted from 1, so a wanted count of 0 could never be met; it is answered as not
    // found without reading the trace.
    if (p.count == 0)
        return true;
    const bool forward = p.code < backward;
    const std::uint8_t code = forward ? p.code : static_cast<std::uint8_t>(p.code - backward);
    std::uint32_t probe = 0;
    // The code is tried on a blank sample before the walk, so the test below can ignore what
    // fieldOf returns.
    const std::uint8_t zero[sampleBytes] = {};
    if (!fieldOf(code, zero, probe)) {
        KIV_LOG(2, "Wrong mode of search");
        return false;
    }
    std::uint8_t sample[sampleBytes];
    walk(
        p.from, forward, p.count,
        [&](const std::uint8_t* s) {
            std::uint32_t field = 0;
            fieldOf(code, s, field);
            // A mask of 0 accepts any field whatever the value. Otherwise a value with bits
            // outside the mask never matches.
            return (p.cycle == anyCycle || p.cycle == (s[0] & 0x0F)) &&
                   (p.mask == 0 || (p.mask & field) == p.value);
        },
        result, sample);
    return true;
}

bool KivLoTrace186Emu::traceFindByMask(const Trace186MaskParams& p, Trace186SearchResult& result) {
    if (KivLoTrace186Full::traceFindByMask(p, result))
        return true;
    std::uint8_t sample[sampleBytes];
    // The low byte names the groups and bit 15 the direction, as planSearch packs them.
    const auto groups = static_cast<std::uint8_t>(p.cycleMask & 0xFF);
    walk(
        p.from, (p.cycleMask & forwardBit) != 0, p.count,
        [&](const std::uint8_t* s) {
            const CycleGroup group = groupOf(s[0]);
            // The software flag keeps out type 5 and unlisted types, which would otherwise pass as
            // type 15 through the shared bit 0x80.
            return group.software && (group.bit & groups) != 0;
        },
        result, sample);
    return true;
}

bool KivLoTrace186Emu::traceFindFirst(const Trace186FirstParams& p, Trace186FirstResult& result) {
    Trace186SearchResult found;
    const auto groups = static_cast<std::uint8_t>(p.cycleMask & 0xFF);
    // The walk reads straight into the result, so on a hit the matching sample is already there.
    // On a miss it holds the last sample read, and found must be checked first.
    walk(
        p.from, (p.cycleMask & forwardBit) != 0, 1,
        [&](const std::uint8_t* s) {
            const CycleGroup group = groupOf(s[0]);
            return group.software && (group.bit & groups) != 0;
        },
        found, result.sample.data());
    result.found = found.found;
    result.number = found.number;
    return true;
}

bool KivLoTrace186Emu::traceStatistics(std::uint32_t, Trace186Statistics& result) {
    result = {};
    if (getSampleSize() != sampleBytes) {
        KIV_LOG(2, "Wrong size of sample for 186");
        return false;
    }
    KivTraceIndex count = 0;
    getCount(count);
    std::uint32_t unused = 0;
    std::uint8_t sample[sampleBytes];
    for (KivTraceIndex i = 0; i < count; ++i) {
        if (!getSamples(i, sample, 1)) {
            KIV_LOG(2, "Cannot get sample");
            // An unreadable sample is left out of the counters and the count goes on, unlike a
            // search, which stops there.
            continue;
        }
        // Types 5 and 15 both add to counter 7. Types without a counter are only noted in the log,
        // so the counters can add up to less than the sample count.
        const int counter = groupOf(sample[0]).counter;
        if (counter >= 0)
            ++result.counters[static_cast<std::size_t>(counter)];
        else
            ++unused;
    }
    if (unused != 0)
        KIV_LOG(2, "Unused TRACE186_CYCLE_FIELD value exists");
    return true;
}
