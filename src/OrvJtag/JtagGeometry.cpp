/*
 * Rebuilds the chain in two passes and drops the selection: the first sums the lengths before each
 * device, the second needs the finished total for the bits after it.
 */
#include "JtagGeometry.h"

void JtagGeometry::set(int count, const int* irLengths) {
    devices_.assign(std::size_t(count > 0 && irLengths ? count : 0), Device{});
    selected_ = -1;
    totalIr_ = 0;
    const int n = deviceCount();
    for (int i = 0; i < n; ++i) {
        devices_[std::size_t(i)].irLength = irLengths[i] > 0 ? irLengths[i] : 0;
        devices_[std::size_t(i)].irBefore = totalIr_;
        devices_[std::size_t(i)].devicesBefore = i;
        devices_[std::size_t(i)].devicesAfter = n - i - 1;
        totalIr_ += devices_[std::size_t(i)].irLength;
    }
    // Lengths 4, 5 and 6 leave the middle device 15 - 4 - 5 = 6 bits after it.
    for (auto& device : devices_)
        device.irAfter = totalIr_ - device.irBefore - device.irLength;
}
