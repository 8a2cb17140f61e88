/*
 * Answers a DeviceScan from public members that a test fills in directly, so each call returns
 * whatever those members hold at that moment.
 */
#pragma once

#include "tools/Brevoc/SelectInterfaceModel.h"

#include <map>

namespace brevoc {

// Devices as a re-scan would find them on a test machine.
class TestScan final : public DeviceScan {
public:
    std::vector<DeviceItem> usbItems() override { return usb; }
    std::vector<ParallelPortEntry> parallelPorts() override { return parallel; }
    SerialPortState serialPort(int number) override {
        // A number that is not in the map counts as Absent.
        auto found = serial.find(number);
        return found == serial.end() ? SerialPortState::Absent : found->second;
    }
    bool rlinkPresent() override { return rlink; }

    std::vector<DeviceItem> usb;
    std::vector<ParallelPortEntry> parallel;
    std::map<int, SerialPortState> serial;
    bool rlink = false;
};

} // namespace brevoc
