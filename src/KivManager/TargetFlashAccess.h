#pragma once
// Loading a program into the flash memory of a module-family target. The target owns one flash module
// object ("Quorra") and its three flash settings; every program load is bracketed by beforeLoad and
// afterLoad, and while a flash load is active the target's memory layers send their reads and writes
// through the flash module, which programs flash as the data arrive:
//
//     flash.setTerminal(&terminal);
//     if (flash.beforeLoad())
//         result = load();
//     if (!flash.afterLoad(result == 0))        // also after a refused beforeLoad: it balances it
//         report(flash.getLastError());
//     flash.clearTerminal();
//
// For the duration of a flash load the CPU layer's status polling is stopped and the run state's
// notifications are held back, so that no status thread touches the emulator meanwhile; breakpoints are
// taken out of the emulator and re-armed afterwards. Two optional macros run around the load.

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class IOrvAPI;
class IOrvEmu;
class IOrvMemAcc;
class IOrvTerminal;
class KivTarget;

class TargetFlashAccess {
public:
    // Why beforeLoad or afterLoad refused, as getLastError gives it.
    static constexpr const char* processorRunningText = "Processor is running.";
    static constexpr const char* flushFailedText = "Outstanding flash operation cannot be completed.";
    static constexpr const char* noModuleText =
        "Flash programming is enabled, but the flash module Quorra cannot be loaded.";
    static constexpr const char* optionsTooLongText = "The flash options are longer than 255 characters.";
    static constexpr const char* mapRefusedText = "The flash programmer refused the memory map";
    // The target properties that hold the settings.
    static constexpr const char* flashEnableKey = "FlashEnable";
    static constexpr const char* flashOptionsKey = "FlashOptions";
    static constexpr const char* erasePolicyKey = "FlashErasePolicy";
    // The options hold fewer characters than this; longer ones are refused, never cut, as a number at
    // the cut would change.
    static constexpr std::size_t optionsLimit = 256;

    // The target's internal command shell: runs one line with output to the stream, 1 when it ran.
    using Shell = std::function<int(const char* line, std::ostream& out)>;

    TargetFlashAccess() = default;
    // Releases the terminal links and gives the module back.
    ~TargetFlashAccess();
    TargetFlashAccess(const TargetFlashAccess&) = delete;
    TargetFlashAccess& operator=(const TargetFlashAccess&) = delete;

    void setTarget(KivTarget* target) { target_ = target; }
    void setShell(Shell shell) { shell_ = std::move(shell); }
    // Remembers the emulator and, for a non-null one, creates the flash module through the module broker
    // and links the emulator to it. A module from an earlier attach is given back first.
    void attach(IOrvEmu* emulator);
    // Gives the module back to the broker.
    void release();

    // Bit 0 of "FlashEnable"; 0 without a target.
    bool getFlashEnable();
    void setFlashEnable(bool on);
    // "FlashOptions", the memory map the module is given; the cached text without a target.
    std::string getFlashOptions();
    // Null changes nothing. False, with the reason in getLastError and the options as they were, for a
    // text that does not fit or a map the module refuses.
    bool setFlashOptions(const char* text);
    // "FlashErasePolicy"; 0 without a target.
    std::uint32_t getErasePolicy();
    void setErasePolicy(std::uint32_t policy);

    // Where the module writes its errors during a load, and where the macros around it write.
    void setTerminal(IOrvTerminal* terminal);
    void clearTerminal();

    // Prepares a load; false, with the reason in getLastError, when the load must not start. afterLoad
    // must follow either way.
    bool beforeLoad();
    // Finishes a load. complete: the load ran to its end, so what the module holds back is completed
    // now; false, with the reason in getLastError, when that failed.
    bool afterLoad(bool complete);
    const std::string& getLastError() const { return error_; }

    // One command line in the target's internal shell, its output to the terminal when one is set.
    void runScript(const char* line);

    // The module the memory layers go through, null while no flash load is active. A transfer takes it
    // once at its start and keeps it to its end.
    IOrvMemAcc* flashPath() const { return flashLoadActive_.load() ? module_.load() : nullptr; }
    bool isFlashLoadActive() const { return flashLoadActive_.load(); }
    IOrvMemAcc* module() const { return module_.load(); }

private:
    void releaseTerminalLinks();

    IOrvEmu* emulator_ = nullptr;
    KivTarget* target_ = nullptr;
    IOrvTerminal* terminal_ = nullptr;
    // Read by the memory layers on whatever thread they run.
    std::atomic<bool> flashLoadActive_{false};
    std::atomic<IOrvMemAcc*> module_{nullptr};
    IOrvAPI* broker_ = nullptr;
    bool flashEnable_ = false;
    std::string flashOptions_;
    std::uint32_t erasePolicy_ = 0;
    bool beforeLoadRan_ = false;
    std::string error_;
    Shell shell_;
};
