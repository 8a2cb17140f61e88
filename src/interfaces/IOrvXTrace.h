#pragma once
// The external trace module, asked for from the broker as class "OrvXTrace" with interface "IOrvXTrace",
// and the services of the debugger it calls back through (IOrvXTraceClient). Slot order is fixed: both
// sides are built from this header. Texts answered are owned by whoever answers them.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_XTRACE_NAME = "IOrvXTrace";
constexpr const char* IORV_XTRACE_CLASS = "OrvXTrace";
constexpr const char* IORV_XTRACE_CLIENT_NAME = "IOrvXTraceClient";
constexpr int IORV_XTRACE_CLIENT_VERSION = 111;

// FindSymbolName: the kinds asked for, and the bits of the answer.
enum : std::uint32_t {
    ORV_XTRACE_FUNCTION = 1,
    ORV_XTRACE_DATA = 2,
    ORV_XTRACE_REGISTER = 4,
    ORV_XTRACE_EXACT = 1,
    ORV_XTRACE_MOVED = 2,
    ORV_XTRACE_FOUND_REGISTER = 4,
};

class IOrvXTraceClient : public IOrvInterface {
public:
    // 7: false for no text; the value of the expression.
    virtual int Evaluate(const char* text, std::uint32_t* value) = 0;
    // 8: 1 with the instruction's text (at most size - 1 characters), -1 when it cannot be disassembled.
    virtual int Disassemble(std::uint32_t address, std::uint32_t thumb, std::uint32_t, std::uint32_t,
                            std::uint32_t size, char* text) = 0;
    // 9: length bytes of code, from the program image where it holds them, else from the target; -1 on
    // failure.
    virtual int ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) = 0;
    // 10: the source line that starts exactly at the address.
    virtual int GetSourceLine(std::uint32_t address, std::uint32_t size, char* text) = 0;
    // 11
    virtual void ShowAddress(std::uint32_t address) = 0;
    // 12
    virtual int Help() = 0;
    // 13
    virtual int Query(std::uint32_t) = 0;
    // 14, 15: the module's settings, kept per target.
    virtual int SaveSetting(const char* object, const char* key, const char* value) = 0;
    virtual int LoadSetting(const char* object, const char* key, std::uint32_t size, char* text) = 0;
    // 16
    virtual int QueryValue(std::uint32_t* value) = 0;
    // 17: the symbol at or around the address; the answer bits in flags.
    virtual int FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                               std::uint32_t* flags, std::uint32_t, char* name) = 0;
    // 18, 19: the outermost function, or all the functions of the module, around the address.
    virtual int GetFunctionRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) = 0;
    virtual int GetModuleRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) = 0;
    // 20
    virtual void Notify(std::uint32_t) = 0;
    // 21: null when the command ran, else why not.
    virtual const char* Execute(const char* command, std::uint32_t) = 0;

protected:
    ~IOrvXTraceClient() = default;
};

class IOrvXTrace : public IOrvInterface {
public:
    // 7: attaches the object under the name; a null name detaches everything.
    virtual int Link(const char* name, void* object) = 0;
    // 8: null when the module is ready, else why not.
    virtual const char* Init(const char* text, std::uint32_t value) = 0;
    // 9
    virtual void Term() = 0;
    // 10: null or the module's answer. The output is a terminal that takes the command's text, or null; it
    // travels as a pointer, so it is pointer-sized on this build.
    virtual const char* Execute(const char* command, IOrvInterface* output) = 0;
    virtual int Reserved11(std::uint32_t) = 0;
    virtual int Reserved12(std::uint32_t) = 0;
    // 13
    virtual void Stop() = 0;
    virtual int Reserved14(std::uint32_t) = 0;
    // 15: a description of the module, or null.
    virtual const char* GetInfo(std::uint32_t item) = 0;

protected:
    ~IOrvXTrace() = default;
};
