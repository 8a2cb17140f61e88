#pragma once
// A host whose port and wait entries reach a simulated 8990, and whose scan entries are recorded: the
// entries are plain functions, so they act on the one bench that is current.

#include "HostScanEntries.h"
#include "Reg8990.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostbench {

struct ScanCall {
    std::string entry;
    std::uint16_t options, flags, direction, length;
    bool operator==(const ScanCall&) const = default;
};

struct Bench {
    sim::Reg8990 reg;
    std::uint16_t base;
    int waits = 0;
    int scanResult = 0;
    std::vector<ScanCall> scans;
    // What a receiving scan entry puts into its buffer, word by word; without one, and with a chain,
    // the scan runs on the chain.
    std::vector<std::uint16_t> answer;

    Bench(sim::Reg8990::Board board, std::uint16_t portBase, sim::TapChain* chain = nullptr);
    ~Bench();
    const c3x::HostEntries* entries() const;
};

} // namespace hostbench
