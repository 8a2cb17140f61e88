/*
 * Turns the raw bytes of a DWARF 2 attribute value into a 32-bit number and a byte count, and a
 * location expression into a DecodedLocation. The readers that accept several forms sort the form
 * into a class bit, test it against a mask of what they take, and then either read the value or
 * hand it to refuse, which still gives a size where it can, so that the caller can step on.
 * DecodeLocation2 runs a LocationDecoder over the expression. The decoder has no evaluation stack:
 * operations are applied in order to one result, so a later one overwrites or refines what an
 * earlier one stored.
 */
#include "Dwarf2Forms.h"

#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"

namespace {

// One bit per class lets a reader state the forms it takes as a single mask. The eight-byte forms
// have bits of their own because the readers warn about the half that is lost.
enum Accept : unsigned {
    kAddr = 1u << 0,
    kData = 1u << 1,  // data1, data2, data4
    kData8 = 1u << 2, // data8, with the low half kept
    kLeb = 1u << 3,   // sdata, udata
    kRef = 1u << 4,   // ref_addr, ref1, ref2, ref4, ref_udata
    kRef8 = 1u << 5,  // ref8, with the low half kept
    kBlock = 1u << 6, // block, block1, block2, block4
    kIndirect = 1u << 7,
};

// Forms outside the list, such as string, strp and flag, get 0 and so fail whatever mask a reader
// tests.
unsigned classOf(uint32_t form) {
    switch (form) {
    case DW_FORM_addr:
        return kAddr;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
        return kData;
    case DW_FORM_data8:
        return kData8;
    case DW_FORM_sdata:
    case DW_FORM_udata:
        return kLeb;
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref_udata:
        return kRef;
    case DW_FORM_ref8:
        return kRef8;
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
        return kBlock;
    case DW_FORM_indirect:
        return kIndirect;
    default:
        return 0;
    }
}

// Value and size of a form that is not a block; data8 and ref8 give their low half and the high half.
uint32_t readScalar(uint32_t form, const uint8_t* data, uint32_t* size, uint32_t* high) {
    uint32_t words[2] = {0, 0};
    *high = 0;
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_data4:
    case DW_FORM_ref_addr:
    case DW_FORM_ref4:
        *size = 4;
        return ReadU32(data);
    case DW_FORM_data2:
    case DW_FORM_ref2:
        *size = 2;
        return ReadU16(data);
    case DW_FORM_data1:
    case DW_FORM_ref1:
        *size = 1;
        return ReadU8(data);
    case DW_FORM_data8:
    case DW_FORM_ref8:
        *size = 8;
        // words[0] is taken as the high half and words[1] as the low one: 0x0000000100000002 sets
        // high to 1 and returns 2.
        ReadU64Words(data, words);
        *high = words[0];
        return words[1];
    case DW_FORM_sdata:
        // A negative value comes back as its two's complement bits, -2 as 0xFFFFFFFE; a caller
        // that wants the sign has to cast it back.
        return static_cast<uint32_t>(DecodeSleb128(data, size));
    default: // udata, ref_udata, indirect
        return DecodeUleb128(data, size);
    }
}

// A form the reader does not take: the message, and the value's true size so that the walk keeps its
// place; a form unknown to DWARF 2 stops the unit instead.
uint32_t refuse(uint32_t form, const uint8_t* data, const char* reader, uint32_t* size) {
    WriteOxfWarning("**** Unexpected form=%#lx in %s", static_cast<unsigned long>(form), reader);
    // ScanUnexpectedAttribute can size a form of DWARF 2 even though this reader does not want it.
    // For an unknown form no size can be worked out, so 0 goes back and the mark has to end the
    // walk.
    if (!IsKnownForm2(form)) {
        MarkUnknownForm2(form);
        *size = 0;
    } else {
        *size = ScanUnexpectedAttribute(form, data);
    }
    // The value callers test for before they use a result as a .debug_loc offset.
    return 0xFFFFFFFF;
}

} // namespace

// The value is returned as it stands in the data, with nothing added for unit-relative forms. The
// caller has to keep the form beside it, because the form decides how the reference is resolved
// later.
uint32_t GetReference2(uint32_t form, const uint8_t* data, uint32_t* size) {
    unsigned c = classOf(form);
    if ((c & (kData | kData8 | kLeb | kRef | kRef8 | kIndirect)) == 0)
        return refuse(form, data, "GetReference2", size);
    uint32_t high;
    uint32_t value = readScalar(form, data, size, &high);
    // The warning comes for each eight-byte value, even one whose high half is zero, unlike in
    // GetBlockOrConstant2.
    if (c & (kData8 | kRef8))
        WriteOxfWarning("**** FORM_REF8/FORM_DATA8 found in GetReference2, possible information loss");
    return value;
}

