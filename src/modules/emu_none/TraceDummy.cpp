/*
 * Plays back a numbered series of trace files as if each were a fresh recording. Start only sets a
 * flag; a stop while recording clears it, moves run_ on by one and calls reload, which also runs
 * after a change of base name or format. When reload has to fall back it sets format_ or run_ to
 * 0, so callers should read them again afterwards.
 */
#include "modules/emu_none/TraceDummy.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

std::string fileName(const std::string& base, const std::string& formatPart, const std::string& runPart) {
    return base + formatPart + runPart + ".trc";
}

std::string part(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

TraceDummy::TraceDummy(const char* baseName) {
    setBaseName(baseName);
}

std::uint32_t TraceDummy::Init() {
    recording_ = false;
    return 1;
}

// reload sets format_ back to 0 when it has to take a file without a format part, so the
// comparison tells whether the request held: asking for 2 with only "<base>.trc" there returns 0.
std::uint32_t TraceDummy::SetFormat(std::uint32_t format) {
    format_ = static_cast<std::uint16_t>(format);
    reload();
    return format_ == static_cast<std::uint16_t>(format) ? 1 : 0;
}

std::uint32_t TraceDummy::Status(std::uint32_t* count) {
    std::uint32_t status = TraceFileIO::Status(count);
    return recording_ ? status | MACTIVE : status & ~MACTIVE;
}

std::uint32_t TraceDummy::Start() {
    recording_ = true;
    return 1;
}

// A second stop finds recording_ false and leaves run_ alone, so no file of the series is skipped.
std::uint32_t TraceDummy::Stop() {
    if (recording_)
        stopAndAdvance();
    return 1;
}

void TraceDummy::setBaseName(const char* baseName) {
    baseName_ = baseName ? baseName : "";
    reload();
}

void TraceDummy::stopAndAdvance() {
    recording_ = false;
    ++run_;
    reload();
}

void TraceDummy::reload() {
    struct Attempt {
        std::string path;
        bool hasFormat;
        bool keepsRun;
    };
    const std::string formatPart = part("_f%d", format_);
    const std::string runPart = part("_%d", run_);
    loadedFile_.clear();
    damage_.clear();
    // A relative base name is looked for in the working folder first, then beside this module, where the
    // trace files that ship with the program lie.
    std::vector<std::string> bases = {baseName_};
    if (!baseName_.empty() && baseName_.front() != '/')
        bases.push_back(platform::joinFolder(platform::folderOfCode(reinterpret_cast<const void*>(&fileName)),
                                             baseName_));
    // With base "tdummy", format 1 and run 2 the order is tdummy_f1_2, tdummy_f1_0, tdummy_2,
    // tdummy_0, tdummy, each with ".trc"; one folder is tried in full before the next.
    for (const std::string& base : bases) {
        const Attempt attempts[] = {{fileName(base, formatPart, runPart), true, true},
                                    {fileName(base, formatPart, "_0"), true, false},
                                    {fileName(base, "", runPart), false, true},
                                    {fileName(base, "", "_0"), false, false},
                                    {fileName(base, "", ""), false, false}};
        for (const Attempt& attempt : attempts) {
            char error[64] = {};
            if (Read(attempt.path.c_str(), error)) {
                loadedFile_ = attempt.path;
                if (!attempt.hasFormat)
                    format_ = 0;
                // This makes the series start again: with runs 0 and 1 there, run 2 falls back to
                // run 0, and the next stop asks for run 1.
                if (!attempt.keepsRun)
                    run_ = 0;
                return;
            }
            std::error_code missing;
            if (std::filesystem::exists(attempt.path, missing)) {
                // Falling back would show another run's samples as this one's.
                damage_ = attempt.path + ": " + error;
                SetCount(0);
                return;
            }
        }
    }
    format_ = 0;
    run_ = 0;
}
