/*
 * Pauses through a replaceable function: connectWait calls what setConnectWait last stored, and
 * sleeps the calling thread while that function is empty.
 */
#include "tools/Brevoc/ConnectWait.h"

#include <chrono>
#include <thread>

namespace brevoc {

namespace {

// Being local to the function, it is constructed at the first call, so static initialisers
// elsewhere can already use it.
WaitFunction& current() {
    static WaitFunction wait;
    return wait;
}

} // namespace

void connectWait(int milliseconds) {
    if (current())
        current()(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

WaitFunction setConnectWait(WaitFunction wait) {
    WaitFunction previous = std::move(current());
    current() = std::move(wait);
    return previous;
}

} // namespace brevoc