// An address counts as a constant here, a reference does not. A data2 holding 0x1234 returns
// 0x1234 with size 2.
uint32_t GetConstant2(uint32_t form, const uint8_t* data, uint32_t* size) {
    unsigned c = classOf(form);
    if ((c & (kAddr | kData | kData8 | kLeb)) == 0)
        return refuse(form, data, "GetConstant2", size);
    uint32_t high;
    uint32_t value = readScalar(form, data, size, &high);
    if (c & kData8)
        WriteOxfWarning("**** FORM_DATA8 found in GetConstant2, possible information loss");
    return value;
}

// Takes what GetReference2 takes except the indirect form, and still refuses addr, which
// GetConstant2 accepts.
uint32_t GetConstantOrReference2(uint32_t form, const uint8_t* data, uint32_t* size) {
    unsigned c = classOf(form);
    if ((c & (kData | kData8 | kLeb | kRef | kRef8)) == 0)
        return refuse(form, data, "GetConstantOrReference2", size);
    uint32_t high;
    uint32_t value = readScalar(form, data, size, &high);
    if (c & (kData8 | kRef8))
        WriteOxfWarning("**** FORM_REF8/DATA8 found in GetConstantOrReference2, possible information loss");
    return value;
}

namespace {

// Length and header size of a block form.
uint32_t blockLength(uint32_t form, const uint8_t* data, uint32_t* headerSize) {
    switch (form) {
    case DW_FORM_block1:
        *headerSize = 1;
        return ReadU8(data);
    case DW_FORM_block2:
        *headerSize = 2;
        return ReadU16(data);
    case DW_FORM_block4:
        *headerSize = 4;
        return ReadU32(data);
    default:
        // The length of a plain block is a ULEB128, so its header grows with it: the bytes 0x80
        // 0x01 mean a length of 128 after a header of 2.
        return DecodeUleb128(data, headerSize);
    }
}

} // namespace

// Callers tell a block from a constant by comparing the two sizes, and find the block's contents
// at data + (totalSize - valueSize). A block1 of length 5 gives 6 and 5, so its contents start one
// byte in; an empty one gives 1 and 0 and still counts as a block. A constant gives two equal
// sizes.
uint32_t GetBlockOrConstant2(uint32_t form, const uint8_t* data, uint32_t* totalSize, uint32_t* valueSize) {
    unsigned c = classOf(form);
    if (c & kBlock) {
        uint32_t header = 0;
        uint32_t length = blockLength(form, data, &header);
        *totalSize = header + length;
        *valueSize = length;
        return length;
    }
    if ((c & (kAddr | kData | kData8 | kLeb)) == 0) {
        // Equal sizes keep a refused form from being taken for a block, and the 0xFFFFFFFF keeps
        // it from being taken for a list offset.
        uint32_t size = 0;
        refuse(form, data, "GetBlockOrConstant2", &size);
        *totalSize = size;
        *valueSize = size;
        return 0xFFFFFFFF;
    }
    uint32_t high;
    uint32_t value = readScalar(form, data, totalSize, &high);
    *valueSize = *totalSize;
    // A high half of all zeros or all ones is the zero or sign extension of a 32-bit value, so
    // nothing is lost and no warning is due.
    if ((c & kData8) && high != 0 && high != 0xFFFFFFFF)
        WriteOxfWarning("**** FORM_DATA8 found in GetBlockOrConstant2, possible information loss");
    return value;
}

// Gives sizes but no value, with the same block rule as GetBlockOrConstant2. Of the constants it
// takes data1, data2 and data4; data8, the LEB128 forms and addresses are refused.
void GetBlockOrReference2(uint32_t form, const uint8_t* data, uint32_t* totalSize, uint32_t* valueSize) {
    unsigned c = classOf(form);
    if (c & kBlock) {
        uint32_t header = 0;
        uint32_t length = blockLength(form, data, &header);
        *totalSize = header + length;
        *valueSize = length;
        return;
    }
    if ((c & (kData | kRef | kRef8)) == 0 || form == DW_FORM_data8) {
        uint32_t size = 0;
        refuse(form, data, "GetBlockOrReference2", &size);
        *totalSize = size;
        *valueSize = size;
        return;
    }
    uint32_t high;
    // Read for the size alone; the value is dropped.
    readScalar(form, data, totalSize, &high);
    *valueSize = *totalSize;
    if (c & kRef8)
        WriteOxfWarning("**** FORM_REF8 found in GetBlockOrReference2, possible information loss");
}

