#pragma once
// The root of every trace layer: a trace source and a low-level layer at once. It saves any layer's
// samples to a trace file through KivLoTraceServer; loading a file is a family's business.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "KivLo/KivLo.h"
#include <string>

#include "KivTrace/KivTraceSrc.h"

class TraceFileIO;

class KivLoTrace : public KivTraceSrc, public KivLo {
public:
    static constexpr const char* loadRefused = "Trace Load is not yet implemented for this target";

    // The trace source is "<name>-server"; the layer part's gates are always "KivLo.state" and "KivLo.log"
    // (uniquified by the registry for a second layer), and whoever creates the layer connects them.
    explicit KivLoTrace(std::string_view name);
    ~KivLoTrace();

    std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t isSupported(std::int32_t) override { return 0; }

    // The samples into a trace file; refused while the layer records.
    bool save(const char* path, char* error, std::size_t errorSize) override;
    bool load(const char* path, char* error, std::size_t errorSize) override;
    // Why the samples shown are not what the emulator recorded (the emulator reported an error with
    // them); empty while nothing is wrong.
    virtual std::string sourceError() { return {}; }
    // Why recording cannot be switched on or off now, where the layer knows; empty otherwise.
    virtual std::string recordingRefusal(bool) { return {}; }

protected:
    // Copies as much of the text as the buffer of size characters holds, always terminated.
    static void copyText(const char* text, char* buffer, std::size_t size);
    // The failed trace file's message into the buffer; a file that could not be opened is named with
    // what its name leads to or the system's reason ("Cannot open file t.trc: a folder, not a file").
    static void fileError(const TraceFileIO& file, const char* text, const char* path, char* buffer,
                          std::size_t size);
};
