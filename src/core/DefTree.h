#pragma once
// Read access to a compiled definition file. Nodes are addressed by 32-bit handles; every accessor
// checks its handle and, on a wrong one, prints one line beginning "Wrong " to the standard output and
// returns an empty result instead of stopping the program.

#include <cstdint>
#include <vector>

using DefHandle = uint32_t;

// Bits of a node's first word and of handles.
constexpr uint32_t DefLastChild = 0x80000000u;
constexpr uint32_t DefRecordBit = 0x40000000u;
constexpr uint32_t DefFieldBit = 0x20000000u;
constexpr uint32_t DefValueBit = 0x10000000u;
constexpr uint32_t DefFlagMask = 0xF0000000u;
constexpr uint32_t DefClassMask = 0x0F000000u;
constexpr int DefClassShift = 24;
constexpr uint32_t DefIndexMask = 0x00FFFFFFu; // node index in a handle, child count in a node

// Value classes stored with each value.
enum DefValueClass : int32_t {
    DefClassString = 1,
    DefClassIdent = 2,
    DefClassNumber = 3,  // radix prefix or suffix, size suffix, or character constant
    DefClassInteger = 4, // plain decimal, also with a sign, and the "@" form
    DefClassReal = 5
};

// One node, six 32-bit words: flags, class and child count; source line; first child; name offset;
// value (text offset, integer, or a double over words 4 and 5; a record's index in word 4).
struct DefNode {
    uint32_t word[6];
};

class DefTree {
public:
    DefTree() = default;
    virtual ~DefTree() = default;
    DefTree(const DefTree&) = delete;
    DefTree& operator=(const DefTree&) = delete;

    static bool isRecord(DefHandle handle) { return (handle & DefRecordBit) != 0; }
    static bool isField(DefHandle handle) { return (handle & DefFieldBit) != 0; }
    static bool isValue(DefHandle handle) { return (handle & DefValueBit) != 0; }

    int32_t getNodeCount() const { return static_cast<int32_t>(nodes.size()); }

    DefHandle getRoot() const;
    const char* getRecordName(DefHandle record) const;
    int32_t getRecordIndex(DefHandle record) const;
    int32_t getFieldCount(DefHandle record) const;
    DefHandle findField(DefHandle record, const char* name) const;
    DefHandle getField(DefHandle record, int32_t i) const;
    DefHandle getNext(DefHandle item) const;
    DefHandle getNextSame(DefHandle item) const;
    const char* getFieldName(DefHandle field) const;
    int32_t getValueCount(DefHandle field) const;
    DefHandle getValue(DefHandle field, int32_t i) const;
    int32_t getLine(DefHandle handle) const;

    int32_t getValueType(DefHandle value) const;
    const char* getText(DefHandle value) const;
    const char* getIdent(DefHandle value) const;
    int32_t getNumber(DefHandle value) const;
    int32_t getInteger(DefHandle value) const;
    double getReal(DefHandle value) const;

protected:
    std::vector<DefNode> nodes; // node 0 is the root record
    std::vector<char> pool;     // every text once, NUL-terminated, in byte order, the empty text first

    void clear();

private:
    const DefNode* checked(DefHandle handle, uint32_t bits, int checkLine) const;
    const DefNode* checkedValue(DefHandle value, int32_t valueClass, int checkLine) const;
    const char* textAt(uint32_t offset, int checkLine) const;
    DefHandle nextChild(DefHandle item, bool sameName, int checkLine) const;
};

// A single value of the named field of a record, or the default.
const char* defGetText(const DefTree& tree, DefHandle record, const char* name, const char* defaultText);
const char* defGetIdent(const DefTree& tree, DefHandle record, const char* name, const char* defaultText);
int32_t defGetNumber(const DefTree& tree, DefHandle record, const char* name, int32_t defaultValue);
int32_t defGetInteger(const DefTree& tree, DefHandle record, const char* name, int32_t defaultValue);
