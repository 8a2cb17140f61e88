/*
 * Ties a protocol, the link under it and an optional connection module to one emulator box, and
 * creates the access interfaces on request. Open borrows a protocol, whereas AttachCom and
 * ConnectVia build an owned one over a link using the object's own buffer. Whenever the protocol
 * changes, it is passed on to the interface objects already made, so their pointers survive
 * closing and reopening. Closing hands them null, after which they have no protocol until the next
 * open.
 */
#include "QvtEmulator.h"

#include "LoadOrvAPI.h"
#include "QvtEmuConf.h"
#include "QvtJtagAcc.h"
#include "QvtJtagAccArm.h"
#include "QvtJtagLow.h"
#include "QvtJtagTri.h"

#include "core/ComProtocolQVT.h"

#include <chrono>
#include <new>
#include <strings.h>
#include <thread>

namespace {
constexpr const char* VERSION_ERROR = "Cannot get QVTnet emulator version";
}

QvtEmulator::QvtEmulator()
    : pause_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

QvtEmulator::~QvtEmulator() {
    Close();
}

QvtEmulator* QvtEmulatorCreate() {
    return new (std::nothrow) QvtEmulator;
}

void QvtEmulatorDestroy(QvtEmulator* emulator) {
    delete emulator;
}

// Runs after each change of protocol_, including the change to null. For the hardware object it
// also resets the remembered link mode.
void QvtEmulator::handProtocolToInterfaces() {
    // The interface objects must not keep a protocol that Close has freed.
    if (hardware_)
        hardware_->setProtocol(protocol_);
    if (jtagLow_)
        jtagLow_->setProtocol(protocol_);
    if (jtagAcc_)
        jtagAcc_->setProtocol(protocol_);
    if (jtagAccArm_)
        jtagAccArm_->setProtocol(protocol_);
    if (jtagTri_)
        jtagTri_->setProtocol(protocol_);
    if (conf_)
        conf_->setProtocol(protocol_);
}

const char* QvtEmulator::kind() {
    if (!connection_)
        return "QVTnet";
    const char* name = connection_->GetEmulatorName(protocol_);
    // A module that gives no name yields an empty string, which fails the "QVTnet" test, so
    // GetVersion returns 0 and GetInterface null.
    return name ? name : "";
}

bool QvtEmulator::isQvtNet() {
    return !strcasecmp(kind(), "QVTnet");
}

int QvtEmulator::Open(IOrvProtocol* protocol) {
    // Closing comes before the null check, so opening with null still ends the previous session.
    Close();
    if (!protocol)
        return 0;
    protocol_ = protocol;
    error_.clear();
    if (connection_)
        connection_->GetEmulatorName(protocol_);
    handProtocolToInterfaces();
    return 1;
}

int QvtEmulator::AttachCom(IOrvCom* link) {
    if (!link)
        return 0;
    // Null was refused above, before this point, so a bad call leaves the current session as it
    // is.
    Close();
    link_ = link;
    owned_ = std::make_unique<ComProtocolQVT>();
    owned_->SetBuffer(buffer_, sizeof buffer_, -1);
    owned_->Attach(link);
    protocol_ = owned_.get();
    error_.clear();
    handProtocolToInterfaces();
    return 1;
}

int QvtEmulator::Close() {
    // A module is dropped only together with a connection made through it. One that was attached
    // but not yet connected survives, so it is still there for a later ConnectVia.
    if (connected_) {
        if (connection_)
            connection_->Disconnect(connected_);
        // The protocol goes before the module is released, because it sits on a link that the
        // module handed out.
        owned_.reset();
        if (connection_ && fromBroker_) {
            if (IOrvAPI* api = LoadOrvAPI())
                api->ObjectRelease(connection_);
        }
        connection_ = nullptr;
        fromBroker_ = false;
        connected_ = nullptr;
    }
    protocol_ = nullptr;
    owned_.reset();
    link_ = nullptr;
    // protocol_ is null by now, so this clears the pointer in each interface object that exists.
    handProtocolToInterfaces();
    return 1;
}

std::uint16_t QvtEmulator::GetVersion() {
    if (!isQvtNet())
        return 0;
    unsigned char* data = protocol_ ? protocol_->GetData() : nullptr;
    if (data) {
        data[0] = 0xCC;
        // The version arrives low byte first: 05 02 gives 0x0205. Without a buffer or a full
        // two-byte reply the error text is set and 0 returned.
        if (protocol_->TxRx(1, 2) == 2)
            return static_cast<std::uint16_t>(data[0] | data[1] << 8);
    }
    error_ = VERSION_ERROR;
    return 0;
}

