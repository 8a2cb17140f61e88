#pragma once
// The trace of the emulator without hardware: instead of recording, every stop or step loads the next
// file of a numbered series of trace files, "<base>_f<format>_<run>.trc", falling back to the files of
// run 0, then to the files without a format part, then to "<base>.trc". A relative base name that names
// no file in the working folder is looked for beside the module, where the demo's trace files ship. A file
// of the series that is there but does not read ends the search: the trace is then empty, never another
// run's, and damage() says which file and why.

#include "KivTrace/TraceFileIO.h"

#include <string>

class TraceDummy final : public TraceFileIO {
public:
    static constexpr const char* DEFAULT_BASE_NAME = "tdummy";

    explicit TraceDummy(const char* baseName = DEFAULT_BASE_NAME);

    std::uint32_t Init() override;
    std::uint16_t GetFormat() override { return format_; }
    // True when a file of that format part was found.
    std::uint32_t SetFormat(std::uint32_t format) override;
    std::uint32_t Status(std::uint32_t* count) override;
    std::uint32_t Start() override;
    std::uint32_t Stop() override;

    void setBaseName(const char* baseName);
    void startRecording() { recording_ = true; }
    void stopAndAdvance();

    int runNumber() const { return run_; }
    bool recording() const { return recording_; }
    // The file loaded last, empty when none.
    const std::string& loadedFile() const { return loadedFile_; }
    // "<file>: <reason>" for the file of the last reload that is there but did not read; empty when none.
    const std::string& damage() const { return damage_; }

private:
    void reload();

    std::string baseName_;
    bool recording_ = false;
    std::uint16_t format_ = 0;
    int run_ = 0;
    std::string loadedFile_;
    std::string damage_;
};
