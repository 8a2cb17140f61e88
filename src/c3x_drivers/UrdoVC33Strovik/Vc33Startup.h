#pragma once
// What the VC33 driver does before its target library starts: it reads its settings, opens its log,
// takes the host's link or connects on its own through the connection module, checks the link and
// starts the emulated 8990 on the JTAG access module. The driver's globals live here, one set per
// loaded driver.

#include "DriverLog.h"
#include "DriverSettings.h"
#include "QvtEmu8990.h"
#include "TapStateTrack.h"

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvProtocol.h"

#include <functional>
#include <string>

class OrvWigler;
class QvtEmulator;

constexpr const char* CONNECT_LINE = "@CCSStrovikComm.cfg";
constexpr const char* CONNECT_CHOICES_AUTO = "-auto;Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP";
constexpr const char* CONNECT_CHOICES_NOGUI = "-nogui;Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP";
constexpr int QVTNET_FIRMWARE_MINIMUM = 45;

class Vc33Startup {
public:
    Vc33Startup();
    ~Vc33Startup();
    Vc33Startup(const Vc33Startup&) = delete;
    Vc33Startup& operator=(const Vc33Startup&) = delete;

    // Init's fourth argument: a link from the host, or null to connect on its own.
    void setHostLink(IOrvCom* link);
    bool StartEmulatorConnection();

    // Seams. The host's window that asks for automatic connection has no counterpart on this
    // system: the lookup finds none unless a test says otherwise.
    std::function<void*()> findHostWindow = [] { return static_cast<void*>(nullptr); };
    std::function<IOrvAPI*()> loadBroker;
    // The folder of the settings and log files: the working folder, as the host expects.
    std::string folder;

    DriverSettings& settings() { return settings_; }
    DriverLog& log() { return log_; }
    TapStateTracker& tracker() { return tracker_; }
    QvtEmu8990& emu8990() { return emu_; }
    IOrvCom* link() const { return link_; }
    const std::string& kind() const { return kind_; }
    const std::string& choices() const { return choices_; }
    QvtEmulator* emulator() const { return emulator_; }
    // The connection module it made; the driver keeps it for as long as it is loaded.
    IOrvConnect* connectionModule() const { return connect_; }
    // What the connection module handed back, which only its Disconnect takes back.
    IOrvProtocol* connection() const { return connection_; }

private:
    bool connectOnOwn();
    bool echoChecks();
    std::string path(const char* name) const;

    DriverSettings settings_;
    DriverLog log_;
    TapStateTracker tracker_;
    QvtEmu8990 emu_{tracker_};
    bool hostLink_ = false;
    IOrvCom* link_ = nullptr;
    IOrvAPI* broker_ = nullptr;
    IOrvConnect* connect_ = nullptr;
    IOrvProtocol* connection_ = nullptr;
    QvtEmulator* emulator_ = nullptr;
    OrvWigler* wigler_ = nullptr;
    std::string kind_;
    std::string choices_;
};
