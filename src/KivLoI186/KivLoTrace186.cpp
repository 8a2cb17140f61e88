/*
 * Reads the emulator's trace buffer over the record protocol and switches recording through the
 * CPU layer. Everything rests on an age: getAge takes it from the shared state while recording is
 * off, and readStatus asks the emulator again only when that age has moved, refreshing the count
 * and the full and empty flags. getSamples relies on that status to bound its reads, which go out
 * in chunks straight into the caller's buffer. Stopping a recording or clearing the buffer reports
 * a change to the state under the same mask, which ties those actions back to the cached status.
 */
#include "KivLoI186/KivLoTrace186.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "KivLo/KivState.h"
#include "KivLoI186/RecordPacking.h"
#include "RecordProtocolStack/CommandCodes186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivOStream.h"
#include "core/KivframeDebug.h"

namespace {

constexpr std::uint32_t traceMaskStopped = 0x20;
constexpr std::uint32_t replyCapacity = 40;
constexpr std::int32_t controlTraceActive = 21;
constexpr std::int32_t controlSwitchTrace = 22;
constexpr std::size_t traceRecordCapacity = 32;

// Wire trace modes 0 "OFF", 1 "MIX", 2 "ON" against the layer's 2, 3, 1.
constexpr std::int32_t modeFromWire[] = {2, 3, 1};

} // namespace

KivLoTrace186::KivLoTrace186(std::string_view name)
    : KivLoTrace(name), rsp_(std::string(name) + ".rsp"), cpu_(std::string(name) + ".cpu") {}

// shutdown comes first, while both gates are still connected; the gates are let go only
// afterwards.
KivLoTrace186::~KivLoTrace186() {
    shutdown();
    rsp_.disconnect();
    cpu_.disconnect();
}

void KivLoTrace186::logLine(const std::string& text) {
    KivKey<KivOStream> stream{logGate()};
    if (!stream)
        return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%X ", static_cast<unsigned>(std::time(nullptr)));
    const std::string line = stamp + name() + ": " + text + "\n";
    stream->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream->flush();
}

int KivLoTrace186::request(const std::uint8_t* record, std::uint32_t length, std::uint8_t* reply,
                           std::uint32_t capacity) {
    KivKey<RSPServer186> server{rsp_};
    if (!server)
        return -1;
    int replyLength = 0;
    return server->transact(record, static_cast<int>(length), reply, static_cast<int>(capacity),
                            &replyLength);
}

// While recording runs the last age is returned unchanged, so the cached status stays valid until
// the trace stops. The maximum keeps the age from ever going backwards.
std::uint32_t KivLoTrace186::getAge() {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!isRecording())
        if (KivKey<KivState> state{stateGate()})
            age_ = std::max(age_, state->getAge(traceMaskStopped));
    return age_;
}

// A CPU that cannot be reached counts as not recording, so callers then go on to read the buffer.
bool KivLoTrace186::isRecording() {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!cpu) {
        KIV_LOG(2, "Cpu not accessible");
        return false;
    }
    return cpu->control(controlTraceActive, 0, 0, 0, 0) != 0;
}

bool KivLoTrace186::setRecording(bool on) {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!cpu) {
        KIV_LOG(2, "Cpu not accessible");
        return false;
    }
    const bool old = cpu->control(controlTraceActive, 0, 0, 0, 0) != 0;
    cpu->control(controlSwitchTrace, on ? 1 : 0, 0, 0, 0);
    // Switching recording ends the special reading of a cleared buffer in readStatus.
    cleared_ = 0;
    // Only a real change from on to off is reported to the state; stopping an already stopped
    // trace leaves the age alone.
    if (old && !on)
        if (KivKey<KivState> state{stateGate()})
            state->change(traceMaskStopped);
    // The emulator is asked again rather than trusting the switch, since it may not have followed.
    return (cpu->control(controlTraceActive, 0, 0, 0, 0) != 0) == on;
}

// An empty string means no objection. Only switching on with a reachable but stopped CPU is
// refused.
std::string KivLoTrace186::recordingRefusal(bool on) {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!on || !cpu || cpu->isRunning())
        return {};
    return "the emulator records trace while the CPU runs, from the start of every run";
}

void KivLoTrace186::readStatus() {
    const std::uint32_t age = getAge();
    if (statusRead_ && age == statusAge_)
        return;
    // Marked before the request, so a failed one is not repeated at the same age and the earlier
    // count stays.
    statusRead_ = true;
    statusAge_ = age;
    std::array<std::uint8_t, traceRecordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::DisplayTraceStatusRecord, "");
    std::array<std::uint8_t, replyCapacity> reply{};
    const int result = request(record.data(), length, reply.data(), replyCapacity);
    std::uint8_t flags = 0;
    std::uint16_t last = 0;
    if (result <= 0 ||
        !unpackRecord(std::span<const std::uint8_t>(reply.data(), static_cast<std::size_t>(result)), "bw",
                      flags, last))
        return;
    // The reply gives the number of the last sample, not a count: last 511 means 512 samples. Last
    // 0 would mean one sample, but after a clear with no recording since, it is taken as an empty
    // buffer.
    full_ = (flags & 0x01) != 0;
    empty_ = (flags & 0x80) != 0;
    if (empty_)
        count_ = 0;
    else if (cleared_ != 0 && last == 0)
        empty_ = true, count_ = 0;
    else
        count_ = KivTraceIndex{last} + 1;
    logLine("Count= " + std::to_string(count_));
    char text[80];
    std::snprintf(text, sizeof text, "KivLoTrace186::Status f=%d e=%d cnt=%u", full_ ? 1 : 0, empty_ ? 1 : 0,
                  static_cast<unsigned>(count_));
    KIV_LOG(2, text);
}

