#pragma once
// The connection dialogs as the module asks for them, shown on the GUI thread whatever thread connects.

#include "tools/Brevoc/EmulatorSearch.h"

namespace brevoc {

class DeviceScan;
class LinkFactory;

class QtConnectDialogs final : public ConnectDialogs {
public:
    // `links` serves the advanced dialog's help buttons and may be null.
    QtConnectDialogs(DeviceScan& scan, LinkFactory* links) : scan_(scan), links_(links) {}

    bool aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) override;
    bool selectInterface(const std::string& choices, std::string& specification) override;
    std::unique_ptr<ProgressDisplay> openProgress(const std::string& specification) override;

private:
    DeviceScan& scan_;
    LinkFactory* links_;
};

} // namespace brevoc
