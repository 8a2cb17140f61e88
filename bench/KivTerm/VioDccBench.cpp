// The DCC channel's two goals: text from the target reaches the terminal within milliseconds even
// after a long silence (goal: under 15 ms after the thread has settled into its 10 ms waits), and a
// silent running target costs little (the counter "polls/s": DxRead calls per second while idle;
// goal: under 200 once settled).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "KivVio/OrvVio.h"
#include "interfaces/IOrvEmuDx.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

// Measures how long a word from a simulated target takes to show up as terminal text, and how
// often the idle channel is polled meanwhile. The benchmark raises a flag in the fake DCC
// interface, the channel under test collects the word through DxRead and passes text on to the
// fake terminal, and the benchmark spins until the terminal's character count moves. The flag and
// both counters are atomic because they are shared between the benchmark and the channel's thread.
class QuietDx final : public IOrvEmuDx {
public:
    const char* InterfaceName() override { return "IOrvEmuDx"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "QuietDx"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    void DxResetRead() override {}
    void DxResetWrite() override {}
    int DxRead(std::uint8_t* buf, std::uint32_t) override {
        ++reads;
        // The exchange reads and clears the flag in one step, so one raised flag yields exactly
        // one word, and later polls return 0 until it is raised again.
        if (!pending.exchange(false))
            return 0;
        const std::uint8_t word[] = {'A', 0, 0, 0};
        // Four bytes are copied whatever length was passed, so the caller's buffer must hold at
        // least that many.
        std::memcpy(buf, word, 4);
        return 4;
    }
    int DxWrite(const std::uint8_t*, std::uint32_t nbytes) override { return static_cast<int>(nbytes); }
    std::atomic<bool> pending{false};
    std::atomic<long> reads{0};
};

class DxEmu final : public OrvEmuBase {
public:
    IOrvInterface* AcquireInterface(const char* name) override {
        // Hands out the member itself, so the pointer is valid only as long as this emulator
        // object.
        return std::string(name) == "IOrvEmuDx" ? &dx : OrvEmuBase::AcquireInterface(name);
    }
    int ParamSet(const char*, const char*) override { return 1; }
    QuietDx dx;
};

class CountingTerminal final : public IOrvTerminal {
public:
    const char* InterfaceName() override { return "IOrvTerminal"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "Counting"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Control(int) override { return 0; }
    int PutChar(int) override { return 1; }
    int Write(const char*, int length) override { return length; }
    // The only output method that counts: text arriving through Write or PutChar would leave shown
    // unchanged and the benchmark waiting.
    int Puts(const char* text) override {
        shown += static_cast<long>(std::strlen(text));
        return static_cast<int>(std::strlen(text));
    }
    bool HasInput() override { return false; }
    int GetChar() override { return -1; }
    int Read(char*, int) override { return -1; }
    int ReadLine(char*, int) override { return -1; }
    std::atomic<long> shown{0};
};

void DccTextAfterSilence(benchmark::State& state) {
    // The emulator and terminal are declared before vio, so they are destroyed after it.
    DxEmu emu;
    CountingTerminal terminal;
    OrvVio vio;
    vio.AttachInterface("IOrvEmu", emu.asInterface());
    vio.AttachInterface("IOrvTerminal", &terminal);
    vio.Init(0, 0);
    vio.Execute("enable linuxdcc", nullptr);
    std::uint32_t running = 0x02;
    vio.OnEvent(2, &running);
    double pollsPerSecond = 0;
    for (auto _ : state) {
        // The silence is kept out of the measured time; only the wait for the text counts.
        state.PauseTiming();
        // A second and a half of silence takes the thread past its 1000 idle passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const long readsBefore = emu.dx.reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Reads over half a second are doubled to a rate, so 60 reads give 120 per second. Each
        // iteration overwrites the value, and the counter reports the last one.
        pollsPerSecond = static_cast<double>(emu.dx.reads - readsBefore) * 2;
        // Must be taken before the flag is raised; otherwise the text could already be counted and
        // the loop below would never end.
        const long before = terminal.shown;
        state.ResumeTiming();
        emu.dx.pending = true;
        while (terminal.shown == before)
            std::this_thread::yield();
    }
    state.counters["polls/s"] = pollsPerSecond;
    vio.Term();
}
// Wall time is what matters here, since the delay includes the other thread's waits.
BENCHMARK(DccTextAfterSilence)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
