#pragma once
// The connection object: one connection line and the allowed choices in, an open and verified link out,
// handed to the target manager first unless the choices say ";NoShared".

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvSync.h"
#include "interfaces/IOrvTManager.h"
#include "tools/Brevoc/OrvLink.h"

#include <memory>
#include <string>

class ComProtocolDummy;

namespace brevoc {

// The registry key and value that name the target manager's library.
constexpr const char* TMANAGER_KEY = "SOFTWARE\\Orvane Systems\\OrvTManager";
constexpr const char* TMANAGER_PATH_VALUE = "FullDllPath";
// The environment variables that replace the caller's specification and choices.
constexpr const char* SPEC_VARIABLE = "ORV_BREVOC_SPEC";
constexpr const char* ALLOWED_VARIABLE = "ORV_BREVOC_ALLOWED";

class OrvConnect final : public IOrvConnect {
public:
    static constexpr int VERSION = 158;

    OrvConnect();
    virtual ~OrvConnect();

    const char* InterfaceName() override { return IORV_CONNECT_NAME; }
    int InterfaceVersion() override { return IORV_CONNECT_VERSION; }
    const char* Name() override { return "OrvConnect"; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char* name) override { return link_.AcquireInterface(name); }
    void ReleaseInterface(IOrvInterface* object) override { link_.ReleaseInterface(object); }

    IOrvInterface* Connect(const char* specification, const char* choices) override;
    const char* GetConnectSpec(IOrvInterface* object) override;
    void Disconnect(IOrvInterface* object) override;
    const char* GetConnectText(IOrvInterface* object) override;
    int GetFirmwareVersion(int which) override;
    int GetSerialNumber(int which) override;
    const char* GetEmulatorName(void* which) override;
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void* window) override;
    void SetLogStream(void* stream) override;
    int SetReserved(int first, int) override { return first; }

private:
    IOrvTManager* getTargetManager();
    IOrvInterface* runConnectUi(const char* specification, const char* choices);
    IOrvCom* connectWithProgress(const std::string& specification, const std::string& choices,
                                 ComProtocolDummy& protocol);

    OrvLink link_;
    IOrvInterface* orvSync_ = nullptr;
    IOrvTManager* targetManager_ = nullptr;
    bool targetManagerAsked_ = false;
    bool reentered_ = false;
};

// Whether a library named in the settings may be loaded: a regular file of this user or of root that no
// one else may write. `why` says what is wrong otherwise.
bool trustedLibrary(const std::string& path, std::string& why);

} // namespace brevoc
