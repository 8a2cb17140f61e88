#pragma once
// The trace layer of the 80186 in-circuit emulator: the emulator's buffer of 10-byte bus-cycle samples,
// read over the record protocol, recording switched through the CPU layer, and searched by the
// emulator where it can. KivLoTrace186Full adds the emulator's searches; KivLoTrace186Emu, the layer a
// target creates, answers each search in software where the emulator does not.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivLoTrace.h"
#include "core/KivGate.h"

class RSPServer186;

// Search records, in memory.
struct Trace186SearchParams {
    std::uint8_t code = 0; // the field searched; 34 added for a backward search
    std::uint16_t from = 0;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    std::uint8_t cycle = 128; // a cycle type, or 128 for any
    std::uint16_t count = 1;  // the hit wanted, 1 for the first
};
struct Trace186MaskParams {
    std::uint16_t count = 1;
    std::uint16_t cycleMask = 0; // bits 0-7 the cycle groups, bit 15 forward
    std::uint16_t from = 0;
};
struct Trace186FirstParams {
    std::uint16_t cycleMask = 0;
    std::uint16_t from = 0;
};
struct Trace186SearchResult {
    std::uint16_t found = 0;
    std::uint16_t number = 0; // the sample when found, else the hits seen
};
struct Trace186FirstResult {
    std::uint16_t found = 0;
    std::uint16_t number = 0;
    std::array<std::uint8_t, 10> sample{};
};
struct Trace186Statistics {
    std::array<std::uint16_t, 8> counters{};
};

class KivLoTrace186 : public KivLoTrace {
public:
    static constexpr std::uint32_t sampleBytes = 10;
    static constexpr std::uint32_t chunk = 20;
    static constexpr std::int32_t optionClear = 2;

    explicit KivLoTrace186(std::string_view name);
    ~KivLoTrace186();

    std::uint32_t getAge() override;
    std::uint32_t getSampleSize() override { return sampleSize_; }
    std::uint32_t getCount(KivTraceIndex& count) override;
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override;
    bool isRecording() override;
    // True only when recording is then as asked: the emulator records while the CPU runs, so a stopped
    // CPU cannot be made to record.
    bool setRecording(bool on) override;
    std::string recordingRefusal(bool on) override;
    std::int32_t getOption(std::int32_t option) override;
    std::int32_t setOption(std::int32_t option, std::int32_t value) override;

    KivGate<RSPServer186>& rspGate() { return rsp_; }
    KivGate<KivLoCpu>& cpuGate() { return cpu_; }
    bool empty() const { return empty_; }
    bool full() const { return full_; }

protected:
    // The status, when the age moved since it was last read.
    void readStatus();
    // Writes "<time> <server name>: <text>" and a line end, while a log stream is connected.
    void logLine(const std::string& text);
    // A request through the record-protocol server: the reply length, or -1.
    int request(const std::uint8_t* record, std::uint32_t length, std::uint8_t* reply,
                std::uint32_t capacity);

private:
    KivGate<RSPServer186> rsp_;
    KivGate<KivLoCpu> cpu_;
    std::uint32_t age_ = 0;
    std::uint32_t statusAge_ = 0;
    bool statusRead_ = false;
    std::uint32_t sampleSize_ = sampleBytes;
    KivTraceIndex count_ = 0;
    bool empty_ = false;
    bool full_ = false;
    std::uint32_t cleared_ = 0;
};

class KivLoTrace186Full : public KivLoTrace186 {
public:
    explicit KivLoTrace186Full(std::string_view name) : KivLoTrace186(name) {}

    // The trace search of a cursor asks the emulator through this: the query goes to searchQuery, and a
    // sample beyond the emulator's 16-bit numbers is left to the cursor's own search.
    std::int32_t find(KivTraceIndex from, bool forward, const std::uint8_t* query,
                      KivTraceIndex& found) override;
    // Translates the query into one search by the emulator: 0 not available, 1 not found, 2 found, 3 not
    // sure.
    virtual std::int32_t searchQuery(std::uint16_t from, bool forward, const std::uint8_t* query,
                                     std::uint32_t& number);
    virtual bool traceSearch(const Trace186SearchParams& params, Trace186SearchResult& result);
    virtual bool traceStatistics(std::uint32_t argument, Trace186Statistics& result);
    virtual bool traceFindByMask(const Trace186MaskParams& params, Trace186SearchResult& result);
    virtual bool traceFindFirst(const Trace186FirstParams& params, Trace186FirstResult& result);

protected:
    // The emulator's answer to a search record: false when it could not be asked or answered short.
    bool askEmulator(const std::uint8_t* record, std::uint32_t length, Trace186SearchResult& result);
};

class KivLoTrace186Emu : public KivLoTrace186Full {
public:
    explicit KivLoTrace186Emu(std::string_view name) : KivLoTrace186Full(name) {}

    bool traceSearch(const Trace186SearchParams& params, Trace186SearchResult& result) override;
    bool traceStatistics(std::uint32_t argument, Trace186Statistics& result) override;
    bool traceFindByMask(const Trace186MaskParams& params, Trace186SearchResult& result) override;
    bool traceFindFirst(const Trace186FirstParams& params, Trace186FirstResult& result) override;

private:
    // Walks the samples from `from` in the direction, counting those the test accepts; the count-th is
    // found. The last sample read stays in `sample`.
    template <class Accept>
    void walk(std::uint32_t from, bool forward, std::uint32_t wanted, Accept accept,
              Trace186SearchResult& result, std::uint8_t* sample);
};