// The form is ignored and the size is one byte whatever it says. The byte comes back unchanged, so
// non-zero means set, not necessarily 1.
uint32_t GetFlag2(uint32_t, const uint8_t* data, uint32_t* size) {
    *size = 1;
    return ReadU8(data);
}

// The mask is the one that GetConstant2 tests, so a form that passes here is not refused there or
// in GetBlockOrConstant2.
bool IsConstantForm2(uint32_t form) {
    return (classOf(form) & (kAddr | kData | kData8 | kLeb)) != 0;
}

namespace {

// The lit, reg and breg groups are listed by their first and last code, since the number is the
// distance from the first. A code that fits no entry or group ends in the warning of
// applyNumbered.
enum Operation : uint32_t {
    OP_addr = 0x03,
    OP_deref = 0x06,
    OP_const1u = 0x08,
    OP_const1s = 0x09,
    OP_const2u = 0x0A,
    OP_const2s = 0x0B,
    OP_const4u = 0x0C,
    OP_const4s = 0x0D,
    OP_constu = 0x10,
    OP_consts = 0x11,
    OP_minus = 0x1C,
    OP_plus = 0x22,
    OP_plus_uconst = 0x23,
    OP_lit0 = 0x30,
    OP_lit31 = 0x4F,
    OP_reg0 = 0x50,
    OP_reg31 = 0x6F,
    OP_breg0 = 0x70,
    OP_breg31 = 0x8F,
    OP_regx = 0x90,
    OP_fbreg = 0x91,
    OP_bregx = 0x92,
    OP_piece = 0x93,
    OP_deref_size = 0x94,
    OP_xderef_size = 0x95,
    OP_nop = 0x96,
};

// One operation of an expression with its operands.
struct LocationOp {
    uint32_t op = 0;
    uint32_t n = 0; // operand bytes
    // Filled for the LEB128 operands. Fixed-size operands are counted in n but read later, by
    // applyConstant, from the bytes after the code.
    uint32_t operand = 0;
    int32_t signedOperand = 0;
};

// The operations of one location expression applied in turn to the location they describe.
class LocationDecoder {
public:
    LocationDecoder(const uint8_t* expression, uint32_t length, DecodedLocation& result)
        : expression_(expression), length_(length), result_(result), s_(dwarvik()) {}

    // Each step is one code byte plus the operand bytes. An operation cut off by the end is
    // dropped, and what earlier ones stored remains: OP_addr in a three-byte expression needs 0 +
    // 1 + 4 bytes, so the kind stays 0.
    void decode() {
        while (pos_ < length_) {
            const uint8_t* p = expression_ + pos_;
            const LocationOp o = readOperation(p);
            if (pos_ + 1 + o.n > length_)
                break;
            // Taken and cleared before the operation is applied, so the flag describes just the
            // operation directly before. A register operation sets it again for the next one.
            bool wasRegister = afterRegister_;
            afterRegister_ = false;
            if (!applyConstant(o, p) && !apply(o, wasRegister))
                return;
            // ops_ is raised after an operation has been applied. While one runs it is therefore
            // the index of that operation, 0 for the first and 2 for the third, which baseRegister
            // and plus rely on.
            if (ops_ == 0)
                constFirst_ =
                    result_.kind == 1 && (o.op == OP_addr || (o.op >= OP_const1u && o.op <= OP_consts));
            ++ops_;
            pos_ += 1 + o.n;
        }
    }

private:
    // Operand sizes first, so that an operation cut off by the end of the expression is not applied.
    static LocationOp readOperation(const uint8_t* p) {
        LocationOp o;
        o.op = ReadU8(p);
        switch (o.op) {
        case OP_addr:
        case OP_const4u:
        case OP_const4s:
            o.n = 4;
            break;
        case OP_const1u:
        case OP_const1s:
        case OP_deref_size:
        case OP_xderef_size:
            o.n = 1;
            break;
        case OP_const2u:
        case OP_const2s:
            o.n = 2;
            break;
        case OP_constu:
        case OP_plus_uconst:
        case OP_regx:
        case OP_piece:
            o.operand = DecodeUleb128(p + 1, &o.n);
            break;
        case OP_consts:
        case OP_fbreg:
            o.signedOperand = DecodeSleb128(p + 1, &o.n);
            break;
        case OP_bregx: {
            uint32_t n1 = 0, n2 = 0;
            // The second number starts where the first ends. The operand bytes 0x05 0x7C give
            // register 5, offset -4 and n = 2.
            o.operand = DecodeUleb128(p + 1, &n1);
            o.signedOperand = DecodeSleb128(p + 1 + n1, &n2);
            o.n = n1 + n2;
            break;
        }
        default:
            // The remaining codes carry no operand bytes, so n stays 0 and the walk moves on by
            // the code byte alone.
            if (o.op >= OP_breg0 && o.op <= OP_breg31)
                o.signedOperand = DecodeSleb128(p + 1, &o.n);
        }
        return o;
    }

