#pragma once
// Extensions that an emulator module may offer through AcquireInterface: watchpoints ("IOrvEmuWpt") and
// vector catch ("IOrvEmuVect"). Each takes a command text and reports on the terminal it is given.

#include "interfaces/IOrvInterface.h"

class IOrvEmuWpt : public IOrvInterface {
public:
    virtual bool Command(const char* text, IOrvInterface* output) = 0; // 7: true when it succeeded

protected:
    ~IOrvEmuWpt() = default;
};

class IOrvEmuVect : public IOrvInterface {
public:
    virtual bool Command(const char* text, IOrvInterface* output) = 0; // 7: true when it succeeded

protected:
    ~IOrvEmuVect() = default;
};
