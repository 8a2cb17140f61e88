/*
 * Builds the chain from a link to the running controller emulation. StartEmulatorConnection reads
 * the settings, opens the log, takes the host's link or makes its own through connectOnOwn, then
 * puts an emulator object and a wigler object on top and hands the JTAG interface to emu_. The
 * order matters, as each stage uses the one before. A failed stage returns false, and what it
 * leaves behind is released by a later start or the destructor.
 */
#include "Vc33Startup.h"

#include "LoadOrvAPI.h"
#include "OrvWigler.h"
#include "QvtEmulator.h"

#include <cstring>
#include <strings.h>

Vc33Startup::Vc33Startup() : loadBroker([] { return LoadOrvAPI(); }) {}

// The wigler goes first because it was opened on the emulator.
Vc33Startup::~Vc33Startup() {
    if (wigler_)
        OrvWiglerDestroy(wigler_);
    if (emulator_)
        QvtEmulatorDestroy(emulator_);
    log_.close();
}

// A null link makes the next start connect on its own; link_ keeps its old value until then.
void Vc33Startup::setHostLink(IOrvCom* link) {
    hostLink_ = link != nullptr;
    if (link)
        link_ = link;
}

std::string Vc33Startup::path(const char* name) const {
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

bool Vc33Startup::connectOnOwn() {
    broker_ = loadBroker ? loadBroker() : nullptr;
    if (!broker_)
        return false;
    IOrvInterface* object = broker_->ObjectCreate(IORV_CONNECT_NAME, "OrvConnect", "");
    if (!object)
        return false;
    connect_ = static_cast<IOrvConnect*>(object);
    connect_->SetLogStream(log_.stream());
    void* window = findHostWindow ? findHostWindow() : nullptr;
    connect_->SetParentWindow(window);
    // The connection may show its own windows only if a host window was found to be their parent.
    choices_ = window ? CONNECT_CHOICES_AUTO : CONNECT_CHOICES_NOGUI;
    IOrvInterface* connected = connect_->Connect(CONNECT_LINE, choices_.c_str());
    // The connection module hands back a protocol over the link; anything else is no connection.
    if (!connected || strcasecmp(connected->InterfaceName(), IORV_PROTOCOL_NAME)) {
        broker_->ObjectRelease(connect_);
        connect_ = nullptr;
        link_ = nullptr;
        return false;
    }
    connection_ = static_cast<IOrvProtocol*>(connected);
    link_ = connection_->GetCom();
    const char* name = connect_->GetEmulatorName(connection_);
    kind_ = name ? name : "";
    return link_ != nullptr;
}

// Both patterns must come back complete and unchanged; a short answer fails like a wrong one.
bool Vc33Startup::echoChecks() {
    link_->Reset();
    static constexpr unsigned char first[4] = {0xAA, 0x55, 0xFF, 0x00};
    static constexpr unsigned char second[3] = {0xA5, 0x5A, 0x00};
    for (auto [bytes, count] : {std::pair{first, 4}, std::pair{second, 3}}) {
        unsigned char echo[4] = {};
        if (link_->txrx(count, bytes, count, echo) != count || std::memcmp(echo, bytes, std::size_t(count)))
            return false;
    }
    return true;
}

bool Vc33Startup::StartEmulatorConnection() {
    settings_.jtagSpeed = 0;
    settings_.log.clear();
    readDriverSettingsFile(path(DRIVER_SETTINGS_FILE), settings_);
    // Opening empties the file, so a log that is already open is kept and a second start adds to
    // it.
    if ((!settings_.log.empty() || settings_.trace > 0) && !log_.isOpen())
        log_.open(path(DRIVER_LOG_FILE));

    if (hostLink_)
        kind_ = "Strovik";
    else if (!connectOnOwn())
        return false;

    if (!settings_.log.empty()) {
        link_->SetLogFun(&DriverLog::logFun, &log_);
        link_->ParamSet("_log", settings_.log.c_str());
    }
    // A link from the host is always "Strovik", so the firmware check concerns own connections
    // only.
    const bool qvtnet = !strcasecmp(kind_.c_str(), "QVTnet");
    const bool strovik = !strcasecmp(kind_.c_str(), "Strovik");
    if (qvtnet && (!connect_ || connect_->GetFirmwareVersion(1) < QVTNET_FIRMWARE_MINIMUM))
        return false;

    if (emulator_)
        QvtEmulatorDestroy(emulator_);
    emulator_ = QvtEmulatorCreate();
    if (!emulator_)
        return false;
    // The calls signal success differently: LinkAttach with 0, AttachCom and Open with a nonzero
    // value.
    const bool attached =
        hostLink_ ? emulator_->AttachCom(link_) != 0
                  : emulator_->LinkAttach("Connect", connect_) == 0 && emulator_->Open(connection_) != 0;
    if (!attached) {
        QvtEmulatorDestroy(emulator_);
        emulator_ = nullptr;
        return false;
    }
    if (strovik && !echoChecks())
        return false;

    if (wigler_)
        OrvWiglerDestroy(wigler_);
    wigler_ = OrvWiglerCreate();
    if (!wigler_)
        return false;
    if (qvtnet) {
        // Only QVTnet gets a default speed; for Strovik a 0 goes on to QvtEmu8990_SetClock, which
        // handles it.
        if (settings_.jtagSpeed == 0)
            settings_.jtagSpeed = 10000;
        wigler_->Open(emulator_, "wig");
    } else if (strovik) {
        wigler_->Open(emulator_, "Strovik");
    } else {
        return false;
    }
    auto* low = static_cast<IOrvJtagLow*>(wigler_->AcquireInterface("IOrvJtagLow"));
    if (!low)
        return false;
    low->Begin();
    // QvtEmu8990_Start uses the interface and the speed at once, so these calls come before it.
    emu_.setLow(low);
    emu_.setLog(log_.stream());
    emu_.setTraceLevel(settings_.trace);
    emu_.setSpeed(settings_.jtagSpeed);
    return emu_.QvtEmu8990_Start() != 0;
}
