#pragma once
// The terminal interface through which services and modules write text: the eighteen-slot object
// header, then eight slots of its own. Objects cross module boundaries through this vtable, so nothing
// here may be reordered, inserted or given a different signature.

#include "interfaces/IOrvInterface.h"

class IOrvTerminal : public IOrvInterface {
public:
    virtual int Control(int code) = 0;                     // 7
    virtual int PutChar(int c) = 0;                        // 8
    virtual int Write(const char* buffer, int length) = 0; // 9
    virtual int Puts(const char* text) = 0;                // 10
    virtual int HasInput() = 0;                            // 11
    virtual int GetChar() = 0;                             // 12
    virtual int Read(char* buffer, int count) = 0;         // 13
    virtual int ReadLine(char* buffer, int count) = 0;     // 14

protected:
    ~IOrvTerminal() = default;
};
