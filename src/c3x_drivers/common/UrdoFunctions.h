#pragma once
// The function interface every target driver exports: set-up calls, the error queue and the ten
// target commands, each filling a command record for the driver's target library. The library itself
// comes in through `TargetLibrary`, so each driver brings its own.

#include "TargetCommand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TargetLibrary {
public:
    virtual ~TargetLibrary() = default;
    virtual int init(const TargetStartBlock& start, void** device) = 0;
    virtual int quit(void* device) = 0;
    virtual int call(int code, TargetCommand* record, void* device) = 0;
    virtual int mode(std::uint16_t mask, int on, void* device) = 0;
    virtual TargetError* check(int command, int classMask, void* device) = 0;
    virtual void dequeue(TargetError* record, void* device) = 0;
    // Records a failure that happened before the library could start, so `Error` can say why.
    virtual void failStart(int code, std::uint32_t errorClass, void** device) = 0;
};

// The status-bit mapping of `CmdStat`.
std::uint32_t MapTargetStatus(std::uint32_t library);

class UrdoFunctions {
public:
    explicit UrdoFunctions(TargetLibrary& library) : library_(library) {}
    // Targets the host started and never closed are closed when the driver goes.
    ~UrdoFunctions();
    UrdoFunctions(const UrdoFunctions&) = delete;
    UrdoFunctions& operator=(const UrdoFunctions&) = delete;

    // Run by Init before the library starts, with Init's communication object; false when the
    // driver's own start-up failed.
    std::function<bool(void* comObject)> startUp;
    // Asks the JTAG layer for a speed and answers the speed it reports.
    std::function<int(int speed)> setClock;
    // The Strovik-link C3x driver tells its console about a read it refuses.
    bool reportRejectedReads = false;

    int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject);
    void* GetDevice() const { return device_; }
    void* SetDevice(void* device) {
        device_ = device;
        return device_;
    }
    int Quit();
    int Error(char* text);
    int ClrError();
    int CmdMBlockRead(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount, void* buffer);
    int CmdMBlockWrite(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,
                       const void* buffer);
    int CmdRegRead(std::uint16_t regNumber, std::uint32_t* value, std::uint8_t width);
    int CmdRegWrite(std::uint16_t regNumber, std::uint32_t value, std::uint8_t width);
    int CmdBpSet(std::uint8_t space, std::uint32_t address);
    int CmdBpReset();
    int CmdRun(std::uint16_t count);
    int CmdHalt();
    int CmdReset();
    int CmdStat(std::uint32_t* status);
    int ParamSet(const char* key, const char* value);
    const char* ParamGet(const char* key);

    int jtagSpeed() const { return jtagSpeed_; }
    void* comObject() const { return comObject_; }

private:
    int command(int code, TargetCommand* record) { return library_.call(code, record, device_) == 0 ? 1 : 0; }

    TargetLibrary& library_;
    void* device_ = nullptr;
    void* comObject_ = nullptr;
    // Every target Init made that Quit has not closed: a host may start again without closing.
    std::vector<void*> started_;
    TargetCommand status_;
    std::uint32_t statusWord_ = 0;
    int jtagSpeed_ = 0;
    std::string paramText_;
};
