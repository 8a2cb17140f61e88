#pragma once
// OpenOCD driving a simulated chain through its remote_bitbang adapter, so that a tool nobody here
// wrote scans the same TAPs as the chain layer.

#include "RemoteBitbang.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace jtagchain {

// OpenOCD on the chain's remote_bitbang port running `commands`; its log.
inline std::string runOpenOcd(sim::TapChain& chain, const std::vector<std::string>& commands,
                              std::vector<std::string> taps = {
                                  "jtag newtap d2 tap -irlen 6 -expected-id 0x0badc0df",
                                  "jtag newtap d1 tap -irlen 5",
                                  "jtag newtap d0 tap -irlen 4 -expected-id 0x1234567f"}) {
    std::mutex lock;
    sim::RemoteBitbang bitbang(chain, lock);
    if (!bitbang.start())
        return {};
    TempFolder folder;
    const std::string log = folder.file("openocd.log");
    // OpenOCD declares the TAP nearest TDO first.
    std::vector<std::string> argv{"openocd",
                                  "-l",
                                  log,
                                  "-c",
                                  "adapter driver remote_bitbang",
                                  "-c",
                                  "remote_bitbang host 127.0.0.1",
                                  "-c",
                                  "remote_bitbang port " + std::to_string(bitbang.port()),
                                  "-c",
                                  "transport select jtag"};
    for (const auto& tap : taps) {
        argv.push_back("-c");
        argv.push_back(tap);
    }
    argv.push_back("-c");
    argv.push_back("init");
    for (const auto& command : commands) {
        argv.push_back("-c");
        argv.push_back(command);
    }
    argv.push_back("-c");
    argv.push_back("shutdown");
    captureOutput(argv);
    bitbang.stop();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool haveOpenOcd() {
    bool ok = false;
    captureOutput({"openocd", "--version"}, &ok);
    return ok;
}

} // namespace jtagchain
