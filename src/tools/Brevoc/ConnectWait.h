#pragma once
// The fixed waits of the search (after a reset, between modules, around a speed change). Tests put a
// recorder in place of the sleep so that no test waits.

#include <functional>

namespace brevoc {

using WaitFunction = std::function<void(int milliseconds)>;

void connectWait(int milliseconds);
// Returns the function it replaces; an empty one puts the real sleep back.
WaitFunction setConnectWait(WaitFunction wait);

} // namespace brevoc