// Each object is made once, stays owned by the emulator and is returned again on later requests.
// Callers must cast the result back to exactly the interface they named, because the pointer was
// converted to that type before becoming void*.
void* QvtEmulator::GetInterface(const char* name) {
    if (!isQvtNet() || !name)
        return nullptr;
    if (!strcasecmp(name, "IEmuHardware")) {
        if (!hardware_)
            hardware_.reset(new (std::nothrow) QvtEmuHardware(protocol_, [this](int ms) { pause_(ms); }));
        return static_cast<IEmuHardware*>(hardware_.get());
    }
    if (!strcasecmp(name, "IOrvJtagLow")) {
        if (!jtagLow_)
            jtagLow_.reset(new (std::nothrow) QvtJtagLow(protocol_));
        return static_cast<IOrvJtagLow*>(jtagLow_.get());
    }
    if (!strcasecmp(name, "IOrvJtagAcc")) {
        if (!jtagAcc_)
            jtagAcc_.reset(new (std::nothrow) QvtJtagAcc(protocol_));
        return static_cast<IOrvJtagAcc*>(jtagAcc_.get());
    }
    if (!strcasecmp(name, "IOrvJtagAccARM")) {
        if (!jtagAccArm_)
            jtagAccArm_.reset(new (std::nothrow) QvtJtagAccArm(protocol_));
        return static_cast<IOrvJtagAcc*>(jtagAccArm_.get());
    }
    if (!strcasecmp(name, "IEmuConf")) {
        if (!conf_)
            conf_.reset(new (std::nothrow)
                            QvtEmuConf(protocol_, static_cast<IEmuHardware*>(GetInterface("IEmuHardware"))));
        return conf_.get();
    }
    if (!strcasecmp(name, "IOrvJtagTri")) {
        if (!jtagTri_)
            jtagTri_.reset(new (std::nothrow) QvtJtagTri(protocol_));
        return static_cast<IOrvJtagTri*>(jtagTri_.get());
    }
    return nullptr;
}

IOrvConnect* QvtEmulator::LoadConnectionModule() {
    Close();
    if (IOrvAPI* api = LoadOrvAPI()) {
        IOrvInterface* made = api->ObjectCreate(IORV_CONNECT_NAME, "OrvConnect", "");
        // An object with another interface name is released at once, as the cast below relies on
        // the name.
        if (made && strcasecmp(made->InterfaceName(), IORV_CONNECT_NAME)) {
            api->ObjectRelease(made);
            made = nullptr;
        }
        connection_ = static_cast<IOrvConnect*>(made);
        // Records that Close has to give this module back to the broker.
        fromBroker_ = made != nullptr;
    }
    return connection_;
}

IOrvInterface* QvtEmulator::ConnectVia(IOrvConnect* module, const char* connectLine, const char* choices) {
    if (!module)
        return nullptr;
    IOrvInterface* result = module->Connect(connectLine, choices);
    if (!result)
        return nullptr;
    // The module hands out a link or a protocol over one; the box is spoken to through our own.
    IOrvCom* link = nullptr;
    if (!strcasecmp(result->InterfaceName(), "IOrvProtocol"))
        link = static_cast<IOrvProtocol*>(result)->GetCom();
    else
        link = static_cast<IOrvCom*>(result);
    // Up to here nothing in the emulator has changed, so a failed connection leaves the earlier
    // state in place.
    if (!link)
        return nullptr;
    owned_ = std::make_unique<ComProtocolQVT>();
    owned_->SetBuffer(buffer_, sizeof buffer_, -1);
    owned_->Attach(link);
    link_ = link;
    protocol_ = owned_.get();
    connection_ = module;
    // Keeps the object exactly as the module returned it, since Disconnect is given this one and
    // not the link taken from it.
    connected_ = result;
    error_.clear();
    handProtocolToInterfaces();
    return result;
}

int QvtEmulator::LinkAttach(const char* name, IOrvInterface* object) {
    if (!name || strcasecmp(name, "Connect"))
        return 3;
    if (!object || strcasecmp(object->InterfaceName(), IORV_CONNECT_NAME))
        return 1;
    connection_ = static_cast<IOrvConnect*>(object);
    // The module belongs to the caller, so Close disconnects through it but does not release it.
    fromBroker_ = false;
    return 0;
}
