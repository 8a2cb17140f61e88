#pragma once
// The PLC dialect's type descriptions: chains of TY records in a module's types block become FST type
// records, numbered through the type map. A type may be referred to before it is described; such
// references are replaced by update passes over the type records.

#include "Parts.h"
#include "PlcTypeMap.h"

#include <cstdint>
#include <string>

namespace ferrow {

class PlcTypeReader {
public:
    PlcTypeReader(ieee695::PartContext& c, ieee695::PlcTypeMap& map, ieee695::PlcProcessor processor)
        : c_(c), t_(c.tables), map_(map), processor_(processor) {}

    // The body of a types block, up to and including its BE.
    void scan_types();
    // The FST type of a PLC index, as symbols and public names refer to it.
    uint16_t cvt(uint32_t plcIndex);
    // Replaces the references that are due. The last pass, after the last module, also gives the
    // symbols their types and makes what is still undefined uchar.
    void update(bool last);
    // Whether the type is a described function.
    bool is_function(uint16_t type);

private:
    // How far bitfields of the structure being read have filled it.
    struct BitfieldLayout {
        uint32_t structSize = 0;
        uint32_t unitOffset = 0;
        uint32_t unitSize = 0;
        uint16_t unitType = 0;
    };

    // One type description being read: its code and name, the PLC index it defines (0 inside another)
    // and the flag its bitfield sets.
    struct TypeScan {
        TypeScan(int depth, uint32_t index, bool& isBitfield)
            : level(depth), nameIndex(index), bitfield(isBitfield) {}

        int level;
        uint32_t nameIndex;
        bool& bitfield;
        std::string name;
        bool named = false;
        uint32_t code = 0;
        uint32_t key = 0;
        unsigned long shown = 0;
        // What a component read within this description says of being a bitfield; nobody asks.
        bool inner = false;
    };

    uint16_t scan_type(uint32_t plcIndex, int level, uint32_t nameIndex, bool& bitfield);
    void read_type_head(TypeScan& s, uint32_t plcIndex);
    uint16_t nested(TypeScan& s);
    uint16_t scan_array(TypeScan& s);
    uint16_t scan_function(TypeScan& s);
    uint16_t scan_pointer(TypeScan& s);
    void z8_pointer_to_pointer(fst::FstType& pointer);
    uint16_t scan_bitfield(TypeScan& s);
    uint16_t scan_compound(TypeScan& s);
    uint16_t scan_fract8(TypeScan& s);
    uint16_t scan_fractional(TypeScan& s);
    uint16_t scan_undefined(TypeScan& s);
    uint32_t scan_members(uint32_t& list, bool& isUnion);
    uint16_t bitfield_unit(uint32_t bits, uint32_t displacement);
    uint16_t add(uint32_t key, fst::FstType& record);
    uint16_t fractional_array(uint32_t count);
    uint32_t read_asn(uint32_t index);
    [[noreturn]] void unrecognized();
    template <class... Args> void verbose(const char* format, Args... args) {
        if (c_.verbose())
            t_.print(format, args...);
    }
    // Replaces one marked reference; true when it changed.
    bool fix(uint16_t& type, bool last);
    bool fix_list(uint32_t offset, uint32_t count, bool last);
    void fix_symbols(fst::Staged table, uint32_t count);

    ieee695::PartContext& c_;
    fst::FstTables& t_;
    ieee695::PlcTypeMap& map_;
    ieee695::PlcProcessor processor_;
    BitfieldLayout layout_;
};

} // namespace ferrow
