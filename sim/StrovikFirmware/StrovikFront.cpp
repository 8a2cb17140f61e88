/*
 * Puts a link check stage in front of the JTAG controller link. Reset() opens the stage, txrx()
 * answers matching checks itself with the configured echo, and the second check or any other
 * transfer closes it. From then on transfers go to the base class until the next Reset().
 */
#include "StrovikFront.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace sim {

int StrovikFront::Reset() {
    ++resets_;
    checking_ = true;
    const int result = JtagControllerLink::Reset();
    // The front answers the wake-up checks itself; the controller behind it stays ready for commands.
    controller().setCommandMode(true);
    return result;
}

int StrovikFront::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    static constexpr unsigned char checks[2][4] = {{0xAA, 0x55, 0xFF, 0x00}, {0xA5, 0x5A, 0x00, 0}};
    if (checking_ && txBytes) {
        for (int check = 0; check < 2; ++check) {
            const int length = check == 0 ? 4 : 3;
            // The length is compared first, so a check must arrive alone and whole in one write.
            if (txCount != length || std::memcmp(txBytes, checks[check], std::size_t(length)))
                continue;
            ++echoes_;
            // The four-byte check leaves the stage open, so it may be repeated before the
            // three-byte one.
            if (check == 1)
                checking_ = false;
            std::vector<unsigned char> echo(txBytes, txBytes + length);
            if (echo_[check] == Echo::Short)
                echo.pop_back();
            if (echo_[check] == Echo::Wrong)
                echo[0] ^= 0x01;
            // A small receive size cuts the echo, and the returned count is the cut one.
            const int n = std::min<int>(rxSize, int(echo.size()));
            if (rxBuffer && n > 0)
                std::memcpy(rxBuffer, echo.data(), std::size_t(n));
            return n;
        }
    }
    checking_ = false;
    return JtagControllerLink::txrx(txCount, txBytes, rxSize, rxBuffer);
}

int StrovikFront::ParamSet(const char* name, const char* value) {
    if (name && !strcasecmp(name, "_log"))
        logSettings_.push_back(value ? value : "");
    return JtagControllerLink::ParamSet(name, value);
}

void StrovikFront::SetLogFun(OrvLogFun function, void* context) {
    logFunction_ = function;
    logContext_ = context;
    JtagControllerLink::SetLogFun(function, context);
}

} // namespace sim
