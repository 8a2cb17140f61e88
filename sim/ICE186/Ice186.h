#pragma once
// The 80186 in-circuit emulator as the record protocol sees it: it decodes request frames from the
// host, answers them from a model of its state (1 MB of memory with the mapper, the register block,
// I/O ports and the peripheral control block, run state with scripted stops, a trace buffer the tests
// fill) and frames its replies. It executes no instructions. Faults are queued by tests and spoil the
// next replies.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace sim {

class Ice186 {
public:
    static constexpr std::uint32_t memorySize = 0x100000;
    static constexpr std::size_t sampleSize = 10;

    enum class Fault {
        Noise,       // bytes and a line end before the reply
        CutShort,    // the reply stops after its length digits and one data pair
        BadChecksum, // the checksum is off by one
        Negative,    // '-' in place of the reply
        Silent,      // no reply at all
        Overlong,    // more digits than the length announces
        Withheld,    // the reply is kept until releaseWithheld()
        Empty,       // a positive reply without data
    };

    // A stop the emulator reports after the run has been polled a number of times.
    struct ScriptedStop {
        int pollsBeforeStop;
        std::uint16_t cs;
        std::uint16_t ip;
    };

    Ice186();

    // Takes bytes from the host and returns the bytes the emulator sends back.
    std::vector<std::uint8_t> receive(std::span<const std::uint8_t> bytes);

    void injectFault(Fault fault);
    // The reply held back by Fault::Withheld, framed; empty when none is held.
    std::vector<std::uint8_t> releaseWithheld();
    void scriptStop(const ScriptedStop& stop);
    void setStatusByte(std::uint8_t status);
    // The event flags and the configuration byte every later status reply carries.
    void setEventFlags(std::uint8_t flags) { eventFlags_ = flags; }
    void setConfiguration(std::uint8_t configuration) { configuration_ = configuration; }
    std::uint8_t configuration() const { return configuration_; }
    // The peripheral control block's location as the emulator reports it: memory-space flag and base.
    std::uint8_t pcbInMemory() const { return pcbInMemory_; }
    std::uint32_t pcbBase() const { return pcbBase_; }
    // Further echo records are answered with this byte instead of the one they carry.
    void spoilEcho(std::uint8_t answer) {
        echoSpoiled_ = true;
        echoAnswer_ = answer;
    }
    void addTraceSample(const std::array<std::uint8_t, sampleSize>& sample);
    // An empty buffer reports a last sample of 0 without its empty bit, as after a clear.
    void setEmptyReadsAsZero(bool on) { emptyReadsAsZero_ = on; }
    // Off: the search records are refused, as by an emulator without search hardware.
    void setHardwareSearch(bool on) { hardwareSearch_ = on; }

    // Marks the addresses as executed in the coverage memory, one bit per address.
    void cover(std::uint32_t first, std::uint32_t last);
    // The coverage records asked for so far: page summaries and granules.
    int coverageSummaryReads() const { return coverageSummaryReads_; }
    int coverageGranuleReads() const { return coverageGranuleReads_; }

    // The model, for tests to set up and check.
    std::vector<std::uint8_t>& memory() { return memory_; }
    std::array<std::uint16_t, 14>& registers() { return registers_; }
    bool running() const { return running_; }
    int framesDecoded() const { return framesDecoded_; }
    int framesRefused() const { return framesRefused_; }
    std::uint8_t traceMode() const { return traceMode_; }
    const std::vector<std::uint8_t>& mapperImage() const { return mapper_; }
    // Debug resources as the host programmed them.
    const std::set<std::uint32_t>& codeBreaks() const { return codeBreaks_; }
    const std::set<std::uint32_t>& temporaryBreaks() const { return tempBreaks_; }
    const std::vector<std::uint8_t>& eventImage() const { return eventImage_; }
    int setupReloads() const { return setupReloads_; }
    const std::vector<std::uint8_t>& lineMarks() const { return lineMarks_; }
    const std::vector<std::uint8_t>& lastEventRecord() const { return lastEventRecord_; }
    // Every decoded record in order of arrival, so tests can see how a transfer was cut; taking empties it.
    std::vector<std::vector<std::uint8_t>> takeReceived() { return std::exchange(received_, {}); }
    // The program-counter samples the next 0x29 request reports: a mask and eight 24-bit addresses.
    void setPcSamples(std::uint8_t mask, const std::array<std::uint32_t, 8>& addresses);

    // Register block order of records 0x28 and 0x38.
    enum Register { AX, BX, CX, DX, SP, BP, SI, DI, DS, ES, SS, CS, IP, FLAGS };

private:
    enum class State { Idle, Length, Body, Checksum, SplitEnd, SplitData };

    void feed(std::uint8_t byte);
    void frameDone();
    // The reply bytes, or nullopt-like: negative reports a refused record.
    bool execute(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& reply);
    bool memoryCommand(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& reply);
    bool debugCommand(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& reply);
    bool traceCommand(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& reply);
    std::uint8_t statusByte();
    static std::uint32_t cycleGroupBit(std::uint8_t typeByte);
    static bool searchField(std::uint8_t code, const std::array<std::uint8_t, sampleSize>& sample,
                            std::uint32_t& field);
    void sendReply(bool positive, const std::vector<std::uint8_t>& reply);
    void sendNegative() { sendReply(false, {}); }

    // The coverage records: the summary of a page or the bits of a granule.
    bool coverageCommand(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& reply);

    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> coverage_ = std::vector<std::uint8_t>(memorySize / 8, 0);
    int coverageSummaryReads_ = 0;
    int coverageGranuleReads_ = 0;
    std::array<std::uint16_t, 14> registers_{};
    std::map<std::uint16_t, std::uint16_t> ioPorts_;
    std::array<std::uint16_t, 128> pcb_{};
    std::vector<std::uint8_t> mapper_;
    std::vector<std::array<std::uint8_t, sampleSize>> trace_;
    std::uint8_t traceMode_ = 0;
    std::set<std::uint32_t> codeBreaks_;
    std::set<std::uint32_t> tempBreaks_;
    std::vector<std::uint8_t> eventImage_;
    std::vector<std::uint8_t> lineMarks_;
    std::vector<std::uint8_t> lastEventRecord_;
    std::vector<std::vector<std::uint8_t>> received_;
    int setupReloads_ = 0;
    std::uint8_t pcMask_ = 0;
    std::array<std::uint32_t, 8> pcSamples_{};
    bool traceRecording_ = false;
    bool emptyReadsAsZero_ = false;
    bool hardwareSearch_ = true;
    std::uint8_t status_ = 0x30;
    std::uint8_t eventFlags_ = 0;
    std::uint8_t configuration_ = 0;
    std::uint8_t pcbInMemory_ = 0;
    std::uint32_t pcbBase_ = 0xFF00;
    bool echoSpoiled_ = false;
    std::uint8_t echoAnswer_ = 0;
    std::uint8_t statusOverride_ = 0;
    bool statusOverridden_ = false;
    bool running_ = false;
    int pollsWhileRunning_ = 0;
    std::deque<ScriptedStop> stops_;
    std::deque<Fault> faults_;
    std::vector<std::uint8_t> withheld_;

    State state_ = State::Idle;
    std::vector<std::uint8_t> digits_;
    std::vector<std::uint8_t> record_;
    std::size_t expected_ = 0;
    std::vector<std::uint8_t> out_;
    int framesDecoded_ = 0;
    int framesRefused_ = 0;
};

} // namespace sim
