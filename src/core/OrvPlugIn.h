#pragma once
// What a plug-in library and the debugger agree on: the exports, the plug-in object the library hands
// back, the service object it receives and the two service interfaces it can acquire from it. Plug-ins
// are built against this header, so nothing here may be reordered or given another signature.

#include <cstdint>
#include <ostream>

#include "interfaces/IOrvInterface.h"

// Results of plug-in calls and of the services.
constexpr int ERR_OK = 0;
constexpr int ERR_NOT_IMPLEMENTED = 1;
constexpr int ERR_BAD_PARAM = 2;
constexpr int ERR_BAD_CONTEXT = 3;
constexpr int ERR_FAILURE = 4;
constexpr int ERR_COMM_ERROR = 5;

// Bits of the event code handed to PlugInObject::OnEvent.
constexpr int PLUGIN_EVENT_STATE = 0x80;       // state categories of mask 1 changed
constexpr int PLUGIN_EVENT_STOPPED = 0x81;     // ... and the CPU stopped since the last report
constexpr int PLUGIN_EVENT_RUNNING = 0x82;     // ... and the CPU started running
constexpr int PLUGIN_EVENT_STATE4 = 0x8000;    // state categories of mask 4 changed
constexpr int PLUGIN_EVENT_SYMBOLS = 0x800000; // global symbols changed or a load is pending
constexpr int PLUGIN_EVENT_LOADED = 0x10000;   // with PLUGIN_EVENT_SYMBOLS: a program was loaded

// Returns 1 when the user asked to stop the running command.
using PlugInAbortCheck = int (*)();

// The object OrvPlugInInit returns. The host never calls the first two slots.
class PlugInObject {
public:
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual int Version() = 0; // major * 100 + minor
    virtual void SetParentWindow(void* window) = 0;
    virtual void OnEvent(int eventCode) = 0;
    virtual void OnRefresh(int refreshCode) = 0;
    // output and abortCheck may be null.
    virtual int Execute(const char* command, const char* arguments, int flags, std::ostream* output,
                        PlugInAbortCheck abortCheck) = 0;

protected:
    ~PlugInObject() = default;
};

// The service object of one plug-in ("IOrvAPIKres").
class IOrvAPIKres : public IOrvInterface {
public:
    // The length of "Krestovan"; copied only when buffer is given and size exceeds the length.
    virtual int GetHostName(int size, char* buffer) = 0;
    virtual void Reserved() = 0;

protected:
    ~IOrvAPIKres() = default;
};

// Symbol and program-load services ("IOrvSym"). The modules' symbol service has an interface of the same
// name and another slot order: the plug-ins' one stands in a namespace of its own, so a program and a unit
// that see both never hold two classes of one name.
namespace plugin {
class IOrvSym : public IOrvInterface {
public:
    virtual int GetSymInfo(const char* name, int* symClass, int* memSpace, int* size,
                           std::uint32_t* address) = 0;
    // flags: bit 0 verify, bit 1 no code. emulator is null or the plug-in's own emulator interface.
    virtual int LoadProgram(const char* file, IOrvInterface* emulator, int flags) = 0;
    virtual int GetStartPC(std::uint32_t* address) = 0;
    virtual int Reserved3(void*, void*, void*) = 0;
    virtual int Reserved1(void*) = 0;
    virtual int GetSymbolCount(int* count) = 0;
    virtual int ReadSymbolData(int index, int offset, int length, char* buffer, int* zero,
                               std::uint32_t* firstWord, int* totalLength, int* one) = 0;
    virtual int Reserved3b(void*, void*, void*) = 0;
    virtual int Reserved5(void*, void*, void*, void*, void*) = 0;
    virtual const char* GetSymbolData(int index, int offset, int* zero, std::uint32_t* firstWord,
                                      int* totalLength, int* one) = 0;

protected:
    ~IOrvSym() = default;
};
} // namespace plugin

// Debugger services ("IOrvDeb").
class IOrvDeb : public IOrvInterface {
public:
    virtual int Evaluate(const char* expression, std::uint32_t* value) = 0;
    virtual int EvaluateAddr(const char* expression, std::uint32_t* address, std::uint32_t* space) = 0;
    virtual int Execute(const char* command) = 0;
    virtual int ExecuteStream(const char* command, std::ostream* output) = 0;
    virtual int ExecuteBuf(const char* command, int size, char* buffer) = 0;
    virtual int Reserved3(void*, void*, void*) = 0;
    virtual int GetTargetCount(int* count) = 0;
    virtual int GetTargetIndex(int* index) = 0;
    virtual int Reserved1(void*) = 0;
    virtual int GetSysVar(int targetIndex, const char* name, int size, char* buffer) = 0;
    virtual int WriteSetting(const char* key, const char* value) = 0;
    virtual int ReadSetting(const char* key, int size, char* buffer) = 0;
    virtual int PumpMessages() = 0;

protected:
    ~IOrvDeb() = default;
};

// The exports of a plug-in library.
constexpr const char* ORV_PLUGIN_INIT = "OrvPlugInInit";
constexpr const char* ORV_PLUGIN_TERM = "OrvPlugInTerm";
constexpr const char* ORV_PLUGIN_PRETRANSLATE = "OrvPlugInPreTranslateMessage";
using OrvPlugInInitFunction = PlugInObject* (*)(IOrvAPIKres* api);
using OrvPlugInTermFunction = void (*)(PlugInObject* object);
// What OrvPlugInPreTranslateMessage is given, before the program handles it: a key or mouse button
// pressed or released in one of the program's windows. The codes are those plug-ins know from the window
// messages: 0x0100 key down, 0x0101 key up, 0x0201/0x0202 left, 0x0204/0x0205 right and 0x0207/0x0208
// middle button down/up. A plug-in that answers non-zero has consumed it.
struct OrvPlugInMessage {
    std::uint32_t message = 0;
    std::uint32_t key = 0;       // the key's code for key messages (Qt's key codes), else 0
    std::uint32_t modifiers = 0; // 1 Shift, 2 Control, 4 Alt
    std::int32_t x = 0;          // the mouse position in the window, for button messages
    std::int32_t y = 0;
    void* window = nullptr; // the window the message is for
};
using OrvPlugInPreTranslateFunction = int (*)(void* message);
