#include "QvtEmulator.h"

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

int QvtEmulator::Open(IOrvProtocol* protocol) {
    Close();
    if (!protocol)
        return 0;
    protocol_ = protocol;
    error_.clear();
    handProtocolToInterfaces();
    return 1;
}

int QvtEmulator::AttachCom(IOrvCom* link) {
    if (!link)
        return 0;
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
    protocol_ = nullptr;
    owned_.reset();
    link_ = nullptr;
    handProtocolToInterfaces();
    return 1;
}

std::uint16_t QvtEmulator::GetVersion() {
    if (!isQvtNet())
        return 0;
    unsigned char* data = protocol_ ? protocol_->GetData() : nullptr;
    if (data) {
        data[0] = 0xCC;
        if (protocol_->TxRx(1, 2) == 2)
            return static_cast<std::uint16_t>(data[0] | data[1] << 8);
    }
    error_ = VERSION_ERROR;
    return 0;
}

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
