#pragma once
// The data-exchange interface an emulator module hands out for AcquireInterface("IOrvEmuDx"): a byte
// stream each way between host and emulator.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_EMU_DX_NAME = "IOrvEmuDx";

class IOrvEmuDx : public IOrvInterface {
public:
    virtual void DxResetRead() = 0;                                         // 7
    virtual void DxResetWrite() = 0;                                        // 8
    virtual int DxRead(std::uint8_t* buf, std::uint32_t nbytes) = 0;        // 9: bytes read, or 0 or less
    virtual int DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) = 0; // 10: bytes written, or 0 or less

protected:
    ~IOrvEmuDx() = default;
};
