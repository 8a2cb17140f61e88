#pragma once
// The trace layer of a module-family target. Its samples come from the emulator module's own trace or
// from a trace module found by the processor family, which reads the raw samples and calls back through
// an access object; a trace file loaded by the user stands in for either until recording starts again.
// The CPU layer tells it of every run and stop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivLoTrace.h"
#include "KivTrace/TraceFileIO.h"
#include "core/KivGate.h"
#include "orvemu/OrvEmuTargetPort.h"
#include "orvemu/OrvTraceOrvEmu.h"

class CpuAddressUniverse;
class OrvTraceAccessOrvEmu;
class OrvTraceDLL;

class KivLoTraceOrvEmu final : public KivLoTrace, public OrvEmuTraceHooks {
public:
    // Sources: 0 the emulator's raw trace, 1 the trace module; 2 and 3 a loaded file in place of 0 or 1.
    enum Source : std::int32_t { SourceRaw = 0, SourceUser = 1, liveSources = 2 };
    static constexpr std::uint32_t maskTrace = 0x20;

    explicit KivLoTraceOrvEmu(std::string_view name);
    ~KivLoTraceOrvEmu();

    // Borrowed; set by the target after construction.
    void setTarget(OrvEmuTargetPort* target) { target_ = target; }
    OrvEmuTargetPort* target() const { return target_; }

    KivGate<KivLoCpu>& cpuGate() { return cpu_; }
    // The target's assembler server. A trace module gets the assembler module from the target; the layer
    // only needs to know that the target has an assembler, not what it is.
    KivGate<KivServer>& asmGate() { return asm_; }
    KivGate<CpuAddressUniverse>& addrUnivGate() { return universe_; }

    std::uint32_t getAge() override;
    std::uint32_t getSampleSize() override;
    std::uint32_t getCount(KivTraceIndex& count) override;
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override;
    bool isRecording() override;
    bool setRecording(bool on) override;
    std::int32_t find(KivTraceIndex from, bool forward, const std::uint8_t* query,
                      KivTraceIndex& found) override;
    std::int32_t getOption(std::int32_t option) override;
    std::int32_t setOption(std::int32_t option, std::int32_t value) override;
    bool save(const char* path, char* error, std::size_t errorSize) override;
    bool load(const char* path, char* error, std::size_t errorSize) override;
    std::int32_t getSourceIndex() override { return current_; }
    bool getSourceName(std::int32_t source, std::string& name) override;
    std::string sourceError() override;
    std::int32_t selectSource(std::int32_t source) override;
    std::int32_t escape(std::uint32_t code, std::uint16_t size, void* buffer) override;

    void cpuRunning() override;
    void cpuStopped() override;
    void runRefused() override;
    void checkStatus(std::uint32_t) override;

    // The library names a family's trace module is looked for under, in order; none for a family text
    // that is not a plain name, so that no library outside the program folder is ever loaded.
    static std::array<std::string, 2> traceModuleNames(const std::string& family);
    // The query's length with its terminating byte, or 0 when a condition is malformed.
    static std::size_t queryLength(const std::uint8_t* query);

    OrvTraceOrvEmu& rawTrace() { return *raw_; }
    // The trace module, null when none was bound.
    OrvTrace* traceModule() const;

private:
    // The command window, the trace windows and the status thread come from threads of their own; a
    // file loaded by one replaces the source that another may be reading.
    std::recursive_mutex lock_;
    // The emulator's text for the error its trace status reported, read once per status; empty without.
    std::string sourceError_;
    std::mutex errorLock_;
    void updateStatus();
    void readSourceError(std::uint32_t status);
    void bindTraceModule();
    OrvTrace* current() const { return sources_[static_cast<std::size_t>(current_)]; }
    void markChanged();

    OrvEmuTargetPort* target_ = nullptr;
    KivGate<KivLoCpu> cpu_;
    KivGate<KivServer> asm_;
    KivGate<CpuAddressUniverse> universe_;
    std::uint32_t age_ = 0;
    std::uint32_t statusAge_ = 0;
    std::uint32_t sampleSize_ = 1;
    std::uint32_t count_ = 0;
    std::int32_t current_ = SourceRaw;
    std::unique_ptr<OrvTraceOrvEmu> raw_;
    std::unique_ptr<OrvTraceDLL> module_;
    std::unique_ptr<TraceFileIO> file_;
    std::array<OrvTrace*, liveSources + 2> sources_{};
    std::unique_ptr<OrvTraceAccessOrvEmu> access_;
    std::uint32_t lastStatus_ = OrvTrace::MERR;
};
