#pragma once
// The plain C interface of the C3x target-driver libraries, as the driver bridge binds it by export
// name. The drivers were written for 32-bit hosts, where results and the device handle travelled as
// 32-bit words; here every address (result pointers, the link, the callbacks, the device handle) keeps
// the width of a pointer.

#include <cstdint>

extern "C" {

// The scan-controller ports a driver for the network emulator reaches through the bridge, in the order
// the driver receives them. Each acts on the bridge object that is calling the driver.
struct UrdoScanCallbacks {
    int (*registerWrite)(std::uint16_t port, std::uint16_t value);
    std::uint16_t (*registerRead)(std::uint16_t port);
    std::uint16_t (*registerAccess)(std::uint16_t port, std::uint16_t offset, std::uint16_t value, int flag);
    // Scans of n bits: 13 data in and out, 12 data in with the result elsewhere, 10 data in only, 11 data out
    // only (placed by a pending prefix when one is set).
    int (*scan13)(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* data);
    int (*scan12)(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n,
                  const std::uint8_t* data, std::uint8_t* result);
    int (*scan10)(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n,
                  const std::uint8_t* data);
    int (*scan11)(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* result);
    int (*command6)(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    int (*setPrefix)(std::uint16_t offset, std::uint8_t count);
    int (*runState)(int running);
};

using UrdoInitFun = int (*)(std::uint16_t baseAddress, const char* deviceName, const char* boardFile,
                            void* link);
using UrdoGetDeviceFun = void* (*)();
using UrdoSetDeviceFun = int (*)(void* device);
using UrdoQuitFun = int (*)();
// The network drivers take the callbacks; the C3x driver of the Strovik line takes the link object.
using UrdoInitComFun = int (*)(const UrdoScanCallbacks* callbacks, void* link);
using UrdoQueryWaitOutputFun = int (*)();
// Copies the driver's error record into a buffer of URDO_ERROR_TEXT_SIZE characters; 1 when one exists.
using UrdoErrorFun = int (*)(char* text);
using UrdoClrErrorFun = int (*)();
using UrdoCmdMBlockReadFun = int (*)(std::uint8_t space, std::uint32_t address, std::uint32_t count,
                                     std::uint8_t* buffer);
using UrdoCmdMBlockWriteFun = int (*)(std::uint8_t space, std::uint32_t address, std::uint32_t count,
                                      const std::uint8_t* data);
using UrdoCmdRegReadFun = int (*)(std::uint16_t reg, std::uint32_t* value, std::uint8_t kind);
using UrdoCmdRegWriteFun = int (*)(std::uint16_t reg, std::uint32_t value, std::uint8_t kind);
using UrdoCmdBpSetFun = int (*)(std::uint8_t space, std::uint32_t address);
using UrdoCmdBpResetFun = int (*)();
using UrdoCmdRunFun = int (*)(std::uint16_t mode);
using UrdoCmdHaltFun = int (*)();
using UrdoCmdResetFun = int (*)();
// Status bit 1: the target runs.
using UrdoCmdStatFun = int (*)(std::uint32_t* status);
using UrdoParamSetFun = int (*)(const char* name, const char* value);
// The value's text, or null when the driver has none; it stays valid until the driver's next call.
using UrdoParamGetFun = const char* (*)(const char* name);
}

constexpr int URDO_ERROR_TEXT_SIZE = 512;
