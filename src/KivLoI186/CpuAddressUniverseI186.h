#pragma once
// The address universe of an 80186 target: segment:offset addressing over one memory space, with the
// I/O ports, the peripheral control block and the registers as three further spaces it creates itself.
// Segment-relative addresses take their segment from the CPU layer's registers.

#include <cstdint>
#include <memory>
#include <string_view>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLoI186/KivLoCpu186.h"

class CpuAddressUniverseI186 : public CpuAddressUniverse {
public:
    // The memory space reads through the cache given for it; the other spaces have no cache of their own.
    // The CPU gate is named by the universe's name followed by "-cpu".
    CpuAddressUniverseI186(std::string_view name, KivDataSrc* memory, KivDataSrc* memoryCache, KivDataSrc* io,
                           KivDataSrc* pcb, KivDataSrc* registers);
    ~CpuAddressUniverseI186() override;

    std::optional<std::uint32_t> getLinearAddress(const CpuAddress& address) override;
    bool formatAddress(std::string& text, std::uint32_t value, const CpuAddress& reference) override;
    CpuAddress formatIdsAddress(std::uint32_t linear, const CpuAddress& reference) override;
    bool getAddressFormat(const CpuAddress& address, CpuAddressFormat& format) override;

    KivGate<KivLoCpu>& cpuGate() { return cpu_; }

protected:
    std::uint32_t foldSpace(const CpuAddress& address, std::uint32_t defaultSpace) const override;

private:
    // The segment register of a segment-relative address type; empty without the CPU.
    std::optional<std::uint32_t> segmentOf(std::uint16_t type);

    std::unique_ptr<CpuAddressSpace> memory_;
    std::unique_ptr<CpuAddressSpace> io_;
    std::unique_ptr<CpuAddressSpace> pcb_;
    std::unique_ptr<CpuAddressSpace> registers_;
    KivGate<KivLoCpu> cpu_;
};
