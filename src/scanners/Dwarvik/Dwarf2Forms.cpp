#include "Dwarf2Forms.h"

#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"

namespace {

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
        ReadU64Words(data, words);
        *high = words[0];
        return words[1];
    case DW_FORM_sdata:
        return static_cast<uint32_t>(DecodeSleb128(data, size));
    default: // udata, ref_udata, indirect
        return DecodeUleb128(data, size);
    }
}

// A form the reader does not take: the message, and the value's true size so that the walk keeps its
// place; a form unknown to DWARF 2 stops the unit instead.
uint32_t refuse(uint32_t form, const uint8_t* data, const char* reader, uint32_t* size) {
    WriteOxfWarning("**** Unexpected form=%#lx in %s", static_cast<unsigned long>(form), reader);
    if (!IsKnownForm2(form)) {
        MarkUnknownForm2(form);
        *size = 0;
    } else {
        *size = ScanUnexpectedAttribute(form, data);
    }
    return 0xFFFFFFFF;
}

} // namespace

uint32_t GetReference2(uint32_t form, const uint8_t* data, uint32_t* size) {
    unsigned c = classOf(form);
    if ((c & (kData | kData8 | kLeb | kRef | kRef8 | kIndirect)) == 0)
        return refuse(form, data, "GetReference2", size);
    uint32_t high;
    uint32_t value = readScalar(form, data, size, &high);
    if (c & (kData8 | kRef8))
        WriteOxfWarning("**** FORM_REF8/FORM_DATA8 found in GetReference2, possible information loss");
    return value;
}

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
        return DecodeUleb128(data, headerSize);
    }
}

} // namespace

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
        uint32_t size = 0;
        refuse(form, data, "GetBlockOrConstant2", &size);
        *totalSize = size;
        *valueSize = size;
        return 0xFFFFFFFF;
    }
    uint32_t high;
    uint32_t value = readScalar(form, data, totalSize, &high);
    *valueSize = *totalSize;
    if ((c & kData8) && high != 0 && high != 0xFFFFFFFF)
        WriteOxfWarning("**** FORM_DATA8 found in GetBlockOrConstant2, possible information loss");
    return value;
}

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
    readScalar(form, data, totalSize, &high);
    *valueSize = *totalSize;
    if (c & kRef8)
        WriteOxfWarning("**** FORM_REF8 found in GetBlockOrReference2, possible information loss");
}

uint32_t GetFlag2(uint32_t, const uint8_t* data, uint32_t* size) {
    *size = 1;
    return ReadU8(data);
}

bool IsConstantForm2(uint32_t form) {
    return (classOf(form) & (kAddr | kData | kData8 | kLeb)) != 0;
}

