/*
 * Lets the shell reach the program's targets by name. Apart from the queries about the manager as
 * a whole, a call goes through withTarget, which takes a key on kivManagerGate, looks the name up
 * and works on the target while the key is held; without a manager or a match it answers a
 * fallback. The class stores no target itself, so callers hold just a name and the target may come
 * and go between calls. installTargetManager sets the hooks that create the manager and put it on
 * the gate, and that later save, disconnect and destroy it.
 */
#include "shell/KivManagerTargets.h"

#include <memory>

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSetup/CConfEditDlg.h"
#include "KivSetup/KivSetupWindows.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymBase.h"
#include "KivTerm/KivTargetShellLinks.h"
#include "KivVio/OrvVio.h"
#include "core/KivProcessGates.h"
#include "core/KivSlave.h"
#include "core/KivSysLog.h"
#include "core/OrvTerminalBuf.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/KivAppValues.h"
#include "shell/KivReconfigSheetDlg.h"

namespace {

// Runs use on the named target while a key on the manager is held; fallback without one.
template <class Result, class Use> Result withTarget(const std::string& name, Result fallback, Use use) {
    // The key stays in scope until use returns, so the manager is held for the whole of it. An
    // unknown name gives the same fallback as a missing manager, and callers can't tell the two
    // apart. Those with nothing to answer pass 0 and return 0, because a fallback parameter can't
    // be void.
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return fallback;
    KivTarget* target = manager->findTarget(name);
    return target != nullptr ? use(*target) : fallback;
}

// Types into the terminal among the target's parts, as queueCommand needs; typeInput and
// typeInputWhenWaiting go to commandTerminal() instead, which setCommandTerminal changes.
bool typeIntoTerminal(KivTarget& target, const std::string& line) {
    KivTargetTerminal* terminal = target.parts().terminal;
    return terminal != nullptr && terminal->typeLine(line.c_str());
}

// Holds null until the create hook fills it. The gate gets only the plain pointer, so this is the
// owner that the delete hook has to reset.
std::unique_ptr<KivManager>& programManager() {
    static std::unique_ptr<KivManager> manager;
    return manager;
}

} // namespace

std::vector<KivShellTarget> KivManagerTargets::targets() const {
    std::vector<KivShellTarget> list;
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return list;
    for (KivTarget* target : manager->targets()) {
        KivShellTarget entry;
        entry.name = target->name();
        entry.active = target->isActive();
        entry.state = target->getState();
        entry.capabilities = target->kind().featureMask;
        // A std::string can't be built from a null pointer, so a kind without a class name gives
        // an empty family.
        entry.family = target->kind().targetClass != nullptr ? target->kind().targetClass : "";
        target->getProperty("ColorName", entry.colorName);
        // For a target without this interface these fields keep their defaults. Family and
        // processor type are both filled from SelectedTarget.
        if (KivTargetOrvEmu* orvEmu = target->getOrvEmuTarget()) {
            entry.cpuFamily = orvEmu->SelectedTarget;
            entry.processorType = orvEmu->SelectedTarget;
            entry.deactivationRequested = orvEmu->isConfigUpdated();
        }
        list.push_back(std::move(entry));
    }
    return list;
}

void KivManagerTargets::setCurrent(const std::string& name, bool current) {
    withTarget(name, 0, [current](KivTarget& target) {
        target.setCurrent(current);
        return 0;
    });
}

void KivManagerTargets::setColorName(const std::string& name, const std::string& colorName) {
    withTarget(name, 0, [&colorName](KivTarget& target) {
        target.setProperty("ColorName", colorName);
        return 0;
    });
}

int KivManagerTargets::managerState() const {
    KivKey<KivManager> manager{kivManagerGate};
    return manager ? manager->getState() : 0;
}

// Without a manager there is nothing left to restore, so the answer is true, where managerState
// answers 0.
bool KivManagerTargets::targetsRestored() const {
    KivKey<KivManager> manager{kivManagerGate};
    return !manager || manager->restored();
}

