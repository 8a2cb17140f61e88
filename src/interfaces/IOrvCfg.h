#pragma once
// The configuration view that a target hands to its emulator module as the link "SharedCfg": the
// eighteen common methods, then nineteen of its own. Emulator modules use only GetValue and SetValue,
// which share named integers between the running instances of the program; the other slots keep the
// order and answer with fixed values.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_CFG_NAME = "IOrvCfg";
constexpr int IORV_CFG_VERSION = 100;

class IOrvCfg : public IOrvObject {
public:
    virtual const char* Reserved19(std::intptr_t, std::intptr_t) = 0;        // "Not allowed"
    virtual const char* Reserved20(std::intptr_t, std::intptr_t) = 0;        // "Not allowed"
    virtual int Reserved21() = 0;                                            // 1
    virtual int Reserved22(std::intptr_t) = 0;                               // 0
    virtual int Reserved23(std::intptr_t, std::intptr_t) = 0;                // 0
    virtual int Reserved24(std::intptr_t, std::intptr_t, std::intptr_t) = 0; // 0
    virtual bool Reserved25(std::intptr_t, std::intptr_t) = 0;               // false
    // 26: the value of the index-th shared value whose name matches the pattern (without regard to case;
    // a "*" matches any rest of the name), else the default. The scope is ignored.
    virtual std::int32_t GetValue(int scope, const char* pattern, std::int32_t defaultValue, int index) = 0;
    virtual std::int32_t GetValueToo(int scope, const char* pattern, std::int32_t defaultValue,
                                     int index) = 0;
    virtual std::intptr_t Reserved28(std::intptr_t, std::intptr_t, std::intptr_t defaultValue,
                                     std::intptr_t) = 0; // the default
    // 29: sets the index-th matching shared value; a new one is made only for index 0 when none matches.
    virtual bool SetValue(int scope, const char* name, std::int32_t value, int index) = 0;
    virtual bool SetValueToo(int scope, const char* name, std::int32_t value, int index) = 0;
    virtual bool Reserved31(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = 0; // false
    virtual int Reserved32(std::intptr_t, std::intptr_t, std::intptr_t) = 0;                 // 0
    virtual bool Reserved33(std::intptr_t, std::intptr_t, std::intptr_t) = 0;                // false
    virtual bool Reserved34(std::intptr_t) = 0;                                              // false
    virtual int Reserved35() = 0;                                                            // 0
    virtual int Reserved36(std::intptr_t, std::intptr_t) = 0;                                // 0
    virtual int Reserved37(std::intptr_t, std::intptr_t) = 0;                                // -1

protected:
    ~IOrvCfg() = default;
};
