#pragma once
// What the shell needs of the targets, until the target manager serves it: the 100 target slots by
// name, their state and type capabilities, the current target, and the command terminal of a target,
// into which the shell types a command line. The target manager installs its own implementation; until
// then an empty directory answers (no targets), and tests install one of their own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KivIStream;
class KivOStream;
class KivServer;
class KivSlaves;
class KivTargetTerminal;
class KivVioFrame;

// What a target gives the shell of one of its command windows: its command chain, and itself and its run
// state as the shell sees them. The links are servers made for the window; they live as its slaves.
struct KivShellBinding {
    KivServer* commandChain = nullptr;
    KivServer* targetLink = nullptr;
    KivServer* stateLink = nullptr;
    // The target's expression evaluator, for the shell's assignments and RETURN values.
    KivServer* eval = nullptr;
};

// Runs one command of a target's virtual-I/O object; an empty command writes its status. The output
// goes to output when given. Null for success, else the error text.
using KivVioCommand = std::function<const char*(const char* command, std::string* output)>;

struct KivShellTarget {
    std::string name;
    bool active = false;
    bool deactivationRequested = false; // set when its emulator configuration was updated
    int state = 0;                      // 4: shutdown
    std::uint32_t capabilities = 0;     // the target type's capability mask
    std::string family;                 // "OrvEmu", "WEX186", ...
    std::string cpuFamily;
    bool hasExternalTrace = false;
    std::string colorName;     // the target's "ColorName" property; empty when it has none
    std::string processorType; // its "SelectedTarget" setting, naming the folder of its macros
};

// What the run-control commands look at to decide whether they are enabled. The ages grow with every
// change, so that an answer is computed again only when something it depends on changed.
struct KivShellRunState {
    bool hasCpu = false;          // the target has a CPU layer
    std::uint32_t status = 0;     // the CPU layer's status word: bit 1 running, bit 7 stopping
    std::uint32_t statusAge = 0;  // the age the status query returned
    std::uint32_t stateAge = 0;   // the target's state age over all categories
    bool hasSymbolServer = false; // a symbol server is connected to the target
    std::uint32_t symbolAge = 0;  // the symbol server's age
    bool hasSymbolRows = false;   // an open symbol database with at least one symbol
    bool hasStartPc = false;      // the symbol database holds the attribute "STARTPC"
    bool hasCallerFrame = false;  // the call-stack unwinder reports a caller frame
    bool inConfig = false;        // the target is in a configuration phase
};

class KivShellTargets {
public:
    static constexpr int slotCount = 100;
    virtual ~KivShellTargets() = default;

    // The targets in slot order; slots without a target are left out.
    virtual std::vector<KivShellTarget> targets() const = 0;
    // The first target whose name equals the given one without regard to case.
    std::optional<KivShellTarget> find(std::string_view name) const;

    // Tells a target that it is (or no longer is) the current one.
    virtual void setCurrent(const std::string& name, bool current) = 0;
    virtual void setColorName(const std::string& name, const std::string& colorName) = 0;
    // The target manager's state (request 15 shows every window in state 5).
    virtual int managerState() const = 0;
    // Whether the stored targets have been read into the table: until then a target that is not found
    // may still be one of them.
    virtual bool targetsRestored() const { return true; }
    // Types the line, followed by a carriage return, into the target's main command terminal window.
    // False when the target has none.
    virtual bool typeInput(const std::string& target, const std::string& line) = 0;
    // The same only while that terminal waits for a line, so that the line runs at once; false, and
    // nothing typed, otherwise.
    virtual bool typeInputWhenWaiting(const std::string& target, const std::string& line) {
        return typeInput(target, line);
    }
    // Hands a line to the target's window-less terminal, whose command chain runs it as if typed. False
    // when the target has no command input or refused it.
    virtual bool queueCommand(const std::string& target, const std::string& line) = 0;
    // The target's run state as the commands see it; a target the directory does not know has no CPU.
    virtual KivShellRunState runState(const std::string& target) const;
    // The same without what only the target's memory tells (whether a caller frame exists): the status
    // and the ages that say when runState must be asked again, cheap enough to ask whenever the program
    // idles.
    virtual KivShellRunState runStateAges(const std::string& target) const { return runState(target); }
    // The target's run state in words ("Running", "Stopped", "Unknown", ...): its value "__CPU_STATE__".
    // Nothing when the target does not know the value.
    virtual std::optional<std::string> cpuState(const std::string& target) const;
    // Looks a file up as a configuration file of the target, adding the extension when the name has none:
    // the full path, or nothing when it is not found.
    virtual std::optional<std::string> findFile(const std::string& target, const std::string& name,
                                                const std::string& extension) const;
    // Makes the target's virtual-I/O object detect its style again (it has none by default).
    virtual void redetectVio(const std::string& target) { (void)target; }
    // Configures the target in a configuration phase of its own: it reconfigures itself with the mode
    // (2 its link, 1 the whole target), which may ask the user; when it took the configuration it is reset
    // with the level. True then; false when it did not, or for a target the directory does not know.
    virtual bool configure(const std::string& target, int mode, int resetLevel) {
        (void)target;
        (void)mode;
        (void)resetLevel;
        return false;
    }