bool KivManagerTargets::typeInput(const std::string& target, const std::string& line) {
    return withTarget(target, false, [&line](KivTarget& found) {
        KivTargetTerminal* window = found.commandTerminal();
        return window != nullptr && window->typeLine(line.c_str());
    });
}

bool KivManagerTargets::typeInputWhenWaiting(const std::string& target, const std::string& line) {
    return withTarget(target, false, [&line](KivTarget& found) {
        KivTargetTerminal* window = found.commandTerminal();
        // The tests run from left to right under one key: a terminal that isn't waiting gets no
        // text at all, and the caller sees false.
        return window != nullptr && window->waitsForLine() && window->typeLine(line.c_str());
    });
}

void KivManagerTargets::setCommandTerminal(const std::string& target, KivTargetTerminal* terminal) {
    withTarget(target, 0, [terminal](KivTarget& found) {
        found.setCommandTerminal(terminal);
        return 0;
    });
}

void KivManagerTargets::forgetCommandTerminal(const std::string& target, KivTargetTerminal* terminal) {
    withTarget(target, 0, [terminal](KivTarget& found) {
        // The terminal is cleared only if it is still the registered one. When B has replaced A, a
        // late call to forget A must leave B in place.
        if (found.commandTerminal() == terminal)
            found.setCommandTerminal(nullptr);
        return 0;
    });
}

bool KivManagerTargets::queueCommand(const std::string& target, const std::string& line) {
    return withTarget(target, false, [&line](KivTarget& found) { return typeIntoTerminal(found, line); });
}

KivShellRunState KivManagerTargets::runState(const std::string& target) const {
    return runStateOf(target, true);
}

// Skips the caller-frame test, so hasCallerFrame keeps its default here and says nothing about the
// stack.
KivShellRunState KivManagerTargets::runStateAges(const std::string& target) const {
    return runStateOf(target, false);
}

KivShellRunState KivManagerTargets::runStateOf(const std::string& target, bool callerFrame) const {
    return withTarget(target, KivShellRunState{}, [callerFrame](KivTarget& found) {
        KivShellRunState state;
        const KivTargetParts& parts = found.parts();
        if (parts.loCpu != nullptr) {
            state.hasCpu = true;
            state.status = parts.loCpu->getCpuStatus(&state.statusAge);
        }
        if (parts.state != nullptr)
            state.stateAge = parts.state->getAge(0xFFFFFFFFu);
        // The cast gives null for a missing server as well as for one of another class; the symbol
        // fields then keep their defaults.
        if (auto* symbols = dynamic_cast<KivSymBase*>(parts.symServer)) {
            state.hasSymbolServer = true;
            state.symbolAge = symbols->getAge();
            const KivDbTable* rows = symbols->getTable(kivdb::SYMB);
            state.hasSymbolRows = rows != nullptr && rows->header.nofRecords > 0;
            std::int32_t start = 0;
            // Only whether STARTPC can be read matters; the value put into start is dropped.
            state.hasStartPc = symbols->getAttributeNumber("STARTPC", &start) >= 0;
        }
        // Knowing it walks the target's stack, which costs reads of its memory.
        if (auto* stack = dynamic_cast<KivStackFrame*>(parts.callStack); stack != nullptr && callerFrame)
            state.hasCallerFrame = stack->hasCallerFrame();
        // configure raises this flag before it reconfigures the target and lowers it after the
        // reset.
        state.inConfig = found.isInConfig();
        return state;
    });
}

std::optional<std::string> KivManagerTargets::cpuState(const std::string& target) const {
    return withTarget(target, std::optional<std::string>(),
                      [](KivTarget& found) -> std::optional<std::string> {
                          std::string text;
                          // Zero becomes nullopt, which the caller can tell from a text that is
                          // merely empty.
                          if (found.getVariableText("__CPU_STATE__", text) == 0)
                              return std::nullopt;
                          return text;
                      });
}

