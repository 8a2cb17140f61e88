#pragma once
// Link tests of the older units: the unit's test firmware is switched on by one framed packet, then
// driven with raw command bytes; every run is timed and reported as one result line.

#include "diag/Sondrel/legacy/LegacyClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class IOrvCom;

namespace sondrel {

// "?", payload length (16-bit little-endian), payload, 0 minus the payload sum (16-bit little-endian).
std::vector<std::uint8_t> legacyTestPacket(const std::vector<std::uint8_t>& payload);

class LegacyLinkTests {
public:
    static constexpr int MaxTestCount = 65535;
    static constexpr int BufferSize = 16384;

    // Makes the second link of the parallel loop test, unopened; null when there is none. By default the
    // parallel-port module "CDolvan" beside the program.
    using ParallelLinkMaker = std::function<std::shared_ptr<IOrvCom>()>;

    explicit LegacyLinkTests(LegacyClock& clock = LegacyClock::system()) : clock_(clock) {}

    void setTestLink(IOrvCom* link) { link_ = link; }
    void setTestOutput(std::ostream* out) { out_ = out; }
    void setParallelLinkMaker(ParallelLinkMaker maker) { parallelLinkMaker_ = std::move(maker); }
    void clearTestCounters();
    void formatTestResult(std::string& text) const;

    // 1 passed, 0 failed. Frames and replies are limited to the 16384-byte buffers.
    int legacyFrameTest(int cnt, int txd, int in, int outf, int out, int start, int incr);
    // Echo mode (packet 80), then count records answered by one byte 1E each; 1 passed, 0 failed.
    int echoTest(int count, int delayMs);
    // A buffer of size pseudo-random bytes looped back once, then count times in loop mode.
    int bufferLoopTest(int count, int size);
    // count requests 10 03, each answered by n replies of size bytes counting from start by incr.
    void streamTest(int count, int n, int w, int size, int start, int incr);
    // Packets 10 05 with the data, count times; nothing is answered.
    void sinkTest(int count, int length, const std::uint8_t* data);
    // Packets 10 06 with the data, each answered by the data's 16-bit sum; 1 when all requests ran.
    int checksumTest(int count, int length, const std::uint8_t* data);
    // A pattern written on the unit's parallel port comes back over the test link and is compared; then
    // the first wrong byte (or AA) is written again and again until the unit is powered down.
    // 1 ran to the end, 0 failed early.
    int parallelLoopTest();
    // The seven frame-test runs with their lines, or on a serial link the parallel loop test instead;
    // true when every run passed.
    bool testConnection();

    std::uint32_t elapsedMs = 0, framesSent = 0, bytesSent = 0, framesReceived = 0, bytesReceived = 0,
                  errors = 0;

private:
    struct FrameRun;

    // Switches the unit's test firmware on and passes it the frame test's parameters and count.
    bool startFrameTest(int cnt, int txd, int in, int outf, int out, int start, int incr);
    void say(const std::string& text);
    void sayWithLinkError(const std::string& text);
    bool send(const std::vector<std::uint8_t>& bytes, int txd);
    bool receive(std::uint8_t* bytes, int count);
    void sayBytes(const std::uint8_t* bytes, int count, const char* format);
    void requestLogDump();

    LegacyClock& clock_;
    IOrvCom* link_ = nullptr;
    std::ostream* out_ = nullptr;
    ParallelLinkMaker parallelLinkMaker_;
};

} // namespace sondrel
