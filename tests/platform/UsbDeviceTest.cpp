// The USB device service against the device stand-in and against raw sockets that misbehave: listing by
// class, open by path and by pipe, control requests both ways, and no hang on a silent or dead device.

#include "platform/UsbDevice.h"
#include "UsbDeviceSim.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace platform;

// The function number sits above the two lowest bits: 1008 is 0x3F0, shifted 0xFC0, so the code is
// 0xA7F70FC0.
constexpr std::uint32_t code(std::uint32_t function) {
    return 0xA7F70000u | function << 2;
}

class UsbDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.path().c_str(), 1);
        // Short enough to keep the silent device test quick, and below the 600 ms for which
        // RawDevice stays silent.
        UsbHandle::setReplyTimeout(300);
    }
    void TearDown() override {
        // The timeout is set on the class and not on one handle, so it would otherwise carry over
        // into later tests.
        UsbHandle::setReplyTimeout(5000);
        ::unsetenv("KIV_USB_DEVICES");
    }

    TempFolder folder;
};

TEST_F(UsbDeviceTest, ListsTheAnsweringDevicesOfOneClassInNameOrder) {
    // No device has been started yet, and listing a class without devices gives an empty list.
    EXPECT_TRUE(listUsbDevices(USB_EMULATOR_CLASS).empty());
    // "b" is started before "a", so the expected order can only come from the names.
    sim::UsbDeviceSim second, first, other;
    ASSERT_TRUE(second.start(folder.path(), "b"));
    ASSERT_TRUE(first.start(folder.path(), "a"));
    UsbClassId otherClass{1};
    ASSERT_TRUE(other.start(folder.path(), "c", otherClass));
    EXPECT_EQ(usbClassFolderName(USB_EMULATOR_CLASS), "{8E16E7F7-A7F7-4DA1-B438-CE5435C094A8}");
    EXPECT_EQ(listUsbDevices(USB_EMULATOR_CLASS), (std::vector<std::string>{first.path(), second.path()}));
    second.stop();
    EXPECT_EQ(listUsbDevices(USB_EMULATOR_CLASS), std::vector<std::string>{first.path()});
}

TEST_F(UsbDeviceTest, ASecondOpenOfAHeldDeviceIsDeniedUntilTheFirstLetsGo) {
    sim::UsbDeviceSim device;
    ASSERT_TRUE(device.start(folder.path(), "dev"));
    UsbHandle first, second;
    ASSERT_EQ(first.open(device.path()), UsbOk);
    EXPECT_EQ(second.open(device.path()), UsbAccessDenied);
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_EQ(second.open(device.path()), UsbOk);
    // A path with no device behind it has a status of its own, distinct from that of a device
    // already held.
    EXPECT_EQ(first.open(folder.file("missing")), UsbNotFound);
}

TEST_F(UsbDeviceTest, PipesOpenByIndexBehindTheDevicePath) {
    sim::UsbDeviceSim device;
    ASSERT_TRUE(device.start(folder.path(), "dev"));
    UsbHandle output, input, again, missing;
    EXPECT_EQ(output.open(device.path() + "\\Pipe00"), UsbOk);
    EXPECT_EQ(input.open(device.path() + "\\Pipe02"), UsbOk);
    // Each pipe is held on its own: 0 and 2 are open side by side, but a second open of 0 is
    // denied.
    EXPECT_EQ(again.open(device.path() + "\\Pipe00"), UsbAccessDenied);
    EXPECT_EQ(missing.open(device.path() + "\\Pipe09"), UsbNotFound);
    // An index that is no number is answered like a pipe that does not exist.
    EXPECT_EQ(missing.open(device.path() + "\\Pipex"), UsbNotFound);
    auto requests = device.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests[0].open);
    EXPECT_EQ(requests[0].pipe, 0);
    EXPECT_EQ(requests[1].pipe, 2);
}

TEST_F(UsbDeviceTest, ControlRequestsCarryInputAndBoundedOutput) {
    sim::UsbDeviceSim device;
    ASSERT_TRUE(device.start(folder.path(), "dev"));
    device.setMemory(0, 0x100, 0xAB);
    UsbHandle handle;
    ASSERT_EQ(handle.open(device.path()), UsbOk);
    // The first two bytes are the address, low byte first: 0x00, 0x01 is the 0x100 set above. The
    // 2 asks for two bytes, and two come back although the reply has room for eight.
    std::uint8_t request[4] = {0x00, 0x01, 2, 0};
    std::uint8_t reply[8] = {};
    // Starts at a value no reply here can give, so the check shows that the call wrote it.
    std::size_t got = 99;
    ASSERT_EQ(handle.control(code(1008), request, sizeof request, reply, sizeof reply, &got), UsbOk);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(reply[0], 0xAB);
    // A device answering more than fits gives only what fits.
    std::uint8_t small[4];
    ASSERT_EQ(handle.control(code(1004), nullptr, 0, small, sizeof small, &got), UsbOk);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(small[0], 18);
    device.failFunction(1006);
    EXPECT_EQ(handle.control(code(1006), nullptr, 0, small, 2, &got), UsbFailed);
    // A failed request sets the count to 0, so the 4 from the call before does not remain.
    EXPECT_EQ(got, 0u);
    auto requests = device.requests();
    // Entry 0 is the open, so the first control request is entry 1.
    EXPECT_EQ(requests[1].function, 1008u);
    EXPECT_EQ(requests[1].input, std::vector<std::uint8_t>(request, request + 4));
}

