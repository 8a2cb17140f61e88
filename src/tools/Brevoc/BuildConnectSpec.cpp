/*
 * Turns an open link into specification text by asking it for its parameters and adding one entry
 * after another with addValue. The class name, compared without regard to case, selects which
 * parameters are read. A class not listed gives the "Emu" entry alone.
 */
#include "tools/Brevoc/BuildConnectSpec.h"

#include "tools/Brevoc/ConnectSpec.h"

#include <strings.h>

namespace brevoc {

namespace {

std::string parameter(IOrvCom* link, const char* name) {
    // The buffer starts zeroed and its last byte is set to zero again after the call, so the
    // conversion to a string ends inside it. A refused parameter gives an empty string, which the
    // caller still writes, as in "Baud=".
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
    std::string connectLine;
    if (!link)
        return connectLine;
    addValue(connectLine, "Emu", emulatorName.c_str());
    const char* name = link->Name();
    if (isClass(name, "PPORT")) {
        addValue(connectLine, "Port", ("LPT" + parameter(link, "port")).c_str());
        // A version 350 module with port "1" and epp "3" on emulator "WEX" gives
        // "Emu=WEX;Port=LPT1;Mode=AUTO,EPP".
        std::string mode = link->Version() < 400 ? eppMode(parameter(link, "epp")) : parameter(link, "mode");
        addValue(connectLine, "Mode", mode.c_str());
    } else if (isClass(name, "SPORT")) {
        addValue(connectLine, "Port", ("COM" + parameter(link, "port")).c_str());
        addValue(connectLine, "Baud", parameter(link, "baud").c_str());
    } else if (isClass(name, "CGarnel") || isClass(name, "CWilbex")) {
        addValue(connectLine, "Port",
                 ("NET " + parameter(link, "ip") + ":" + parameter(link, "port")).c_str());
    } else if (isClass(name, "OrvComUSB")) {
        addValue(connectLine, "Port", ("USB " + parameter(link, "*product")).c_str());
    } else if (isClass(name, "CFandor")) {
        addValue(connectLine, "Port", "RLinkUSB");
    }
    return connectLine;
}

} // namespace brevoc
