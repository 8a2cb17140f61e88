#pragma once
// A target's register definitions: its memory-mapped and special registers with their bit fields, group
// memberships and help texts. The register windows, the register symbols and the target's user register
// files read it, and the register-definition editor library edits it, so the slot order below is fixed
// for every deliverable built from this header.

#include <cstddef>
#include <cstdint>

// Attribute bits of RegDef::flags and RegFieldDef::access.
enum RegAttribute : std::uint32_t {
    REG_READ = 0x2,
    REG_WRITE = 0x4,
    REG_VOLATILE = 0x20,
    REG_ONDEMAND = 0x40,
    REG_FIXED0 = 0x100,
    REG_FIXED1 = 0x200,
    REG_NOSAVE = 0x10000,
    REG_READSAVE = 0x20000,
    REG_RESTORE = 0x40000,
    REG_INIT = 0x80000,
    REG_REFRESH_NONE = 0x100000,
    REG_REFRESH_MYSELF = 0x200000,
    REG_REFRESH_GROUP = 0x400000,
    REG_REFRESH_ALLREG = 0x800000,
    REG_DISP_DEC = 0x10000000,
    REG_DISP_SIGNED = 0x20000000,
    REG_DISP_BIN = 0x40000000,
    REG_DISP_FLOAT = 0x80000000u,
};

constexpr std::uint32_t REG_CONFIG_MASK = REG_NOSAVE | REG_READSAVE | REG_RESTORE | REG_INIT;
constexpr std::uint32_t REG_REFRESH_MASK =
    REG_REFRESH_NONE | REG_REFRESH_MYSELF | REG_REFRESH_GROUP | REG_REFRESH_ALLREG;
constexpr std::uint32_t REG_DISP_MASK = REG_DISP_DEC | REG_DISP_SIGNED | REG_DISP_BIN | REG_DISP_FLOAT;

constexpr std::size_t REG_NAME_SIZE = 40; // 39 characters and the terminator
constexpr std::size_t REG_FIELD_RANGES = 8;

// One register as the operations exchange it. The editor library lays it out in 64 bytes with the two
// reserved stretches, so it is laid out that way here too; nothing on disk copies it.
struct RegDef {
    char name[REG_NAME_SIZE] = {};
    std::uint32_t address = 0;
    std::uint8_t space = 0;
    std::uint8_t size = 0; // bits
    std::uint8_t reserved1[2] = {};
    std::uint32_t flags = 0;
    std::uint32_t init = 0;
    std::uint32_t arraySize = 0;
    std::uint8_t reserved2[4] = {};
};

struct RegBitRange {
    std::uint8_t first = 0; // lowest bit
    std::uint8_t count = 0; // 0 ends the list
};

// One bit field; its ranges join in list order, the first the most significant, so at most 7 of the 8
// pairs are used.
struct RegFieldDef {
    char name[REG_NAME_SIZE] = {};
    std::uint32_t access = 0;
    RegBitRange ranges[REG_FIELD_RANGES] = {};
};

static_assert(sizeof(RegDef) == 64 && offsetof(RegDef, flags) == 48 && offsetof(RegDef, arraySize) == 56);
static_assert(sizeof(RegFieldDef) == 60 && offsetof(RegFieldDef, ranges) == 44);

// Where writeDefinition puts its text; no stream object crosses the library boundary.
class IRegTextOutput {
public:
    virtual void write(const char* text, int length) = 0;

protected:
    ~IRegTextOutput() = default;
};

// Registers are addressed by index, a handle that stays valid until the register is removed; field
// numbers and membership positions count along a register's chain. A bad index or field number gives
// the failure result (0, -1 or "") and changes nothing.
class IRegManager {
public:
    virtual int addRegister(const RegDef* reg) = 0;                        // 0: the new index, or -1
    virtual int addField(int reg, const RegFieldDef* field) = 0;           // 1: the field number, or -1
    virtual int setRegister(int reg, const RegDef* def) = 0;               // 2
    virtual int setField(int reg, int field, const RegFieldDef* def) = 0;  // 3
    virtual int removeRegister(int reg) = 0;                               // 4
    virtual int removeField(int reg, int field) = 0;                       // 5: field -1 removes all
    virtual int getRegister(int reg, RegDef* out) = 0;                     // 6
    virtual int getFieldCount(int reg) = 0;                                // 7: -1 for a bad index
    virtual int getField(int reg, int field, RegFieldDef* out) = 0;        // 8
    virtual int getRegisterCount() = 0;                                    // 9
    virtual int firstRegister() = 0;                                       // 10: -1 when none
    virtual int nextRegister(int reg) = 0;                                 // 11: -1 at the end
    virtual int writeDefinition(int reg, IRegTextOutput* out) = 0;         // 12: reg -1 writes all
    virtual int addToGroup(int reg, int group) = 0;                        // 13: membership position
    virtual int removeFromGroup(int reg, int group) = 0;                   // 14: group -1 removes all
    virtual int getMembershipCount(int reg) = 0;                           // 15
    virtual int getMembership(int reg, int position, int* group) = 0;      // 16: group may be null
    virtual int getGroupCount() = 0;                                       // 17
    virtual int addGroupName(const char* name) = 0;                        // 18: names match in any case
    virtual int getGroupName(int group, char* buffer, int bufferSize) = 0; // 19
    virtual int setRegisterHelp(int reg, const char* text) = 0;            // 20: "" removes it
    virtual int setFieldHelp(int reg, int field, const char* text) = 0;    // 21
    virtual const char* getRegisterHelp(int reg) = 0;                      // 22: never null
    virtual const char* getFieldHelp(int reg, int field) = 0;              // 23: never null
    virtual std::uint32_t getChangeCount() = 0;                            // 24
    virtual std::uint32_t getRegisterAge(int reg) = 0;                     // 25: 0 for a bad index

protected:
    ~IRegManager() = default;
};
