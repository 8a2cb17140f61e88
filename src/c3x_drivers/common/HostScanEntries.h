#pragma once
// The host's entries that the port bottoms call: port write and read, the wait and the scans, as the
// host hands them to `InitCom`. On this build every entry is a full pointer, where the 32-bit hosts
// passed ten 32-bit words.

#include "interfaces/UrdoDriver.h"

#include "Bus8990.h"

#include <cstdint>

namespace c3x {

using HostEntries = UrdoScanCallbacks;

// Port accesses through entries 1 and 2; the wait through entry 3 when `hostWait`, else polled here.
class HostBus : public Bus8990 {
public:
    explicit HostBus(bool hostWait) : hostWait_(hostWait) {}
    void setEntries(const HostEntries* entries) { entries_ = entries; }
    const HostEntries* entries() const { return entries_; }
    ReadyWait& readyWait() { return wait_; }

    void write(std::uint16_t port, std::uint16_t value) override;
    std::uint16_t read(std::uint16_t port) override;
    bool waitBit(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) override;

private:
    const HostEntries* entries_ = nullptr;
    bool hostWait_;
    ReadyWait wait_;
};

// A scan handed to the host's scan entries, the entry chosen by the data direction; `memory` holds
// `memoryWords` words. The entry's result, `invalid` for the capture direction, or `outside` when the
// scan's data would run past the scan memory.
struct HostScan {
    std::uint16_t options = 0;
    std::uint16_t flags = 0;
    std::uint16_t direction = 0;
    std::uint32_t length = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};
int runHostScan(const HostEntries* entries, const HostScan& scan, std::uint16_t* memory,
                std::uint32_t memoryWords, int invalid, int outside);

} // namespace c3x
