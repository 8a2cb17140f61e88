#pragma once
// An assembler module of byte-addressed code for the trace analysis: what a test decodes is in
// GetInfo and Disassemble; everything else answers as a module without parameters does.

#include <cstdint>

#include "interfaces/IOrvAsm.h"

class AsmStandIn : public IOrvAsm {
public:
    const char* InterfaceName() override { return IORV_ASM_NAME; }
    int InterfaceVersion() override { return IORV_ASM_VERSION; }
    const char* Name() override { return "AsmStandIn"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    int GetMaxInstrLength() override { return 4; }
    int GetUnitSize() override { return 1; }
    int DisasLength(std::uint32_t, std::uint32_t) override { return 0; }
    int Assemble(const char*, unsigned char*, std::uint32_t, OrvAsmIF*) override { return 0; }

protected:
    ~AsmStandIn() = default;
};
