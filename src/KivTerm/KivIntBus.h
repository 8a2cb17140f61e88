#pragma once
// The key and break bus of a terminal: the last key typed while no line input was pending, or a break
// request (1). The terminal writes it, the shell polls it between lines and clears what it takes.

#include <atomic>
#include <cstdint>

#include "core/KivServer.h"

class KivIntBus : public KivServer {
public:
    static constexpr std::int32_t breakRequest = 1;

    KivIntBus() : KivServer("KivIntBus") {}
    ~KivIntBus() { shutdown(); }

    // 0 nothing pending, 1 break, any other value a key code.
    std::atomic<std::int32_t> key{0};
    // The terminal window owning the bus (stored when it is first shown), null for a window-less
    // terminal. A process-local pointer: it never leaves the program.
    std::atomic<void*> window{nullptr};
};
