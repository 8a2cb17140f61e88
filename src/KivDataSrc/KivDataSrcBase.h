#pragma once
// Anything that can be read and written like memory at linear addresses: target memory, registers, ports,
// peripheral blocks, the program image, and the caches in front of them. Views, commands, loaders and
// the address universes move data through these operations without knowing what is behind an address.
//
// Besides data a source may keep one 16-bit attribute word per address unit (readable, writable,
// volatile, byte order, ...), and it reports the ages (see KivState) at which its data and its attributes
// last changed, so that a cache knows when what it holds is stale. Counts and addresses are in units of
// the element size; "last" is inclusive. Results below 0 are failures.

#include <cstdint>
#include <mutex>
#include <string_view>

// Attribute bits, and the names the attribute table gives them (getAttrMask's index).
enum KivAttr : std::uint16_t {
    KIV_ATTR_PRESENT = 0x0001,
    KIV_ATTR_READ = 0x0002,
    KIV_ATTR_WRITE = 0x0004,
    KIV_ATTR_USER = 0x0008,
    KIV_ATTR_KIV = 0x0010,
    KIV_ATTR_VOLATILE = 0x0020,
    KIV_ATTR_DEVICE = 0x0040,
    KIV_ATTR_ONE_ELEM = 0x0080,
    KIV_ATTR_WIDTH_MASK = 0x0300, // the memory layer's access width
    KIV_ATTR_BIG_ENDIAN = 0x0400,
    KIV_ATTR_LITTLE_ENDIAN = 0x0800,
};

struct KivAttrName {
    const char* name;
    std::uint16_t bit;
};
constexpr KivAttrName kivAttrNames[] = {
    {"", KIV_ATTR_PRESENT},
    {"RdOnly", KIV_ATTR_READ},
    {"WrOnly", KIV_ATTR_WRITE},
    {"User", KIV_ATTR_USER},
    {"Kiv", KIV_ATTR_KIV},
    {"Volatile", KIV_ATTR_VOLATILE},
    {"Device", KIV_ATTR_DEVICE},
    {"OneElem", KIV_ATTR_ONE_ELEM},
    {"BigEndian", KIV_ATTR_BIG_ENDIAN},
    {"LittleEndian", KIV_ATTR_LITTLE_ENDIAN},
};
constexpr int kivAttrCount = sizeof kivAttrNames / sizeof kivAttrNames[0];
constexpr int KIV_ATTR_INDEX_BIG_ENDIAN = 8;
constexpr int KIV_ATTR_INDEX_LITTLE_ENDIAN = 9;

// The one test of a data operation's result. A source may answer success with 0 or with a positive
// value of its own (the 80186 memory layer answers 1), so a caller that asks for exactly 0 takes a
// working source for a broken one: only a negative result is a failure.
constexpr bool kivDataSrcSucceeded(std::int32_t result) {
    return result >= 0;
}

class KivDataSrcBase {
public:
    // byteOrder: 1 big-endian, 0 little-endian, used where no byte-order attribute applies.
    KivDataSrcBase(std::uint32_t elementSize, std::uint32_t byteOrder);

    // The defaults are those of a source that cannot move data and keeps no attributes.
    virtual std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                  std::uint32_t flags);
    virtual std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                   std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options);
    virtual std::int32_t fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                                  std::uint32_t patternLength, std::uint32_t flags, std::uint32_t noNotify);
    virtual std::int32_t findData(std::uint32_t address, std::uint32_t count, const void* pattern,
                                  std::uint32_t patternLength, std::uint32_t flags, std::uint32_t* found);
    // 1 when the words were filled.
    virtual std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words);
    virtual std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                                       std::uint32_t* last);
    virtual std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                                       std::uint32_t* first, std::uint32_t* last);
    virtual std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                                    std::uint16_t bits);
    // changeAttr(first, last, bits, bits)
    virtual std::int32_t setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits);
    // changeAttr(first, last, bits, 0)
    virtual std::int32_t clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits);
    // The bit of the attribute table's entry; 0 for an unknown index or an attribute not kept.
    virtual std::uint16_t getAttrMask(std::int32_t index);
    // The attribute bits the source's memory mapper serves.
    virtual std::uint16_t getServicedMapping();
    // Ages that grow whenever the data, or the attributes, of the range may have changed.
    virtual std::uint32_t getDataKivAsk(std::uint32_t address, std::uint32_t count);
    virtual std::uint32_t getAttrKivAsk(std::uint32_t address, std::uint32_t count);
    // Declared after the fourteen operations so that they keep the first slots.
    virtual ~KivDataSrcBase();

    // 1 big-endian, 0 little-endian, from the byte-order attributes at the address or else the default.
    std::int32_t isBigEndian(std::uint32_t address);

    std::uint32_t getElementSize() const { return elementSize_; }
    std::uint32_t getDefaultByteOrder() const { return defaultByteOrder_; }

private:
    std::uint32_t elementSize_;
    std::uint32_t defaultByteOrder_;
    // The byte order found last and the range and attribute age it holds for; sources are used from
    // several threads, so the four words change together.
    std::mutex memoMutex_;
    std::uint32_t memoFirst_ = 0xFFFFFFFFu;
    std::uint32_t memoLast_ = 0;
    std::uint32_t memoAge_ = 0;
    std::uint32_t memoByteOrder_;
};
