#pragma once
// The command set "Plugin and maintenance commands": the framework's own commands (state ages, gates and
// servers, logs, target properties, command logging, a terminal load test), the plug-in commands with
// the words that plug-ins register, the instrument panel's NYXEL entry, and the commands of the modules
// that live outside the program (PROBE, SWO, A2D, CHAN, WPT, VECT, INIT).
//
//     AGES      CONNECT V.kivEval V.eval      CMDLOG on      PARAM CLKFREQ = 8000000
//     PLUGIN UNINSTALL trace      TRACEPLUG dump "two words"      NYXEL go
//
// Plug-in words live in one table shared by every maintenance set of the process; a set is recompiled
// from it when the plug-in host binds plug-ins to its target.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivCommand/OrvTerminalOS.h"
#include "core/KivPlugInTarget.h"

class IOrvAPI;
class IOrvCmdInterpreter;
class IOrvEmuVect;
class IOrvEmuWpt;
class IOrvInterface;
class IOrvPlugIn;
class KivSwoBuiltin;
class KivTargetOrvEmu;

class KivComParserDebug : public KivComParser, public KivPlugInCommandSet {
public:
    // Room for plug-in words behind the built-in table: one per plug-in the host can install.
    static constexpr int maxPluginCommands = 20;

    explicit KivComParserDebug(std::string_view name);
    ~KivComParserDebug() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the chain's head.
    void connectLinks(const KivCommandLinks& links) override;

    // Registers or removes a plug-in word in the shared table, then recompiles the given set from it.
    // Either may be null. Refused with a log line when the table is full.
    static void addPluginCommand(const char* name, KivComParserDebug* set);
    static void removePluginCommand(const char* name, KivComParserDebug* set);
    void addCommand(const std::string& name) override { addPluginCommand(name.c_str(), this); }
    void removeCommand(const std::string& name) override { removePluginCommand(name.c_str(), this); }
    // Plug-in words now in the shared table.
    static int pluginCommandCount();

    // 0 off, 1 on, 2 all; the application reads it from and saves it to the profile.
    static std::atomic<std::int32_t> commandLogMode;
    // Set by LCNT; -1 until then.
    static std::atomic<std::int32_t> listViewSize;

    // Seconds that EMU TEST measures for when it is given no count; process-wide, 3 at start.
    static std::atomic<std::int32_t> emuTestTime;
    // The counter EMU TEST times with (nanoseconds); tests give one of their own, null restores the clock.
    using TimeCounter = std::int64_t (*)();
    static void setTestCounter(TimeCounter counter);

    // Where module objects come from; the application's broker unless a test gives another (null: none).
    using BrokerSource = IOrvAPI* (*)();
    void setBrokerSource(BrokerSource source) { brokerSource_ = source; }
    // Runs use with the CHAN module that the list window reads (null when none is loaded); the module
    // is neither replaced nor released meanwhile.
    template <class Use> static void usePublishedChan(Use&& use) {
        std::lock_guard lock(publishedChanMutex());
        use(publishedChan());
    }

    KivGate<KivCommand> commandGate;

private:
    struct Frame;
    std::int32_t dispatch(const std::string& tag, Frame& frame);
    std::int32_t executeAges(Frame& frame);
    std::int32_t executeConnect(Frame& frame);
    std::int32_t executeDisconnect(Frame& frame);
    std::int32_t executeDlog(Frame& frame);
    std::int32_t executeParam(Frame& frame);
    std::int32_t executeTexec(Frame& frame);
    std::int32_t executeCmdlog(Frame& frame);
    std::int32_t executePrinter(const std::string& tag, Frame& frame);
    std::int32_t executeTermtest(Frame& frame);
    std::int32_t executeLcnt(Frame& frame);
    std::int32_t executeNyxel(Frame& frame);
    std::int32_t executePlugin(const std::string& tag, Frame& frame);
    std::int32_t executePluginWord(const std::string& name, Frame& frame);
    std::int32_t executeModule(const std::string& tag, Frame& frame);
    std::int32_t executeProbe(Frame& frame);
    std::int32_t executeSwo(Frame& frame);
    std::int32_t executeA2d(Frame& frame);
    std::int32_t executeChan(Frame& frame);
    std::int32_t executeEmuExtension(bool watchpoints, Frame& frame);
    std::int32_t executeInit(Frame& frame);
    std::int32_t executeLinkDump(bool emulator, Frame& frame);
    std::int32_t executeLinkParam(bool emulator, Frame& frame);
    std::int32_t executeEmuExec(Frame& frame);
    std::int32_t executeEmuVar(Frame& frame);
    std::int32_t executeEmuTest(Frame& frame);
    std::int32_t emuTestStep(const std::string& word, Frame& frame);
    std::int32_t emuTestMemory(bool writing, const std::string& word, Frame& frame);
    std::int32_t executeConfig(std::int32_t mode, Frame& frame);
    std::int32_t executeFlashLoad(Frame& frame);
    std::int32_t flashErasePolicy(Frame& frame);
    void flashLoadHelp(Frame& frame);
    std::int32_t listLabels(const std::string& file, const std::string& qualifier, Frame& frame);
    IOrvPlugIn* createModule(const char* interfaceName, const char* className);
    void releaseModule(IOrvPlugIn*& module);
    void linkTargetObjects(IOrvPlugIn* module, KivTargetOrvEmu* orvEmu);
    void releaseModules();
    static std::mutex& publishedChanMutex();
    static IOrvPlugIn*& publishedChan();

    OrvTerminalOS terminal_{nullptr};
    BrokerSource brokerSource_;
    bool swoStarted_ = false;
    IOrvPlugIn* swo_ = nullptr;
    std::unique_ptr<KivSwoBuiltin> swoBuiltin_; // serves SWO instead of a module after "SWO KRES"
    IOrvPlugIn* a2d_ = nullptr;
    IOrvPlugIn* chan_ = nullptr;
    IOrvPlugIn* probe_ = nullptr;
    bool probeIsTargets_ = false; // the target's own probe is driven here but never released
    IOrvEmuWpt* wpt_ = nullptr;
    IOrvEmuVect* vect_ = nullptr;
    IOrvInterface* extensionOwner_[2] = {}; // the emulator each extension came from
    IOrvCmdInterpreter* interpreter_ = nullptr;
};
