#pragma once
// An emulator of the USB line as its driver presents it: descriptors, control codes 999-1019, three
// device memory spaces, sharing, and two bulk pipes that open and close. It serves one device socket in
// the class folder of the emulator line. Front ends for particular targets sit behind the pipes; this
// layer only answers what the driver itself answers. Faults come from the test that starts it, and every
// request is recorded.

#include "platform/UsbDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct UsbEndpoint {
    std::uint8_t address = 0x02;
    std::uint8_t attributes = 0x02; // bulk
    std::uint16_t maxPacket = 512;
};

struct UsbDeviceConfig {
    std::uint16_t vendor = 0x0C7E;
    std::uint16_t product = 0x0D01;
    std::uint16_t release = 0x0100;
    std::uint16_t bcdUsb = 0x0200;
    std::string productName = "USB Emulator"; // empty: the descriptor names no product string
    std::string serial;                       // empty: no serial string, the serial block tells it
    std::uint32_t blockSerial = 4711;         // the serial block at 0x1FE8 of the first memory space
    std::uint16_t blockModel = 2;
    // The interfaces of the configuration, each a list of endpoints; a pipe's index is its endpoint's
    // place in its interface.
    std::vector<std::vector<UsbEndpoint>> interfaces{
        {{0x02, 2, 512}, {0x04, 2, 512}, {0x86, 2, 512}, {0x88, 2, 512}}};
    std::uint16_t driverVersion = 0x0202;
    std::vector<std::uint8_t> escape1012{0x12, 0x34};
    std::vector<std::uint8_t> escape1013 = std::vector<std::uint8_t>(64, 0x13);
    std::vector<std::uint8_t> escape1015 = std::vector<std::uint8_t>(64, 0x15);
    std::vector<std::uint8_t> escape1019 = std::vector<std::uint8_t>(32, 0x19);
};

struct UsbRecordedRequest {
    enum Kind { Open, Control, Write, Read };
    int connection = 0;
    int pipe = platform::USB_DEVICE_ITSELF; // what the connection opened
    bool open = false;                      // an open rather than a control request
    Kind kind = Control;
    std::uint32_t function = 0; // the control code's function number (bits 2-13)
    std::uint32_t size = 0;     // a read's size, a control request's output size
    std::vector<std::uint8_t> input;
};

// What stands behind the pipes: it gets every request written to the output pipe (or sent with the
// write-read request) and answers with the pieces the input pipe gives, one piece per read at most.
using UsbPipePeer =
    std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& request)>;
// The peer that answers every request with itself.
UsbPipePeer usbEchoPeer();

class UsbDeviceSim {
public:
    static constexpr int MEMORY_SIZE = 0x10000;

    explicit UsbDeviceSim(UsbDeviceConfig config = {});
    ~UsbDeviceSim();
    UsbDeviceSim(const UsbDeviceSim&) = delete;
    UsbDeviceSim& operator=(const UsbDeviceSim&) = delete;

    // Serves the device as `name` in the class folder below the USB device folder `deviceFolder`.
    bool start(const std::string& deviceFolder, const std::string& name,
               const platform::UsbClassId& classId = platform::USB_EMULATOR_CLASS);
    void stop();
    const std::string& path() const { return path_; }

    // Faults. Opening the device refused as in use; a control function failing; a pipe refusing to open.
    void refuseOpen(bool refuse);
    void failFunction(std::uint32_t function, bool fail = true);
    void refusePipe(int pipe, std::uint32_t status = platform::UsbAccessDenied);
    // Another program's claim: the sharing state reports bit 0.
    void setSharedElsewhere(bool shared);
    // The driver's statistics that control code 1019 answers: eight 32-bit counters, little-endian
    // (counter 0 read errors corrected, counter 1 write errors corrected).
    void setStatistics(const std::array<std::uint32_t, 8>& counters);

    // The pipes. Without a peer, written bytes are taken and nothing answers.
    void setPeer(UsbPipePeer peer);
    // Called when the driver resets the device, so what stands behind the pipes can drop its state.
    void setResetHandler(std::function<void()> handler);
    // Bytes waiting on the input pipe, as one piece.
    void queueInput(std::vector<std::uint8_t> piece);
    // Faults of the pipes: a device that never answers a read (its wait elapses), where an idle one
    // completes reads empty; writes after the next `good` ones that fail; writes held until a read arrives.
    void setSilent(bool silent);
    void failWritesAfter(int good);
    void holdWritesUntilRead(bool hold);

    std::vector<UsbRecordedRequest> requests() const;
    void clearRequests();
    // Device memory of space 0, 1 or 2.
    std::uint8_t memory(int space, std::uint16_t address) const;
    void setMemory(int space, std::uint16_t address, std::uint8_t value);
    // The values written to 0xE601 of the second space, in order.
    std::vector<std::uint8_t> writesAt(int space, std::uint16_t address) const;

private:
    struct Connection {
        int fd = -1;
        int id = 0;
        bool opened = false;
        int pipe = platform::USB_DEVICE_ITSELF;
        bool sharedClaim = false;
    };

    void serve();
    // False when the connection ends.
    bool handle(Connection& connection, const platform::UsbRequest& request);
    platform::UsbReply open(Connection& connection, int pipe);
    platform::UsbReply control(Connection& connection, const platform::UsbRequest& request);
    // Nothing when the reply is held back.
    std::optional<platform::UsbReply> write(Connection& connection, const platform::UsbRequest& request);
    platform::UsbReply read(const platform::UsbRequest& request);
    std::vector<std::uint8_t> takeInput(std::size_t size);
    std::vector<std::uint8_t> deviceDescriptor() const;
    std::vector<std::uint8_t> configDescriptor() const;
    std::vector<std::uint8_t> stringDescriptor(int index) const;
    bool pipeExists(int pipe) const;
    static bool describes(const platform::UsbRequest& request);
    bool sharedNow() const;

    UsbDeviceConfig config_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread server_;

    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    int nextId_ = 1;
    bool refuseOpen_ = false;
    bool sharedElsewhere_ = false;
    std::set<std::uint32_t> failing_;
    std::map<int, std::uint32_t> refusedPipes_;
    std::vector<UsbRecordedRequest> requests_;
    std::vector<std::uint8_t> memory_[3];
    std::map<std::pair<int, std::uint16_t>, std::vector<std::uint8_t>> writes_;
    UsbPipePeer peer_;
    std::function<void()> onReset_;
    std::deque<std::vector<std::uint8_t>> input_;
    bool silent_ = false;
    int goodWrites_ = -1; // -1: every write goes
    bool holdWrites_ = false;
    std::vector<std::pair<int, platform::UsbReply>> heldWrites_; // connection fd and its reply
};

} // namespace sim
