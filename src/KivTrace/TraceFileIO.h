#pragma once
// A trace in memory that is saved to and loaded from a trace file: a 256-byte header followed by the
// samples, oldest first. Any trace source can be saved; a loaded file is browsed like a live trace.

#include "KivTrace/TraceMem.h"

#include <array>
#include <cstdint>
#include <string>

class TraceFileIO : public TraceMem {
public:
    static constexpr std::size_t HEADER_SIZE = 256;
    static constexpr const char* SIGNATURE = "KrestovanTrace";
    static constexpr std::size_t NAME_FIELD_SIZE = 32;
    // Samples are copied from another source in blocks of at most this many bytes.
    static constexpr std::uint32_t COPY_BLOCK_BYTES = 1024;
    // An error-text buffer must hold this many characters.
    static constexpr std::size_t ERROR_TEXT_SIZE = 38;

    // The format word of the loaded file.
    std::uint16_t GetFormat() override;

    // The header's name field (at most 31 characters).
    virtual std::string GetName();
    // Longer texts are cut to 31 characters.
    virtual void SetName(const char* text);
    // Loads a trace file; 1 on success, 0 with the reason in `errText` (when given).
    virtual std::uint32_t Read(const char* path, char* errText);
    virtual std::uint32_t Save(const char* path, char* errText) { return Write(*this, path, errText); }
    // Saves the samples of `source`; refused while it collects. The file appears under `path` only
    // once it is complete: a failed save leaves whatever was there before.
    virtual std::uint32_t Write(OrvTrace& source, const char* path, char* errText);

    // The header as it is laid out in the file.
    const std::array<std::uint8_t, HEADER_SIZE>& header() const { return header_; }
    // Why the last Read or Write failed with "Cannot open file": what the name leads to ("a folder, not
    // a file") or the system's words. The message itself stays within ERROR_TEXT_SIZE.
    const std::string& openProblem() const { return openProblem_; }

private:
    std::array<std::uint8_t, HEADER_SIZE> header_{};
    std::string openProblem_;
};
