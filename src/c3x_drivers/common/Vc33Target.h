#pragma once
// The VC33 target library's command layer: one context per started target with its breakpoint
// table, memory map, register and read-ahead caches and error queue, and the numbered commands
// that the driver's function interface sends it.

#include "CommandLayerRules.h"
#include "TargetCommand.h"
#include "UrdoFunctions.h"
#include "Vc33Emulation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Mode bits.
constexpr std::uint16_t MODE_MAP_CHECK = 0x0001;
constexpr std::uint16_t MODE_CACHE_UPKEEP = 0x0002;
constexpr std::uint16_t MODE_BP_HIDING = 0x0004;
constexpr std::uint16_t MODE_REG_CACHE = 0x0100;
constexpr std::uint16_t MODE_READ_AHEAD = 0x0200;

// Map attributes.
constexpr std::uint32_t MAP_READ = 0x001;
constexpr std::uint32_t MAP_WRITE = 0x002;
constexpr std::uint32_t MAP_LOW = 0x004;
constexpr std::uint32_t MAP_READ_WRITABLE = 0x010;
constexpr std::uint32_t MAP_NO_BREAKPOINTS = 0x400;

constexpr std::uint32_t TRAP_WORD = 0x66000000u;
constexpr int TARGET_COMMANDS = 63;
constexpr int ERROR_QUEUE_LIMIT = 60;

struct BreakpointEntry {
    std::int32_t state = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t space = 0;
    std::uint32_t saved = 0;
};

struct MapEntry {
    std::uint32_t reserved = 0;
    std::uint32_t attributes = 0;
    std::uint32_t space = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

class TargetContext {
public:
    explicit TargetContext(std::unique_ptr<Vc33Emulation> emulation,
                           const CommandLayerRules& rules = VC33_RULES);

    // 0, -1 after queueing an error.
    int start(const TargetStartBlock& block);
    int quit();
    // Queues a failure met before the emulation could start, for the driver to report.
    void failStart(int code, std::uint32_t errorClass);
    int call(int code, TargetCommand* record);
    void setMode(std::uint16_t mask, bool on);
    TargetError* check(int command, int classMask);
    void dequeue(TargetError* record);

    // A handler for one command code in place of the layer's own: 0, or -1 after raising an error.
    using CommandEntry = std::function<int(TargetCommand& record)>;
    // Stores `handler` for command `index` (0-62); false for an index outside the table. An empty
    // handler gives the code back to the layer.
    bool SetCommandEntry(int index, CommandEntry handler);
    // What a code without a handler answers: -1, with -2011 of class 1 for the queue.
    int UnsupportedCommand();

    std::uint16_t mode() const { return mode_; }
    const std::vector<BreakpointEntry>& breakpoints() const { return bps_; }
    const std::vector<MapEntry>& map() const { return map_; }
    const std::vector<TargetError>& errors() const { return errors_; }
    bool fatal() const { return fatal_; }
    bool running() const { return running_; }
    Vc33Emulation& emulation() { return *emulation_; }

private:
    int dispatch(int code, TargetCommand* record);
    int raise(int code, std::uint32_t errorClass, std::uint32_t address);
    void queue(int command);
    void notice(int code, int command, std::uint32_t address);

    int mapCheck(int kind, std::uint32_t space, std::uint32_t first, std::uint32_t last,
                 std::uint32_t* attributes);
    int mapAdd(const TargetCommand& r);
    int mapDelete(const TargetCommand& r);

    int blockRead(TargetCommand& r, int code);
    int blockWrite(TargetCommand& r, int code);
    int bitFieldRead(TargetCommand& r);
    int bitFieldWrite(TargetCommand& r);
    int readWord(std::uint32_t space, std::uint32_t address, std::uint32_t& word);

    int regRead(TargetCommand& r);
    int regWrite(TargetCommand& r);
    int refreshRegisters(std::uint32_t errorClass);
    int cacheUpkeep(std::uint32_t first, std::uint32_t last);

    int bpSet(TargetCommand& r);
    int bpClear(std::uint32_t address, std::uint32_t space, std::uint32_t kind, int code);
    int bpClearAll();
    int plant(BreakpointEntry& bp);
    int lift(BreakpointEntry& bp);

    int run(TargetCommand& r, int code);
    int status(TargetCommand* r);
    int readStatus(std::uint32_t& word);
    // A command that needs the target stopped halts a running one (TMS320C3x rules).
    int temporaryHalt(TargetCommand* r);
    int halt(TargetCommand* r);
    int reset();
    int identify(TargetCommand& r);

    std::unique_ptr<Vc33Emulation> emulation_;
    const CommandLayerRules& rules_;
    std::uint32_t boardWord_ = 0;
    std::uint16_t mode_ = 0xFFFF;
    bool runMode_ = false;
    bool running_ = false;
    bool onBreakpoint_ = false;
    bool resumeAfter_ = false;
    std::uint32_t stopAddress_ = 0xFFFFFFFFu;
    std::uint32_t lastStatus_ = 0;
    std::vector<BreakpointEntry> bps_;
    std::vector<MapEntry> map_;
    int mapHit_ = -1;
    bool regsInvalid_ = true;
    std::uint32_t regs_[44] = {};
    std::uint32_t cycleCount_ = 0;
    std::uint32_t hostWord_ = 0;
    bool readInvalid_ = true;
    std::uint32_t readFirst_ = 0, readLast_ = 0, readSpace_ = 0xFFFFFFFFu;
    std::uint32_t readWords_[8] = {};
    TargetError current_;
    std::vector<TargetError> errors_;
    std::array<CommandEntry, TARGET_COMMANDS> entries_;
    bool fatal_ = false;
    bool started_ = false;
};

// Reads the board-configuration file: the board data block and the 1-based position of `cpuName`.
// 0, -2081 for a file that cannot be read or does not hold what its header says, -2082 for a name
// not found.
int ReadBoardFile(const char* path, const char* cpuName, std::vector<std::uint8_t>& block, int& position);

// The library's entry points over a factory of emulation layers.
void TRG_setEmulationFactory(Vc33EmulationFactory factory);
int TRG_initWith(const TargetStartBlock* start, TargetContext** device);
int TRG_quitWith(TargetContext* device);
int TRG_callWith(int code, TargetCommand* record, TargetContext* device);
int TRG_modeWith(std::uint16_t mask, int on, TargetContext* device);
TargetError* TRG_checkWith(int command, int classMask, TargetContext* device);
void TRG_dequeueWith(TargetError* record, TargetContext* device);

// The VC33 target library as a driver's function interface sees it.
class Vc33TargetLibrary : public TargetLibrary {
public:
    int init(const TargetStartBlock& start, void** device) override;
    int quit(void* device) override { return TRG_quitWith(static_cast<TargetContext*>(device)); }
    int call(int code, TargetCommand* record, void* device) override {
        return TRG_callWith(code, record, static_cast<TargetContext*>(device));
    }
    int mode(std::uint16_t mask, int on, void* device) override {
        return TRG_modeWith(mask, on, static_cast<TargetContext*>(device));
    }
    TargetError* check(int command, int classMask, void* device) override {
        return TRG_checkWith(command, classMask, static_cast<TargetContext*>(device));
    }
    void dequeue(TargetError* record, void* device) override {
        TRG_dequeueWith(record, static_cast<TargetContext*>(device));
    }
    void failStart(int code, std::uint32_t errorClass, void** device) override;
};
