#pragma once
// The SVF player on the chain layer's access over the simulated controller, with the chain's scans
// recorded, for the player's tests and its comparison with OpenOCD.

#include "ChainBench.h"
#include "OrvJtag/JtagAccess.h"
#include "ScanRecorder.h"
#include "tools/Fusewright/SvfPlayer.h"

#include <sstream>
#include <string>
#include <vector>

namespace svfbench {

using fusewright::SvfPlayer;
using jtagchain::ChainBench;
using sim::ChainStep;
using sim::TapState;

inline std::string fixture(const char* name) {
    return std::string(KIV_TEST_DATA_DIR) + "/svf/" + name;
}

inline std::uint64_t valueOf(const sim::Bits& bits) {
    return sim::valueOf(bits);
}

// The device both the player and OpenOCD scan.
inline void addDevice(sim::TapChain& chain) {
    auto& device = chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    device.addRegister(5, 16);
    device.addRegister(6, 8);
}

// One IR-4 device with IDCODE 0x1234567F (instruction 1), a 16-bit register behind 5 and an 8-bit one
// behind 6; the access on the whole chain, initialised, with the recorder attached afterwards.
struct SvfBench {
    ChainBench b;
    JtagAccess access{&b.low, nullptr, nullptr, ""};
    sim::ScanRecorder recorder;
    std::ostringstream log;
    SvfPlayer player;

    SvfBench() {
        addDevice(b.chain);
        const int lengths[] = {4};
        access.setGeometry(1, lengths);
        access.Initialize();
        access.Flush();
        b.chain.setRecorder(&recorder);
        player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&access));
        player.SetParam("IOrvLog", static_cast<std::ostream*>(&log));
        player.SetParam("DeviceName", const_cast<char*>("CPLD"));
    }
    ~SvfBench() { b.chain.setRecorder(nullptr); }
    int play(const std::string& path) { return player.Play(path.c_str()); }
    std::vector<ChainStep> scans() const { return recorder.scans(); }
    std::string steps() const {
        std::string text;
        for (const auto& s : recorder.steps())
            text += sim::ScanRecorder::describe(s) + "\n";
        return text;
    }
    std::uint64_t waited(TapState state) const {
        std::uint64_t n = 0;
        for (const auto& s : recorder.steps())
            if (s.kind == ChainStep::Wait && s.state == state)
                n += s.clocks;
        return n;
    }
};

} // namespace svfbench
