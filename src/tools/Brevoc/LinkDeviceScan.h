#pragma once
// The re-scan of "Select Communication Interface" over the broker's link modules, the parallel port
// driver and the serial devices.

#include "tools/Brevoc/SelectInterfaceModel.h"

#include <string>

namespace brevoc {

class LinkFactory;

class LinkDeviceScan final : public DeviceScan {
public:
    explicit LinkDeviceScan(LinkFactory& links) : links_(links) {}

    std::vector<DeviceItem> usbItems() override;
    std::vector<ParallelPortEntry> parallelPorts() override;
    SerialPortState serialPort(int number) override;
    bool rlinkPresent() override;

private:
    // A link of this class that opens; its "device" parameter, or nothing.
    std::optional<std::string> openedDevice(const char* className);

    LinkFactory& links_;
};

// The device behind 'COM<n>': the host setting "SPORT_COM<n>" when set, else the n-th serial device.
std::string serialDevicePath(int number);

} // namespace brevoc
