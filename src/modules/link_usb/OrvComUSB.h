#pragma once
// The link object of the USB emulators: parameters, opening a device by path, index or serial number,
// shared or held alone, reset, the escape codes, its logs and the access lock.

#include "core/OrvCom.h"
#include "modules/link_usb/UsbAccessLock.h"
#include "modules/link_usb/UsbDescriptors.h"
#include "modules/link_usb/UsbDriver.h"
#include "modules/link_usb/UsbLog.h"
#include "platform/UsbDevice.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// What the link takes from the computer it runs on; tests hand in their own.
struct UsbHost {
    int processors = 1;
    std::string modulePath; // the module library's own file; empty when unknown
};
UsbHost usbHost();

class OrvComUSB : public OrvCom {
public:
    static constexpr int VERSION = 218;
    static constexpr int DEVICE_NAME_SIZE = 256;
    static constexpr int DEFAULT_READ_SIZE = 0x10000;
    static constexpr int MAX_TRANSFER_SIZE = 0x10000;

    enum class TxRxMode { None, Overlapped, NotOverlapped };

    explicit OrvComUSB(UsbHost host = usbHost());
    ~OrvComUSB() override;

    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;
    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;

    int Open() override;
    int Close() override;
    int IsOpened() override { return opened_ ? 1 : 0; }
    int Reset() override;
    int ComEscape(int code, void* data) override;
    void SetLogFun(OrvLogFun function, void* context) override;

    int logLevel() const { return level_; }
    TxRxMode txrxMode() const { return mode_; }
    UsbAccessLock& accessLock() { return accessLock_; }
    void* linkedObject(const char* linkName) const;

private:
    struct Parameter;
    static const Parameter PARAMETERS[];
    const Parameter* findParameter(const char* name) const;

    // Parameter readers and writers, one pair per row of the table.
    std::string getInfo() const;
    std::string getProduct() const { return product_; }
    std::string getDevice() const { return device_; }
    std::string getTimeout() const;
    std::string getLog() const { return formatUsbLogLevel(level_); }
    std::string getEmpty() const { return {}; }
    std::string getTxRxMode() const;
    std::string getFastRead() const { return fastRead110_ ? "yes" : "no"; }
    std::string getMaxRead() const;
    std::string getMaxWrite() const;
    std::string getShared() const { return shared_ ? "yes" : "no"; }
    std::string getFramer() const { return framer_; }
    std::string getMode() const;
    int setRefused(const char*) { return 0; }
    int setDevice(const char* value);
    int setTimeout(const char* value);
    int setLog(const char* value);
    int setTxRxMode(const char* value);
    int setFastRead(const char* value);
    int setMaxRead(const char* value);
    int setMaxWrite(const char* value);
    int setShared(const char* value);
    int setFramer(const char* value);
    int setMode(const char* value);
    int command(const char* name, const char* value);

    int openDevice();
    std::string resolveDevicePath(); // empty with the error text set when no device answers the name
    int escapeMemory(UsbFunction function, void* data, bool write);
    int fail(const char* text);
    int failWith(const char* format, unsigned long error);
    void info(const char* text);
    void writeLog(int kind, const char* text);

    UsbHost host_;
    std::string device_;
    bool opened_ = false;
    std::unique_ptr<platform::UsbHandle> handle_, output_, input_;
    UsbDeviceDescriptor descriptor_;
    std::uint16_t usbVersion_ = 0;
    std::uint16_t driverVersion_ = 0;
    UsbBulkPipes pipes_;
    std::string product_;

    int timeout_ = 10;
    int level_ = 0;
    TxRxMode mode_;
    bool fastRead110_ = true;
    int maxRead_ = DEFAULT_READ_SIZE;
    int maxWrite_ = 0;
    bool shared_ = false;
    std::string framer_;
    std::uint32_t modeWord_ = 0;

    void* dump_ = nullptr;
    void* vioTerminal_ = nullptr;
    bool usesSharedLog_ = false;
    std::FILE* logFile_ = nullptr;
    UsbPerfLog perf_;
    UsbAccessLock accessLock_;
};