std::optional<std::string> KivManagerTargets::findFile(const std::string& target, const std::string& name,
                                                       const std::string& extension) const {
    return withTarget(
        target, std::optional<std::string>(), [&](KivTarget& found) -> std::optional<std::string> {
            KivTargetOrvEmu* orvEmu = found.getOrvEmuTarget();
            std::string path;
            // A target without the OrvEmu interface and a search that returns 0 both give nullopt,
            // so path is handed out only after a hit.
            if (orvEmu == nullptr || orvEmu->findFile(name.c_str(), path, extension.c_str()) == 0)
                return std::nullopt;
            return path;
        });
}

KivShellBinding KivManagerTargets::bindCommandWindow(const std::string& target, const std::string& window,
                                                     KivSlaves& slaves) {
    return withTarget(target, KivShellBinding{}, [&](KivTarget& found) {
        KivShellBinding binding;
        // An inactive target gives the same default binding as an unknown one, and nothing is
        // added to slaves.
        if (!found.isActive())
            return binding;
        const KivTargetParts& parts = found.parts();
        binding.commandChain = parts.commandHandler;
        binding.eval = parts.eval;
        // For a window named "Cmd1" the links are called "Cmd1.targetLink" and "Cmd1.stateLink".
        // Each is wrapped in a KivSlave and given to the caller's slaves, while the binding gets
        // the plain pointer, which is of use only as long as the link lives.
        auto* link = new KivTargetShellLink(window + ".targetLink", &found);
        slaves.add(new KivSlave<KivTargetShellLink>(link));
        binding.targetLink = link;
        // Without a state part no state link is made and the binding's stateLink keeps its
        // default.
        if (parts.state != nullptr) {
            auto* state = new KivStateShellLink(window + ".stateLink", parts.state);
            slaves.add(new KivSlave<KivStateShellLink>(state));
            binding.stateLink = state;
        }
        return binding;
    });
}

KivVioCommand KivManagerTargets::bindVioWindow(const std::string& target, KivIStream* in, KivOStream* out) {
    // The channel is tested before either gate is connected, so a refused window leaves both gates
    // as they were.
    const bool found = withTarget(target, false, [&](KivTarget& t) {
        KivTargetOrvEmu* orvEmu = t.getOrvEmuTarget();
        if (orvEmu == nullptr || orvEmu->vioChannel() == nullptr)
            return false;
        orvEmu->vioInGate().connect(in);
        orvEmu->vioOutGate().connect(out);
        return true;
    });
    if (!found)
        return {};
    // Looked up at every call: the plug-in goes with a deactivation while the window stays.
    return [target](const char* command, std::string* output) -> const char* {
        // The name was captured by value, since the caller's string may be gone by the time a
        // command runs. Each command takes a key of its own.
        return withTarget(target, static_cast<const char*>("No virtual I/O"),
                          [&](KivTarget& t) -> const char* {
                              KivTargetOrvEmu* orvEmu = t.getOrvEmuTarget();
                              OrvVio* vio = orvEmu != nullptr ? orvEmu->vioPlugIn() : nullptr;
                              if (vio == nullptr)
                                  return "No virtual I/O";
                              // The status of the style fits a terminal of 999 characters.
                              OrvTerminalBuf<1000> text;
                              // Without output the command runs with no buffer. With it the text
                              // is copied even when Execute returns an error; when there is no
                              // plug-in, output is left unchanged.
                              const char* error = vio->Execute(command, output != nullptr ? &text : nullptr);
                              if (output != nullptr)
                                  *output = text.text();
                              return error;
                          });
    };
}

void KivManagerTargets::setVioFrame(const std::string& target, KivVioFrame* frame) {
    withTarget(target, 0, [frame](KivTarget& found) {
        if (KivTargetOrvEmu* orvEmu = found.getOrvEmuTarget())
            orvEmu->setVioFrame(frame);
        return 0;
    });
}

