#pragma once
// The link part of a module object: a client attaches another object under a registered link name, and
// the object answers further interfaces by name. Reached through AcquireInterface("IOrvLink").

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_LINK_NAME = "IOrvLink";
constexpr int IORV_LINK_VERSION = 100;

class IOrvLink : public IOrvInterface {
public:
    // 6: 0 when `name` is no registered link (compared exactly); otherwise the object (or null) goes to
    // the owner's variable and to every watcher of that name, and the result is 1.
    virtual int LinkAttach(const char* name, IOrvInterface* object) = 0;
    virtual int LinkRelease(const char* name) = 0;          // 7: LinkAttach(name, null)
    virtual int InterfaceGetCount() = 0;                    // 8
    virtual const char* InterfaceGetName(int index) = 0;    // 9: in name order; null when out of range
    virtual int LinkGetCount() = 0;                         // 10
    virtual int LinkGetID(int index) = 0;                   // 11: 0
    virtual const char* LinkGetName(int index) = 0;         // 12: null
    virtual IOrvInterface* LinkGetInterface(int index) = 0; // 13: null

protected:
    ~IOrvLink() = default;
};
