#pragma once
// The simulated 80186 emulator as a process of its own, reached through the serial link library on a
// port of the test's choosing, with a record-protocol server over the link. Ended whatever the outcome.

#include <cstdlib>
#include <string>
#include <vector>

#include "RecordProtocolStack/RSPServer186.h"
#include "SimulatorProcess.h"
#include "core/OrvComDLL.h"

class Ice186Serial {
public:
    // options: the simulator's own ("--covered 0x10 0x12", "--fault negative" ...).
    Ice186Serial(int port, std::vector<std::string> options, const char* serverName)
        : emulator_(withProgram(std::move(options))), link_("SPORT", KIV_BIN_DIR), rsp(serverName) {
        if (emulator_.firstLine().empty() || !link_.IsLoaded())
            return;
        setenv(("SPORT_COM" + std::to_string(port)).c_str(), emulator_.firstLine().c_str(), 1);
        link_.ParamSet("port", std::to_string(port).c_str());
        link_.ParamSet("baud", "115200");
        open_ = link_.Open() == 1;
        rsp.setComm(&link_);
    }
    ~Ice186Serial() {
        rsp.setComm(nullptr);
        if (open_)
            link_.Close();
    }
    // The simulator started and the link is open.
    bool ready() const { return open_; }

private:
    static std::vector<std::string> withProgram(std::vector<std::string> options) {
        options.insert(options.begin(), std::string(KIV_SIM_DIR) + "/ICE186");
        return options;
    }

    SimulatorProcess emulator_;
    OrvComDLL link_;
    bool open_ = false;

public:
    RSPServer186 rsp;
};
