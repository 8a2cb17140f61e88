// The exports of the VC33 driver for the Strovik and QVTnet emulators: the function interface over
// the VC33 target library, the library's own entry points and the log text entry for a host.

#include "ScInterface.h"
#include "UrdoFunctions.h"
#include "Vc33EmulationLayer.h"
#include "Vc33Startup.h"
#include "Vc33Target.h"

#include <cstdint>

#define URDO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Driver {
    Vc33Startup startup;
    ScInterface sc{startup.emu8990()};
    ScInterfaceController controller{sc};
    Vc33TargetLibrary library;
    UrdoFunctions functions{library};

    Driver() {
        TRG_setEmulationFactory([this] { return std::make_unique<Vc33EmulationLayer>(controller); });
        functions.startUp = [this](void* comObject) {
            startup.setHostLink(static_cast<IOrvCom*>(comObject));
            return startup.StartEmulatorConnection();
        };
        functions.setClock = [this](int speed) {
            // Before a link there is no JTAG interface to ask; the speed waits for the start-up.
            if (!startup.link()) {
                startup.emu8990().setSpeed(speed);
                return speed;
            }
            return startup.emu8990().QvtEmu8990_SetClock(speed);
        };
    }
};

Driver& driver() {
    static Driver d;
    return d;
}

UrdoFunctions& urdo() {
    return driver().functions;
}

} // namespace

URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    return urdo().Init(port, cpuName, boardFile, comObject);
}
URDO_EXPORT void* GetDevice() {
    return urdo().GetDevice();
}
URDO_EXPORT void* SetDevice(void* device) {
    return urdo().SetDevice(device);
}
URDO_EXPORT int Quit() {
    return urdo().Quit();
}
URDO_EXPORT int Error(char* text) {
    return urdo().Error(text);
}
URDO_EXPORT int ClrError() {
    return urdo().ClrError();
}
URDO_EXPORT int CmdMBlockRead(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,
                              void* buffer) {
    return urdo().CmdMBlockRead(space, address, byteCount, buffer);
}
URDO_EXPORT int CmdMBlockWrite(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,
                               const void* buffer) {
    return urdo().CmdMBlockWrite(space, address, byteCount, buffer);
}
URDO_EXPORT int CmdRegRead(std::uint16_t regNumber, std::uint32_t* value, std::uint8_t width) {
    return urdo().CmdRegRead(regNumber, value, width);
}
URDO_EXPORT int CmdRegWrite(std::uint16_t regNumber, std::uint32_t value, std::uint8_t width) {
    return urdo().CmdRegWrite(regNumber, value, width);
}
URDO_EXPORT int CmdBpSet(std::uint8_t space, std::uint32_t address) {
    return urdo().CmdBpSet(space, address);
}
URDO_EXPORT int CmdBpReset() {
    return urdo().CmdBpReset();
}
URDO_EXPORT int CmdRun(std::uint16_t count) {
    return urdo().CmdRun(count);
}
URDO_EXPORT int CmdHalt() {
    return urdo().CmdHalt();
}
URDO_EXPORT int CmdReset() {
    return urdo().CmdReset();
}
URDO_EXPORT int CmdStat(std::uint32_t* status) {
    return urdo().CmdStat(status);
}
URDO_EXPORT int ParamSet(const char* key, const char* value) {
    return urdo().ParamSet(key, value);
}
URDO_EXPORT const char* ParamGet(const char* key) {
    return urdo().ParamGet(key);
}
URDO_EXPORT int LogText(const char* text) {
    return driver().startup.log().LogText(text);
}

URDO_EXPORT int TRG_init(const TargetStartBlock* start, void** device) {
    TargetContext* context = nullptr;
    const int rc = TRG_initWith(start, &context);
    if (device)
        *device = context;
    return rc;
}
URDO_EXPORT int TRG_quit(void* device) {
    return TRG_quitWith(static_cast<TargetContext*>(device));
}
URDO_EXPORT int TRG_call(int code, TargetCommand* record, void* device) {
    return TRG_callWith(code, record, static_cast<TargetContext*>(device));
}
URDO_EXPORT int TRG_mode(std::uint16_t mask, int on, void* device) {
    return TRG_modeWith(mask, on, static_cast<TargetContext*>(device));
}
URDO_EXPORT TargetError* TRG_check(int command, int classMask, void* device) {
    return TRG_checkWith(command, classMask, static_cast<TargetContext*>(device));
}
URDO_EXPORT void TRG_dequeue(TargetError* record, void* device) {
    TRG_dequeueWith(record, static_cast<TargetContext*>(device));
}
