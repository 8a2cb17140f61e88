#pragma once
// The driver's object for the emulator box at the other end of a link: it borrows or owns the framed
// protocol over the link, reads the box's firmware version and hands out the interfaces through which
// the box is reached.

#include "QvtEmuHardware.h"

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvProtocol.h"

#include <memory>
#include <string>

class ComProtocolQVT;
class QvtJtagLow;
class QvtJtagAcc;
class QvtJtagAccArm;
class QvtJtagTri;
class QvtEmuConf;

class QvtEmulator {
public:
    QvtEmulator();
    ~QvtEmulator();
    QvtEmulator(const QvtEmulator&) = delete;
    QvtEmulator& operator=(const QvtEmulator&) = delete;

    int Open(IOrvProtocol* protocol);
    IOrvProtocol* GetProtocol() { return protocol_; }
    int Close();
    std::uint16_t GetVersion();
    const char* GetError() { return error_.empty() ? nullptr : error_.c_str(); }
    // "IEmuHardware", "IOrvJtagLow", "IOrvJtagAcc", "IOrvJtagAccARM", "IOrvJtagTri" or
    // "IEmuConf", without regard
    // to case; made on the first request.
    void* GetInterface(const char* name);
    int AttachCom(IOrvCom* link);
    // Makes the connection module through the broker (null when there is none; without a broker the
    // module stays as it was).
    IOrvConnect* LoadConnectionModule();
    // Connects through `module` and owns a protocol over the link it returns; the link, or null.
    IOrvInterface* ConnectVia(IOrvConnect* module, const char* connectLine, const char* choices);
    // "Connect" (without regard to case; else 3) with an object whose InterfaceName is "IOrvConnect"
    // (else 1) becomes the connection module. 0.
    int LinkAttach(const char* name, IOrvInterface* object);
    // The connection module's name for the box; "QVTnet" without a module.
    const char* kind();

    // The pauses the box needs after a mode switch; tests replace the wait.
    void setPause(QvtEmuHardware::Pause pause) { pause_ = std::move(pause); }

private:
    bool isQvtNet();
    void handProtocolToInterfaces();

    std::string error_;
    IOrvProtocol* protocol_ = nullptr;
    std::unique_ptr<ComProtocolQVT> owned_;
    IOrvCom* link_ = nullptr;
    IOrvConnect* connection_ = nullptr;
    IOrvInterface* connected_ = nullptr; // the link the connection module returned
    bool fromBroker_ = false;
    unsigned char buffer_[2048] = {};
    QvtEmuHardware::Pause pause_;
    std::unique_ptr<QvtEmuHardware> hardware_;
    std::unique_ptr<QvtJtagLow> jtagLow_;
    std::unique_ptr<QvtJtagAcc> jtagAcc_;
    std::unique_ptr<QvtJtagAccArm> jtagAccArm_;
    std::unique_ptr<QvtJtagTri> jtagTri_;
    std::unique_ptr<QvtEmuConf> conf_;
};

QvtEmulator* QvtEmulatorCreate();
void QvtEmulatorDestroy(QvtEmulator* emulator);
