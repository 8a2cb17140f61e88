#pragma once
// The trace analysers as an emulator-module trace cursor owns them: each with its own access object
// over the cursor, told by the cursor which sample bits mark a fetch.

#include <cstdint>

#include "KivTrace/TraceDisas.h"
#include "KivTrace/TraceDisas8bit.h"
#include "KivTrace/TraceDisasAccessOrvEmu.h"

class TraceDisasOrvEmuBase {
public:
    virtual ~TraceDisasOrvEmuBase() = default;
    virtual void setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask, std::uint32_t fetchBits,
                                   std::uint32_t operandBits) = 0;
    virtual TraceDisasBase* analyser() = 0;
};

class TraceDisasOrvEmu final : public TraceDisasOrvEmuBase, public TraceDisas {
public:
    TraceDisasOrvEmu(KivTraceCursorOrvEmu& cursor, IOrvTraceCallback* callback, std::uint32_t step,
                     std::uint32_t fetchBytes);
    void setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask, std::uint32_t fetchBits,
                           std::uint32_t operandBits) override;
    TraceDisasBase* analyser() override { return this; }

private:
    TraceDisasAccessOrvEmu access_;
};

class TraceDisasOrvEmu8bit final : public TraceDisasOrvEmuBase, public TraceDisas8bit {
public:
    TraceDisasOrvEmu8bit(KivTraceCursorOrvEmu& cursor, IOrvTraceCallback* callback);
    void setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask, std::uint32_t fetchBits,
                           std::uint32_t operandBits) override;
    TraceDisasBase* analyser() override { return this; }

private:
    TraceDisasAccessOrvEmu access_;
};
