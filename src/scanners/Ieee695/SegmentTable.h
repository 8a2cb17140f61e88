#pragma once
// The sections of a module as its segment part declares them, looked up by index for the data part and
// the symbols. The two readers differ in the table's size, in what a full table does and in the wording
// of the verbose lines for an unknown index.

#include "FstTables.h"

#include <cstdint>
#include <vector>

namespace ieee695 {

struct Segment {
    uint16_t index = 0;
    uint8_t memType = 0;
    uint32_t base = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t loadAddr = 0;
};

enum class Dialect { Plc, Tasking };

class SegmentTable {
public:
    SegmentTable(fst::FstTables& tables, Dialect dialect) : t_(tables), dialect_(dialect) {}

    void AddSegment(uint32_t index, uint8_t memType);
    void SetSegmentSize(uint32_t index, uint32_t value);
    // The PLC reader also starts its load address at the base.
    void SetSegmentBase(uint32_t index, uint32_t value);
    void SetSegmentOffset(uint32_t index, uint32_t value);
    void SetSegmentMemType(uint32_t index, uint8_t type);
    void SetSegmentLoadAddr(uint32_t index, uint32_t address);
    uint32_t GetSegmentBase(uint32_t index);
    uint32_t GetSegmentLoadAddr(uint32_t index);
    uint8_t GetSegmentMemType(uint32_t index);

    size_t capacity() const { return dialect_ == Dialect::Plc ? 20 : 50; }
    const std::vector<Segment>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    Segment* find(uint32_t index, const char* operation);

    fst::FstTables& t_;
    Dialect dialect_;
    std::vector<Segment> entries_;
};

} // namespace ieee695
