#include "tools/Brevoc/BuildConnectSpec.h"

#include "tools/Brevoc/ConnectSpec.h"

#include <strings.h>

namespace brevoc {

namespace {

std::string parameter(IOrvCom* link, const char* name) {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    if (!link->ParamGetValue(name, buffer))
        return {};
    buffer[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
    return buffer;
}

// Parallel-port modules before version 400 tell their mode by an "epp" number.
std::string eppMode(const std::string& epp) {
    if (epp == "1")
        return "EPP";
    if (epp == "2")
        return "AUTO,STD";
    if (epp == "3")
        return "AUTO,EPP";
    return "STD";
}

bool isClass(const char* name, const char* wanted) {
    return name && ::strcasecmp(name, wanted) == 0;
}

} // namespace

std::string buildConnectSpec(IOrvCom* link, const std::string& emulatorName) {
    std::string spec;
    if (!link)
        return spec;
    addValue(spec, "Emu", emulatorName.c_str());
    const char* name = link->Name();
    if (isClass(name, "PPORT")) {
        addValue(spec, "Port", ("LPT" + parameter(link, "port")).c_str());
        std::string mode = link->Version() < 400 ? eppMode(parameter(link, "epp")) : parameter(link, "mode");
        addValue(spec, "Mode", mode.c_str());
    } else if (isClass(name, "SPORT")) {
        addValue(spec, "Port", ("COM" + parameter(link, "port")).c_str());
        addValue(spec, "Baud", parameter(link, "baud").c_str());
    } else if (isClass(name, "CGarnel") || isClass(name, "CWilbex")) {
        addValue(spec, "Port", ("NET " + parameter(link, "ip") + ":" + parameter(link, "port")).c_str());
    } else if (isClass(name, "OrvComUSB")) {
        addValue(spec, "Port", ("USB " + parameter(link, "*product")).c_str());
    } else if (isClass(name, "CFandor")) {
        addValue(spec, "Port", "RLinkUSB");
    }
    return spec;
}

} // namespace brevoc
