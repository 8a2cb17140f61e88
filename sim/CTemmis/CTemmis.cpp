// The serial link module: one link object per serial port, with the parameters "port" (the COM
// number), "baud", "timeout" (seconds), "xon" and "_log"; the pseudo-terminals it serves need no flow
// control, so "xon" is kept only to be given back. The host setting "SPORT_COM<n>" in the environment names
// the terminal that stands for COM<n>; without it COM<n> is /dev/ttyS<n-1>.

#include <cstdlib>
#include <cstring>
#include <string>

#include "ParameterLink.h"
#include "SerialPort.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

// How long a receive waits for the bytes it asks for.
constexpr int receiveTimeoutMs = 1000;
constexpr const char* NOT_OPEN = "Link not open";

class CTemmis final : public sim::ParameterLink {
public:
    CTemmis()
        : ParameterLink("SPORT", 100,
                        {{"port", "1"}, {"baud", "9600"}, {"timeout", "5"}, {"xon", "0"}, {"_log", "0"}}) {}

    int Open() override {
        if (!serial_.open(device(), value("baud"))) {
            setErrorText(serial_.error().c_str());
            return 0;
        }
        clearErrorText();
        return 1;
    }
    int Close() override {
        serial_.close();
        clearErrorText();
        return 1;
    }
    int IsOpened() override { return serial_.isOpen() ? 1 : 0; }
    int Reset() override {
        clearErrorText();
        return 1;
    }
    int tx(int count, const unsigned char* bytes) override {
        if (!serial_.isOpen()) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        return count < 0 || bytes == nullptr ? -1 : serial_.send(bytes, count);
    }
    int rx(int size, unsigned char* buffer) override {
        if (!serial_.isOpen()) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        if (size < 0 || buffer == nullptr)
            return -1;
        return serial_.receive(buffer, size, secondsAsMs("timeout", receiveTimeoutMs));
    }
    int rxNoWait(int size, unsigned char* buffer) override {
        if (!serial_.isOpen() || size < 0 || buffer == nullptr)
            return 0;
        return serial_.receiveWaiting(buffer, size);
    }

private:
    std::string device() const {
        const std::string setting = "SPORT_COM" + value("port");
        if (const char* terminal = std::getenv(setting.c_str()); terminal != nullptr && *terminal != '\0')
            return terminal;
        const int number = std::atoi(value("port").c_str());
        return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
    }

    sim::SerialPort serial_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<CTemmis, IOrvCom>(record, IORV_COM_NAME, "CTemmis");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
