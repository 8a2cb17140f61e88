#pragma once
// The virtual-I/O plug-in of a target: gives the program on the target a console and host files
// through the debugger, in one style at a time (orvprint, SWI semihosting, GHS system calls or the
// Linux DCC word stream with its Ethernet relay), chosen with the vio command or detected from the
// loaded program.
//
// Three threads reach the object: the one that runs commands and target requests, the CPU status
// thread (status events and stops) and the DCC thread. One lock guards the fields they share; it is
// never held while the object waits for the DCC thread, nor while a console read waits for the user.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KivLo/OrvErrMsg.h"
#include "interfaces/IOrvVio.h"

class IOrvEmu;
class IOrvEmuDx;
class IOrvSym;
class IOrvTerminal;
class StopWatch;
class VioEthLink;
class VioOutput;
struct DccPump;

class OrvVio final : public IOrvVio {
public:
    enum class Style { Disabled, orvprint, SWI, GHS, LinuxDCC };
    enum class InputMode { none, window, file, add };
    enum class OutputMode { none, window, file };
    // The counters of stat, in their stored order.
    enum Counter {
        handledStops,
        handledMilliseconds,
        handledCalls,
        dccReads,
        dccReadBytes,
        dccReadsEmpty,
        dccReadPackets,
        dccReadsOneWord,
        dccWrites,
        dccWriteBytes,
        dccWritesEmpty,
        dccWritePackets,
        dccWritesOneWord,
        counterCount
    };

    // A target may pass any count; host buffers never grow beyond this per step.
    static constexpr std::uint32_t hostStepBytes = 64 * 1024;
    static constexpr int ghsNameMax = 4096;

    OrvVio();
    ~OrvVio();
    OrvVio(const OrvVio&) = delete;
    OrvVio& operator=(const OrvVio&) = delete;

    const char* InterfaceName() override { return IORV_VIO_NAME; }
    int InterfaceVersion() override { return IORV_VIO_VERSION; }
    const char* Name() override { return "OrvVio"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* name) override;
    void ReleaseInterface(IOrvInterface*) override {}
    bool AttachInterface(const char* name, IOrvInterface* object) override;
    const char* Init(std::intptr_t, std::intptr_t) override;
    void Term() override;
    const char* Execute(const char* command, IOrvInterface* output) override;
    int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved11() override { return 0; }
    void Reserved12() override {}
    void OnEvent(int code, void* argument) override;
    std::int32_t HandleStop(std::uint32_t address) override;
    bool IsReadingInput() override { return readingInput_; }
    bool CancelInput() override;

    static const char* styleName(Style style);

    // Host files of the GHS calls are looked for below this folder (empty: the working folder).
    void setHostFolder(std::string folder);
    // Where "vio eth log f" writes; empty takes the program's per-user data folder.
    void setLogFolder(std::string folder);

    // State as status and the tests see it.
    Style style() const;
    bool autoStyle() const;
    bool dccMode() const;
    bool handlerSet() const;
    std::uint32_t handlerAddress() const;
    std::uint32_t breakType() const;
    std::string pendingInput() const;
    std::int32_t counter(Counter which) const { return counters_[which]; }
    std::size_t openFileCount() const;
    int ethPort() const;
    bool hasEthLink() const;
    int logLevel() const;
    bool dccThreadRunning() const;
    // Files the DCC thread has dropped because the target's header could not describe them.
    std::int32_t droppedServerPackets() const { return droppedServerPackets_; }

    // Services of the call handlers (results as the handlers pass them on).
    int consoleWrite(const char* text);
    int printTargetText(std::uint32_t address, std::int32_t count);
    int consoleRead(std::uint32_t address, std::int32_t count);
    bool readTargetString(std::uint32_t address, std::string& text);
    int readTargetChunk(std::uint32_t address, int count, std::uint8_t* buffer);

