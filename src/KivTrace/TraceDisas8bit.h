#pragma once
// The analyser of 8-bit cores whose trace marks opcode and operand fetches itself: each sample says
// what it is, so nothing has to be deduced.

#include <cstdint>
#include <vector>

#include "KivTrace/TraceDisas.h"

class TraceDisas8bit : public virtual TraceDisasBase {
public:
    // Sample states.
    static constexpr std::uint32_t notAnalysed = 0, noFetch = 1, opcodeFetch = 2, operandFetch = 3;
    static constexpr std::uint32_t maxBytes = 11;

    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }

    void attach(TraceDisasAccess* access) override;
    void reset() override;
    // 1 and the address for an opcode fetch.
    std::uint32_t getInstruction(KivTraceIndex index, std::uint32_t* addr) override;
    std::uint32_t getInstructionBytes(KivTraceIndex index, std::uint8_t* out) override;
    std::int32_t getSampleKind(KivTraceIndex index) override;

private:
    std::uint32_t stateOf(KivTraceIndex index);

    TraceDisasAccess* access_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint32_t> address_;
    std::vector<std::uint32_t> state_;
    KivTraceIndex count_ = 0;
};
