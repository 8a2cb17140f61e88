#pragma once
// The connection module's interface: it turns one connection line into an open link to an
// emulator and keeps it until the caller gives it back with Disconnect.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_CONNECT_NAME = "IOrvConnect";
constexpr int IORV_CONNECT_VERSION = 100;

class IOrvConnect : public IOrvInterface {
public:
    // 6: an open link object (IOrvCom or IOrvProtocol), or null.
    virtual IOrvInterface* Connect(const char* connectLine, const char* choices) = 0;
    virtual const char* GetConnectSpec(IOrvInterface* object) = 0; // 7
    virtual void Disconnect(IOrvInterface* object) = 0;            // 8
    virtual const char* GetConnectText(IOrvInterface* object) = 0; // 9
    virtual int GetFirmwareVersion(int which) = 0;                 // 10: -1 for 0
    virtual int GetSerialNumber(int which) = 0;                    // 11: -1 for 0
    // 12: the emulator kind of the last connection for a non-null argument, "" for null. Callers pass
    // the link or protocol they hold, so the argument is pointer-sized.
    virtual const char* GetEmulatorName(void* which) = 0;
    virtual const char* GetInfoText() = 0;              // 13
    virtual void SetParentWindow(void* window) = 0;     // 14
    virtual void SetLogStream(void* stream) = 0;        // 15
    virtual int SetReserved(int first, int second) = 0; // 16: the first

protected:
    ~IOrvConnect() = default;
};
