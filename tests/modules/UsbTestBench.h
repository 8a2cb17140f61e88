#pragma once
// A USB device folder of the test's own with emulator stand-ins in it, and message boxes answered by the
// test.

#include "UsbDeviceSim.h"
#include "platform/MessageSink.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
