/*
 * Answers each trace service with a constant and keeps no state, so the order of calls does not
 * matter. Output parameters and buffers are never written: a caller must look at the result first,
 * or set them beforehand.
 */
#pragma once
// A trace callback that knows nothing: every service gives its "none" result. Fakes override the few
// services their test needs.

#include "interfaces/IOrvTraceCallback.h"

class NullTraceCallback : public IOrvTraceCallback {
public:
    std::uint32_t EvalExpression(const char*, std::uint32_t*) override { return 0; }
    std::int32_t GetTargetPropertyText(const char*, std::uint32_t, char*) override { return -1; }
    std::int32_t Reserved2(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return -1; }
    void Reserved3(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetCpuPC(std::uint32_t*) override { return 0; }
    std::uint32_t Reserved5() override { return 0; }
    std::uint32_t GetCpuClock(std::uint32_t*) override { return 0; }
    // Both unit sizes and the longest instruction length are 0, so a fake whose user divides or
    // steps by them has to override them.
    std::uint32_t GetCodeUnitSize() override { return 0; }
    std::uint32_t ReadCode(std::uint32_t, std::uint32_t, void*) override { return 0; }
    std::uint32_t GetMaxInstrLength() override { return 0; }
    std::uint32_t GetUnitSize() override { return 0; }
    std::int32_t Disassemble(const std::uint8_t*, char*, std::uint32_t) override { return -1; }
    void Reserved12(std::uint32_t, std::uint32_t) override {}
    std::uint32_t FindSource(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*) override {
        return 0;
    }
    // Gives 0, unlike the other signed results here, which are -1.
    std::int32_t GetFileState(std::int32_t) override { return 0; }
    // Null, not an empty string, stands for no line.
    const char* GetLineText(std::int32_t, std::int32_t) override { return nullptr; }
    // Stays constant, so a user that compares ages sees no change unless a fake overrides this.
    std::uint32_t GetStateAge() override { return 0; }
    void* GetAsmObject() override { return nullptr; }
    bool TestTargetFlags(std::uint32_t, std::uint32_t) override { return false; }
    std::uint32_t GetTargetProperty(const char*, std::uint32_t*) override { return 0; }
    std::uint32_t GetTargetPropertyString(const char*, std::string*) override { return 0; }
};
