#pragma once
// The target manager, which lets several debugger processes share one emulator: the connection module
// hands it a connection call, and it calls the same connection object back with lines of its own.

#include "interfaces/IOrvInterface.h"

class IOrvConnect;

constexpr const char* IORV_TMANAGER_NAME = "IOrvTManager";
// Objects of older versions are not handed connection calls.
constexpr int IORV_TMANAGER_VERSION = 101;

class IOrvTManager : public IOrvInterface {
public:
    virtual int GetState(int wait) = 0; // 6
    // 7: the connection (IOrvCom or IOrvProtocol of `caller`) or null.
    virtual IOrvInterface* Connect(const char* specification, const char* choices, IOrvConnect* caller) = 0;
    virtual int Activate() = 0;                                     // 8
    virtual int Deactivate() = 0;                                   // 9
    virtual int LockAccess(int timeoutMs) = 0;                      // 10
    virtual int UnlockAccess() = 0;                                 // 11
    virtual int ListDevices(int ignored) = 0;                       // 12
    virtual int DeviceCount() = 0;                                  // 13
    virtual const char* DeviceName(int row) = 0;                    // 14
    virtual const char* DeviceTitle(int row) = 0;                   // 15
    virtual int DeviceValue(int row) = 0;                           // 16
    virtual const char* DeviceState(int row) = 0;                   // 17
    virtual int HasDevice(int row) = 0;                             // 18
    virtual int SubEntryCount(int row) = 0;                         // 19
    virtual const char* SubEntryText1(int row, int entry) = 0;      // 20
    virtual const char* SubEntryText2(int row, int entry) = 0;      // 21
    virtual const char* SubEntryText3(int row, int entry) = 0;      // 22
    virtual int CountMarkedSubEntries(int row) = 0;                 // 23
    virtual const char* SubEntryText4(int row, int entry) = 0;      // 24
    virtual int ConfigGet(const char* name, char* value) = 0;       // 25: value of ORV_TEXT_BUFFER_SIZE
    virtual int ConfigSet(const char* name, const char* value) = 0; // 26

protected:
    ~IOrvTManager() = default;
};
