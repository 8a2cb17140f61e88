#pragma once
// One address space of a universe: the data source that serves it and the cache in front of that source.
// The creator sets the index and connects both gates.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivDataSrc/KivDataSrc.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

class CpuAddressSpace final : public KivServer {
public:
    // The gates are named by the server's name followed by ".dataSrc" and ".cacheDataSrc".
    CpuAddressSpace(std::string_view name, std::string_view description);
    ~CpuAddressSpace();

    // The name of the memory that serves the space, as the processor's definition names it ("Memory"):
    // what users and definitions call the space. Empty for a further space the same memory serves. The
    // server's name is the gate's, made unique within the process, and names no memory.
    const std::string& getDescription() const { return description_; }
    std::uint16_t getIndex() const { return index_; }
    void setIndex(std::uint16_t index) { index_ = index; }
    KivGate<KivDataSrc>& dataSrc() { return dataSrc_; }
    KivGate<KivDataSrc>& cacheDataSrc() { return cacheDataSrc_; }

private:
    std::string description_;
    std::uint16_t index_ = 0;
    KivGate<KivDataSrc> dataSrc_;
    KivGate<KivDataSrc> cacheDataSrc_;
};