    // Remembers the terminal as the target's main command terminal, into which typeInput types;
    // forgetting clears it only while it is still that terminal.
    virtual void setCommandTerminal(const std::string& target, KivTargetTerminal* terminal) {
        (void)target;
        (void)terminal;
    }
    virtual void forgetCommandTerminal(const std::string& target, KivTargetTerminal* terminal) {
        (void)target;
        (void)terminal;
    }

    // Remembers the frame as the target's virtual-I/O frame; forgetting clears it only while it is
    // still that frame.
    virtual void setVioFrame(const std::string& target, KivVioFrame* frame) {
        (void)target;
        (void)frame;
    }
    virtual void forgetVioFrame(const std::string& target, KivVioFrame* frame) {
        (void)target;
        (void)frame;
    }

    // The Logging menu on the target's call log (an 80186 target's record-protocol log): a stream
    // starts it and writes it there, null stops it and disconnects it. False for a target not known.
    virtual bool setLogging(const std::string& target, KivOStream* stream) {
        (void)target;
        (void)stream;
        return false;
    }
    // Sets an option of that log ("Status", "TimerMode", "ArrayLimit"); false when nothing took it.
    virtual bool setLogOption(const std::string& target, const std::string& name, const std::string& value) {
        (void)target;
        (void)name;
        (void)value;
        return false;
    }
    // Sets a parameter of the target's emulator module; false without one.
    virtual bool setModuleParameter(const std::string& target, const std::string& name,
                                    const std::string& value) {
        (void)target;
        (void)name;
        (void)value;
        return false;
    }

    // The services a command window's shell binds to; the links it makes are added to slaves, so they
    // go with the window. Nothing for a target the directory does not know or that is not active.
    virtual KivShellBinding bindCommandWindow(const std::string& target, const std::string& window,
                                              KivSlaves& slaves) {
        (void)target;
        (void)window;
        (void)slaves;
        return {};
    }
    // The target's virtual-I/O object for its terminal window, and its channel connected to the window's
    // streams. An empty command when the target has none.
    virtual KivVioCommand bindVioWindow(const std::string& target, KivIStream* in, KivOStream* out) {
        (void)target;
        (void)in;
        (void)out;
        return {};
    }
};

// The process-wide directory; never null (an empty one is in place when none was installed).
KivShellTargets& kivShellTargets();
// Installs a directory and returns the previous one; null puts the empty one back.
std::shared_ptr<KivShellTargets> setKivShellTargets(std::shared_ptr<KivShellTargets> targets);

// A directory held in memory: what the shell shows before the target manager exists, and what tests use.
class KivShellTargetList : public KivShellTargets {
public:
    std::vector<KivShellTarget> targets() const override;
    void setCurrent(const std::string& name, bool current) override;
    void setColorName(const std::string& name, const std::string& colorName) override;
    int managerState() const override { return state; }
    bool typeInput(const std::string& target, const std::string& line) override;
    bool queueCommand(const std::string& target, const std::string& line) override;
    KivShellRunState runState(const std::string& target) const override;
    KivShellRunState runStateAges(const std::string& target) const override;
    std::optional<std::string> cpuState(const std::string& target) const override;
    bool setLogging(const std::string& target, KivOStream* stream) override;
    bool setLogOption(const std::string& target, const std::string& name, const std::string& value) override;
    bool setModuleParameter(const std::string& target, const std::string& name,
                            const std::string& value) override;
    bool configure(const std::string& target, int mode, int resetLevel) override;

    std::vector<KivShellTarget> list;
    // Run states by target name; how often they were asked for.
    std::map<std::string, KivShellRunState> runStates;
    mutable int runStateQueries = 0;
    mutable int runStateAgeQueries = 0;
    // "__CPU_STATE__" values by target name; how often they were asked for.
    std::map<std::string, std::string> cpuStates;
    mutable int cpuStateQueries = 0;
    int state = 0;
    std::string current;
    // What reached the command terminals and window-less terminals: target name and line.
    std::vector<std::pair<std::string, std::string>> typed;
    std::vector<std::pair<std::string, std::string>> queued;
    // What reached the targets' logs, in order: "T1 on <stream>", "T1 off", "T1 Status=1", "T1 _log:=7".
    std::vector<std::string> logging;
    // The configurations asked for, in order: "T1 mode 1 reset 2"; what each answers.
    std::vector<std::string> configured;
    bool configureAnswer = true;
    // When set, called for each typed line (the line without the carriage return).
    std::function<void(const std::string&, const std::string&)> onTyped;
};