// A device socket served by the test itself, answering every request with `reply` (or not at all).
class RawDevice {
public:
    // Binds and listens before the thread starts, so a handle can connect as soon as the
    // constructor returns. It serves one client and two messages, the open and one request, then
    // closes the connection.
    RawDevice(const std::string& path, std::vector<std::uint8_t> reply, bool answer)
        : path_(path), reply_(std::move(reply)), answer_(answer) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // bind makes the socket file but not the folder it lies in.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(fd_, 4);
        server_ = std::thread([this] {
            int client = ::accept(fd_, nullptr, nullptr);
            std::uint8_t buffer[256];
            // The open, then one request.
            for (int i = 0; i < 2 && client >= 0; ++i) {
                if (::recv(client, buffer, sizeof buffer, 0) <= 0)
                    break;
                if (i == 0) {
                    // A frame is a four-byte length, low byte first, and then its content. Here
                    // that is 4 bytes holding status 0, which lets the open succeed.
                    std::uint8_t ok[8] = {4, 0, 0, 0, 0, 0, 0, 0};
                    ::send(client, ok, sizeof ok, MSG_NOSIGNAL);
                } else if (answer_) {
                    ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                } else {
                    // Keeps the connection open past the 300 ms timeout, so the client has to give
                    // up by itself. Closing earlier would test a dying device instead.
                    std::this_thread::sleep_for(std::chrono::milliseconds(600));
                }
            }
            if (client >= 0)
                ::close(client);
        });
    }
    ~RawDevice() {
        // The thread ends only after a client has connected, so a test must open the device or
        // this would wait in accept without end. The listening socket is closed after the join
        // because the thread uses it.
        server_.join();
        ::close(fd_);
    }

private:
    std::string path_;
    std::vector<std::uint8_t> reply_;
    bool answer_;
    int fd_ = -1;
    std::thread server_;
};

TEST_F(UsbDeviceTest, ASilentBrokenOrDyingDeviceFailsTheRequestWithoutHanging) {
    // The second reply announces 20 bytes, sends 2 and closes. The third announces 0xFFFFFFFF
    // bytes, which is refused by its length. The fourth is a complete frame, but its 2 bytes
    // cannot hold a four-byte status, so it counts as failed and not as unanswered.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        bool answer;
        std::uint32_t status;
    } cases[] = {
        {"silent", {}, false, UsbNoReply},
        {"dies mid-frame", {20, 0, 0, 0, 0, 0}, true, UsbNoReply},
        {"frame too large", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true, UsbNoReply},
        {"frame without status", {2, 0, 0, 0, 0, 0}, true, UsbFailed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new name: the socket file of the one before is still there, and bind
        // fails on an existing path.
        std::string path = usbClassFolder(USB_EMULATOR_CLASS) + "/raw" + std::to_string(n++);
        RawDevice device(path, c.reply, c.answer);
        UsbHandle handle;
        ASSERT_EQ(handle.open(path), UsbOk);
        std::uint8_t out[16];
        std::size_t got = 7;
        EXPECT_EQ(handle.control(code(1004), nullptr, 0, out, sizeof out, &got), c.status);
        EXPECT_EQ(got, 0u);
        // The stream is out of step after such a reply; the handle is given up.
        EXPECT_FALSE(handle.isOpen());
    }
}

TEST(UsbWireTest, RequestsAndRepliesRoundTripAndMalformedOnesAreRefused) {
    UsbRequest request;
    request.kind = UsbRequest::Control;
    request.code = 0xA7F70FC0;
    request.outSize = 64;
    request.input = {1, 2, 3};
    auto decoded = decodeUsbRequest(encodeUsbRequest(request));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->code, request.code);
    EXPECT_EQ(decoded->outSize, 64u);
    EXPECT_EQ(decoded->input, request.input);
    EXPECT_FALSE(decodeUsbRequest(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(decodeUsbRequest(std::vector<std::uint8_t>{2, 0, 0}));
    EXPECT_FALSE(decodeUsbRequest(std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(decodeUsbRequest(std::vector<std::uint8_t>{9, 0}));
    // One byte short of the four-byte status.
    EXPECT_FALSE(decodeUsbReply(std::vector<std::uint8_t>{0, 0, 0}));
    // A reply with an error status can still carry data, and both come through.
    auto reply = decodeUsbReply(encodeUsbReply({UsbAccessDenied, {7}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, UsbAccessDenied);
    EXPECT_EQ(reply->data, std::vector<std::uint8_t>{7});
}

} // namespace
