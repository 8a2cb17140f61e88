#pragma once
// What all bridge objects of the process share: the lock that serialises them, the object that is calling
// its driver (the scan-controller ports act on it), and the table of network emulator connections, so
// that two bridges on one emulator link connect it once.

#include "interfaces/IOrvCom.h"

#include <cstdint>
#include <mutex>

class OrvComUrdo;

namespace urdo {

struct Connection {
    int useCount = 0;
    IOrvCom* link = nullptr;
    std::uint16_t firmware = 0;
};

std::recursive_mutex& bridgeLock();
OrvComUrdo*& currentBridge();
Connection* connectionTable(); // OrvComUrdo::CONNECTION_SLOTS entries

} // namespace urdo