    // GHS system calls and the host file table.
    std::int32_t handleGhsSyscall();
    int hostOpen(std::uint32_t nameAddress, std::uint32_t flags, std::uint32_t mode);
    int hostClose(int handle);
    int hostLseek(int handle, std::int32_t offset, int origin);
    int hostWrite(int handle, std::uint32_t address, std::uint32_t count);
    int hostRead(int handle, std::uint32_t address, std::uint32_t count);
    int hostRemove(std::uint32_t nameAddress);
    int hostRename(std::uint32_t oldAddress, std::uint32_t newAddress);
    int hostAccess(std::uint32_t nameAddress, int mode);
    int lookupFile(int handle) const;
    // The emulator as it is now; the host calls then work without the lock.
    IOrvEmu* currentEmulator();
    void closeAllFiles();

    // orvprint and the DCC channel.
    bool detectOrvPrint();
    std::int32_t handleOrvPrint();
    bool startDcc();

    // The virtual-I/O log.
    void log(int level, const char* text);
    void logf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logHex(int level, const char* title, const std::uint8_t* data, int count);

private:
    friend struct DccPump;
    friend class VioCommand;

    bool applyStyle();
    bool setHandlerBreakpoint(const char* name);
    void removeHandlerBreakpoint();
    bool findCodeSymbol(const char* name, std::uint32_t& address);
    void setError(const char* text);
    std::string hostPath(std::uint32_t nameAddress, bool& ok);
    // The steps of a GHS system call and the handlers of the calls by their code in R0.
    struct GhsReply;
    using GhsHandler = GhsReply (*)(OrvVio& vio, const std::uint32_t* reg);
    std::int32_t readGhsRegisters(IOrvEmu* emulator, std::uint32_t (&reg)[4]);
    static GhsHandler ghsHandler(std::uint32_t call);
    GhsReply ghsExit(const std::uint32_t* reg);
    GhsReply ghsCreateFile(const std::uint32_t* reg);
    GhsReply ghsRead(const std::uint32_t* reg);
    GhsReply ghsWrite(const std::uint32_t* reg);
    void stopDccThread();
    void clearPendingInput() {
        pendingInput_.clear();
        ++pendingGeneration_;
    }
    // The DCC thread exists and pumps the channel (the lock is held).
    bool dccPumping() const {
        return dccThread_ >= 0 && style_ == Style::LinuxDCC && dataExchange_ != nullptr;
    }
    void dropEthLink();
    void logWrite(const char* text, bool withTime);
    bool logEnabled(int level) const;
    void logStamp();
    static void dccThreadEntry(int slot, void* argument);

    mutable std::recursive_mutex lock_;
    IOrvEmu* emulator_ = nullptr;
    IOrvSym* symbols_ = nullptr;
    IOrvTerminal* terminal_ = nullptr;
    std::uint32_t cpuStatus_ = 0x80;
    bool autoStyle_ = false;
    Style style_ = Style::Disabled;
    bool initialized_ = false;
    bool handlerSet_ = false;
    std::uint32_t handlerAddress_ = 0;
    std::string commandLine_;
    std::uint32_t breakType_ = 12;
    InputMode inputMode_ = InputMode::window;
    OutputMode outputMode_ = OutputMode::window;
    std::string inputFileName_;
    std::string pendingInput_;
    // Counts the times pendingInput was emptied, so that the DCC thread never takes a character off
    // input that was queued after the one it sent.
    std::uint32_t pendingGeneration_ = 0;
    std::ifstream inputFile_;
    std::string outputFileName_;
    std::ofstream outputFile_;
    std::map<std::int32_t, std::int32_t> files_;
    OrvErrMsg error_;
    std::atomic<bool> readingInput_{false};
    bool dccMode_ = false;
    std::array<std::atomic<std::int32_t>, counterCount> counters_{};
    int dccThread_ = -1;
    std::int32_t wakeEvent_ = -1;
    IOrvEmuDx* dataExchange_ = nullptr;
    int wordsOwed_ = 0;
    std::string serverHost_;
    int ethPort_ = 0;
    std::unique_ptr<VioEthLink> ethLink_;
    std::atomic<std::int32_t> droppedServerPackets_{0};

    // The log has a lock of its own: the DCC thread writes it in the middle of its work.
    mutable std::mutex logLock_;
    int logLevel_ = 0;
    IOrvTerminal* logConsole_ = nullptr;
    std::FILE* logFile_ = nullptr;
    std::string logFileName_;
    std::unique_ptr<StopWatch> logClock_;
    std::uint32_t logLastMs_ = 0;

    std::string hostFolder_;
    std::string logFolder_;
};