    // An address or constant operation: the location is that value. False for any other operation.
    bool applyConstant(const LocationOp& o, const uint8_t* p) {
        switch (o.op) {
        case OP_addr:
        case OP_const4u:
        case OP_const4s:
            // The four bytes fill the whole value, so the signed and the unsigned constant need no
            // different treatment.
            setAddress(ReadU32(p + 1));
            return true;
        case OP_const1u:
            setAddress(ReadU8(p + 1));
            return true;
        case OP_const1s:
            // Through int8_t first, so that the sign spreads over the full width: 0xFE becomes
            // 0xFFFFFFFE.
            setAddress(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ReadU8(p + 1)))));
            return true;
        case OP_const2u:
            setAddress(ReadU16(p + 1));
            return true;
        case OP_const2s:
            setAddress(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ReadU16(p + 1)))));
            return true;
        case OP_constu:
            setAddress(o.operand);
            return true;
        case OP_consts:
            setAddress(static_cast<uint32_t>(o.signedOperand));
            return true;
        default:
            return false;
        }
    }

    // Any other operation; false when it ends the expression.
    bool apply(const LocationOp& o, bool wasRegister) {
        switch (o.op) {
        case OP_deref:
            // Nothing is loaded: kind and value stay as they were, and the flag tells users such
            // as ScanVariableLocation2 that the place is indirect.
            result_.deferred = 1;
            return true;
        case OP_minus:
            WriteOxfWarning("**** DecodeLocation2: OP_MINUS ignored");
            return true;
        case OP_plus:
            plus();
            return true;
        case OP_plus_uconst:
            result_.kind = 2;
            // The operand is scaled when a factor is set: with a factor of 2 an operand of 3 gives
            // 6. Whatever location stood before is replaced.
            result_.value = s_.addressUnitFactor != 0
                                ? o.operand * static_cast<uint32_t>(s_.addressUnitFactor)
                                : o.operand;
            return true;
        case OP_regx:
            setRegister(o.operand);
            return true;
        case OP_fbreg:
            // The frame base itself is not consulted here. The base register is chosen by the
            // machine number and the operand is kept as a signed offset from it.
            result_.kind = 4;
            result_.value = static_cast<uint32_t>(o.signedOperand);
            result_.reg = s_.machine == 44 ? 26 : s_.machine == 40 ? 13 : 0;
            return true;
        case OP_bregx:
            result_.kind = 4;
            result_.reg = o.operand;
            result_.value = static_cast<uint32_t>(o.signedOperand);
            return true;
        case OP_piece:
            return piece(o.operand, wasRegister);
        case OP_deref_size:
        case OP_xderef_size:
        case OP_nop:
            return true;
        default:
            return applyNumbered(o);
        }
    }

    // The literal, register and base-register operations, numbered by the operation code.
    bool applyNumbered(const LocationOp& o) {
        const uint32_t op = o.op;
        // Literals are accepted but leave the location untouched.
        if (op >= OP_lit0 && op <= OP_lit31)
            return true;
        if (op >= OP_reg0 && op <= OP_reg31) {
            // Code 0x5D is register 13, as 0x5D - 0x50 = 0x0D.
            setRegister(op - OP_reg0);
            return true;
        }
        if (op >= OP_breg0 && op <= OP_breg31) {
            baseRegister(op - OP_breg0, o.signedOperand);
            return true;
        }
        // The operand length of an unknown code is unknown too, so the next operation cannot be
        // found. Decoding stops with the result reached so far.
        WriteOxfWarning("**** DecodeLocation2: unexpected location OP_xxx=%x", op);
        return false;
    }

    void setRegister(uint32_t reg) {
        // A second register makes a pair in one word: the first in the low half, the second from
        // bit 16, and the top bit as the mark. Registers 4 and 5 give 0x80050004.
        if (result_.kind == 3) {
            result_.reg = result_.reg + 0x80000000u + reg * 0x10000u;
            WriteOxfComment("DualRegister 0x%08x", result_.reg);
        } else {
            result_.kind = 3;
            result_.reg = reg;
        }
        afterRegister_ = true;
    }

    void setAddress(uint32_t value) {
        result_.kind = 1;
        result_.value = value;
    }

    // A constant followed by DW_OP_breg9 0 and DW_OP_plus is an offset from the static base.
    void plus() {
        // Holds for a plus that is the third operation. The constant 0x100, breg9 with offset 0
        // and plus give kind 6, register 9 and value 0x100.
        if (staticBase_ && ops_ == 2) {
            result_.kind = 6;
            result_.reg = 9;
            result_.value = constant_;
        } else {
            WriteOxfWarning("**** DecodeLocation2: OP_PLUS ignored");
        }
    }

    void baseRegister(uint32_t reg, int32_t signedOperand) {
        // With an address or constant already there, a zero offset from register 9 leaves it in
        // place, since a plus may follow that joins the two. Any other use replaces the location
        // by register and offset.
        if (result_.kind == 1 && reg == 9 && signedOperand == 0) {
            if (constFirst_ && ops_ == 1) {
                staticBase_ = true;
                constant_ = result_.value;
            }
        } else {
            result_.kind = 4;
            result_.value = static_cast<uint32_t>(signedOperand);
            result_.reg = reg;
        }
    }

    // A register's own four bytes go on; any other piece makes the location many and ends it.
    bool piece(uint32_t operand, bool wasRegister) {
        // Lets reg4, piece 4, reg5, piece 4 run on to the second register, which setRegister then
        // joins to the first.
        if (operand == 4 && wasRegister) {
            return true;
        }
        WriteOxfNote("~~~~ DecodeLocation2: OP_PIECE=%lu used", static_cast<unsigned long>(operand));
        // A kind found earlier is kept; kind 5 is for an expression that had given no location
        // before the piece.
        if (result_.kind == 0)
            result_.kind = 5;
        return false;
    }

    const uint8_t* expression_;
    const uint32_t length_;
    DecodedLocation& result_;
    const DwarvikState& s_;
    uint32_t pos_ = 0;
    int ops_ = 0;
    bool constFirst_ = false; // the first operation gave a constant or address
    bool staticBase_ = false; // ... and the second was DW_OP_breg9 0
    uint32_t constant_ = 0;
    bool afterRegister_ = false;
};

} // namespace

