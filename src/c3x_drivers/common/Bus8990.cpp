/*
 * Polls one controller status bit until it reaches the wanted level or the time limit runs out,
 * with a clock that tests can replace.
 */
#include "Bus8990.h"

#include <chrono>

namespace c3x {

ReadyWait::ReadyWait()
    : seconds([] {
          return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
      }) {}

bool ReadyWait::poll(Bus8990& bus, std::uint16_t base, std::uint16_t offset, std::uint16_t mask,
                     int level) const {
    const auto satisfied = [&] {
        bus.write(std::uint16_t(base + MINOR_CMD), STATUS_LATCH);
        return ((bus.read(std::uint16_t(base + offset)) & mask) != 0) == (level != 0);
    };
    for (int i = 0; i < spins; ++i)
        if (satisfied())
            return true;
    // The clock is first read here, so a bit that settles within the quick polls costs no clock
    // call.
    const std::int64_t start = seconds();
    while (seconds() - start < limitSeconds)
        if (satisfied())
            return true;
    return false;
}

} // namespace c3x
