#pragma once
// The extended trace module that a module target may acquire from the broker: the six common
// operations, then its own in this slot order. The module lies outside the system; the debugger sends it
// command texts such as "notify disable" and "notify enable" and reads no more of it than this.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

class IOrvXTrace : public IOrvInterface {
public:
    virtual bool Link(const char* name, IOrvInterface* object) = 0; // 7: false for a name it does not take
    virtual const char* Init(const char* text, std::intptr_t value) = 0; // 8: null, or an error text
    virtual void Term() = 0;                                             // 9
    // 10: output is null or an object that takes text. Null, or an answer text.
    virtual const char* Execute(const char* command, IOrvInterface* output) = 0;
    virtual void Reserved11() = 0;              // 11
    virtual void Reserved12() = 0;              // 12
    virtual void Stop() = 0;                    // 13
    virtual void Reserved14() = 0;              // 14
    virtual const char* GetInfo(int which) = 0; // 15: a description text, or null

protected:
    ~IOrvXTrace() = default;
};
