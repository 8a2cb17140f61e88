#pragma once
// Readers of DWARF 2 attribute values by form, and the decoder of location expressions.

#include <cstdint>

enum : uint32_t {
    DW_FORM_addr = 0x01,
    DW_FORM_block2 = 0x03,
    DW_FORM_block4 = 0x04,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0A,
    DW_FORM_data1 = 0x0B,
    DW_FORM_flag = 0x0C,
    DW_FORM_sdata = 0x0D,
    DW_FORM_strp = 0x0E,
    DW_FORM_udata = 0x0F,
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref1 = 0x11,
    DW_FORM_ref2 = 0x12,
    DW_FORM_ref4 = 0x13,
    DW_FORM_ref8 = 0x14,
    DW_FORM_ref_udata = 0x15,
    DW_FORM_indirect = 0x16,
};

uint32_t GetReference2(uint32_t form, const uint8_t* data, uint32_t* size);
uint32_t GetConstant2(uint32_t form, const uint8_t* data, uint32_t* size);
uint32_t GetConstantOrReference2(uint32_t form, const uint8_t* data, uint32_t* size);
// A block gives its length and a total size that differs from the value size.
uint32_t GetBlockOrConstant2(uint32_t form, const uint8_t* data, uint32_t* totalSize, uint32_t* valueSize);
void GetBlockOrReference2(uint32_t form, const uint8_t* data, uint32_t* totalSize, uint32_t* valueSize);
uint32_t GetFlag2(uint32_t form, const uint8_t* data, uint32_t* size);
bool IsConstantForm2(uint32_t form);

struct DecodedLocation {
    uint32_t kind =
        0; // 0 none, 1 address, 2 plus-constant, 3 register, 4 register-offset, 5 many, 6 static base
    uint32_t value = 0;
    uint32_t reg = 0;
    uint32_t deferred = 0;
};
void DecodeLocation2(const uint8_t* expression, uint32_t length, DecodedLocation& result);
void TraceLocation2(const DecodedLocation& location, const char* prefix, const char* label);
