#pragma once
// What the serial, parallel and network-server link pages edit, without their windows. A serial or
// parallel page bound to a record-protocol server (through its gate) reads the server's port when it is
// entered and hands the edited values to the server, and to the settings under the server's name, on
// OK; an unbound page is filled and read back by its opener.

#include "RecordProtocolStack/RPServer.h"
#include "core/KivGate.h"

#include <cstdint>
#include <string>

class KivPropertyCommData {
public:
    KivPropertyCommData();

    void activate();
    void ok();

    KivGate<RPServer> serialServer{"KivPropertyComm.serialServer"};
    std::string device = "COM1";  // port
    std::string params = "57600"; // baud rate
    std::int32_t modified = 0;
};

class KivPropertyParallelData {
public:
    static constexpr const char* DirectNote =
        "Parallel Port Mode selection is disabled because the parallel port is directly connected to the "
        "target.";
    // This system reaches no parallel port directly, as on the systems where the address is not chosen.
    static constexpr bool ioAddressSelectable = false;

    void activate();
    void deviceChanged();
    void autoEppClicked();
    void modeChanged();
    void ok();
    bool modeSelectable() const { return portMode >= 0; }

    KivGate<RPServer> parallelServer{"KivPropertyComm.parallelServer"};
    std::int32_t device = -1; // 0 for "LPT1"
    std::string ioAddress;
    std::int32_t portMode = -1; // 0 "Standard", 1 "EPP"; -1 when the mode cannot be chosen
    std::int32_t autoEpp = 0;
    std::string note;
    std::int32_t modified = 0;
};

// The address that a parallel device index stands for, or null outside 0 to 7.
const char* parallelDeviceAddress(std::int32_t device);

class KivPropertyServerData {
public:
    KivGate<KivServer> tcpIpServer{"KivPropertyServer.tcpIpServer"};
    std::string address;
    std::int32_t port = 2000;
    std::int32_t modified = 0;
};
