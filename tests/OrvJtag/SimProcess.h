#pragma once
// The simulated JTAG controller as a process of its own; its module-server and remote_bitbang ports
// come from its first line.

#include "SimulatorProcess.h"

#include <cstdio>
#include <string>
#include <vector>

namespace jtagchain {

class SimProcess : public SimulatorProcess {
public:
    explicit SimProcess(std::vector<std::string> arguments)
        : SimulatorProcess(withProgram(std::move(arguments))) {
        if (std::sscanf(firstLine().c_str(), "%d %d", &serverPort_, &bitbangPort_) != 2)
            serverPort_ = bitbangPort_ = 0;
    }
    int serverPort() const { return serverPort_; }
    int bitbangPort() const { return bitbangPort_; }

private:
    static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), std::string(KIV_SIM_DIR) + "/JtagControllerSim");
        return arguments;
    }
    int serverPort_ = 0;
    int bitbangPort_ = 0;
};

} // namespace jtagchain
