// Verification of the emulators that speak the text record protocol: the link brought to the speed or
// mode the unit starts in, the version query, and the communication test's five records.

#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/EmulatorKind.h"
#include "tools/Brevoc/RecordProtocol.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brevoc {

namespace {

// The pattern must hold exactly one %s; a result longer than 511 characters is cut.
std::string format(const char* pattern, const std::string& text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, text.c_str());
    return buffer;
}

bool send(IOrvCom* link, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    return link->tx(length, reinterpret_cast<const unsigned char*>(text)) == length;
}

// The unit starts at 9600 bps; a faster link has it switch over first.
void setSpeed(IOrvCom* link) {
    char baud[ORV_TEXT_BUFFER_SIZE] = {};
    std::string speed = link->ParamGetValue("baud", baud) && *baud ? baud : "9600";
    const char* code = nullptr;
    if (speed == "19200")
        code = "1920";
    else if (speed == "38400")
        code = "3840";
    else if (speed == "57600")
        code = "5600";
    else if (speed == "115200")
        code = "0115";
    else
        speed = "9600";
    // No code means there is nothing to switch: the link keeps the parameters it has.
    if (!code)
        return;
    connectState().report("Setting communication speed to " + speed + " bps");
    // The link drops to 9600 first because the BAUD command has to arrive at the speed the unit is
    // listening at. Only after the command is out does the link itself go up to the wanted speed.
    link->ParamSet("baud", "9600");
    link->Reset();
    connectWait(500);
    link->ComEscape(256, reinterpret_cast<void*>(static_cast<std::intptr_t>(200)));
    connectWait(400);
    send(link, (std::string("\rBAUD ") + code + "\r\n").c_str());
    connectWait(400);
    link->ParamSet("baud", speed.c_str());
    link->Reset();
}

} // namespace

// Works in a fixed order: bring the link to the unit's starting speed or mode, clear old input,
// then ask for the version and read name, firmware and serial number out of the reply. A true
// result from state.report ends the attempt at that point, as a failure does.
bool recordVerify(EmulatorKind& kind, IOrvCom* link) {
    ConnectState& state = connectState();
    if (state.report(format("Verifying connection to %s emulator", kind.name)))
        return false;
    const char* linkName = link->Name() ? link->Name() : "";
    if (::strcasecmp(linkName, "SPORT") == 0) {
        setSpeed(link);
    } else if (::strcasecmp(linkName, "PPORT") == 0) {
        // Links below version 400 are set through "epp", later ones through "mode"; the reset
        // after it follows either setting.
        if (link->Version() < 400)
            link->ParamSet("epp", "0");
        else
            link->ParamSet("mode", "std");
        link->Reset();
        connectWait(200);
        link->Reset();
    } else {
        state.report(format("%s communication channel now allowed (serial or parallel only)", linkName));
        return false;
    }

    bool sent = send(link, "\r");
    connectWait(200);
    // Reads until nothing is pending. sendRecord skips ahead to the first '+' or '-', so one left
    // over in old text would be taken for the start of its answer.
    unsigned char drain[50];
    while (link->rxNoWait(sizeof drain, drain) > 0)
        connectWait(50);
    // send stands before the && so that this command goes out even when the first write failed;
    // the failure is still remembered.
    sent = send(link, "#R\r") && sent;
    connectWait(200);
    if (!sent) {
        state.report(format("Verification to %s failed - first write failed", kind.name));
        return false;
    }

    // Cleared before the query, so a reply without these fields leaves zero and not the numbers of
    // an earlier unit.
    kind.firmwareVersion = 0;
    kind.serialNumber = 0;
    if (state.report("Reading an emulator version ..."))
        return false;
    std::vector<std::uint8_t> answer;
    if (sendRecord(link, {0xCD, 0x03}, answer) < 0) {
        state.report(format("Verification to %s failed - cannot execute version query", kind.name));
        return false;
    }
    std::string text(answer.begin(), answer.end());
    // For "WX12 FIRM-2A SN00417" the name is "WX12", the firmware 42 (two hexadecimal digits) and
    // the serial number 417 (decimal). A name runs to the first space but has six characters at
    // most, also when there is no space.
    std::string emulator = text.substr(0, std::min<std::size_t>(text.find(' '), 6));
    if (auto firm = text.find("FIRM-"); firm != std::string::npos)
        kind.firmwareVersion = static_cast<int>(std::strtol(text.substr(firm + 5, 2).c_str(), nullptr, 16));
    if (auto serial = text.find(" SN"); serial != std::string::npos)
        kind.serialNumber = static_cast<int>(std::strtol(text.c_str() + serial + 3, nullptr, 10));
    if (state.report("Version info: " + text))
        return false;
    state.message("Connection to " + emulator + " on " + linkName + " established", state.messageLevel + 1);
    return true;
}

// Sends five records of growing size and expects the data bytes of each to come back unchanged.
// The first error ends the test.
bool recordCommunicationTest(EmulatorKind& kind, IOrvCom* link) {
    ConnectState& state = connectState();
    if (state.report(format("Testing communication with %s emulator ...", kind.name)))
        return false;
    for (int n : {5, 10, 20, 40, 80}) {
        std::vector<std::uint8_t> record = {0x0F, 0x03, 0x00, std::uint8_t(n)};
        // The five runs join up without overlap: 0 to 4, 5 to 14, 15 to 34, 35 to 74 and 75 to
        // 154. Bytes from an earlier record therefore cannot pass for those of a later one.
        for (int i = 0; i < n; ++i)
            record.push_back(std::uint8_t(n - 5 + i));
        std::vector<std::uint8_t> answer;
        int received = sendRecord(link, record, answer);
        char line[128];
        // This also catches a failed exchange (-1) and a refused record (0), which the message
        // shows as the number received.
        if (received != n) {
            std::snprintf(line, sizeof line, "ERROR: %d instead of %d characters received", received, n);
            state.report(line);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            // The offset 4 steps over the record's header, which is not part of the answer.
            if (answer[std::size_t(i)] != record[std::size_t(4 + i)]) {
                std::snprintf(line, sizeof line, "ERROR: Value %2x instead of %2x received",
                              answer[std::size_t(i)], record[std::size_t(4 + i)]);
                state.report(line);
                return false;
            }
        }
    }
    if (state.report(format("Communication test with %s passed", kind.name)))
        return false;
    connectWait(1000);
    return true;
}

} // namespace brevoc
