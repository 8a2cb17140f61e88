// Source-level stepping of the high-level-language set. The code is walked statically from the PC with
// the instruction-information server; straight-line code up to the next source line is covered by one
// run to a temporary breakpoint, and only instructions whose successor cannot be known beforehand are
// single-stepped.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "KivCommand/KivComParserHLL.h"
#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvXTrace.h"
#include "orvemu/BankManager.h"

namespace {

// Bounds the scan-and-run passes of one step, so code that keeps branching without reaching a line
// start ends with an error.
constexpr std::int32_t maxPasses = 20;
constexpr std::int32_t maxStepsInside = 10;
constexpr std::int32_t featureSingleStep = 2;
// The bank a split address has when no bank is selected for it.
constexpr std::uint32_t noBank = 0xFFFF;
// Between two looks at the running state; short enough that a step feels immediate.
constexpr auto pollInterval = std::chrono::milliseconds(1);
constexpr const char* notStarted = "ERROR: CPU execution not started\n";

std::string hexWord(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

const char* kindName(std::uint32_t kind) {
    static const char* const names[] = {"None", "Linear", "Jump", "Call", "Ret", "Special"};
    // The names are indexed by instruction kind, so their order must follow the values of
    // KivInstrInfo's kinds.
    return kind < 6 ? names[kind] : "???";
}

// Waits while the CPU runs, asking for the user's interrupt on every look; false when it came, after
// stopping the CPU.
bool waitWhileRunning(KivLoCpu& cpu, KivCommandInput* input) {
    // The interrupt is looked at just while the CPU runs, so a CPU that has already stopped gives
    // true at once. Without an input object the wait cannot be interrupted here.
    while (cpu.isRunning()) {
        if (input != nullptr && input->isBreak() != 0) {
            cpu.stop();
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

// Holds the CPU status for the windows while a step makes its intermediate stops.
class StatusHold {
public:
    explicit StatusHold(KivLoCpu& cpu) : cpu_(cpu) { cpu_.holdStatus(KivLoCpu::Hold); }
    // Releasing in the destructor covers the many early returns of a step. Copying is deleted
    // because a copy would release the same hold a second time.
    ~StatusHold() { cpu_.holdStatus(KivLoCpu::Release); }
    StatusHold(const StatusHold&) = delete;
    StatusHold& operator=(const StatusHold&) = delete;

private:
    KivLoCpu& cpu_;
};

// Returns the record's index, or -1 when there are no symbols or no line table; callers test for
// >= 0, since index 0 is a valid record.
std::int32_t lineRecordAt(KivSymBase* symbols, std::uint32_t address, std::int32_t findMode) {
    KivDbTable* lines = symbols != nullptr ? symbols->getTable(kivdb::LINE) : nullptr;
    return lines != nullptr ? lines->find(kivdb::line::address, address, findMode) : -1;
}

// False, after saying so, when the emulator did not start the run: the step has not happened.
bool goTill(KivLoCpu& cpu, KivLoDrm& drm, std::uint32_t address, std::ostream& out) {
    // The list is emptied first so that the address of an earlier run does not remain in it. It
    // has to be filled before the breaks are set and the CPU is started.
    if (drm.tempList != nullptr) {
        drm.tempList->clear();
        drm.tempList->set(address, 1, nullptr);
    }
    drm.setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0);
    if (cpu.go(KivLoCpu::GO_TILL_BREAKPOINT) > 0)
        return true;
    out << notStarted;
    return false;
}

std::uint32_t readPc(KivLoCpu& cpu) {
    std::uint32_t pc = 0;
    cpu.getPcLinear(pc);
    return pc;
}

// Returns 0 when stepping may go on, otherwise the command's result after the message. An empty
// line table is refused too, because no address would then start a line and the step would have
// nowhere to end.
std::int32_t refuseWithoutLines(KivSymBase* symbols, std::ostream& out) {
    if (symbols == nullptr) {
        KIV_LOG(2, "No access to KivSym");
        out << "No access to symbols - cannot step\n";
        return -1;
    }
    KivDbTable* lines = symbols->getTable(kivdb::LINE);
    if (lines == nullptr || lines->header.nofRecords == 0) {
        out << "No lines - cannot step\n";
        return -1;
    }
    return 0;
}

// One source step: the passes of a static scan along straight-line code, each followed by one run to
// where the scan ended or one single step. A step's end gives its result; the passes go on without one.
struct SourceStep {
    KivLoCpu& cpu;
    KivCommandInput* input;
    std::ostream& out;
    // Mode 1 follows calls into code with source, and mode 3 executes one instruction without
    // needing line information. Other values, such as the 2 that stepOut passes, step over calls
    // to the next line start.
    std::int32_t mode;
    // Above 0 the progress messages are printed; from 2 on, the details of each scanned
    // instruction as well.
    std::int32_t dump;
    // Tells whether a line record begins exactly at the address; an address in the middle of a
    // line does not count.
    std::function<bool(std::uint32_t)> startsLine;
    // During a scan this runs ahead of the CPU: it is the address examined next, not the one the
    // CPU stands at. After a pass that goes on, the two agree again.
    std::uint32_t pc = 0;
    // The address where the pass began. If pc still equals it after the scan, there is no stretch
    // to run and the instruction there must be single-stepped.
    std::uint32_t startPc = 0;
    // Set when the scan ended at a line start, or after its one instruction in mode 3, so reaching
    // that point completes the step.
    bool stopAtLine = false;
    // Set when the user broke into a single step, so that walk ends after the PC has been read.
    bool interrupted = false;

    // How the scan goes on after a call.
    enum class AfterCall { scanOn, goTillCall, done };

    void trace(const std::string& text) const {
        if (dump > 0)
            out << text;
    }

    // Leaves the step to the CPU's own line step. From a line start one instruction is executed
    // first, and if that already lands on another line start the step is done, so that line is not
    // run past.
    std::int32_t byLineStep() {
        if (startsLine(readPc(cpu))) {
            trace("EXECUTING SINGLE STEP!\n");
            cpu.step();
            if (startsLine(readPc(cpu))) {
                trace("SINGLE STEP HIT SOURCE LINE - DONE\n");
                return 1;
            }
        }
        trace("EXECUTING LSTEP VIA CPU!\n");
        cpu.lineStep();
        if (!waitWhileRunning(cpu, input))
            trace("CPU STOPPED AFTER BREAK\n");
        return 1;
    }

    // Repeats scan and execution until a line start is reached. For example, with linear code at
    // 0x100 and 0x102 and a jump at 0x104, the first pass runs to 0x104. The second scan stops
    // there without moving, so the jump is single-stepped and the CPU shows where it led.
    std::int32_t walk(KivAsmInfo& asmInfo, KivLoDrm& drm) {
        pc = readPc(cpu);
        StatusHold hold(cpu);
        for (std::int32_t pass = 1;; ++pass) {
            startPc = pc;
            stopAtLine = false;
            if (const std::optional<std::int32_t> ended = scan(asmInfo))
                return *ended;
            interrupted = false;
            if (const std::optional<std::int32_t> ended = pc != startPc ? runTillScanEnd(drm) : singleStep())
                return *ended;
            // This comes before the line test, so mode 3 ends after one pass wherever it stopped.
            if (mode == 3 || interrupted)
                return 1;
            if (startsLine(pc)) {
                trace("STOPPED IN LINE\n");
                return 1;
            }
            if (pass >= maxPasses) {
                out << "ERROR: Step algorithm is looping \n";
                return -1;
            }
        }
    }

    // The static scan along straight-line code.
    std::optional<std::int32_t> scan(KivAsmInfo& asmInfo) {
        // Moves pc forward while the next address is known. An empty result means that walk must
        // now execute up to pc; a value ends the whole step.
        for (;;) {
            KivInstrInfo info;
            if (!asmInfo.getInstrInfo(pc, info)) {
                out << "ERROR: Cannot get instruction info\n";
                return -1;
            }
            if (dump >= 2)
                dumpInfo(info);
            // Jumps, returns and special instructions leave pc on themselves, so the CPU runs up
            // to them and the next pass single-steps them.
            if (info.kind != KivInstrInfo::Linear && info.kind != KivInstrInfo::Call)
                break;
            // When calls are to be entered, a call with flags set is not followed statically; pc
            // stays on it for a single step.
            if (mode == 1 && info.kind == KivInstrInfo::Call && info.flags != 0)
                break;
            if (info.kind == KivInstrInfo::Linear) {
                pc = info.addr1;
            } else {
                const AfterCall after = followCall(info);
                if (after == AfterCall::done)
                    return 1;
                if (after == AfterCall::goTillCall)
                    break;
            }
            // By now pc is already past the flagged instruction. The scan ends without marking a
            // line, so walk makes the line test after the run.
            if (info.flags != 0)
                break;
            // Tested after pc has moved, so the line start where the step begins does not end it
            // at once.
            if (mode == 3 || startsLine(pc)) {
                stopAtLine = true;
                break;
            }
        }
        return std::nullopt;
    }

    void dumpInfo(const KivInstrInfo& info) const {
        out << "Info for addr  " << hexWord(pc) << "\n";
        out << "  Kind       = " << info.kind << " (" << kindName(info.kind) << ")\n";
        out << "  Length     = " << info.length << "\n";
        const std::uint32_t continuation = pc + info.length;
        out << "  addr1      = " << hexWord(info.addr1)
            << (info.addr1 == continuation ? " (CONTINUATION ADDR)" : "") << "\n";
        out << "  addr2      = " << hexWord(info.addr2)
            << (info.addr2 == continuation ? " (CONTINUATION ADDR)" : "") << "\n";
    }

    AfterCall followCall(const KivInstrInfo& info) {
        const std::uint32_t continuation = pc + info.length;
        // Either address may be the one after the call; the other is the target. For a call at
        // 0x100 of length 3 the continuation is 0x103, so 0x200 is taken as the target whether it
        // comes as addr1 or addr2.
        const std::uint32_t target =
            info.addr2 == continuation && info.addr1 != continuation ? info.addr1 : info.addr2;
        // Stepping over a call just moves pc behind it. The later run to a breakpoint beyond the
        // call executes the called code at full speed.
        if (mode != 1) {
            pc = continuation;
        } else if (startsLine(target) && info.flags == 0) {
            trace("CALL TO CODE WITH SOURCE at " + hexWord(target) + "\n");
            // The target starts a line, so the scan stops there right after this and the run goes
            // to the function's entry.
            pc = target;
        } else {
            trace("** CALL TO CODE WITHOUT SOURCE at " + hexWord(target) + "\n");
            // Single steps into the called code need the CPU to stand on the call itself. If the
            // scan has moved, pc is left on the call, this pass runs there, and the next one
            // begins with pc equal to startPc.
            if (pc != startPc) {
                trace("** GO TILL THE CALL at " + hexWord(pc) + "\n");
                return AfterCall::goTillCall;
            }
            // Set before stepping inside, because when no line is found the scan goes on behind
            // the call. The CPU is then still in the called code, and the run to the scan's end
            // brings it back out.
            pc = continuation;
            if (stepInside())
                return AfterCall::done;
        }
        return AfterCall::scanOn;
    }

    // True when single steps into code without source reached a source line.
    bool stepInside() {
        // The first of these steps executes the call itself. The limit lets a short piece of code
        // without lines lead to code that has them, without stepping through a long routine.
        for (std::int32_t i = 0; i < maxStepsInside; ++i) {
            cpu.step();
            const std::uint32_t now = readPc(cpu);
            trace("** SS to " + hexWord(now) + "\n");
            if (startsLine(now)) {
                trace("** OK - SOURCE LINE at " + hexWord(now) + "\n");
                return true;
            }
        }
        trace("** Source not found when stepping inside.\n");
        return false;
    }

    std::optional<std::int32_t> runTillScanEnd(KivLoDrm& drm) {
        trace("GO FROM " + hexWord(startPc) + " TILL " + hexWord(pc) + "\n");
        if (!goTill(cpu, drm, pc, out))
            return -1;
        if (cpu.isRunning()) {
            trace("WAITING FOR STOP\n");
            if (!waitWhileRunning(cpu, input)) {
                trace("CPU STOPPED AFTER BREAK\n");
                trace("EXITING AFTER GO_TILL!\n");
                return 1;
            }
        }
        // At a line start the step is complete and the stop address is not checked. Otherwise a
        // stop elsewhere, for instance at another breakpoint, ends the step there instead of
        // scanning on from an address the CPU did not reach.
        if (stopAtLine) {
            trace("EXITING AFTER GO_TILL!\n");
            return 1;
        }
        if (readPc(cpu) != pc) {
            trace("STOPPED IN WRONG ADDRESS!\n");
            return 1;
        }
        return std::nullopt;
    }

    std::optional<std::int32_t> singleStep() {
        if (cpu.isSupported(featureSingleStep) == 0) {
            out << "This CPU cannot execute SINGLE STEP - STOPPING\n";
            return 1;
        }
        trace("SS FROM " + hexWord(pc) + "\n");
        cpu.step();
        // Since this runs when pc equals startPc, the flag can be set here just when the scanned
        // path led back to its own start.
        if (stopAtLine) {
            trace("EXITING AFTER SS!\n");
            return 1;
        }
        if (cpu.isRunning()) {
            trace("WAITING FOR STOP IN SS\n");
            if (!waitWhileRunning(cpu, input)) {
                trace("CPU STOPPED AFTER BREAK\n");
                interrupted = true;
            }
        }
        // The successor could not be known beforehand, so the next pass takes its start from the
        // CPU.
        pc = readPc(cpu);
        return std::nullopt;
    }
};

} // namespace

// Returns 0 when the step may go on, otherwise the command's result. The caller supplies the
// running state because sourceStep asks isRunning and stepOut asks isBusy. An unreadable status is
// tested before the plain running case, so it is reported as an error and not as a running CPU.
std::int32_t KivComParserHLL::refuseStep(KivLoCpu* cpu, bool running, std::ostream& out) {
    if (cpu == nullptr)
        return noCpu(out);
    if (running && cpu->isStatusUnknown()) {
        out << "ERROR: Cannot read the CPU status - command ignored\n";
        return -1;
    }
    if (running) {
        out << "CPU is running - command ignored\n";
        return 1;
    }
    if (cpu->isSupported(KivLoCpu::FEATURE_RUN) == 0) {
        out << "This CPU cannot run - command ignored\n";
        return -1;
    }
    return 0;
}

std::int32_t KivComParserHLL::noBreakpoints(std::ostream& out) {
    KIV_LOG(2, "No access to KivLoDrm");
    out << "Cannot set breakpoints in this configuration\n";
    return -1;
}

// On a target with code banks the line table holds banked addresses; a plain address is looked up as the
// banked one that stands for it.
std::uint32_t KivComParserHLL::lineAddress(std::uint32_t address) {
    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    const BankManager* banks = orvEmu != nullptr ? orvEmu->bankManager() : nullptr;
    std::uint32_t area = 0;
    std::uint32_t bank = 0;
    // The address is returned unchanged without a bank manager, when it does not split into area
    // and bank, or when no bank is selected for it.
    if (banks == nullptr || !banks->splitAddress(address, &area, &bank, nullptr) || bank == noBank)
        return address;
    // The top bit is cleared before the lookup: a banked value of 0x80018000 is searched as
    // 0x00018000.
    return banks->makeBankedAddress(address, area, bank).value & 0x7FFFFFFF;
}

std::int32_t KivComParserHLL::findLineAt(std::uint32_t address, std::int32_t findMode) {
    const std::uint32_t lookedUp = lineAddress(address);
    KivKey<KivSymBase> symbols(symGate);
    return lineRecordAt(symbols.get(), lookedUp, findMode);
}

std::int32_t KivComParserHLL::sourceStep(std::int32_t mode, KivCommandInput* input, std::ostream& out,
                                         std::int32_t dump) {
    KivKey<KivLoCpu> cpu(cpuGate);
    if (const std::int32_t refused = refuseStep(cpu.get(), cpu && cpu->isRunning(), out); refused != 0)
        return refused;
    KivKey<KivSymBase> symbols(symGate);
    // Mode 3 executes one instruction and looks up no lines, so it also works without symbols.
    if (mode != 3)
        if (const std::int32_t refused = refuseWithoutLines(symbols.get(), out); refused != 0)
            return refused;
    SourceStep step{*cpu, input, out, mode, dump, [&](std::uint32_t address) {
                        return lineRecordAt(symbols.get(), lineAddress(address), KIVDB_EQUAL) >= 0;
                    }};
    // The CPU's own line step is passed over when instruction details are wanted, since those come
    // from the static scan. It is tried before the instruction server and breakpoints are
    // requested, because it needs neither.
    if (mode == 1 && dump < 2 && cpu->isSupported(KivLoCpu::FEATURE_LINE_STEP) != 0)
        return step.byLineStep();

    KivKey<KivAsmInfo> asmInfo(asmInfoGate);
    if (!asmInfo) {
        out << "ERROR: Command not allowed in this configuration\n";
        return -1;
    }
    KivKey<KivLoDrm> drm(drmGate);
    if (!drm)
        return noBreakpoints(out);
    return step.walk(*asmInfo, *drm);
}

// Runs to the address in the caller's frame. Without fast, or when a line starts exactly there,
// the command returns as soon as the run has started. Otherwise it waits for the stop and finishes
// the partly executed line with a source step.
std::int32_t KivComParserHLL::stepOut(bool fast, KivCommandInput* input, std::ostream& out) {
    KivKey<KivSymBase> symbols(symGate);
    if (!symbols) {
        out << "No access to symbols\n";
        return -1;
    }
    KivKey<KivStackFrame> stack(stackGate);
    if (!stack) {
        out << "No access to stack\n";
        return -1;
    }
    KivKey<KivLoCpu> cpu(cpuGate);
    if (const std::int32_t refused = refuseStep(cpu.get(), cpu && cpu->isBusy(), out); refused != 0)
        return refused;
    KivKey<KivLoDrm> drm(drmGate);
    if (!drm)
        return noBreakpoints(out);
    std::uint32_t returnAddress = 0;
    {
        // Frame 1 is the caller, so its PC is the return address. Frame 0 is selected again before
        // the failure is reported, so both outcomes leave the innermost frame selected.
        const auto selection = stack->holdSelection();
        const bool unpacked = stack->getStackFrame(1, true);
        if (unpacked)
            returnAddress = stack->getFramePC();
        stack->getStackFrame(0, true);
        if (!unpacked) {
            out << "Cannot unpack stack\n";
            return -1;
        }
    }
    if (!fast || lineRecordAt(symbols.get(), lineAddress(returnAddress), KIVDB_EQUAL) >= 0) {
        return goTill(*cpu, *drm, returnAddress, out) ? 1 : -1;
    }
    std::int32_t result = 1;
    {
        // Held across the run and the source step, so the stop at the return address counts as an
        // intermediate one. The source step takes a further hold of its own inside this one.
        StatusHold hold(*cpu);
        if (!goTill(*cpu, *drm, returnAddress, out))
            return -1;
        if (!waitWhileRunning(*cpu, input))
            return 1;
        // The returns above come before this command, and sourceStep's result is kept instead of
        // returned at once, so the matching enable below follows on success and failure alike.
        notifyTrace("notify disable");
        // Mode 2 steps over the calls that remain in the line.
        result = sourceStep(2, input, out, 0);
    }
    notifyTrace("notify enable");
    return result;
}

// Does nothing when the target has no emulator or the emulator has no trace module, so stepOut can
// call it unconditionally.
void KivComParserHLL::notifyTrace(const char* command) {
    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    if (IOrvXTrace* trace = orvEmu != nullptr ? orvEmu->traceModule() : nullptr)
        trace->Execute(command, nullptr);
}
