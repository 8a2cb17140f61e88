#pragma once
// A USB device folder of the test's own with emulator stand-ins in it, message boxes answered by the
// test, and terminal objects to attach.

#include "UsbDeviceSim.h"
#include "interfaces/IOrvTextOutput.h"
#include "modules/link_usb/OrvComUSB.h"
#include "platform/MessageSink.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The link's host as a test wants it: real time unless the test hands in its own clock.
inline UsbHost usbTestHost(int processors, std::string modulePath) {
    UsbHost host;
    host.processors = processors;
    host.modulePath = std::move(modulePath);
    return host;
}

// A terminal object as a target attaches it: text arrives through its text-output operation, or through
// the stream it hands out for "ostream".
class FakeTerminal final : public IOrvTextOutput {
public:
    explicit FakeTerminal(FakeTerminal* stream = nullptr) : stream_(stream) {}
    const char* InterfaceName() override { return "IOrvTextOutput"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "FakeTerminal"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char* name) override {
        return std::string(name) == "ostream" ? stream_ : nullptr;
    }
    void ReleaseInterface(IOrvInterface*) override {}
    void TextOut(const char* text, int length) override {
        outs.emplace_back(text, static_cast<std::size_t>(length));
    }

    std::string all() const {
        std::string text;
        for (const auto& out : outs)
            text += out;
        return text;
    }
    std::vector<std::string> outs;

private:
    FakeTerminal* stream_;
};

class UsbTestBench : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        previousSink = platform::setMessageSink([this](const platform::MessageRequest& box) {
            boxes.push_back(box);
            return answer;
        });
    }
    void TearDown() override {
        devices.clear();
        platform::setMessageSink(previousSink);
        ::unsetenv("KIV_USB_DEVICES");
    }

    sim::UsbDeviceSim& addDevice(const std::string& name, sim::UsbDeviceConfig config = {}) {
        devices.push_back(std::make_unique<sim::UsbDeviceSim>(std::move(config)));
        EXPECT_TRUE(devices.back()->start(folder.file("usb"), name));
        return *devices.back();
    }

    TempFolder folder;
    std::vector<std::unique_ptr<sim::UsbDeviceSim>> devices;
    std::vector<platform::MessageRequest> boxes;
    int answer = platform::AnswerNo;
    platform::MessageSink previousSink;
};
