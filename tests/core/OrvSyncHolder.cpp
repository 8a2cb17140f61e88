// A second process for the lock test: takes the emulator lock of a product, tells the test through the
// named event, holds the lock for a while and gives it back.
//   OrvSyncHolder PRODUCT EVENT HOLD_MS

#include "FramedPeer.h"
#include "core/ComProtocolDummy.h"
#include "platform/NamedEvent.h"

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4)
        return 9;
    sim::FramedPeer link;
    link.setProduct(argv[1]);
    ComProtocolDummy protocol;
    protocol.Attach(link.asInterface());
    OrvLockHandle lock = protocol.LockCreate();
    if (!lock || !protocol.LockWait(lock, 10000))
        return 2;
    platform::NamedEvent held;
    if (!held.open(argv[2]))
        return 3;
    held.set();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    protocol.LockRelease(lock);
    protocol.LockDestroy(lock);
    return 0;
}
