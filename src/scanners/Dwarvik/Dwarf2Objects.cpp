#include "Dwarf2Objects.h"

#include "CodeAttrMap.h"
#include "Dwarf2Forms.h"
#include "DwarfHelpers.h"

// So far a function gives only its code range (for the unit's line window and the ARM code attributes);
// its symbol, type, frame and locals, and the variables and types, are skipped whole.

namespace {

enum : uint32_t { DW_AT_low_pc = 0x11, DW_AT_high_pc = 0x12, DW_AT_inline = 0x20 };

uint32_t skipSubtree(const AbbrevDecl& decl, const uint8_t* data) {
    return SkipEntry2(nullptr, decl, data);
}

} // namespace

uint32_t ScanFunctionVariable2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed, const char*) {
    bool haveLow = false;
    uint32_t low = 0, high = 0;
    bool abstractRoot = decl.tag == 0x1D;
    const uint8_t* spec = decl.specs;
    const uint8_t* p = data;
    for (;;) {
        uint32_t n = 0;
        uint32_t attr = DecodeUleb128(spec, &n);
        spec += n;
        uint32_t form = DecodeUleb128(spec, &n);
        spec += n;
        if (attr == 0 && form == 0)
            break;
        if (form == DW_FORM_indirect) {
            form = DecodeUleb128(p, &n);
            p += n;
        }
        if (!IsKnownForm2(form) || form == DW_FORM_indirect)
            break; // the skip below reports it
        if (attr == DW_AT_low_pc) {
            low = ReadU32(p);
            haveLow = true;
        } else if (attr == DW_AT_high_pc) {
            high = ReadU32(p);
        } else if (attr == DW_AT_inline) {
            uint32_t size = 0;
            abstractRoot = (GetConstant2(form, p, &size) & 1) != 0;
        }
        p += ScanUnexpectedAttribute(form, p);
    }
    if (!abstractRoot && high != 0) {
        if ((low & 3) == 0) {
            AddCodeAttr(low, 1);
        } else {
            AddCodeAttr(low & ~1u, 2);
        }
        AddCodeAttr(high, 0);
    }
    if (haveLow && !(low == 0 && high == 0))
        WidenUnitCodeRange(low, high);
    consumed += skipSubtree(decl, data);
    return 0xFFFFFFFF;
}

uint32_t ScanVariable2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed, bool,
                       const ScopeRange&) {
    consumed += skipSubtree(decl, data);
    return 0xFFFFFFFF;
}

uint32_t ScanComplexType2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed, const char*) {
    consumed += skipSubtree(decl, data);
    return 0xFFFFFFFF;
}
