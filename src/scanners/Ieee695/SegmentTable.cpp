/*
 * Keeps the segments in the order they were added and serves the setters and getters through one
 * linear search by index. An unknown index is not an error: a setter then changes nothing and a
 * getter returns a default, with a line printed only in verbose mode. A segment must be added
 * before its values are set.
 */
#include "SegmentTable.h"

namespace ieee695 {

void SegmentTable::AddSegment(uint32_t index, uint8_t memType) {
    if (entries_.size() >= capacity()) {
        if (dialect_ == Dialect::Plc)
            t_.fatal_error("Internal error: %s\nPlease contact Orvane Systems Technical Support\n",
                           "segment table overflow");
        if (t_.options.verbose)
            t_.print("**** Segment Table Overflow, limit is %d\n", static_cast<int>(capacity()));
        // The segment is dropped here, and the table keeps the entries it already has.
        return;
    }
    Segment s;
    s.index = static_cast<uint16_t>(index);
    s.memType = memType;
    entries_.push_back(s);
}

// With a repeated index the first entry added wins. The pointer goes into the vector, so it must
// not be kept across AddSegment, which may move the entries.
Segment* SegmentTable::find(uint32_t index, const char* operation) {
    for (auto& s : entries_)
        if (s.index == index)
            return &s;
    if (t_.options.verbose)
        t_.print("%s%s: inv seg=%lu\n", dialect_ == Dialect::Tasking ? "**** " : "", operation,
                 static_cast<unsigned long>(index));
    return nullptr;
}

void SegmentTable::SetSegmentSize(uint32_t index, uint32_t value) {
    if (auto* s = find(index, "SetSegmentSize"))
        s->size = value;
}

void SegmentTable::SetSegmentBase(uint32_t index, uint32_t value) {
    if (auto* s = find(index, "SetSegmentBase")) {
        s->base = value;
        // In this dialect a load address of its own must be set after the base, or this line
        // overwrites it.
        if (dialect_ == Dialect::Plc)
            s->loadAddr = value;
    }
}

void SegmentTable::SetSegmentOffset(uint32_t index, uint32_t value) {
    if (auto* s = find(index, "SetSegmentOffset"))
        s->offset = value;
}

void SegmentTable::SetSegmentMemType(uint32_t index, uint8_t type) {
    if (auto* s = find(index, "SetSegmentMemType"))
        s->memType = type;
}

void SegmentTable::SetSegmentLoadAddr(uint32_t index, uint32_t address) {
    if (auto* s = find(index, "SetSegmentLoadAddr"))
        s->loadAddr = address;
}

uint32_t SegmentTable::GetSegmentBase(uint32_t index) {
    auto* s = find(index, "GetSegmentBase");
    return s ? s->base : 0;
}

uint32_t SegmentTable::GetSegmentLoadAddr(uint32_t index) {
    auto* s = find(index, "GetSegmentLoadAddr");
    return s ? s->loadAddr : 0;
}

uint8_t SegmentTable::GetSegmentMemType(uint32_t index) {
    auto* s = find(index, "GetSegmentMemType");
    // An unknown index gives 6 rather than 0, the memType a Segment starts with.
    return s ? s->memType : 6;
}

} // namespace ieee695
