/*
 * Blocks the calling thread for the low 16 bits of the argument, so 65536 returns at once.
 */
#include "DelayMs.h"

#include <chrono>
#include <thread>

int DelayMs(int ms) {
    ms &= 0xFFFF;
    if (ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
