#pragma once
// The exports every target driver shares: the set-up calls, the error queue and the ten target commands,
// each handed to the driver's function interface. Each driver includes this in one file and defines
// `urdo()` there.

#include "UrdoFunctions.h"

#include <cstdint>

#define URDO_EXPORT extern "C" __attribute__((visibility("default")))

UrdoFunctions& urdo();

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
