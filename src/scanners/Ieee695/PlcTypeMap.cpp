/*
 * Picks the processor from its name and turns PLC type indices into FST type numbers. cvt_plc_type
 * answers the built-in indices itself and asks the map for 256 to 65535. An index the map does not
 * hold yet is remembered and comes back marked, so that a later add of it tells the caller to run
 * an update pass.
 */
#include "PlcTypeMap.h"

#include <algorithm>

namespace ieee695 {

std::optional<PlcProcessor> plc_processor(std::string_view name) {
    if (name.find("Z80") != std::string_view::npos)
        return PlcProcessor::Z80;
    if (name.find("Z380") != std::string_view::npos)
        return PlcProcessor::Z380;
    if (name.find("8051") != std::string_view::npos)
        return PlcProcessor::I8051;
    // Z80 contains Z8, so this test must come after that one.
    if (name.find("Z8") != std::string_view::npos)
        return PlcProcessor::Z8;
    return std::nullopt;
}

uint8_t plc_pointer_size(PlcProcessor p) {
    return p == PlcProcessor::I8051 || p == PlcProcessor::Z8 ? 2 : 4;
}

bool PlcTypeMap::add(uint16_t plcIndex, uint16_t& fstType) {
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + 256);
    entries_.push_back(plcIndex);
    // The number is the entry's position plus 100: the third entry gets 102. Entries must
    // therefore never be reordered.
    fstType = static_cast<uint16_t>(kPlcFirstType + entries_.size() - 1);
    // Indices stay in the list once resolved; a count of zero is what stops them from asking for
    // another pass.
    return unresolvedCount_ != 0 &&
           std::find(unresolved_.begin(), unresolved_.end(), plcIndex) != unresolved_.end();
}

std::optional<uint16_t> PlcTypeMap::lookup(uint16_t plcIndex) const {
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (entries_[i] == plcIndex)
            return static_cast<uint16_t>(kPlcFirstType + i);
    return std::nullopt;
}

uint16_t PlcTypeMap::find(uint16_t plcIndex) {
    if (std::optional<uint16_t> found = lookup(plcIndex))
        return *found;
    if (updating_)
        return 1;
    // Each marked reference counts, but the list holds an index once: two misses on 300 add 2 here
    // and one entry there.
    ++unresolvedCount_;
    if (std::find(unresolved_.begin(), unresolved_.end(), plcIndex) == unresolved_.end())
        unresolved_.push_back(plcIndex);
    return static_cast<uint16_t>(plcIndex | kPlcUnresolved);
}

bool PlcTypeMap::waited_for(uint16_t type) const {
    if (!is_marked(type))
        return false;
    const auto index = static_cast<uint16_t>(type & ~kPlcUnresolved);
    return std::find(unresolved_.begin(), unresolved_.end(), index) != unresolved_.end();
}

uint16_t cvt_plc_type(PlcTypeMap& map, uint32_t plcIndex) {
    switch (plcIndex) {
    case 0:
        return 0; // void
    case 1:
        return 32; // void result
    case 2:
        return 2; // char
    case 3:
        return 4; // short
    case 4:
        return 6; // int
    case 5:
        return 8; // long
    case 6:
        return 9; // float
    case 7:
        return 10; // double
    case 12:
        return 1; // uchar
    case 13:
        return 3; // ushort
    case 14:
        return 5; // uint
    case 15:
        return 7; // ulong
    case 25:
        return 12; // bit
    default:
        break;
    }
    // These give 0, the same number as void; the upper bound keeps the cast below from truncating.
    if (plcIndex < 256 || plcIndex > 0xFFFF)
        return 0;
    return map.find(static_cast<uint16_t>(plcIndex));
}

} // namespace ieee695