void DecodeLocation2(const uint8_t* expression, uint32_t length, DecodedLocation& result) {
    result = DecodedLocation{};
    const DwarvikState& s = dwarvik();
    uint32_t pos = 0;
    int ops = 0;
    bool constFirst = false; // the first operation gave a constant or address
    bool staticBase = false; // ... and the second was DW_OP_breg9 0
    uint32_t constant = 0;
    bool afterRegister = false;
    auto setRegister = [&](uint32_t reg) {
        if (result.kind == 3) {
            result.reg = result.reg + 0x80000000u + reg * 0x10000u;
            WriteOxfComment("DualRegister 0x%08x", result.reg);
        } else {
            result.kind = 3;
            result.reg = reg;
        }
        afterRegister = true;
    };
    // An address or constant operation: the location is that value.
    auto setAddress = [&](uint32_t value) {
        result.kind = 1;
        result.value = value;
    };
    while (pos < length) {
        const uint8_t* p = expression + pos;
        uint32_t op = ReadU8(p);
        uint32_t n = 0; // operand bytes
        uint32_t operand = 0;
        int32_t signedOperand = 0;
        // Operand sizes first, so that an operation cut off by the end of the expression is not applied.
        switch (op) {
        case 0x03:
        case 0x0C:
        case 0x0D:
            n = 4;
            break;
        case 0x08:
        case 0x09:
        case 0x94:
        case 0x95:
            n = 1;
            break;
        case 0x0A:
        case 0x0B:
            n = 2;
            break;
        case 0x10:
        case 0x23:
        case 0x90:
        case 0x93:
            operand = DecodeUleb128(p + 1, &n);
            break;
        case 0x11:
        case 0x91:
            signedOperand = DecodeSleb128(p + 1, &n);
            break;
        case 0x92: {
            uint32_t n1 = 0, n2 = 0;
            operand = DecodeUleb128(p + 1, &n1);
            signedOperand = DecodeSleb128(p + 1 + n1, &n2);
            n = n1 + n2;
            break;
        }
        default:
            if (op >= 0x70 && op <= 0x8F)
                signedOperand = DecodeSleb128(p + 1, &n);
        }
        if (pos + 1 + n > length)
            break;
        bool wasRegister = afterRegister;
        afterRegister = false;
        switch (op) {
        case 0x03:
        case 0x0C:
        case 0x0D:
            setAddress(ReadU32(p + 1));
            break;
        case 0x08:
            setAddress(ReadU8(p + 1));
            break;
        case 0x09:
            setAddress(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ReadU8(p + 1)))));
            break;
        case 0x0A:
            setAddress(ReadU16(p + 1));
            break;
        case 0x0B:
            setAddress(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ReadU16(p + 1)))));
            break;
        case 0x10:
            setAddress(operand);
            break;
        case 0x11:
            setAddress(static_cast<uint32_t>(signedOperand));
            break;
        case 0x06:
            result.deferred = 1;
            break;
        case 0x1C:
            WriteOxfWarning("**** DecodeLocation2: OP_MINUS ignored");
            break;
        case 0x22:
            if (staticBase && ops == 2) {
                result.kind = 6;
                result.reg = 9;
                result.value = constant;
            } else {
                WriteOxfWarning("**** DecodeLocation2: OP_PLUS ignored");
            }
            break;
        case 0x23:
            result.kind = 2;
            result.value =
                s.addressUnitFactor != 0 ? operand * static_cast<uint32_t>(s.addressUnitFactor) : operand;
            break;
        case 0x90:
            setRegister(operand);
            break;
        case 0x91:
            result.kind = 4;
            result.value = static_cast<uint32_t>(signedOperand);
            result.reg = s.machine == 44 ? 26 : s.machine == 40 ? 13 : 0;
            break;
        case 0x92:
            result.kind = 4;
            result.reg = operand;
            result.value = static_cast<uint32_t>(signedOperand);
            break;
        case 0x93:
            if (operand == 4 && wasRegister) {
                break;
            }
            WriteOxfNote("~~~~ DecodeLocation2: OP_PIECE=%lu used", static_cast<unsigned long>(operand));
            if (result.kind == 0)
                result.kind = 5;
            return;
        case 0x94:
        case 0x95:
        case 0x96:
            break;
        default:
            if (op >= 0x30 && op <= 0x4F)
                break;
            if (op >= 0x50 && op <= 0x6F) {
                setRegister(op - 0x50);
                break;
            }
            if (op >= 0x70 && op <= 0x8F) {
                uint32_t reg = op - 0x70;
                if (result.kind == 1 && reg == 9 && signedOperand == 0) {
                    if (constFirst && ops == 1) {
                        staticBase = true;
                        constant = result.value;
                    }
                } else {
                    result.kind = 4;
                    result.value = static_cast<uint32_t>(signedOperand);
                    result.reg = reg;
                }
                break;
            }
            WriteOxfWarning("**** DecodeLocation2: unexpected location OP_xxx=%x", op);
            return;
        }
        if (ops == 0)
            constFirst = result.kind == 1 && (op == 0x03 || (op >= 0x08 && op <= 0x11));
        ++ops;
        pos += 1 + n;
    }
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
    default:
        WriteOxfComment("**** %s%s Unknown Kind=%lu", prefix, label, static_cast<unsigned long>(l.kind));
    }
}
