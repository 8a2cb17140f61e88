#pragma once
// The chain geometry: the devices of a chain with their instruction register lengths, device 0 next
// to TDI, and the one device an access works on. A scan on the selected device is padded with the
// instruction registers (or bypass bits) of the devices after it first and of those before it last.

#include <vector>

class JtagGeometry {
public:
    struct Device {
        int irLength = 0;
        int irAfter = 0;  // IR bits of the devices nearer TDO
        int irBefore = 0; // IR bits of the devices nearer TDI
        int devicesAfter = 0;
        int devicesBefore = 0;
    };

    // Negative lengths count as 0; a count of 0 or less leaves an empty chain.
    void set(int count, const int* irLengths);
    int deviceCount() const { return int(devices_.size()); }
    int totalIrLength() const { return totalIr_; }
    const Device& device(int index) const { return devices_.at(std::size_t(index)); }

    // -1 or an index outside the chain selects none.
    void select(int index) { selected_ = index >= 0 && index < deviceCount() ? index : -1; }
    int selected() const { return selected_; }
    // The padding around the selected device; 0 without a selection.
    int irAfter() const { return selected_ < 0 ? 0 : devices_[std::size_t(selected_)].irAfter; }
    int irBefore() const { return selected_ < 0 ? 0 : devices_[std::size_t(selected_)].irBefore; }
    int devicesAfter() const { return selected_ < 0 ? 0 : devices_[std::size_t(selected_)].devicesAfter; }
    int devicesBefore() const { return selected_ < 0 ? 0 : devices_[std::size_t(selected_)].devicesBefore; }

private:
    std::vector<Device> devices_;
    int totalIr_ = 0;
    int selected_ = -1;
};