// During recording the status is not read, so the count is the one last known.
std::uint32_t KivLoTrace186::getCount(KivTraceIndex& count) {
    if (!isRecording())
        readStatus();
    count = count_;
    return count_;
}

bool KivLoTrace186::getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Zeroed over the full request first, so whatever is not read, on failure or past the end of
    // the trace, reads as zeros.
    std::memset(out, 0, static_cast<std::size_t>(sampleSize_) * count);
    if (isRecording())
        return false;
    readStatus();
    char text[64];
    std::snprintf(text, sizeof text, "KivLoTrace186::getSample(%u, %u)", static_cast<unsigned>(from),
                  static_cast<unsigned>(count));
    KIV_LOG(2, text);
    if (empty_ || from >= count_ || rsp_.connectedServer() == nullptr)
        return false;
    // n only ever shrinks: a request for 45 samples goes out as 20, 20 and 5. Running past the
    // last sample ends the loop and still returns true.
    std::uint32_t n = chunk;
    std::uint32_t remaining = count;
    std::uint32_t i = from;
    while (remaining > 0 && i < count_) {
        n = std::min(n, remaining);
        std::array<std::uint8_t, traceRecordCapacity> record{};
        std::uint32_t length = 0;
        if (n == 1) {
            logLine("reading sample " + std::to_string(i));
            length = packRecord(record, command186::DisplayOneTraceRecord, "w", i);
        } else {
            logLine("reading samples " + std::to_string(i) + " .. +" + std::to_string(n - 1));
            length = packRecord(record, command186::DisplaySequenceOfTraceSamples, "bwb", 1, i, n);
        }
        if (length == 0 || request(record.data(), length, out, n * sampleSize_) < 0)
            return false;
        out += static_cast<std::size_t>(n) * sampleSize_;
        i += n;
        remaining -= n;
    }
    return true;
}

std::int32_t KivLoTrace186::getOption(std::int32_t option) {
    if (rsp_.connectedServer() == nullptr)
        return 0;
    if (option == optionClear)
        return 1;
    if (option != optionMode)
        return 0;
    std::array<std::uint8_t, traceRecordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::DisplayTraceTstampMode, "");
    std::array<std::uint8_t, replyCapacity> reply{};
    // Exactly one byte of at most 2 is accepted, which keeps the table index in range. Valid modes
    // start at 1, so 0 can stand for no answer.
    if (request(record.data(), length, reply.data(), replyCapacity) != 1 || reply[0] > 2)
        return 0;
    return modeFromWire[reply[0]];
}

std::int32_t KivLoTrace186::setOption(std::int32_t option, std::int32_t value) {
    if (rsp_.connectedServer() == nullptr)
        return 0;
    std::array<std::uint8_t, traceRecordCapacity> record{};
    if (option == optionMode) {
        // The inverse of modeFromWire: modes 1, 2, 3 go out as 2, 0, 1. Entry 0 is only a filler,
        // as the range check refuses value 0.
        static constexpr std::uint8_t wire[] = {0, 2, 0, 1};
        if (value < 1 || value > 3)
            return 0;
        const std::uint32_t length = packRecord(record, command186::WriteTraceTstampMode, "b", wire[value]);
        KivKey<RSPServer186> server{rsp_};
        return server && server->write(record.data(), static_cast<int>(length)) >= 0 ? 1 : 0;
    }
    if (option != optionClear)
        return 0;
    KivKey<KivLoCpu> cpu{cpu_};
    // A running trace is stopped before the buffer is cleared and switched on again afterwards.
    const bool wasOn = cpu && cpu->control(controlTraceActive, 0, 0, 0, 0) != 0;
    if (wasOn)
        cpu->control(controlSwitchTrace, 0, 0, 0, 0);
    const std::uint32_t length = packRecord(record, command186::TraceActions, "bb",
                                            command186::TraceActionsLead, command186::ClearTraceBuffer);
    {
        KivKey<RSPServer186> server{rsp_};
        if (!server || server->write(record.data(), static_cast<int>(length)) < 0)
            return 0;
    }
    // setRecording resets cleared_ itself. With recording off, cleared_ is set so that a last
    // sample number of 0 is read as empty.
    if (wasOn)
        setRecording(true);
    else
        cleared_ = 1;
    count_ = 0;
    if (KivKey<KivState> state{stateGate()})
        state->change(traceMaskStopped);
    return 1;
}
