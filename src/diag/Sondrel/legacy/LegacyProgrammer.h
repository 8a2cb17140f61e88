#pragma once
// The host side of the older units' boot loader: wakes it, sends the firmware block by block, starts it
// and reads the unit's identification. Everything it has to say goes through one progress callback, so
// the same object serves a console, a dialog or the production log.

#include "diag/Sondrel/legacy/LegacyClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class IOrvCom;
class OrvComDLL;

namespace sondrel {

class LegacyImageFile;

// (cookie, level, text): level 0 raw unit text, 1 status, 2 result, 4 a failure that may be retried
// (1 = try again), 5 an error.
using ProgressCallback = std::int32_t (*)(void* cookie, int level, const char* text);

class LegacyProgrammer {
public:
    static constexpr std::uint32_t FlagDryRun = 1;
    static constexpr std::size_t BlockBufferSize = 16384;

    LegacyProgrammer(void* cookie, ProgressCallback callback, LegacyClock& clock = LegacyClock::system());
    ~LegacyProgrammer();
    LegacyProgrammer(const LegacyProgrammer&) = delete;
    LegacyProgrammer& operator=(const LegacyProgrammer&) = delete;

    void setFlags(std::uint32_t flags) { flags_ = flags; }

    // 0 unit found; 1 port failed to open; 2 port open but no loader answered.
    int openPort(const char* moduleName, int port, unsigned address);
    // An open link lent by the caller, never closed here. 0 unit found; 2 no loader answered.
    int InitProtocol(IOrvCom* link);
    int closePort();

    int syncLoader();
    int sendInit();
    // 0 programmed; 1 failure; 2 the whole programming must start again.
    int legacyLoadBlocks(std::uint32_t address, std::uint32_t length, std::uint32_t control,
                         const std::uint8_t* data);
    int sendJump(int start);
    // Identification bytes stored, or -1.
    int getEmulatorInfo(std::uint8_t* buffer, int size);
    // 0 programmed and started; 1 no loader; 2 INIT; 4, 5 boot block; 6, 7 a further block; 9 JUMP.
    int legacyProgram(LegacyImageFile& image, const std::uint8_t* patch, int patchLength);

    std::uint8_t version() const { return version_; }
    bool qvtUnit() const { return qvtUnit_; }
    bool split() const { return split_; }
    IOrvCom* link() const { return link_; }

    // The wake-up sequence goes before BOOT while this is set: at program start, after a port is
    // opened and when the old WEX51's monitor was visited.
    static bool firstContact();
    static void setFirstContact(bool on);

private:
    int findLoader();
    int report(int level, const char* text);
    int ask(const char* format, int argument);
    int error(const char* format, int argument);
    bool write(const void* bytes, int length);
    bool writeAll(const void* bytes, int length);
    // One pending byte, or -1 when none is there yet.
    int pollByte();
    // Waits for `text` in the incoming bytes until the clock reaches `until` (whole seconds).
    bool matchUntil(const char* text, std::int64_t until);
    void drain();
    int sendLoad(std::uint32_t address, std::uint32_t length, std::uint32_t control,
                 const std::uint8_t* data);
    int readOldWex51Dump(std::uint8_t* buffer, int& size, int& stored);

    void* cookie_;
    ProgressCallback callback_;
    LegacyClock& clock_;
    IOrvCom* link_ = nullptr;
    std::unique_ptr<OrvComDLL> ownedLink_;
    std::uint8_t version_ = 1;
    bool qvtUnit_ = false;
    bool split_ = false;
    std::uint32_t flags_ = 0;
};

} // namespace sondrel
