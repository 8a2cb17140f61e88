#pragma once
// The trace-source server that trace windows, trace commands and the sample cache read: samples of a
// fixed size numbered from 0, oldest first, their count and age, recording on and off, searching, and
// saving and loading trace files. Every trace layer is one; the server is named by the layer name
// followed by "-server".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/KivServer.h"

// A sample number, 0 the oldest; compared unsigned.
using KivTraceIndex = std::uint32_t;
// What operations that find a sample answer when there is none.
constexpr KivTraceIndex kivTraceIndexInvalid = 0xFFFFFFFFu;

class KivTraceSrc : public KivServer {
public:
    // Results of find.
    enum FindResult : std::int32_t { FindUnavailable = 0, NotFound = 1, Found = 2, NotSure = 3 };
    // Option 1: the trace mode, 1 "ON", 2 "OFF", 3 "MIX".
    static constexpr std::int32_t optionMode = 1;

    explicit KivTraceSrc(std::string_view name) : KivServer(std::string(name) + "-server") {}

    // Changes whenever the recorded samples may have changed.
    virtual std::uint32_t getAge() = 0;
    virtual std::uint32_t getSampleSize() = 0;
    virtual std::uint32_t getCount(KivTraceIndex& count) = 0;
    // Copies count samples starting at from into the buffer (count x getSampleSize() bytes).
    virtual bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) = 0;
    virtual bool isRecording() = 0;
    virtual bool setRecording(bool on) = 0;
    // The query is a list of conditions ended by a 0 byte (the trace search builds it).
    virtual std::int32_t find(KivTraceIndex, bool, const std::uint8_t*, KivTraceIndex&) {
        return FindUnavailable;
    }
    virtual std::int32_t getOption(std::int32_t) { return 0; }
    virtual std::int32_t setOption(std::int32_t, std::int32_t) { return 0; }
    // The error text goes into a buffer of errorSize characters, always terminated.
    virtual bool save(const char* path, char* error, std::size_t errorSize) = 0;
    virtual bool load(const char* path, char* error, std::size_t errorSize) = 0;
    virtual std::int32_t getSourceIndex() { return 0; }
    virtual bool getSourceName(std::int32_t, std::string&) { return false; }
    virtual std::int32_t selectSource(std::int32_t) { return 0; }
    // A request handed to the trace source as it stands.
    virtual std::int32_t escape(std::uint32_t, std::uint16_t, void*) { return 0; }

protected:
    // Layers are destroyed through their own type, which calls shutdown() first.
    ~KivTraceSrc() = default;
};
