#pragma once
// Trace disassembly: from the fetch cycles of a bus trace, which samples begin executed instructions,
// how long each is, which fetches belong to it, which were prefetched in vain and at which the CPU
// stopped. The analysis reads samples only through an access object, so it serves any sample layout a
// cursor can describe, and asks the target's assembler module for instruction lengths and kinds.
// Results are worked out on demand, each sample at most once after every reset.

#include <cstdint>
#include <vector>

#include "KivTrace/KivTraceSrc.h"
#include "interfaces/IOrvInterface.h"

// How an analyser reads a trace.
class TraceDisasAccess {
public:
    virtual ~TraceDisasAccess() = default;
    // The samples an analyser was meant to hold (it holds as many as the trace has).
    virtual std::uint32_t capacity() = 0;
    virtual KivTraceIndex count() = 0;
    // Data bytes per fetch and the address increment from one fetch to the next.
    virtual std::uint32_t fetchBytes() = 0;
    virtual std::uint32_t step() = 0;
    virtual std::int32_t reserved4() { return 2; }
    // 1 found, 2 the scan ended at a run boundary (found is that sample), 0 none.
    virtual std::int32_t findFetch(KivTraceIndex from, std::uint32_t maxCount, bool forward,
                                   std::uint32_t* addr, std::uint8_t* data, KivTraceIndex* found) = 0;
    // The assembler module (an IOrvAsm), null without one.
    virtual void* asmObject() = 0;
    virtual std::int32_t getPC(std::uint32_t* pc) = 0;
    // 1 opcode fetch, 2 operand fetch, 0 no fetch; addr and data when not null.
    virtual std::int32_t classify(KivTraceIndex index, std::uint32_t* addr, std::uint8_t* data) = 0;
};

class TraceDisasBase : public IOrvIParam {
public:
    // Kinds of getSampleKind.
    enum Kind : std::int32_t {
        KindNoCode = 1,
        KindStart = 2,
        KindContinuation = 3,
        KindPrefetch = 4,
        KindStopped = 5,
        // An executed instruction the assembler module could not decode: no prefetch, and no length.
        KindUndecoded = 6
    };

    const char* InterfaceName() override { return ""; }
    int InterfaceVersion() override { return 0; }
    const char* Name() override { return ""; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    virtual void attach(TraceDisasAccess* access) = 0;
    virtual void reset() = 0;
    // The length of the instruction that starts at the sample, 0 when none does; addr its address.
    virtual std::uint32_t getInstruction(KivTraceIndex index, std::uint32_t* addr) = 0;
    // The instruction's bytes that the trace holds; 0 when no instruction starts there.
    virtual std::uint32_t getInstructionBytes(KivTraceIndex index, std::uint8_t* out) = 0;
    virtual std::int32_t getSampleKind(KivTraceIndex index) = 0;

protected:
    virtual ~TraceDisasBase() = default;
};

// The analyser of buses whose fetches are one or more bytes wide and whose instruction boundaries must
// be deduced.
class TraceDisas : public virtual TraceDisasBase {
public:
    // Sample states; 0x00-0x7F: the first fetch of an instruction, its length in the low four bits, 0x40
    // when it starts in the upper byte of the fetch (on the last fetch of an instruction: the next one
    // starts in its upper byte). An instruction the assembler module does not decode is 0x85 where it
    // has its fetch to itself, 0xC5 where it starts in the upper byte of the fetch that ends the one
    // before it: that fetch stays the end of the instruction before, and neither is a prefetch.
    static constexpr std::uint8_t notAnalysed = 0x80, noStart = 0x81, prefetch = 0x82, continuation = 0x83,
                                  stopped = 0x84, undecoded = 0x85, undecodedUpper = 0xC5, upperByte = 0x40;

    int ParamCount() override { return 3; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    void attach(TraceDisasAccess* access) override;
    void reset() override;
    std::uint32_t getInstruction(KivTraceIndex index, std::uint32_t* addr) override;
    std::uint32_t getInstructionBytes(KivTraceIndex index, std::uint8_t* out) override;
    std::int32_t getSampleKind(KivTraceIndex index) override;

    std::uint8_t state(KivTraceIndex index) const { return index < count_ ? state_[index] : noStart; }
    std::int32_t maxFetch() const { return maxFetch_; }
    std::int32_t maxBackFetch() const { return maxBackFetch_; }
    std::int32_t stopPCDetect() const { return stopPCDetect_; }

private:
    struct Fetch {
        KivTraceIndex index;
        std::uint32_t address;
    };

    // Analyses on demand, and every sample after it when the stop mark near the end must be known.
    void demand(KivTraceIndex index);
    void analyse(KivTraceIndex index);
    // The start of the analysis when the context before index says nothing; false when there is none.
    bool backFetch(KivTraceIndex index, KivTraceIndex& start);
    // Decodes instruction after instruction from start until the one at index is known: fetches queued,
    // the run at the front decoded, its fetches marked and consumed.
    void analyseFrom(KivTraceIndex start, KivTraceIndex index);
    struct Walk;
    struct Instruction;
    void queueFetches(Walk& walk);
    void collectRun(const Walk& walk, Instruction& in);
    void decodeFront(Instruction& in);
    void markUsed(const Walk& walk, Instruction& in);
    void leaveAtBranch(const Walk& walk, Instruction& in, KivTraceIndex index);
    bool consume(Walk& walk, const Instruction& in);
    void stopCheck();
    bool isStart(std::uint8_t code) const { return code < 0x80 && (code & 0x0F) != 0; }
    bool isUndecoded(std::uint8_t code) const { return code == undecoded || code == undecodedUpper; }
    void record(KivTraceIndex index, std::uint32_t address, const std::uint8_t* data);
    // Drops every array: nothing is analysed until the next reset.
    void release();
    const std::uint8_t* dataOf(KivTraceIndex index) const { return &data_[std::size_t{index} * fetchBytes_]; }
    void markNoStart(KivTraceIndex from, KivTraceIndex to);
    // Decodes bytes at address: kind and length in bytes; false when the module cannot.
    bool decode(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t& kind, std::uint32_t& length);

    TraceDisasAccess* access_ = nullptr;
    void* asm_ = nullptr;
    std::int32_t maxFetch_ = 5;
    std::int32_t maxBackFetch_ = 20;
    std::int32_t stopPCDetect_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t fetchBytes_ = 1;
    std::uint32_t step_ = 1;
    std::vector<std::uint8_t> state_;
    // Per sample, whether it was read yet: a fetch found on the way is recorded, and neither is read
    // again while a later analysis passes over it.
    static constexpr std::uint8_t seenUnknown = 0, seenOther = 1, seenFetch = 2;
    std::vector<std::uint8_t> seen_;
    std::vector<std::uint32_t> address_;
    std::vector<std::uint8_t> data_;
    KivTraceIndex count_ = 0;
    bool pcKnown_ = false;
    std::uint32_t pc_ = 0;
};
