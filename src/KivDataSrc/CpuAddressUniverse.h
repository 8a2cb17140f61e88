#pragma once
// The address spaces of a target and the way from a CpuAddress to the data source that serves it: the
// universe converts an address to a linear address, formats addresses for display, converts a linear
// address back into the style of a reference address, and routes reads and writes to the right space.
// The families (80186 emulator, module targets) specialise the conversions; this base knows linear
// addresses only.
//
//     CpuAddress at{0x2000, CPU_ADDR_LINEAR, CPU_SPACE_DATA};
//     std::uint8_t bytes[4];
//     universe.readData(at, 4, bytes, 0, true);   // through the data space's cache
//
// A conversion that cannot be made is a failure, never address 0: reads and writes then fail without
// touching the target.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "core/KivServer.h"

// The number format for values of an address type: width in bits, radix (16, or 33 for segment:offset)
// and whether "0x" leads. Callers hand it to the value formatter.
struct CpuAddressFormat {
    std::uint8_t width = 32;
    std::uint8_t radix = 16;
    bool prefix = false;
    bool operator==(const CpuAddressFormat&) const = default;
};

class CpuAddressUniverse : public KivServer {
public:
    static constexpr std::int32_t maxSpaces = CPU_SPACE_COUNT;
    // Flag of readData that asks the cache to read exactly what is asked.
    static constexpr std::uint32_t noPrefetch = 0x80;

    explicit CpuAddressUniverse(std::string_view name);

    // The gate of the data source, or of its cache, that serves the address; null when none does.
    // defaultSpace stands in for space 4. Lock the gate with a key for each use.
    virtual KivGate<KivDataSrc>* getDataSrc(const CpuAddress& address, std::uint32_t defaultSpace);
    virtual KivGate<KivDataSrc>* getCacheDataSrc(const CpuAddress& address, std::uint32_t defaultSpace);
    // Empty when the address cannot be converted.
    virtual std::optional<std::uint32_t> getLinearAddress(const CpuAddress& address);
    // Writes the value in the style that the reference's type and space call for; false when the type
    // has no display.
    virtual bool formatAddress(std::string& text, std::uint32_t value, const CpuAddress& reference);
    // The address of the reference's type that denotes the linear address.
    virtual CpuAddress formatIdsAddress(std::uint32_t linear, const CpuAddress& reference);
    virtual bool getAddressFormat(const CpuAddress& address, CpuAddressFormat& format);
    // Declared after the operations so that they keep their slots. Families call shutdown() first.
    virtual ~CpuAddressUniverse();

    // Stores the space at its own index; false (and logged) for none or an index of 25 or more.
    bool addSpace(CpuAddressSpace* space);
    std::int32_t getSpaceCount() const { return count_; }
    CpuAddressSpace* getSpace(std::int32_t index) const;

    bool formatCpuAddress(std::string& text, const CpuAddress& address, const CpuAddress& reference);
    // count units at the address, through the space's cache when useCache is set; the source's result,
    // or -1.
    std::int32_t readData(const CpuAddress& address, std::uint32_t count, void* buffer, std::uint32_t flags,
                          bool useCache);
    // Through the space's data source, never its cache.
    std::int32_t writeData(const CpuAddress& address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags);
    // Reads the data together with its attribute words: the cache only over a run of equal, cacheable
    // words; "Device" runs read as zeros without touching the target; units that cannot be read lose
    // bit 0 of their word. 0 when some part was read, else -1.
    std::int32_t readDataAttr(const CpuAddress& address, std::uint32_t count, std::uint16_t* attributes,
                              void* buffer, std::uint32_t flags, std::uint32_t cacheMode);

protected:
    // The space that serves the address: a family folds spaces it keeps together. The base keeps the
    // address's own space; space 4 then stands for the default space.
    virtual std::uint32_t foldSpace(const CpuAddress& address, std::uint32_t defaultSpace) const;
    KivGate<KivDataSrc>* lookup(std::uint32_t space, std::uint32_t defaultSpace, bool cache) const;

private:
    std::int32_t count_ = 0;
    std::array<CpuAddressSpace*, CPU_SPACE_COUNT> spaces_{};
};

// The segment:offset address (type 1, default space) of a linear address, starting from the segment
// and moving it in steps of 0x1000 until the offset fits.
CpuAddress segmentedAddress(std::uint32_t linear, std::uint32_t segment);

// A text formatted like printf's, for address texts.
std::string cpuAddressText(const char* format, ...) __attribute__((format(printf, 1, 2)));
