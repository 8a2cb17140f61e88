/*
 * Moves link values between the pages' members, a record-protocol server and the settings.
 * activate() takes the server's port over into the members, and ok() hands the members to the
 * server and then records them. Without a bound server both leave the port values alone, and ok()
 * just clears the modified mark.
 */
#include "KivLinkPageData.h"

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* OldSerialObject = "RTPOldSerial";

void record(const std::string& object, const std::string& device, const std::string& params) {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        config->writeString(0, object.c_str(), "DEVICE", device);
        config->writeString(0, object.c_str(), "PARAMS", params);
    }
}

} // namespace

const char* parallelDeviceAddress(std::int32_t device) {
    static constexpr const char* Addresses[] = {"0x378", "0x3f8", "0x278", "0x2f8",
                                                "0x3bc", "0x268", "0x280", "0x288"};
    return device >= 0 && device < 8 ? Addresses[device] : nullptr;
}

KivPropertyCommData::KivPropertyCommData() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::string text;
        // Read through a local text so that a failed read keeps the default, "COM1" here and
        // "57600" below.
        if (config->readString(0, OldSerialObject, "DEVICE", text))
            device = text;
        if (config->readString(0, OldSerialObject, "PARAMS", text))
            params = text;
    }
}

void KivPropertyCommData::activate() {
    if (KivKey<RPServer> server{serialServer}) {
        device = server->getPort();
        params = server->getBaudOrAddress();
    }
}

void KivPropertyCommData::ok() {
    if (KivKey<RPServer> server{serialServer}) {
        server->setPort(device.c_str(), params.c_str());
        record(server->name(), device, params);
    }
    modified = 0;
}

void KivPropertyParallelData::activate() {
    // A note set beforehand is kept; the standard one fills in only when there is none.
    if (!modeSelectable() && note.empty())
        note = DirectNote;
    if (KivKey<RPServer> server{parallelServer}) {
        device = static_cast<std::int32_t>(std::strtol(server->getPort().c_str(), nullptr, 10));
        ioAddress = server->getBaudOrAddress();
    }
}

void KivPropertyParallelData::deviceChanged() {
    // Device 1 gives "0x3f8"; an index outside the table keeps the address already there.
    if (const char* address = parallelDeviceAddress(device))
        ioAddress = address;
    modified = 1;
}

void KivPropertyParallelData::autoEppClicked() {
    // Automatic use goes with EPP, mode 1, so ticking it switches the mode; clearing it leaves the
    // mode.
    if (autoEpp && portMode != 1)
        portMode = 1;
    modified = 1;
}

// Choosing a mode by hand ends the automatic choice.
void KivPropertyParallelData::modeChanged() {
    autoEpp = 0;
    modified = 1;
}

void KivPropertyParallelData::ok() {
    if (KivKey<RPServer> server{parallelServer}) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", device + 1);
        server->setPort(text, ioAddress.c_str());
        record(server->name(), text, ioAddress);
    }
    modified = 0;
}
