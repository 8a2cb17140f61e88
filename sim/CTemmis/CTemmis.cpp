// The serial link module: one link object per serial port, with the parameters "port" (the COM
// number), "baud", "timeout" (seconds), "xon" and "_log"; the pseudo-terminals it serves need no flow
// control, so "xon" is kept only to be given back. The host setting "SPORT_COM<n>" in the environment names
// the terminal that stands for COM<n>; without it COM<n> is /dev/ttyS<n-1>.

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "SerialPort.h"
#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

// How long a receive waits for the bytes it asks for.
constexpr int receiveTimeoutMs = 1000;
constexpr const char* NOT_OPEN = "Link not open";
constexpr const char* parameterNames[] = {"port", "baud", "timeout", "xon", "_log"};
constexpr int parameterCount = 5;

class CTemmis final : public OrvCom {
public:
    CTemmis() {
        setName("SPORT");
        setVersion(100);
    }

    int ParamCount() override { return parameterCount; }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= ParamCount())
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, parameterNames[index]);
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        const std::string* value = parameter(name);
        if (value == nullptr)
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value->c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        std::string* stored = parameter(name);
        if (stored == nullptr || value == nullptr)
            return OrvCom::ParamSet(name, value);
        *stored = value;
        return 1;
    }

    int Open() override {
        if (!serial_.open(device(), baud_)) {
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
        const int seconds = std::atoi(timeout_.c_str());
        return serial_.receive(buffer, size, seconds > 0 ? seconds * 1000 : receiveTimeoutMs);
    }
    int rxNoWait(int size, unsigned char* buffer) override {
        if (!serial_.isOpen() || size < 0 || buffer == nullptr)
            return 0;
        return serial_.receiveWaiting(buffer, size);
    }

private:
    std::string* parameter(const char* name) {
        if (name == nullptr)
            return nullptr;
        if (strcasecmp(name, "port") == 0)
            return &port_;
        if (strcasecmp(name, "baud") == 0)
            return &baud_;
        if (strcasecmp(name, "timeout") == 0)
            return &timeout_;
        if (strcasecmp(name, "xon") == 0)
            return &xon_;
        if (strcasecmp(name, "_log") == 0)
            return &log_;
        return nullptr;
    }
    std::string device() const {
        const std::string setting = "SPORT_COM" + port_;
        if (const char* terminal = std::getenv(setting.c_str()); terminal != nullptr && *terminal != '\0')
            return terminal;
        const int number = std::atoi(port_.c_str());
        return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
    }

    std::string port_ = "1";
    std::string baud_ = "9600";
    std::string timeout_ = "5";
    std::string xon_ = "0";
    std::string log_ = "0";
    sim::SerialPort serial_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<CTemmis, IOrvCom>(record, IORV_COM_NAME, "CTemmis");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
