/*
 * Strips the leading dash options from the allowed choices and fills in the entries the caller
 * left out. takeOptions comes first, since its result is the plain entry list that completeChoices
 * searches and extends. The defaults build on each other: Emu decides Port, and both decide Mode.
 */
#include "tools/Brevoc/ConnectOptions.h"

#include "tools/Brevoc/ConnectSpec.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace brevoc {

namespace {

bool startsWith(const std::string& option, const char* name) {
    return ::strncasecmp(option.c_str(), name, std::strlen(name)) == 0;
}

// "-protocol=2048" gives 2048, "-protocol=9000" is cut to 4096, and "-protocol" or "-protocol=abc"
// gives 1280. The limit is applied while the number is still a long, so a huge one cannot be
// narrowed to a wrong int.
int protocolBuffer(const std::string& option) {
    std::size_t equals = std::strlen("-protocol");
    if (option.size() <= equals || option[equals] != '=')
        return DEFAULT_PROTOCOL_BUFFER;
    long size = std::strtol(option.c_str() + equals + 1, nullptr, 10);
    // A buffer of no bytes would fail every transfer; it counts as not asked for.
    if (size <= 0)
        return DEFAULT_PROTOCOL_BUFFER;
    return size > MAX_PROTOCOL_BUFFER ? MAX_PROTOCOL_BUFFER : static_cast<int>(size);
}

bool holds(const std::string& choices, const char* key, const char* item) {
    return findEntry(choices.c_str(), key, item, nullptr) != 0;
}

} // namespace

std::string takeOptions(const std::string& choices, ConnectOptions& options) {
    std::size_t at = 0;
    // "-nogui;-protocol=2048;Emu=WEX" sets two options and returns "Emu=WEX". The first entry not
    // starting with '-' ends the scan, so an option behind it stays in the text.
    while (at < choices.size() && choices[at] == '-') {
        std::size_t end = choices.find(';', at);
        std::string option = choices.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? choices.size() : end + 1;
        if (startsWith(option, "-only"))
            options.only = true;
        else if (startsWith(option, "-auto"))
            options.automatic = true;
        else if (startsWith(option, "-manual"))
            options.manual = true;
        else if (startsWith(option, "-protocol"))
            options.bufferSize = protocolBuffer(option);
        else if (startsWith(option, "-nogui"))
            options.noGui = true;
    }
    return choices.substr(at);
}

// An empty line grows to "Emu=Strovik,WEX", then "Port=USB,LPT,COM", then "Mode=AUTO,EPP,BDIR". An
// entry the caller gave is kept as it is, even a bare key, because "*" matches that too.
void completeChoices(std::string& choices, bool callerGaveNone) {
    if (!holds(choices, "Emu", "*"))
        addValue(choices, "Emu", "Strovik,WEX");
    if (!holds(choices, "Port", "*")) {
        if (holds(choices, "Emu", "Strovik"))
            addValue(choices, "Port", "USB");
        if (holds(choices, "Emu", "RLink"))
            addValue(choices, "Port", "RLinkUSB");
        if (holds(choices, "Emu", "SB-USB2"))
            addValue(choices, "Port", "NET");
        if (holds(choices, "Emu", "WEX"))
            addValue(choices, "Port", "LPT,COM");
    }
    if (!holds(choices, "Mode", "*")) {
        if (holds(choices, "Emu", "Strovik")) {
            // Strovik without an LPT port gets no Mode entry at all.
            if (holds(choices, "Port", "LPT"))
                addValue(choices, "Mode", "AUTO,EPP,BDIR");
        } else if (!holds(choices, "Emu", "RLink") && !holds(choices, "Emu", "SB-USB2")) {
            addValue(choices, "Mode", "STD");
        }
    }
    if (callerGaveNone)
        addValue(choices, "KivServer", DEFAULT_KIV_SERVER);
}

} // namespace brevoc
