#pragma once
// The plug-in objects a target creates and drives: the six common operations, then eight of its own in
// this slot order. Values that may carry an address inside this process are pointer-sized.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

class IOrvPlugIn : public IOrvInterface {
public:
    // 6: links the named service (null unlinks); false for a name the plug-in does not take.
    virtual bool AttachInterface(const char* name, IOrvInterface* object) = 0;
    virtual const char* Init(std::intptr_t first, std::intptr_t second) = 0; // 7: null, or an error text
    virtual void Term() = 0;                                                 // 8
    // 9: runs one command; output is null or an object that takes text. Null, or an error text.
    virtual const char* Execute(const char* command, IOrvInterface* output) = 0;
    virtual int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) = 0; // 10
    virtual int Reserved11() = 0;                                            // 11
    virtual void Reserved12() = 0;                                           // 12
    virtual void OnEvent(int code, void* argument) = 0;                      // 13

protected:
    ~IOrvPlugIn() = default;
};
