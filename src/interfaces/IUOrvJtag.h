#pragma once
// The JTAG configuration user interface: a host that holds a JTAG chain object asks it to let the user
// configure the chain in the configuration database. The eighteen common methods, then two of its own.

#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <cstdint>

constexpr const char* IUORV_JTAG_NAME = "IUOrvJtag";
constexpr int IUORV_JTAG_VERSION = 101;

// Asked when the user leaves the devices page with OK: false keeps the user on the page.
extern "C" typedef bool (*JtagWizardCallback)(int32_t callerValue, IOrvJtagCfg* cfg,
                                              JtagCfgRecord* jtagRecord, int selectedDevice);

class IUOrvJtag : public IOrvObject {
public:
    // 19: the low byte of the result is 1 when the user pressed OK and a definition file was named.
    virtual int Configure(IOrvJtag* jtag, const char* options) = 0;
    // 20: handed to every later Configure's sheet.
    virtual void SetWizardCallback(int32_t callerValue, JtagWizardCallback callback) = 0;

protected:
    ~IUOrvJtag() = default;
};
