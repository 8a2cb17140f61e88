#pragma once
// The TASKING type notation of the BB1 and BB2 blocks as FST type records: the type map that gives each
// TASKING index an FST number, the typedef map for indices that get no record of their own, references
// to types defined later, and bitfields laid out in their units per processor.

#include "HalvscanOutput.h"

#include "Parts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvscan {

// A TASKING index not defined yet: bit 23 over the index, until a pass puts the FST number in its place.
constexpr uint32_t kUnresolvedMark = 0x800000;

// What the parts of the TASKING reader share while they read one file.
struct TaskingContext {
    HalvscanTables& t;
    ieee695::PartContext& c;
    uint8_t family;
    bool c166;

    bool verbose() const { return t.options.verbose; }
    // A required number; when it is missing the run stops with the message, given the read offset.
    uint32_t number_or(const char* message);
};

class TaskingTypes {
public:
    explicit TaskingTypes(TaskingContext& x) : x_(x) {}

    // One type block, after its BB record and name, up to and including its BE.
    void tk_scan_types();
    // A TASKING type index as an FST type number; indices of this module's types that are not defined
    // yet come back marked.
    uint32_t CvtTkTypeIndex(uint32_t index);
    // Puts the numbers of types defined since into the current module's records that still carry marks.
    void UpdateTypes();
    // Resolves the marked types of symbols through the last module's map, or makes them void.
    void tk_update_symbol_types();
    // True when the type is a record of this run of the given kind.
    bool is_kind(uint32_t type, uint8_t kind);

    using Record = std::array<uint8_t, 24>;
    bool read_type(uint32_t number, Record& r);

private:
    // The state of laying out the bitfields of one structure.
    struct Layout {
        uint32_t structSize = 0;
        uint32_t unitOffset = 0;
        uint32_t unitSize = 0;
        uint32_t unitType = 0;
        bool newUnit = true;
    };

    // One type description being read: its code, the TASKING index it defines (0 inside another) and
    // the flag its bitfield sets.
    struct TypeScan {
        uint32_t code;
        uint32_t own;
        int level;
        bool& isBitfield;
        const std::string& name;
        // What a component read within this description says of being a bitfield; nobody asks.
        bool nestedBitfield = false;
    };

    uint32_t ScanType(uint32_t tk, int level, bool& isBitfield, const std::string& name);
    uint32_t nested(TypeScan& s);
    uint32_t finish_type(uint32_t number, Record& r);
    uint32_t scan_function(TypeScan& s);
    uint32_t scan_array(TypeScan& s);
    uint32_t scan_n_qualifier(TypeScan& s);
    uint32_t attribute_type(TypeScan& s, uint32_t base, uint32_t qualifier);
    uint32_t scan_pointer(TypeScan& s);
    uint32_t scan_compound(TypeScan& s);
    uint32_t scan_enumeration(TypeScan& s);
    uint32_t scan_typedef_code(TypeScan& s);
    uint32_t scan_bitfield(TypeScan& s);
    uint32_t scan_qualifier(TypeScan& s);
    uint32_t scan_basic_type(TypeScan& s);
    uint32_t scan_typedef(uint32_t tk, uint32_t base, const std::string& name);
    uint32_t ScanMembers(uint32_t structSize, uint32_t& list, bool& isStruct, int level);
    uint32_t ScanEnumItems(uint32_t& list, uint32_t& size);
    // Gives a bitfield member a record of its own, laid out in its unit; the member's byte offset.
    uint32_t place_bitfield(Layout& l, const Record& field, uint32_t displacement, uint32_t& number);
    uint32_t GetBitfieldUnit(Layout& l, uint32_t bits, uint32_t displacement);
    uint32_t AlignBitfield(Layout& l, uint32_t displacement, uint32_t bits, Record& r);
    void ResolveStructureBitfields(uint32_t type);

    // A new FST number together with its record position; the record is filled once it is complete.
    uint32_t tk_type_map_add(uint32_t tk);
    void put_type(uint32_t number, Record& r);
    std::optional<uint32_t> tk_type_map_find(uint32_t tk);
    bool tk_type_map_search(uint32_t tk, uint32_t& type) const;
    void start_module();
    bool resolve(uint32_t& field);
    uint32_t store_list(const std::vector<uint8_t>& entries);

    void tk_typedef_add(uint32_t tk, uint32_t type);
    bool tk_typedef_find(uint32_t tk, uint32_t& type) const;

    TaskingContext& x_;
    // The type map of the module whose types are being read.
    uint32_t base_ = 0;
    std::vector<uint32_t> entries_;
    // The newest number of each TASKING index, as a search of the entries from the newest back finds it.
    std::unordered_map<uint32_t, uint32_t> numbers_;
    std::vector<uint32_t> unresolved_;
    uint32_t unresolvedCount_ = 0;
    bool updating_ = false;
    // The structure the latest update resolved all marks of, for its bitfields.
    uint32_t resolvedStruct_ = 0;
    // The newest FST type of each TASKING index that has no record of its own.
    std::unordered_map<uint32_t, uint32_t> typedefs_;
};

} // namespace halvscan
