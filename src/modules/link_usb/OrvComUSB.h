#pragma once
// The link object of the USB emulators: parameters, opening a device by path, index or serial number,
// shared or held alone, reset, the escape codes, its logs and the access lock.

#include "core/OrvCom.h"
#include "modules/link_usb/UsbAccessLock.h"
#include "modules/link_usb/UsbDescriptors.h"
#include "modules/link_usb/UsbDriver.h"
#include "modules/link_usb/UsbFramer.h"
#include "modules/link_usb/UsbLog.h"
#include "modules/link_usb/UsbTextTarget.h"
#include "platform/UsbDevice.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the link takes from the computer it runs on; tests hand in their own.
struct UsbHost {
    int processors = 1;
    std::string modulePath; // the module library's own file; empty when unknown
    // The clock and the pause of the transfers' waits, in milliseconds; empty: the real ones.
    std::function<std::int64_t()> now;
    std::function<void(int)> sleep;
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
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;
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
    std::string getFramer() const { return framerText_; }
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
    // Transfers.
    bool transferRefused();
    int send(int count, const unsigned char* bytes);
    // The wait for a started write and the fetch of its count, each step marked in the performance log.
    std::uint32_t completeWrite(std::size_t& written);
    int writePiece(const unsigned char* bytes, int count);
    int receive(int count, unsigned char* buffer, bool waiting);
    int readSize(int wanted) const;
    int handOut(unsigned char* buffer, int count);
    int writeRead(int count, const unsigned char* bytes, int wanted, unsigned char* buffer);
    int overlapped(int count, const unsigned char* bytes, int wanted, unsigned char* buffer);
    int finishReply(int received, int wanted, unsigned char* buffer);
    void shortReply(const char* format, int received, int wanted);
    // `forced` level bits shape the line as if they were set.
    void logData(const char* prefix, const unsigned char* bytes, int count, int forced = 0);
    void clearInput() { inputFill_ = inputPos_ = 0; }
    bool framerEnabled() const { return framer_.enabled(); }
    int directReceive(int count, unsigned char* buffer, bool waiting);
    int framedReceive(int count, unsigned char* buffer, bool waiting);
    // False when the frame could not be collected; `result` then holds what the read returns.
    bool collectFrame(bool waiting, int handedOut, int& result);
    void frameDecoded(const UsbFramer::Frame& decoded);
    void frameError(const std::string& text);
    void showOnTerminal(const UsbFramer::Frame& decoded);
    int setDump(const char* value);
    int timeoutMs() const { return timeout_ * 1000; }

    // Set the error text unless one is set; the texts that the transfers give only when nothing else went
    // wrong before.
    void failOnce(const char* text);
    void failOnceWith(const char* format, std::uint32_t status);
    int fail(const char* text);
    int failWith(const char* format, unsigned long error);
    void info(const char* text);
    void writeLog(int kind, const char* text, int forced = 0);

    UsbHost host_;
    std::string device_;
    bool opened_ = false;
    std::unique_ptr<platform::UsbHandle> handle_, outputPipe_, inputPipe_;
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
    std::string framerText_;
    std::uint32_t modeWord_ = 0;

    std::vector<std::uint8_t> input_ = std::vector<std::uint8_t>(MAX_TRANSFER_SIZE);
    int inputFill_ = 0; // bytes not yet handed out, from inputPos_
    int inputPos_ = 0;
    bool partial_ = false; // this transfer returns as soon as anything came
    UsbFramer framer_;
    std::vector<std::uint8_t> channel0_; // channel-0 bytes of the last frame not yet handed out
    std::size_t channel0Pos_ = 0;
    std::uint8_t frame_[UsbFramer::FRAME_SIZE] = {};
    int frameFill_ = 0; // bytes of a frame still being collected

    UsbTextTarget dump_;
    UsbTextTarget terminal_;
    bool usesSharedLog_ = false;
    std::FILE* logFile_ = nullptr;
    UsbPerfLog perf_;
    UsbAccessLock accessLock_;
};
