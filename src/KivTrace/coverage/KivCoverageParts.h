#pragma once
// What the coverage services need of parts that come with the coverage server and the 80186 debug
// resources: the source-file server's names and texts, the coverage server's ranges, the emulator's
// coverage map and the debug-resource layer's controls. Those parts keep these promises; tests give
// their own.

#include <cstdint>
#include <string>

class KivSourceFiles {
public:
    virtual ~KivSourceFiles() = default;
    virtual std::string fileName(std::uint32_t source) = 0;
    // Lines count from 0.
    virtual std::string lineText(std::uint32_t source, std::uint32_t line) = 0;
};

class KivCoverageServer {
public:
    virtual ~KivCoverageServer() = default;
    virtual void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) = 0;
};

class KivCoverageMap {
public:
    virtual ~KivCoverageMap() = default;
    virtual void clear() = 0;
    virtual void refresh() = 0;
    virtual bool isRangeLoaded(std::uint32_t first, std::uint32_t last) = 0;
    virtual bool isCovered(std::uint32_t address) = 0;
    // The first address in [from, to] whose state is `covered`.
    virtual bool findRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) = 0;
    // 16-bit bus: the map counts words, not bytes.
    virtual void setBus16(bool on) = 0;
};

class KivCoverageDrm {
public:
    virtual ~KivCoverageDrm() = default;
    virtual std::int32_t control(std::int32_t code, std::uint32_t a1, std::uint32_t subKind,
                                 std::uint32_t a3) = 0;
    virtual std::int32_t controlExt(std::uint32_t code, std::uint32_t a1) = 0;
};
