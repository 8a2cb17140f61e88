#pragma once
// The module broker: the object that the broker library's export "OrvAPI" returns. It creates module
// objects by interface name and module or class name, and takes them back.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_API_NAME = "IOrvAPI";
// From this version on the broker takes the base folder as well as its own folder.
constexpr int IORV_API_BASE_FOLDER_VERSION = 101;

class IOrvAPI : public IOrvInterface {
public:
    // 7: a new object that implements the named interface, seen through that interface, or null.
    // `parameters` may be null.
    virtual IOrvInterface* ObjectCreate(const char* interfaceName, const char* moduleName,
                                        const char* parameters) = 0;
    // 8: no deliverable calls this slot; it keeps its place so the slots after it stay where they are.
    virtual int Unused8() { return 0; }
    // 9: gives back an object from ObjectCreate; the pointer is dead afterwards.
    virtual void ObjectRelease(IOrvInterface* object) = 0;
    // 10: called once after loading, with the folder in which the broker library was found.
    virtual void SetDllFolder(const char* folder) = 0;
    // 11: why the last ObjectCreate failed, empty when it did not; never null. No deliverable needs
    // it to work: callers report failures in their own words and may add this text.
    virtual const char* LastError() { return ""; }
    // 12, 13: not called by any deliverable; kept for the slot order.
    virtual int Unused12() { return 0; }
    virtual int Unused13() { return 0; }
    // 14: called once after SetDllFolder with the base folder, only from IORV_API_BASE_FOLDER_VERSION on.
    virtual void SetBaseFolder(const char* folder) = 0;

protected:
    ~IOrvAPI() = default;
};

// The broker library's export "OrvAPI".
constexpr const char* ORV_API_EXPORT = "OrvAPI";
using OrvAPIFunction = IOrvAPI* (*)();
