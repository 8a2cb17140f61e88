// The Strovik line's link tests against an emulator whose every answer comes from the input: the
// connection check, the echo test's comparison, the read tests, the histogram, the long transfer, the
// fast read and the random command test. Each write is answered by the next slice of the input, its
// first byte giving the length. A test that fails must say why, in the log or in its error text.

#include "diag/Sondrel/UsbConnectionTest.h"

#include "FramedPeer.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Moves a fifth of a second at every reading, so every test bounded by wall-clock seconds ends soon.
class MovingClock final : public sondrel::LegacyClock {
public:
    std::int64_t seconds() override { return (now_ += 200000) / 1000000; }
    std::int64_t milliseconds() override { return (now_ += 200000) / 1000; }
    std::int64_t microseconds() override { return now_ += 200000; }
    void sleep(int ms) override { now_ += ms > 0 ? ms * 1000 : 1; }

private:
    std::int64_t now_ = 0;
};

class ScriptedUsbLink final : public sim::FramedPeer {
public:
    ScriptedUsbLink() : sim::FramedPeer("OrvComUSB") {}
    int ComEscape(int code, void* data) override {
        if (code != 0x1019 || !data || statisticsRefused)
            return 0;
        std::memset(data, 0, 32);
        return 1;
    }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override {
        if (tx(txCount, txBytes) != txCount)
            return -1;
        return rx(rxSize < 0 ? -rxSize : rxSize, rxBuffer);
    }
    bool statisticsRefused = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    std::size_t pos = 1;
    ScriptedUsbLink link;
    link.Open();
    link.setParameter("*info", options & 0x80 ? "USB2" : "USB");
    link.statisticsRefused = options & 0x40;
    link.setRawHandler([&](const std::vector<unsigned char>&) {
        std::vector<unsigned char> reply;
        if (pos < size) {
            const std::size_t wanted = data[pos++];
            const std::size_t length = std::min<std::size_t>(wanted, size - pos);
            reply.assign(data + pos, data + pos + length);
            pos += length;
        }
        return reply;
    });
    MovingClock clock;
    sondrel::UsbConnectionTest test(clock);
    std::ostringstream log;
    test.SetOutput(&log, 99);
    test.LinkAttach("Com", link.asInterface());

    int result = 1;
    const std::uint8_t pattern[6] = {0x00, 0xFF, 0xAA, 0x55, 0x01, 0x80};
    switch (options & 0x0F) {
    case 0:
        result = test.verifyConnection(0xFF) && test.echoBackTest(3, 6, 4, pattern);
        break;
    case 1:
        result = test.verifyConnection(options & 0x10 ? 0x84 : 4);
        break;
    case 2:
        result = test.readSpeedTest(3, 16, options & 0x10 ? 16 : 4);
        break;
    case 3:
        result = test.jtagRandomTest(200);
        break;
    case 4:
        result = test.Execute("USBHist -time 1");
        break;
    case 5:
        result = test.Execute("USBError -time 1");
        break;
    case 6:
        result = test.Execute("USBRead");
        break;
    case 7:
        result = test.Execute("Reliability");
        break;
    default:
        result = test.verifyConnection(0x80);
        break;
    }
    if (!result) {
        char error[ORV_TEST_ERROR_SIZE] = {};
        test.LastError(error);
        // The one silent refusal: a JTAG mode whose status says the switch did not happen.
        const bool silentStatus = (options & 0x0F) == 1 || (options & 0x0F) >= 8 || (options & 0x0F) == 6;
        if (log.str().empty() && error[0] == '\0' && !silentStatus)
            __builtin_trap();
    }
    return 0;
}
