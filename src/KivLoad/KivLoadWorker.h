#pragma once
// The second half of a program load, run on a thread of its own: the code goes into the target and is
// verified, with progress shown at most every 166 ms, and one status text ends it. Hex, S-record and
// binary files go straight from the file; object files come from the program image, one address space
// at a time. The worker only posts to the window and never waits for it, so a window that closes while
// the worker reports cannot deadlock.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataPump.h"
#include "KivLoad/KivLoadRequest.h"
#include "core/OrvTerminalBuf.h"

// The window as the worker reaches it: every call posts and returns.
class IKivLoadWorkerView {
public:
    virtual ~IKivLoadWorkerView() = default;
    virtual void postStatus(const std::string& text) = 0;
    virtual void postProgress(bool reset) = 0; // reset to 0, or one step
    virtual void postFlashLog(const std::string& text) = 0;
    virtual void postIdle() = 0; // busy cleared, controls refreshed
};

// The target's servers as the worker needs them; each call takes and releases its own keys.
class IKivLoadWorkerTarget {
public:
    enum Feature : int { HardwareLines = 5 };
    virtual ~IKivLoadWorkerTarget() = default;
    // Flash programmer around a load, and what it wrote to its terminal.
    virtual bool beforeLoad() = 0;
    // False when what the load left outstanding could not be completed; flashError() says why.
    virtual bool afterLoad(bool succeeded) = 0;
    virtual std::string flashError() = 0;
    // Between a beforeLoad that prepared a load into flash and its afterLoad.
    virtual bool loadsIntoFlash() { return false; }
    // The flash programmer's log and error output go to the worker's terminal for the time of a load.
    virtual void bindFlashTerminal(IOrvTerminal& terminal) = 0;
    virtual void releaseFlashTerminal() = 0;
    // Memory layer: false when there is none.
    virtual bool notifyLoad(int phase) = 0;
    // File kinds: whether the file opens and the target data source can be keyed.
    enum FileCheck : int { FileReady = 0, FileMissing = -6, NoMemory = -7 };
    virtual int checkFile(const std::string& fileName) = 0;
    // A transfer result; startAddress is set when the file named one.
    virtual int transferFile(const char* format, const std::string& fileName, std::uint32_t from,
                             std::uint32_t to, std::uint32_t offset, std::uint32_t flags,
                             KivPumpCallback callback, std::uintptr_t user,
                             std::optional<std::uint32_t>& startAddress) = 0;
    // Sets the PC from a linear start address in the CPU's own address form; false when refused.
    virtual bool setPcLinear(std::uint32_t address) = 0;
    // Object files: false without a program image.
    virtual bool haveImage() = 0;
    // First CPU address of each space of the code table in order; empty without a symbol server.
    virtual std::vector<CpuAddress> codeSpaces() = 0;
    // Whether the universe serves the space, and its name; false skips the pass. Empty when there is no
    // universe.
    virtual std::optional<bool> spaceOf(const CpuAddress& address, std::string& name) = 0;
    virtual int pumpImage(std::uint32_t start, std::uint32_t count, std::uint32_t flags, std::int32_t space,
                          KivPumpCallback callback, std::uintptr_t user) = 0;
    // Debug-resource layer: false when there is none.
    virtual bool haveDrm() = 0;
    virtual bool drmSupports(int feature) = 0;
    virtual void drmClear(int kind) = 0;
    // Line-start bitmaps of 240 bytes in order: their start addresses, each sent as it is produced;
    // empty without a symbol server.
    virtual std::optional<std::vector<std::uint32_t>> lineBitmapStarts() = 0;
    virtual void drmSetLineBitmap(std::uint32_t start) = 0;
    // Success of an object-file load.
    virtual void updateRanges() = 0;
    virtual bool loadStartPc() = 0;
    virtual void refreshAfterLoad() = 0;
    // Under the exclusive lock; false without a symbol server.
    virtual bool closeSymbols() = 0;
    virtual void changeState(std::uint32_t mask) = 0;
    virtual void openModulesWindow() = 0;
};

class KivLoadWorker {
public:
    using Clock = std::int64_t (*)(); // milliseconds
    static std::int64_t steadyMilliseconds();

    KivLoadWorker(const KivLoadSettings& settings, KivLoadRunState& run, IKivLoadWorkerView& view,
                  IKivLoadWorkerTarget& target, Clock clock = &steadyMilliseconds)
        : settings_(settings), run_(run), view_(view), target_(target), clock_(clock) {}

    // The thread's body; it leaves the auto-close countdown in the run state.
    void run();

    // The progress function of every transfer; the user word is the worker.
    static std::int32_t progressCallback(std::uint32_t address, std::uint32_t, std::uintptr_t user);

private:
    // How the image's passes went: the last pass's result, whether one failed and whether the flash
    // programmer took the load.
    struct ImageTransfer {
        bool flashAccepted = true;
        bool error = false;
        int result = 0;
    };

    void fileBranch();
    void objectBranch();
    void transferImage(ImageTransfer& transfer);
    void pumpPass(std::int32_t space, ImageTransfer& transfer);
    std::string imageErrorText(const ImageTransfer& transfer);
    bool loadHardwareLines();
    void imageLoaded();
    std::string reportFlashError(std::string message);
    std::string at(const char* format) const;
    void status(const std::string& text);

    const KivLoadSettings& settings_;
    KivLoadRunState& run_;
    IKivLoadWorkerView& view_;
    IKivLoadWorkerTarget& target_;
    Clock clock_;
    std::string status_;
    std::string spaceName_;
    const char* verb_ = "Loading";
    std::atomic<std::uint32_t> currentAddress_{0};
    std::int64_t nextProgress_ = 0;
    bool autoCloseAsked_ = false;
    bool objectBranchRan_ = false;
    // What the flash programmer wrote during the load.
    OrvTerminalBuf<2048> flashTerminal_;
};
