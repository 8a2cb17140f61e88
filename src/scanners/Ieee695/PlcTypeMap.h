#pragma once
// The PLC dialect's processor choice and the map from its type indices to FST type numbers. A PLC type
// may be referred to before it is described; such a reference is kept as the index with its top bit
// set until an update pass replaces it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ieee695 {

enum class PlcProcessor : uint8_t { I8051 = 1, Z8 = 3, Z80 = 9, Z380 = 10 };

// By the first of Z80, Z380, 8051 and Z8 the processor name contains.
std::optional<PlcProcessor> plc_processor(std::string_view name);
uint8_t plc_pointer_size(PlcProcessor p);

constexpr uint16_t kPlcUnresolved = 0x8000;
constexpr uint16_t kPlcFirstType = 100;

class PlcTypeMap {
public:
    // Gives the next FST type number to the PLC index (0 for an anonymous type). Returns true when the
    // index was waited for, so that the caller runs an update pass.
    bool add(uint16_t plcIndex, uint16_t& fstType);
    // The FST number of the newest type of the index; outside an update pass an unknown index is
    // remembered and comes back marked, inside one it stands for uchar for good.
    uint16_t find(uint16_t plcIndex);

    // The FST number of the newest type of the index, without remembering a miss.
    std::optional<uint16_t> lookup(uint16_t plcIndex) const;

    static bool is_marked(uint16_t type) { return (type & kPlcUnresolved) != 0; }
    // Whether a marked reference is one an update pass must replace.
    bool waited_for(uint16_t type) const;
    // Brackets an update pass; each replacement made in it is reported with resolved().
    void begin_update() { updating_ = true; }
    void resolved() {
        if (unresolvedCount_ > 0)
            --unresolvedCount_;
    }
    void end_update() { updating_ = false; }
    bool updating() const { return updating_; }
    uint32_t unresolved_count() const { return unresolvedCount_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<uint16_t> entries_;
    std::vector<uint16_t> unresolved_;
    uint32_t unresolvedCount_ = 0;
    bool updating_ = false;
};

// The FST type of a PLC index: the built-in indices below 256, the map above.
uint16_t cvt_plc_type(PlcTypeMap& map, uint32_t plcIndex);

} // namespace ieee695
