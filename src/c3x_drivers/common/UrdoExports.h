/*
 * Turns a driver's C++ objects into a flat set of C functions that a host can look up by name. The
 * accessor macro supplies one lazily made driver object, the command macro forwards each exported
 * call to that object's function table, and the target macro exposes the target library itself,
 * with the device passed as an untyped pointer. The accessors have to be expanded before the
 * target exports, whose start call uses `driver()`. Because the macros define functions, each
 * belongs in one source file of a driver, at file scope.
 */
#pragma once
// The exports every target driver shares, as plain functions over the driver's `UrdoFunctions`: the
// set-up calls but `InitCom`, the error queue and the ten target commands. A driver defines them once
// with URDO_FUNCTION_EXPORTS(accessor), where accessor() returns its UrdoFunctions, and adds its own.

#include "UrdoFunctions.h"

#include <cstdint>

// C linkage keeps the exported name free of C++ mangling, so a host finds it by its plain
// spelling; it also rules out overloads, and the linker cannot notice a host that declares other
// parameter types. Default visibility keeps the symbol in the library's dynamic table even when
// the rest is built with hidden visibility.
#define URDO_EXPORT extern "C" __attribute__((visibility("default")))

// The driver's one object, made on first use, and the functions it serves: driver() and urdo(), for a
// driver type holding a `UrdoFunctions functions` member.
#define URDO_DRIVER_ACCESSORS(DriverType)                                                                    \
    DriverType& driver() {                                                                                   \
        static DriverType d;                                                                                 \
        return d;                                                                                            \
    }                                                                                                        \
    UrdoFunctions& urdo() {                                                                                  \
        return driver().functions;                                                                           \
    }

// The argument is the name of the accessor function, not an object: every export calls it again,
// so whichever export the host calls first makes the driver, and no set-up order is needed for the
// object to exist. Arguments and results pass through unchanged, so the 1 for success and 0 for
// failure of the command methods reach the host as they are. The body is one logical line joined
// by backslashes: a note inside it must use the block form, since a line comment would swallow
// every function after it.
#define URDO_COMMAND_EXPORTS(urdo)                                                                           \
    URDO_EXPORT void* GetDevice() {                                                                          \
        return urdo().GetDevice();                                                                           \
    }                                                                                                        \
    URDO_EXPORT void* SetDevice(void* device) {                                                              \
        return urdo().SetDevice(device);                                                                     \
    }                                                                                                        \
    URDO_EXPORT int Quit() {                                                                                 \
        return urdo().Quit();                                                                                \
    }                                                                                                        \
    URDO_EXPORT int Error(char* text) {                                                                      \
        return urdo().Error(text);                                                                           \
    }                                                                                                        \
    URDO_EXPORT int ClrError() {                                                                             \
        return urdo().ClrError();                                                                            \
    }                                                                                                        \
    URDO_EXPORT int CmdMBlockRead(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,        \
                                  void* buffer) {                                                            \
        return urdo().CmdMBlockRead(space, address, byteCount, buffer);                                      \
    }                                                                                                        \
    URDO_EXPORT int CmdMBlockWrite(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,       \
                                   const void* buffer) {                                                     \
        return urdo().CmdMBlockWrite(space, address, byteCount, buffer);                                     \
    }                                                                                                        \
    URDO_EXPORT int CmdRegRead(std::uint16_t regNumber, std::uint32_t* value, std::uint8_t width) {          \
        return urdo().CmdRegRead(regNumber, value, width);                                                   \
    }                                                                                                        \
    URDO_EXPORT int CmdRegWrite(std::uint16_t regNumber, std::uint32_t value, std::uint8_t width) {          \
        return urdo().CmdRegWrite(regNumber, value, width);                                                  \
    }                                                                                                        \
    URDO_EXPORT int CmdBpSet(std::uint8_t space, std::uint32_t address) {                                    \
        return urdo().CmdBpSet(space, address);                                                              \
    }                                                                                                        \
    URDO_EXPORT int CmdBpReset() {                                                                           \
        return urdo().CmdBpReset();                                                                          \
    }                                                                                                        \
    URDO_EXPORT int CmdRun(std::uint16_t count) {                                                            \
        return urdo().CmdRun(count);                                                                         \
    }                                                                                                        \
    URDO_EXPORT int CmdHalt() {                                                                              \
        return urdo().CmdHalt();                                                                             \
    }                                                                                                        \
    URDO_EXPORT int CmdReset() {                                                                             \
        return urdo().CmdReset();                                                                            \
    }                                                                                                        \
    URDO_EXPORT int CmdStat(std::uint32_t* status) {                                                         \
        return urdo().CmdStat(status);                                                                       \
    }

// The target library's own entry points, for the VC33 drivers.
#define URDO_TARGET_EXPORTS                                                                                  \
    URDO_EXPORT int TRG_init(const TargetStartBlock* start, void** device) {                                 \
        /* The driver makes the emulation factory: a host may call this before any other export. */        \
        driver();                                                                                            \
        TargetContext* context = nullptr;                                                                    \
        const int rc = TRG_initWith(start, &context);                                                        \
        if (device)                                                                                          \
            *device = context;                                                                               \
        return rc;                                                                                           \
    }                                                                                                        \
    URDO_EXPORT int TRG_quit(void* device) {                                                                 \
        return TRG_quitWith(static_cast<TargetContext*>(device));                                            \
    }                                                                                                        \
    URDO_EXPORT int TRG_call(int code, TargetCommand* record, void* device) {                                \
        return TRG_callWith(code, record, static_cast<TargetContext*>(device));                              \
    }                                                                                                        \
    URDO_EXPORT int TRG_mode(std::uint16_t mask, int on, void* device) {                                     \
        return TRG_modeWith(mask, on, static_cast<TargetContext*>(device));                                  \
    }                                                                                                        \
    URDO_EXPORT TargetError* TRG_check(int command, int classMask, void* device) {                           \
        return TRG_checkWith(command, classMask, static_cast<TargetContext*>(device));                       \
    }                                                                                                        \
    URDO_EXPORT void TRG_dequeue(TargetError* record, void* device) {                                        \
        TRG_dequeueWith(record, static_cast<TargetContext*>(device));                                        \
    }
