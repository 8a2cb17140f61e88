#pragma once
// What the diagnostics commands (Get Info, Update Firmware, the update sequence) need of the main
// dialog: the module host, the connection module with the link it handed out, the log stream, the
// process-wide settings, and the dialog's answers that the commands cannot give themselves. The dialog
// fills it; tests fill it with simulators and scripted answers.

#include "diag/Sondrel/SondrelConnection.h"
#include "diag/Sondrel/SondrelStart.h"
#include "diag/Sondrel/legacy/LegacyClock.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "platform/MessageSink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace sondrel {

struct DiagContext {
    IOrvAPI* broker = nullptr; // the module host; null when it cannot be had
    IOrvConnect* connect = nullptr;
    // What the connection module handed out (a link or a protocol over one); it is what the
    // connection module's own calls take back. In-process pointer.
    IOrvInterface* linkObject = nullptr;
    std::ostream* log = nullptr;
    SondrelSettings* settings = nullptr;

    // The mode switch and version query exchanges with the emulator's firmware; without them the
    // version is not read.
    std::function<bool(IOrvCom* link, std::ostream* log, unsigned model, std::uint16_t& version)>
        readModuleVersion;
    // None on success, else the reason.
    std::function<std::optional<std::string>(IOrvCom* link, int mode, std::uint8_t* version)> setModuleMode;

    std::function<void(int ms)> wait;                            // empty: really waits
    std::function<int(const platform::MessageRequest&)> message; // empty: platform::showMessage
    // The Open dialog for a manifest, from the initial name; none on Cancel.
    std::function<std::optional<std::string>(const std::string& initialName)> chooseManifest;
    // The identification dialog with an empty production number; none on Cancel.
    std::function<std::optional<std::string>()> askProduction;
    std::function<void()> showState;    // the dialog's members shown before programming
    std::function<void()> linkClosed;   // the link was given back: forget it and update the buttons
    void* parentWindow = nullptr;       // for the modules' own windows; in-process pointer
    LegacyClock* legacyClock = nullptr; // the older units' exchanges; null: the real clock

    // What Get Info read from the USB EEPROM, for the outdated-firmware check.
    std::uint16_t eepromModel = 65535;
    std::uint32_t eepromSerial = 0;

    // Points the context at what Connect opened (the connection stays the owner); a command that gives
    // the link back clears `linkObject` and calls `linkClosed`.
    void useConnection(const SondrelConnection& connection);

    IOrvCom* link() const;
    std::string emulatorName() const;
    int level() const { return settings ? settings->internalLevel : 0; }
    void pause(int ms) const;
    int ask(const platform::MessageRequest& request) const;
    void write(const std::string& text) const;
};

// The link beneath what the connection module handed out: the object itself when it is a link, the
// protocol's link otherwise.
IOrvCom* linkOf(IOrvInterface* object);

} // namespace sondrel
