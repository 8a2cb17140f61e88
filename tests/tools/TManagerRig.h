/*
 * Gives each test its own working folder, registry and environment, then lets it start the
 * emulated device, the manager program and debuggers as separate processes. The programs find each
 * other through paths in that folder, which SetUp exports before anything is started. A test calls
 * startEmulator or startHost as it needs them, and TearDown ends both before it restores the
 * environment. The asserts in the start helpers leave only the helper, so a test that must stop
 * there has to check for failure itself.
 */
#pragma once
// What the target-manager tests run side by side: the simulated Strovik behind its USB device, the
// stand-in manager program and debuggers, in a folder, a registry and named locks of their own.

#include "UsbEmulatorShows.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include "TManagerProcess.h"
#include "TManagerTestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

class TManagerRig : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder belongs to the whole process, so it is remembered here and restored
        // in TearDown, before the registry member removes the folder the test was working in.
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(registry.folder.path());
        ::setenv("KIV_USB_DEVICES", file("usb").c_str(), 1);
        ::setenv("KIV_UORVJTAG_LOG", file("jtag.log").c_str(), 1);
        ::unsetenv("KIV_UORVJTAG_ANSWER");
    }
    void TearDown() override {
        // Ends the manager program first, while its device is still there; its destructor closes
        // the input and waits up to ten seconds before killing it.
        host.reset();
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv("KIV_UORVJTAG_LOG");
        ::unsetenv("KIV_UORVJTAG_ANSWER");
        std::filesystem::current_path(previousFolder_);
    }

    std::string file(const std::string& name) const { return registry.folder.file(name); }

    void startEmulator() {
        ASSERT_TRUE(device.start({KIV_STROVIK_USB, file("usb"), "strovik", "5001"})) << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
    }
    // The manager program, which finds the recording JTAG configuration before the real one.
    void startHost() {
        host = std::make_unique<TManagerProcess>(std::vector<std::string>{
            KIV_TMANAGER_HOST, KIV_BIN_DIR, std::string(KIV_TESTLIB_DIR) + "/tmanager_host"});
        ASSERT_TRUE(host->started());
        ASSERT_EQ(host->line().value_or(""), "ready 1") << host->errors();
    }
    std::unique_ptr<TManagerProcess> startDebugger(const std::string& specification,
                                                   const std::string& choices) {
        return std::make_unique<TManagerProcess>(
            std::vector<std::string>{KIV_TMANAGER_DEBUGGER, KIV_BIN_DIR, specification, choices});
    }
    std::string jtagLog() const {
        std::ifstream in(file("jtag.log"));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared first, so its folder exists before SetUp uses it and outlasts the processes below.
    TManagerRegistry registry;
    platform::ChildProcess device;
    std::unique_ptr<TManagerProcess> host;

private:
    std::filesystem::path previousFolder_;
};
