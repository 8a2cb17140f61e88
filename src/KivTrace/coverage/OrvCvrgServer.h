#pragma once
// The code-coverage object of a target: the covered addresses of its physical space, fetched lazily
// from the emulator's coverage monitor granule by granule (or handed in by a trace module), answered to
// the views that mark covered code, and driven by the coverage command language. Every call holds the
// server's lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "KivTrace/coverage/CvrRangeSet.h"
#include "KivTrace/coverage/KivCoverageParts.h"

class CvrCommandWords;
class IOrvCvrgSrc;
class IOrvCvrgMon;

class OrvCvrgServer : public KivCoverageServer {
public:
    static constexpr std::uint32_t spaceTop = 0xFFFFF;
    static constexpr std::uint32_t granuleSize = 1024;

    // What a listing writes.
    enum ListingFlags : std::uint32_t {
        time = 1,
        addresses = 2,
        files = 4,
        sources = 8,
        negative = 16,
        split = 32,
        symbols = 64,
        oldStyle = 128,
    };

    const char* InterfaceName() { return "IOrvCvrgServer"; }
    int InterfaceVersion() { return 100; }
    const char* Name() { return "OrvCvrgServer"; }
    int Version() { return 100; }

    // "Src", "Mon" or "IOrvXTrace" (any case): 0 and the link stored; 1 for any other name.
    int LinkAttach(const char* name, void* object);
    // -1 when nothing in [from, to] is covered, else the number of holes (0: all covered).
    std::int32_t HoleCount(std::uint32_t from, std::uint32_t to);
    // Index -1 starts a search from start towards end (downwards when start is above end); another index
    // continues from that range. -1 when none, else the range's index with its bounds in start and end.
    std::int32_t FindRange(std::int32_t index, std::uint32_t& start, std::uint32_t& end);
    // One coverage command: null when done, else the error text.
    const char* Execute(const char* text, std::ostream* out);
    std::uint32_t ChangeCount() const { return changeCount_; }
    void RunStarted();
    void RunStopped();
    // 'D' disabled, 'A' active (enabled while the target runs), 'E' enabled.
    int State() const;
    const char* StateText();
    int AddRange(std::uint32_t start, std::uint32_t end, std::uint32_t flag);
    std::uint32_t BumpChangeCount(std::uint32_t n) { return changeCount_ += n; }

    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) override {
        AddRange(first, last, count);
    }

    const CvrRangeSet& ranges() const { return ranges_; }
    IOrvCvrgSrc* source() const { return src_; }
    IOrvCvrgMon* monitor() const { return mon_; }

private:
    int storedSearch(std::int32_t index, std::uint32_t a, std::uint32_t b, std::uint32_t& start,
                     std::uint32_t& end);
    bool loadWindow(std::uint32_t from, std::uint32_t to);
    bool loadUpwards(std::uint32_t from, std::uint32_t to);
    bool loadDownwards(std::uint32_t from, std::uint32_t to);
    bool isLoaded(std::uint32_t first, std::uint32_t last);
    bool findRun(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t& found);

    // The command language, apart in OrvCvrgCommands.cpp.
    const char* runCommand(const char* text, std::ostream* out);
    // The commands, each given the words behind its name; null when done, else the error text.
    const char* loadCommand(CvrCommandWords& words, std::ostream* out);
    const char* saveCommand(CvrCommandWords& words, std::ostream* out);
    const char* listCommand(CvrCommandWords& words, std::ostream* out);
    const char* refreshCommand(CvrCommandWords& words, std::ostream* out);
    const char* statCommand(CvrCommandWords& words, std::ostream* out);
    const char* enableCommand(CvrCommandWords& words, std::ostream* out);
    const char* disableCommand(CvrCommandWords& words, std::ostream* out);
    const char* flushCommand(CvrCommandWords& words, std::ostream* out);
    const char* suspendCommand(CvrCommandWords& words, std::ostream* out);
    const char* clearCommand(CvrCommandWords& words, std::ostream* out);
    const char* addCommand(CvrCommandWords& words, std::ostream* out);
    const char* helpCommand(CvrCommandWords& words, std::ostream* out);
    // Why a command without words that changes an enabled monitor cannot run; null when it can.
    const char* refusedOnMonitor(CvrCommandWords& words) const;
    const char* stat(std::uint32_t from, std::uint32_t to, std::ostream* out);
    const char* list(std::uint32_t from, std::uint32_t to, std::uint32_t flags, std::ostream& out);
    const char* listing(std::uint32_t from, std::uint32_t to, std::uint32_t flags, std::string& text);
    const char* load(const std::string& path, bool add);
    const char* save(const std::string& path, std::uint32_t flags);

    std::atomic<std::uint32_t> changeCount_{0};
    std::int32_t active_ = 0;
    std::int32_t enabled_ = 0;
    std::int32_t accumulate_ = 0;
    IOrvCvrgSrc* src_ = nullptr;
    IOrvCvrgMon* mon_ = nullptr;
    void* xtrace_ = nullptr;
    CvrRangeSet ranges_;
    std::int32_t searchHint_ = -1;
    const char* currentCommand_ = nullptr;
    std::thread::id commandThread_;
    std::string stateText_;
    // Behind an error text that names a file: valid until the next command.
    std::string errorText_;
    // The views and commands use the server on their threads while the run state reaches it from the
    // emulator's status thread. Recursive: a search loads through the monitor, which adds its ranges.
    mutable std::recursive_mutex mutex_;
};
