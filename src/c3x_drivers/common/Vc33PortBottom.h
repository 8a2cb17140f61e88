#pragma once
// The VC33 scan-controller interface over a real 8990 on the host's ports: the controller functions
// program its registers through the host's port entries and hand scans to the host's scan entries.

#include "Ctl8990.h"
#include "HostScanEntries.h"
#include "ScBottom.h"

#include <cstdint>
#include <functional>

constexpr int SC_ERR_BOARD_NOT_READY = -180;

class Vc33PortBottom : public ScBottom {
public:
    Vc33PortBottom() = default;

    void setEntries(const c3x::HostEntries* entries) { bus_.setEntries(entries); }
    // The board's port base, until a port opens with one.
    void setBase(std::uint16_t base) { base_ = base; }
    std::uint16_t base() const { return base_; }
    c3x::ReadyWait& readyWait() { return bus_.readyWait(); }
    // The batched block transfer's view of the working area, given before every scan.
    std::function<void(std::uint16_t* workingArea)> handScanMemory;

    int call(int function, int portId, ScRequest& request, std::uint16_t* memory,
             std::uint16_t options) override;
    int portInit() override;
    int portCheck() override;
    void setPortOptions(std::uint16_t bits, bool on) override { ctl_.setPortOptions(base_, bits, on); }

private:
    int reset(std::uint16_t flags);
    int execute(std::uint16_t flags, std::uint16_t options);
    int scan(const ScRequest& request, std::uint16_t* memory, std::uint16_t options);

    c3x::HostBus bus_{false};
    c3x::Ctl8990 ctl_{bus_, c3x::VC33_PORT_LAYOUT};
    std::uint16_t base_ = 0;
};