void DecodeLocation2(const uint8_t* expression, uint32_t length, DecodedLocation& result) {
    // Cleared first because the decoder reads the kind while it builds the result. An empty
    // expression leaves this cleared result, kind 0.
    result = DecodedLocation{};
    LocationDecoder(expression, length, result).decode();
}

void TraceLocation2(const DecodedLocation& l, const char* prefix, const char* label) {
    if (dwarvik().testLevel == 0)
        return;
    const char* deferred = l.deferred ? " - deferred" : "";
    switch (l.kind) {
    case 1:
        WriteOxfComment("%s%s Addr=%#lx%s", prefix, label, static_cast<unsigned long>(l.value), deferred);
        break;
    case 3:
        WriteOxfComment("%s%s Reg=%#lx%s", prefix, label, static_cast<unsigned long>(l.reg), deferred);
        break;
    case 4:
        // Offsets are stored unsigned, so they are cast back for print: 0xFFFFFFFC shows as -4.
        WriteOxfComment("%s%s Reg-Offset: BaseReg=%#lx, Offset=%ld%s", prefix, label,
                        static_cast<unsigned long>(l.reg), static_cast<long>(static_cast<int32_t>(l.value)),
                        deferred);
        break;
    case 6:
        WriteOxfComment("%s%s Global:Reg-Offset: BaseReg=%#lx, Offset=%ld%s", prefix, label,
                        static_cast<unsigned long>(l.reg), static_cast<long>(static_cast<int32_t>(l.value)),
                        deferred);
        break;
    case 5:
        WriteOxfComment("%s%s \"Many Locations\"", prefix, label);
        break;
    // Kinds 0 and 2 end here as well.
    default:
        WriteOxfComment("**** %s%s Unknown Kind=%lu", prefix, label, static_cast<unsigned long>(l.kind));
    }
}
