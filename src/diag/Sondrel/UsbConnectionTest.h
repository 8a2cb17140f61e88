#pragma once
// The link tests the diagnostics program carries for emulators of the Strovik line: data echoed back in
// the firmware's echo mode, transfer performance, a histogram of USB response times, a long transfer
// with the driver's error statistics, a fast read, and a random command test of the JTAG controller.
// Every duration runs on the clock it is given, so tests drive it without waiting.

#include "diag/Sondrel/legacy/LegacyClock.h"
#include "diag/test_interface/OrvTestBase.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IOrvCom;

namespace sondrel {

// The driver statistics record of escape 0x1019: counter 0 read errors corrected, 1 write errors
// corrected. Empty when the driver did not give all of it.
std::optional<std::array<std::uint32_t, 8>> readDriverStatistics(IOrvCom* link);

// Two blanks, the label, ": ", then " %02X" per byte; above 16 bytes the first 7, "  ... ", the last 7.
void hexDumpLine(std::ostream& out, const char* label, int length, const std::uint8_t* data);

class UsbConnectionTest : public OrvTestBase {
public:
    static constexpr int kTestCount = 6;
    static constexpr int kRandomCommands = 50000;
    // The random test's first line names its start value with this label, the text the firmware team's
    // reports have always carried.
    static constexpr const char* kStartValueLabel = "  Seed=";
    // The bounds in microseconds of the response-time histogram's 41 bins.
    static const std::array<std::int64_t, 42> kHistogramBounds;

    explicit UsbConnectionTest(LegacyClock& clock = LegacyClock::system());

    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;
    int LinkGetCount() override { return 1; }
    int LinkGetID(int index) override { return index == 0 ? 0 : -1; }
    const char* LinkGetName(int index) override { return index == 0 ? "IOrvCom" : ""; }
    void* LinkGetInterface(int index) override;
    int Init() override { return 1; }
    int Count() override { return kTestCount; }
    int Descr(int index, char* name, char* description) override;
    int Execute(const char* command) override;

    // The inner operations, open to the tests.
    int verifyConnection(int mode);
    int echoBackTest(int count, int writeLength, int readLength, const std::uint8_t* data);
    int readSpeedTest(int blocks, int size, int chunk);
    int jtagRandomTest(int count);

    IOrvCom* link() const { return link_; }
    int resultTime() const { return resultTime_; }
    int resultRate() const { return resultRate_; }
    // The response times of the last USBHist run, per bin.
    const std::array<int, 41>& histogram() const { return histogram_; }

private:
    int run(const std::string& name);
    int reliability();
    int perfTest(bool& skipped);
    int usbHist(int duration);
    int usbError(int duration);
    int usbRead();
    std::ostream& out() { return *output(); }
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    double secondsSince(std::int64_t startMicroseconds);

    LegacyClock& clock_;
    IOrvCom* link_ = nullptr;
    int resultTime_ = 0;
    int resultRate_ = 0;
    bool usbModule_ = false;
    bool usb11_ = false;
    bool stdLink_ = false;
    std::array<int, 41> histogram_{};
};

} // namespace sondrel
