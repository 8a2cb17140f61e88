#pragma once
// What the symbol accessors use of the target's data sources: the address value, the address universe
// that reads and writes target memory by address, and the change stamps and byte order of a data source.
// The target's data-source layer provides them.

#include "core/KivServer.h"

#include <cstdint>

struct CpuAddress {
    std::uint32_t value = 0;
    std::uint16_t kind = 0;  // 0 linear; segment:offset and the other forms the universe converts
    std::uint16_t space = 4; // 4: the caller's default space
};

class KivDataSrc : public KivServer {
public:
    using KivServer::KivServer;
    // 1 when the attributes at the linear address say big-endian, 0 for little-endian.
    virtual int isBigEndian(std::uint32_t linear) = 0;
    // Newest change stamps of the source's data and of its attributes.
    virtual std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) = 0;
    virtual std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) = 0;
};

class CpuAddressUniverse : public KivServer {
public:
    using KivServer::KivServer;
    // Negative on failure. count is in address units of the space.
    virtual int readData(const CpuAddress& address, std::uint32_t count, void* buffer,
                         std::uint32_t bufferCount, int useCache) = 0;
    virtual int writeData(const CpuAddress& address, std::uint32_t count, const void* buffer,
                          std::uint32_t bufferCount) = 0;
    virtual std::uint32_t getLinearAddress(const CpuAddress& address) = 0;
    // An address of the template's kind and space that denotes the linear address.
    virtual void formatIdsAddress(CpuAddress& result, std::uint32_t linear, const CpuAddress& templ) = 0;
    // The data source of the address's space (the default space when the address says 4), or null.
    virtual KivDataSrc* getDataSrc(const CpuAddress& address, int defaultSpace) = 0;
};
