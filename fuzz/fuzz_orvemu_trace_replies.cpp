// Answers of a module-family emulator as its trace layer takes them: status words, counts, sample sizes,
// delivered counts, query answers and escape answers all come from the input. Whatever arrives, the layer
// writes no byte past the samples it was asked for and the trace module's access object reads no more
// than the emulator answered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KivLo/KivState.h"
#include "modules/frame/OrvEmuBase.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"
#include "orvemu/OrvTraceAccessOrvEmu.h"

namespace {

// Hands out the fuzz bytes front to back, so the order in which the emulator is asked decides
// which bytes become which answer. An added or removed next() call shifts every later answer and
// changes what a saved input does.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    template <class T> T next() {
        T value{};
        // Running out of input is no error: the missing bytes stay zero and at_ stops at size_.
        // With the single byte 0x05 left, next<std::uint32_t>() gives 5 on a little-endian host,
        // and each later call gives 0.
        const std::size_t taken = std::min(sizeof value, size_ - at_);
        std::memcpy(&value, data_ + at_, taken);
        at_ += taken;
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Each answer is drawn from the shared Input at the moment of the call, the value first and then
// one byte whose low bit is returned. A call can thus deliver a value and still return 1, so the
// caller meets every mix of the two.
class ReplyEmu final : public OrvEmuBase {
public:
    explicit ReplyEmu(Input& input) : in_(input) {}
    std::uint32_t TraceSize(std::uint16_t* size) override {
        *size = static_cast<std::uint16_t>(in_.next<std::uint8_t>() % 17);
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t TraceMaxCount(std::uint32_t* count) override {
        *count = in_.next<std::uint16_t>();
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* count) override {
        *status = in_.next<std::uint32_t>();
        *count = in_.next<std::uint32_t>();
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t TraceGetSamples(std::uint32_t, std::uint16_t* count, std::uint8_t* samples) override {
        // A module fills what it was asked for at most, and may claim anything.
        const std::uint16_t claimed = in_.next<std::uint16_t>();
        // The fill is bounded by the request while the reported count is not: asked for 3 samples
        // of 4 bytes and claiming 500, it writes 12 bytes and reports 500. The minimum must be
        // taken before *count is overwritten.
        std::memset(samples, 0x5A, std::size_t{std::min(claimed, *count)} * sampleSize);
        *count = claimed;
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t TraceSetQuery(std::uint16_t, const std::uint8_t*, std::uint8_t* answer) override {
        *answer = in_.next<std::uint8_t>();
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t TraceFind(std::uint32_t, std::uint16_t, std::uint8_t, std::uint32_t* index) override {
        *index = in_.next<std::uint32_t>();
        return in_.next<std::uint8_t>() & 1;
    }
    std::uint32_t KivEscape(std::uint16_t, const std::uint8_t*, std::uint16_t* answerSize,
                            std::uint8_t* answer) override {
        // On entry *answerSize is the caller's room, on return the length delivered. The length is
        // one input byte cut to that room: with room for 4, a byte of 200 delivers 4 and a byte of
        // 2 delivers 2.
        const std::uint16_t wanted = std::min<std::uint16_t>(in_.next<std::uint8_t>(), *answerSize);
        for (std::uint16_t i = 0; i < wanted; ++i)
            answer[i] = in_.next<std::uint8_t>();
        *answerSize = wanted;
        return in_.next<std::uint8_t>() & 1;
    }
    // Set from outside once the trace layer has named its sample size. While it is 0,
    // TraceGetSamples writes nothing, whatever count it claims.
    std::uint16_t sampleSize = 0;

private:
    Input& in_;
};

// Gives the trace layer its emulator and fixed names. There is no bank manager, and log lines are
// dropped. The emulator is borrowed, so it must outlive the port.
class Port final : public OrvEmuTargetPort {
public:
    explicit Port(IOrvEmu* emulator) : emu_(emulator) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "Fuzz"; }
    std::string cpuName() override { return "Fuzz"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    Input input(data, size);
    // Each object here points to one declared before it (emu to input, port to emu, trace to
    // port), so destruction in reverse order leaves no dangling reference.
    ReplyEmu emu(input);
    Port port(&emu);
    KivState state("Fuzz.state");
    KivLoTraceOrvEmu trace("Fuzz.KivLoTraceOrvEmu");
    trace.setTarget(&port);
    trace.stateGate().connect(&state);
    for (int round = 0; round < 3; ++round) {
        state.change(KivLoTraceOrvEmu::maskTrace);
        KivTraceIndex count = 0;
        trace.getCount(count);
        // The fake must fill with the same width the buffer is sized by, so both use this one
        // value. At 16 bytes the buffer is 49 long; at 0 the extra byte keeps the vector from
        // being empty.
        emu.sampleSize = static_cast<std::uint16_t>(trace.getSampleSize());
        // Exactly the samples asked for: the sanitizer reports a write past them.
        std::vector<std::uint8_t> samples(std::size_t{emu.sampleSize} * 3 + 1);
        trace.getSamples(0, samples.data(), 3);
        trace.getOption(KivTraceSrc::optionMode);
        const std::uint8_t query[] = {2, 3, 0, 1, 1, 0, 0xFF, 0xFF, 0x12, 0x34, 0};
        KivTraceIndex found = 0;
        // Round 0 passes true with the query, round 1 false with the query, round 2 true with a
        // null query.
        trace.find(0, round != 1, round == 2 ? nullptr : query, found);
        trace.cpuRunning();
        trace.checkStatus(0);
        trace.cpuStopped();
    }
    OrvTraceAccessOrvEmu access(trace.rawTrace(), trace, &port);
    std::uint32_t value = 0;
    // The selector is taken from the input before the call, so whatever answers the query draws
    // come from the bytes after it.
    access.QueryEmu(input.next<std::uint8_t>(), &value);
    trace.stateGate().disconnect();
    return 0;
}
