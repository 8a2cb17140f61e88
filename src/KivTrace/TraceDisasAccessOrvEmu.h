#pragma once
// How the trace analysers read the samples of an emulator-module trace cursor: a fetch is a sample
// whose fetch field holds the fetch (or operand) value; its address and data are the fields the
// cursor's description names for them.

#include <cstdint>
#include <vector>

#include "KivTrace/TraceDisas.h"

class IOrvTraceCallback;
class KivTraceCursorOrvEmu;

class TraceDisasAccessOrvEmu final : public TraceDisasAccess {
public:
    TraceDisasAccessOrvEmu(KivTraceCursorOrvEmu* cursor, IOrvTraceCallback* callback, std::uint32_t step,
                           std::uint32_t fetchBytes);

    void setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask, std::uint32_t fetchBits,
                           std::uint32_t operandBits);

    std::uint32_t capacity() override;
    KivTraceIndex count() override;
    std::uint32_t fetchBytes() override { return fetchBytes_; }
    std::uint32_t step() override { return step_; }
    std::int32_t findFetch(KivTraceIndex from, std::uint32_t maxCount, bool forward, std::uint32_t* addr,
                           std::uint8_t* data, KivTraceIndex* found) override;
    void* asmObject() override;
    std::int32_t getPC(std::uint32_t* pc) override;
    std::int32_t classify(KivTraceIndex index, std::uint32_t* addr, std::uint8_t* data) override;

private:
    KivTraceIndex sampleCount();
    // Reads sample index into sample_; false when the source cannot give it.
    bool read(KivTraceIndex index);
    std::int32_t fetchKind() const;

    KivTraceCursorOrvEmu* cursor_;
    IOrvTraceCallback* callback_;
    std::uint32_t fetchByte_ = 0;
    std::uint32_t fetchMask_ = 0;
    std::uint32_t fetchBits_ = 0xFF;
    std::uint32_t operandBits_ = 0xFF;
    std::uint32_t step_ = 1;
    std::uint32_t fetchBytes_ = 1;
    std::uint32_t family_ = 0;
    std::vector<std::uint8_t> sample_;
    bool held_ = false;
    KivTraceIndex heldIndex_ = 0;
};