void KivManagerTargets::forgetVioFrame(const std::string& target, KivVioFrame* frame) {
    withTarget(target, 0, [frame](KivTarget& found) {
        if (KivTargetOrvEmu* orvEmu = found.getOrvEmuTarget())
            orvEmu->forgetVioFrame(frame);
        return 0;
    });
}

// An 80186 target is built on the module family and answers the Logging menu itself.
bool KivManagerTargets::setLogging(const std::string& target, KivOStream* stream) {
    return withTarget(target, false, [stream](KivTarget& found) {
        auto* logged = dynamic_cast<KivTargetOrvEmu*>(&found);
        if (logged == nullptr)
            return false;
        // A null stream is the request to stop. The true answered below means that the target is
        // of a kind that logs; it carries no result of the start.
        if (stream != nullptr)
            logged->startLogging(stream);
        else
            logged->stopLogging();
        return true;
    });
}

bool KivManagerTargets::setLogOption(const std::string& target, const std::string& name,
                                     const std::string& value) {
    return withTarget(target, false, [&](KivTarget& found) {
        auto* logged = dynamic_cast<KivTargetOrvEmu*>(&found);
        return logged != nullptr && logged->setLogOption(name.c_str(), value.c_str()) != 0;
    });
}

bool KivManagerTargets::configure(const std::string& target, int mode, int resetLevel) {
    return withTarget(target, false, [&](KivTarget& found) {
        // The flag covers both the reconfiguration and the reset, and a return added between the
        // two setInConfig calls would leave it raised. The reset runs only after reconfigure
        // answered nonzero; otherwise the target isn't reset and the caller gets false.
        found.setInConfig(true);
        const bool configured = found.reconfigure(mode) != 0;
        if (configured)
            found.reset(resetLevel);
        found.setInConfig(false);
        return configured;
    });
}

bool KivManagerTargets::setModuleParameter(const std::string& target, const std::string& name,
                                           const std::string& value) {
    return withTarget(target, false, [&](KivTarget& found) {
        auto* logged = dynamic_cast<KivTargetOrvEmu*>(&found);
        return logged != nullptr && logged->setModuleParameter(name.c_str(), value.c_str());
    });
}

// Only stores the two hooks; no manager exists until the application runs the first one.
void installTargetManager() {
    CKivframeAlpha1App::Hooks& hooks = CKivframeAlpha1App::hooks();
    hooks.createTargetManager = [] {
        auto manager = std::make_unique<KivManager>("KivManager");
        // The log is looked up for each line, so one that is set later is picked up, and lines
        // that come while there is none are dropped.
        manager->setSystemLog([](std::string_view line) {
            if (KivSysLog* sysLog = kivApp().sysLog)
                sysLog->write(line);
        });
        // Moving the unique_ptr below doesn't move the manager, so the pointer given to the gate
        // stays valid. The gate is connected before the shell gets its targets, so that their
        // first query already finds the manager.
        kivManagerGate.connect(manager.get());
        programManager() = std::move(manager);
        setKivShellTargets(std::make_shared<KivManagerTargets>());
        setReconfigSheetRunner(&runReconfigSheetDialog);
        installSetupWindows();
        if (const platform::Profile* profile = kivApp().profile)
            CConfEditDlg::readContactLines(*profile);
        KivTargetSetup::install(&programSetupDialogs());
    };
    hooks.deleteTargetManager = [] {
        std::unique_ptr<KivManager>& manager = programManager();
        // Without a manager, or on a second call, there is nothing to save or take down.
        if (manager == nullptr)
            return;
        // The targets are saved while everything is still connected. Then the setup dialogs, the
        // sheet runner and the shell's targets are withdrawn, and the gate is disconnected before
        // the manager is destroyed, so that the gate doesn't keep a pointer to a dead object.
        manager->saveTargets();
        KivTargetSetup::install(nullptr);
        setReconfigSheetRunner({});
        setKivShellTargets(nullptr);
        kivManagerGate.disconnect();
        manager.reset();
    };
}
