// The C3x emulator object's life in the process: construction, destruction, and the count of live objects
// with the link that a second object shares with the first.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <mutex>

namespace {

// Every emulator object of the process; a second one shares the first one's link.
std::mutex processMutex;
int liveObjects = 0;
IOrvCom* sharedLink = nullptr;

} // namespace

OrvEmuUrdo::OrvEmuUrdo() {
    setName("ETMS320");
    setVersion(234);
    std::lock_guard lock(processMutex);
    ++liveObjects;
}

OrvEmuUrdo::~OrvEmuUrdo() {
    TraceTerm();
    attachLog(nullptr);
    if (linkOpen_ && accessible_)
        transport_.simple(UrdoTransport::BREAK_CLEAR_ALL);
    breaks_.reset();
    setup_.reset();
    resource_.reset();
    if (linkOpen_)
        releaseCreatedLink();
    std::lock_guard lock(processMutex);
    if (--liveObjects == 0)
        sharedLink = nullptr;
}

int OrvEmuUrdo::liveCount() {
    std::lock_guard lock(processMutex);
    return liveObjects;
}

IOrvCom* OrvEmuUrdo::shareLink(IOrvCom* link, bool& only) {
    std::lock_guard lock(processMutex);
    only = liveObjects == 1;
    if (only)
        sharedLink = link;
    return sharedLink;
}
