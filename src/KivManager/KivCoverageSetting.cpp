#include "KivManager/KivCoverageSetting.h"

#include <strings.h>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

namespace {
constexpr const char* coverageKey = "Coverage";
} // namespace

void restoreCoverage(const std::string& target, OrvCvrgServer& server) {
    std::string command;
    {
        KivKey<KivConfig> config{kivConfigGate};
        if (!config || !config->readString(1, target.c_str(), coverageKey, command))
            return;
    }
    // Only what saveCoverage writes is run: the settings file is no place for file commands such as save.
    if (strncasecmp(command.c_str(), "enable", 6) != 0 || (command.size() > 6 && command[6] != ' '))
        return;
    server.Execute(command.c_str(), nullptr);
}

void saveCoverage(const std::string& target, OrvCvrgServer& server) {
    KivKey<KivConfig> config{kivConfigGate};
    if (config)
        config->writeString(1, target.c_str(), coverageKey, server.State() != 'D' ? "enable" : "");
}
