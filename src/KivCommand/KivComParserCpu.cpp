/*
 * Drives the CPU from typed commands: running, stopping, resetting, stepping, clock, power, ports
 * and the register listing. executeCommand takes the keys of the address universe, the CPU and the
 * evaluator, bundles them with the optional debug-resource layer into a Run, and passes it to the
 * method for the tag, so the keys stay held until the command ends, waits included. Methods that
 * need a halted CPU first ask refuseWhileRunning. The waits of go, reset and wts share
 * waitTillStop, and waitResult turns their outcome into a message and a return value. The suspend
 * count links separate commands: go, stop and reset clear it, so an earlier SUSPEND no longer has
 * a matching RESUME.
 */
#include "KivCommand/KivComParserCpu.h"

#include "KivCommand/OrvTerminalOS.h"
#include "interfaces/IOrvCallStack.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"

namespace {

// Several rows may share a tag, as the four go rows do; the method then tells the forms apart only
// by which parameters are present. A new tag also needs a branch in executeCommand, or it is
// answered as not implemented.
const char* const cpuCommands[] = {
    "power:  POWER ! display current power source",
    "powerx: POWER External|E|X ! set power source to external",
    "poweri: POWER Internal|I ! set power source to internal",
    "clock:  CLOCK ! display current clock source and frequency",
    "clockx: CLOCK External|E|X $freq[string*0-1]! set clock source to external",
    "clocki: CLOCK Internal|I $freq[string*0-1]! set clock source to internal",
    "clockf: CLOCK $freq(string)! set clock frequency",
    "reg:    REG ! display all CPU registers and values",
    "go:     GO|G $time[string*0-1] /WAIT(string) ! go from current PC and wait for stop",
    "go:     GO|G $addr[value*0-1] ! go from current PC of from given address",
    "go:     GO|G TILL $breaks[value*1-10] ! go till reaching one of breakpoints",
    "go:     GO|G $addr(value) TILL $breaks[value*1-10] ! go from addr till reaching one of breakpoints",
    "stop:   STOP|S ! stop CPU",
    "reset:  RESET|RES $style[string*0-1] $time[string*0-1] /HALT(string) ! reset CPU (with optional style, "
    "wait time and CPU stop)",
    "step:   SS|STEP $count[value*0-1] ! execute single CPU instuction 'count' times",
    "!stepv: SSV $count[value*0-1] /ADDR(string) /INIT(string) /NOECHO(string) ! execute single step with "
    "CallStack validation",
    "wts:    WAIT TILL STOP $time[string*0-1]",
    "wts:    WTS $time[string*0-1] ! wait until the CPU stops or Esc is hit",
    "inb:    INBYTE|INB   $port(value) ! display byte port",
    "inw:    INWORD|INW   $port(value) ! display word port",
    "outb:   OUTBYTE|OUTB $port(value) $value(value) ! set byte port",
    "outw:   OUTWORD|OUTW $port(value) $value(value) ! set word port",
    "!suspend:   SUSPEND ! suspend CPU (STOP if running)",
    "!resume:   RESUME ! resume CPU to the state before SUSPEND was issued",
    nullptr,
};

// The longest pause between two looks at the CPU, and so about how long a break key may go
// unnoticed.
constexpr std::int32_t pollMilliseconds = 100;
constexpr std::size_t registerLineWidth = 90;
constexpr const char* runningRefusal = "CPU is running - command ignored\n";
constexpr const char* unknownStatusRefusal = "ERROR: Cannot read the CPU status - command ignored\n";
constexpr const char* notAllowed = "Command not allowed for this target\n";
constexpr const char* waitInterrupted = "Waiting for stop interrupted!\n";
constexpr const char* resetStyleParam = "ResetStyle";

KivComParserCpu::Clock systemClock() {
    return {[] {
                using namespace std::chrono;
                // A steady clock never runs backwards, so setting the system time during a wait
                // neither shortens nor prolongs it.
                return static_cast<std::uint64_t>(
                    duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
            },
            [](std::uint32_t milliseconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            }};
}

std::string hexDigits(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// One register of a listing.
struct RegisterEntry {
    std::string name;
    // Columns reserved in the listing, worked out in registers() from the name and the bit count.
    std::size_t width;
    // Neighbours with an equal number are kept together on one line where they fit.
    std::int32_t group;
    // Decides the number format in registerValue and the reserved width.
    std::uint32_t bits;
    std::uint32_t value;
};

// Registers numbered within a family (R0, R1, R2) share a group: the characters right after the common
// prefix of two neighbours are both digits.
bool sameFamily(const std::string& previous, const std::string& name) {
    // R1 and R2 differ at a digit on both sides, so they match, and so do R9 and R10. AX and BX
    // differ at letters and do not. R1 and R10 do not match either, because the first name ends
    // where they part.
    std::size_t at = 0;
    while (at < previous.size() && at < name.size() && previous[at] == name[at])
        ++at;
    return at < previous.size() && at < name.size() &&
           std::isdigit(static_cast<unsigned char>(previous[at])) &&
           std::isdigit(static_cast<unsigned char>(name[at]));
}

void groupRegisters(std::vector<RegisterEntry>& entries) {
    const std::size_t count = entries.size();
    // The first entry keeps the group that registers() gave it; each later one either shares its
    // neighbour's number or takes the next.
    for (std::size_t i = 1; i < count; ++i)
        entries[i].group = sameFamily(entries[i - 1].name, entries[i].name) ? entries[i - 1].group
                                                                            : entries[i - 1].group + 1;
    // A stretch of single registers between numbered families becomes one group; a stretch that reaches
    // the end keeps its last register apart.
    std::size_t i = 0;
    // AX BX CX DX R0 R1 start as groups 1 2 3 4 5 5. From AX, the inner scan runs on to R1, the
    // first entry equal to its neighbour, and steps back to R0; BX, CX and DX then join group 1,
    // and the walk goes on from R0.
    while (i < count) {
        std::size_t j = i + 1;
        while (j < count && entries[j].group == entries[i].group)
            ++j;
        // A single register starts a stretch itself. After a numbered family, j already stands on
        // the first entry behind it.
        if (j == i + 1)
            j = i;
        std::size_t k = j + 1;
        while (k < count && entries[k].group != entries[k - 1].group)
            ++k;
        // The scan stops on the second member of a family, or past the end, so one step back gives
        // the family's first member or the last register.
        --k;
        if (j + 1 < k) {
            for (std::size_t m = j + 1; m < k; ++m)
                entries[m].group = entries[j].group;
            i = k;
        } else {
            i = j + 1;
        }
    }
}

std::string registerValue(const RegisterEntry& entry) {
    char text[32];
    // Below four bits the value prints as a plain decimal, so a one-bit flag shows as 1. Wider
    // ones are padded to their size: 0x12 in a 16-bit register shows as 0x0012.
    if (entry.bits < 4)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(entry.value & 0xF));
    else if (entry.bits == 4)
        std::snprintf(text, sizeof text, "0x%X", entry.value & 0xF);
    else if (entry.bits <= 8)
        std::snprintf(text, sizeof text, "0x%02X", entry.value & 0xFF);
    else if (entry.bits <= 16)
        std::snprintf(text, sizeof text, "0x%04X", entry.value & 0xFFFF);
    else if (entry.bits <= 32)
        std::snprintf(text, sizeof text, "0x%08X", entry.value);
    else
        std::snprintf(text, sizeof text, "0x%0X", entry.value);
    return text;
}

void printRegisters(const std::vector<RegisterEntry>& entries, std::ostream& out) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RegisterEntry& entry = entries[i];
        // This test applies to each register, so it also breaks a group that is too wide for any
        // line.
        if (column + entry.width > registerLineWidth) {
            out << "\n";
            column = 0;
        } else if (i > 0 && entry.group != entries[i - 1].group) {
            // At the start of a group its whole width is summed, and the group moves to a new line
            // if it would not fit on the rest of this one. The column test avoids an empty line
            // when nothing has been printed on the current one.
            std::size_t groupWidth = 0;
            for (std::size_t m = i; m < entries.size() && entries[m].group == entry.group; ++m)
                groupWidth += entries[m].width;
            if (column + groupWidth > registerLineWidth && column > 0) {
                out << "\n";
                column = 0;
            }
        }
        if (column > 0) {
            out << " ";
            ++column;
        }
        out << entry.name << "=" << registerValue(entry);
        column += entry.width;
    }
    out << "\n";
}

} // namespace

KivComParserCpu::KivComParserCpu(std::string_view name)
    : KivComParser(name), cpuGate(std::string(name) + ".cpu"), drmGate(std::string(name) + ".kivLoDrm"),
      registerGate(std::string(name) + ".cpuSymAcc"), stackGate(std::string(name) + ".stack"),
      clock_(systemClock()) {
    addCommands(cpuCommands);
    setTitle("CPU control");
}

KivComParserCpu::~KivComParserCpu() {
    shutdown();
}

void KivComParserCpu::connectLinks(const KivCommandLinks& links) {
    // The base class connects its own gates first, and does so even when there is no target.
    KivComParser::connectLinks(links);
    if (links.target == nullptr)
        return;
    KivTargetParts& parts = links.target->parts();
    // A part the target lacks leaves its gate unconnected here; the commands that need it find out
    // when they ask for the key.
    if (parts.loCpu != nullptr)
        cpuGate.connect(parts.loCpu);
    if (parts.loDrm != nullptr)
        drmGate.connect(parts.loDrm);
    // The target's parts offer these two through more general types, so a part of another class
    // gives null and is passed over.
    if (auto* accessor = dynamic_cast<KivSymAcc*>(parts.symAccCpu))
        registerGate.connect(accessor);
    if (auto* stack = dynamic_cast<KivStackFrame*>(parts.callStack))
        stackGate.connect(stack);
}

bool KivComParserCpu::parseWaitTime(const char* text, std::int32_t& milliseconds) {
    // Missing or empty text succeeds with 0, which waitTillStop takes as no limit. "500" and
    // "500ms" give 500 and "5s" gives 5000, while "5m" is refused because an "s" has to follow the
    // "m".
    milliseconds = 0;
    if (text == nullptr || *text == 0)
        return true;
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    std::int64_t number = 0;
    const char* at = text;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
        number = number * 10 + (*at++ - '0');
        // A number beyond 32 bits is no wait time anybody meant.
        if (number > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    if (*at != 0) {
        if (*at == 'm' || *at == 'M') {
            ++at;
        } else {
            // The product is tested before it is stored, so the cast at the end cannot lose bits;
            // 2147483s is the longest wait in seconds that passes.
            if (number * 1000 > std::numeric_limits<std::int32_t>::max())
                return false;
            number *= 1000;
        }
        if (*at != 's' && *at != 'S')
            return false;
        if (*++at != 0)
            return false;
    }
    milliseconds = static_cast<std::int32_t>(number);
    return true;
}

std::int32_t KivComParserCpu::executeCommand(const char* tag, KivCommandParams& params,
                                             KivCommandInput* input, std::ostream* out) {
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    if (!universe) {
        KIV_LOG(2, "No access to address universe");
        stream << "ERROR: No access to address universe\n";
        return -1;
    }
    KivKey<KivLoCpu> cpu(cpuGate);
    if (!cpu) {
        KIV_LOG(2, "No access to CPU");
        stream << "No access to CPU\n";
        return -1;
    }
    // The universe, the CPU and the evaluator are required for each command, even for those that
    // do not use all three, so that Run can hold plain references.
    KivKey<KivCommandEval> eval(evalGate);
    if (!eval) {
        KIV_LOG(2, "No access to KivEval");
        stream << "No access to KivEval\n";
        return -1;
    }
    // A missing debug-resource layer is no error here: Run then carries a null pointer, which the
    // methods have to test before use.
    KivKey<KivLoDrm> drm(drmGate);
    // Run only refers to the objects behind the keys above, so it must not be kept beyond this
    // call.
    Run run{*universe, *cpu, *eval, drm.get(), input, stream};
    const std::string command = tag != nullptr ? tag : "";
    if (command == "go")
        return go(run, params);
    if (command == "stop")
        return stop(run);
    if (command == "reset")
        return reset(run, params);
    if (command == "step" || command == "stepv")
        return step(run, params, command == "stepv");
    if (command == "inb" || command == "inw" || command == "outb" || command == "outw")
        return ports(run, command, params);
    if (command == "clock")
        return clock(run);
    if (command == "clockx" || command == "clocki" || command == "clockf")
        return setClockCommand(run, command, params);
    if (command == "power")
        return power(run);
    if (command == "powerx" || command == "poweri")
        return setPower(run, command);
    if (command == "reg")
        return registers(run);
    if (command == "suspend")
        return suspend(run);
    if (command == "resume")
        return resume(run);
    if (command == "wts")
        return waitCommand(run, params);
    stream << "Function " << command << " is NOT IMPLEMENTED\n";
    return 1;
}

std::int32_t KivComParserCpu::refuseWhileRunning(Run& run) {
    // Callers go on only after 0 and otherwise pass the result straight back: 1 for a plain
    // refusal, -1 when the status could not be read.
    if (!run.cpu.isBusy())
        return 0;
    // A status that cannot be read is kept as running, so that the next good one counts as a stop; the
    // user is told what is the matter, and the command fails.
    if (run.cpu.isStatusUnknown()) {
        run.out << unknownStatusRefusal;
        return -1;
    }
    run.out << runningRefusal;
    return 1;
}

bool KivComParserCpu::waitTimeOf(Run& run, const char* text, std::int32_t& milliseconds) {
    // The error line is printed here, so callers only return -1. A null text always parses, so it
    // never reaches the message.
    if (parseWaitTime(text, milliseconds))
        return true;
    run.out << "ERROR: Time " << text << " is incorrect (use HELP PAUSE for format).\n";
    return false;
}

KivComParserCpu::WaitEnd KivComParserCpu::waitTillStop(Run& run, std::int32_t limit, bool stopFirst) {
    // The clock is read before the first stop request, so the time that request takes counts
    // against the limit. A limit of 0 means waiting until the CPU stops or the user breaks in.
    const std::uint64_t start = limit != 0 ? clock_.microseconds() : 0;
    if (stopFirst)
        run.cpu.stop();
    while (run.cpu.isBusy()) {
        std::int32_t interval = pollMilliseconds;
        if (limit != 0) {
            // The elapsed time is made signed so that an overrun gives a negative remainder
            // instead of a huge one.
            const auto elapsed = static_cast<std::int64_t>((clock_.microseconds() - start) / 1000);
            const std::int64_t remaining = limit - elapsed;
            if (remaining <= 0)
                return WaitEnd::TimedOut;
            // The last sleep is cut to what is left: a limit of 250 ms sleeps about 100, 100 and
            // 50.
            if (remaining < interval)
                interval = static_cast<std::int32_t>(remaining);
        }
        // Without an input there is no break key to ask, so only a stop or the limit ends the
        // wait.
        if (run.input != nullptr && run.input->isBreak() != 0)
            return WaitEnd::Interrupted;
        clock_.sleepMilliseconds(static_cast<std::uint32_t>(interval));
        // The stop request is repeated after each sleep for as long as the CPU still reports busy.
        if (stopFirst)
            run.cpu.stop();
    }
    return WaitEnd::Stopped;
}

std::int32_t KivComParserCpu::waitResult(Run& run, WaitEnd end, const char* interrupted, std::int32_t limit) {
    switch (end) {
    case WaitEnd::Stopped:
        return 1;
    case WaitEnd::Interrupted:
        // The caller supplies this text because WTS words it differently from GO and RESET.
        run.out << interrupted;
        return -1;
    default:
        // A wait with a limit is also how a macro lets the target run for a while (GO, WTS 5s, then
        // look), so the limit running out is no failure; the user is told the CPU did not stop.
        run.out << "The CPU still runs after " << limit << " ms\n";
        return 1;
    }
}

std::int32_t KivComParserCpu::go(Run& run, KivCommandParams& params) {
    // With the count at 0, a later RESUME takes it to -1 and does not start the CPU.
    suspendCount_ = 0;
    if (const std::int32_t refused = refuseWhileRunning(run); refused != 0)
        return refused;
    const bool waitOption = params.getOption("WAIT") != nullptr;
    const char* addrText = params.getString("addr", 0);
    const char* timeText = params.getString("time", 0);
    // GO with one word names where to start; only /WAIT makes that word a wait time.
    if (addrText == nullptr && timeText != nullptr && !waitOption) {
        addrText = timeText;
        timeText = nullptr;
    }
    // The start address is applied before the run; without one the CPU goes on from its current
    // PC.
    if (addrText != nullptr) {
        CpuAddress address;
        if (run.eval.evaluateAddr(addrText, &address) != 0) {
            run.out << "unknown address " << addrText << "\n";
            return -1;
        }
        if (!run.cpu.setPc(address)) {
            run.out << "wrong PC value " << addrText << "\n";
            return -1;
        }
    }
    bool wait = waitOption;
    std::int32_t limit = 0;
    if (!waitTimeOf(run, timeText, limit))
        return -1;
    const std::int32_t breakCount = params.getCount("breaks");
    if (breakCount > 0 && run.drm != nullptr && run.drm->tempList != nullptr) {
        KivBreakList& goTill = *run.drm->tempList;
        // The list may still hold addresses from an earlier GO TILL or bank run, so it is emptied
        // before the new ones go in.
        goTill.clear();
        for (std::int32_t i = 0; i < breakCount; ++i) {
            const char* text = params.getString("breaks", i);
            CpuAddress address;
            std::optional<std::uint32_t> linear;
            if (run.eval.evaluateAddr(text, &address) == 0) {
                // The address is to be executed, so its space is forced to code, whatever the
                // evaluator chose, before it is made linear.
                address.space = CPU_SPACE_CODE;
                linear = run.universe.getLinearAddress(address);
            }
            if (!linear) {
                run.out << "unknown address " << text << "\n";
                // One bad address cancels the command, and the list is emptied so that no partly
                // filled set stays behind.
                goTill.clear();
                return -1;
            }
            goTill.set(*linear, 1, nullptr);
            // Giving a breakpoint implies waiting, even without /WAIT.
            wait = true;
        }
        // The list has to be complete before this call, which applies the temporary breakpoints
        // for the run; a plain GO applies the user's set instead.
        run.drm->setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0);
    } else if (run.drm != nullptr && run.drm->setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0) != 0) {
        // A run without the user's breakpoints would not stop where they are, and nothing would stop it.
        run.out << "ERROR: Cannot set breakpoint\nERROR: CPU execution not started\n";
        return -1;
    }
    // Only a positive result counts as a started run; waiting after a refused one would report a
    // stop that never followed a run.
    if (run.cpu.go(breakCount > 0 ? std::uint32_t{KivLoCpu::GO_TILL_BREAKPOINT} : 0u) <= 0) {
        // The emulator refused the run (a run to addresses it cannot stop at, a lost link): nothing ran.
        run.out << "ERROR: CPU execution not started\n";
        return -1;
    }
    // A run to breakpoints waits without a limit, and so does /WAIT without a time.
    if (wait)
        return waitResult(run, waitTillStop(run, breakCount > 0 ? 0 : limit, false), waitInterrupted, limit);
    return 1;
}

// Runs the CPU on to one address and waits there without a limit. The caller must have checked
// that the debug-resource layer and its temporary list exist. It returns false when the user
// breaks in, which does not stop the CPU.
bool KivComParserCpu::runToBankExit(Run& run, std::uint32_t address) {
    char line[32];
    std::snprintf(line, sizeof line, "go till 0x%0x", address);
    run.out << "Synchronizing banks by: " << line << "\n";
    run.drm->tempList->clear();
    run.drm->tempList->set(address, 1, nullptr);
    run.drm->setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0);
    run.cpu.go(KivLoCpu::GO_TILL_BREAKPOINT);
    while (run.cpu.isBusy()) {
        if (run.input != nullptr && run.input->isBreak() != 0)
            return false;
        clock_.sleepMilliseconds(pollMilliseconds);
    }
    return true;
}

std::int32_t KivComParserCpu::stop(Run& run) {
    suspendCount_ = 0;
    if (!run.cpu.isBusy()) {
        run.out << "CPU is not running - command ignored\n";
        return 1;
    }
    run.cpu.stop();
    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    BankManager* banks = orvEmu != nullptr ? orvEmu->bankManager() : nullptr;
    // Only a target with bank switching and its sync flag set goes further; for the others the
    // stop is complete here.
    if (run.drm == nullptr || run.drm->tempList == nullptr || banks == nullptr || banks->getSyncFlag() == 0)
        return 1;
    // An address of 0 is taken as not defined, so there is nowhere to run to. The CPU has had its
    // stop request by then, and the command still returns 1.
    const std::uint32_t exit = banks->getBrkExit();
    if (exit == 0) {
        run.out << "ERROR: BrkExitName not defined - cannot synchronize banks\n";
        return 1;
    }
    if (!runToBankExit(run, exit)) {
        run.out << waitInterrupted;
        return -1;
    }
    return 1;
}

std::int32_t KivComParserCpu::reset(Run& run, KivCommandParams& params) {
    suspendCount_ = 0;
    const bool halt = params.getOption("HALT") != nullptr;
    const char* styleText = params.getString("style", 0);
    const char* timeText = params.getString("time", 0);
    // RESET 500 means a wait, not a style called 500.
    const auto digitFirst = [](const char* text) {
        return text != nullptr && std::isdigit(static_cast<unsigned char>(*text));
    };
    // RESET 500 arrives with 500 as the style and no time, and the swap makes it the time. If both
    // words begin with a digit they stay in the order typed.
    if (digitFirst(styleText) && !digitFirst(timeText))
        std::swap(styleText, timeText);
    std::int32_t limit = 0;
    // The time is checked before the emulator is touched, so a mistyped one changes neither the
    // style nor the CPU.
    if (!waitTimeOf(run, timeText, limit))
        return -1;

    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    IOrvEmu* emu = orvEmu != nullptr ? orvEmu->emulator() : nullptr;
    std::string oldStyle;
    if (styleText != nullptr) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        // The current style is read first because it is put back after the reset; an emulator that
        // cannot report it is not given a new one.
        if (emu == nullptr || emu->ParamGetValue(resetStyleParam, value) == 0) {
            run.out << "ERROR: Reset style is not supported in this configuration.\n";
            return -1;
        }
        oldStyle = value;
        if (emu->ParamSet(resetStyleParam, styleText) == 0) {
            run.out << "ERROR: Reset style " << styleText << " is not allowed.\n";
            return -1;
        }
    }
    // Read again after a new style was set, so the line names the style this reset really uses.
    if (emu != nullptr) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        if (emu->ParamGetValue(resetStyleParam, value) != 0)
            run.out << "Resetting the CPU using style " << value << "\n";
    }
    run.cpu.reset();
    // A style typed with the command holds for this one reset. The emulator cannot be null here,
    // as the branch above returns for a style without one.
    if (styleText != nullptr)
        emu->ParamSet(resetStyleParam, oldStyle.c_str());
    // With /HALT the time limits the wait for the CPU to stop; without it the time is simply a
    // pause after the reset.
    if (halt) {
        if (const std::int32_t result =
                waitResult(run, waitTillStop(run, limit, true), waitInterrupted, limit);
            result < 0)
            return result;
    } else if (limit != 0) {
        clock_.sleepMilliseconds(static_cast<std::uint32_t>(limit));
    }
    return 1;
}

std::int32_t KivComParserCpu::step(Run& run, KivCommandParams& params, bool validate) {
    if (const std::int32_t refused = refuseWhileRunning(run); refused != 0)
        return refused;
    // SSV validates each step through the call-stack object the target's unwinder already has; it makes
    // none, and without one it steps as SS does.
    KivKey<KivStackFrame> stack(stackGate);
    IOrvCallStack* validator = validate && stack ? stack->getCallStack(false) : nullptr;
    // One step unless a count is given; a count of 0 executes none and goes straight to the
    // refresh.
    std::uint32_t count = 1;
    if (const char* text = params.getString("count", 0)) {
        if (run.eval.evaluate(text, &count) != 0) {
            run.out << "Wrong counter " << text << "\n";
            return -1;
        }
    }
    OrvTerminalOS terminal(&run.out);
    IOrvTerminal* echo = params.getOption("NOECHO") != nullptr ? nullptr : &terminal;
    // The validator is set up before the first step, and only on request, so without /INIT it goes
    // on from its earlier state.
    if (validator != nullptr && params.getOption("INIT") != nullptr)
        validator->Execute("validate init", nullptr);
    std::uint32_t validated = 0;
    while (count > 0) {
        if (run.cpu.step() < 0) {
            run.out << "Error while executing single step on the target\n";
            return -1;
        }
        if (validator != nullptr) {
            // Null or an empty text means the step agreed with the call stack; any other text is
            // the mismatch, and stepping ends there so the CPU stays at the offending place.
            if (const char* answer = validator->Execute("validate", echo);
                answer != nullptr && answer[0] != 0) {
                run.out << "CS ERROR: " << answer << "\n";
                return -1;
            }
            // Long validated runs report every hundredth step: 250 steps give lines at 100 and
            // 200.
            if (++validated % 100 == 0)
                run.out << validated << " steps validated OK\n";
        }
        --count;
        // The break key is asked only while steps remain. Breaking in ends the loop quietly, and
        // the command still succeeds.
        if (count == 0 || (run.input != nullptr && run.input->isBreak() != 0))
            break;
    }
    // The windows are refreshed once for the whole run, not after each step.
    refreshWindows();
    return 1;
}

std::int32_t KivComParserCpu::waitCommand(Run& run, KivCommandParams& params) {
    // Without a time the limit stays 0 and the wait has no end of its own.
    std::int32_t limit = 0;
    if (!waitTimeOf(run, params.getString("time", 0), limit))
        return -1;
    return waitResult(run, waitTillStop(run, limit, false), "WAIT TILL STOP interrupted!\n", limit);
}

std::int32_t KivComParserCpu::clock(Run& run) {
    // Source and frequency are separate abilities. A target with only one shows that one, and a
    // target with neither refuses the command.
    const bool frequency = run.cpu.isSupported(KivLoCpu::FEATURE_CLOCK_INFO) != 0;
    if (run.cpu.isSupported(KivLoCpu::FEATURE_GET_CLOCK_SOURCE) != 0) {
        const std::int32_t source = run.cpu.control(KivLoCpu::GET_CLOCK_SOURCE, 0, 0, 0, 0);
        if (source == -1) {
            run.out << "Command failed\n";
            return -1;
        }
        run.out << (source == 0 ? "Clock source is Internal\n" : "Clock source is External\n");
        if (!frequency)
            return 1;
    } else if (!frequency) {
        run.out << notAllowed;
        return -1;
    }
    const auto kiloHertz =
        static_cast<std::uint32_t>(run.cpu.control(KivLoCpu::GET_CLOCK_FREQUENCY, 0, 0, 0, 0));
    // The CPU layer reports 0 when it knows no frequency, so 0 is not printed as a value.
    if (kiloHertz == 0) {
        run.out << "Clock frequency not defined.\n";
        return -1;
    }
    char text[64];
    // The value is in kilohertz: 12500 prints as 12.5 MHz.
    std::snprintf(text, sizeof text, "Clock frequency is %g MHz\n", kiloHertz / 1000.0);
    run.out << text;
    return 1;
}

std::int32_t KivComParserCpu::setClockCommand(Run& run, const std::string& tag, KivCommandParams& params) {
    // CLOCK with only a frequency depends on a different ability and, unlike a change of source,
    // is accepted while the CPU runs.
    const bool source = tag != "clockf";
    if (run.cpu.isSupported(source ? KivLoCpu::FEATURE_SET_CLOCK_SOURCE
                                   : KivLoCpu::FEATURE_SET_CLOCK_FREQUENCY) == 0) {
        run.out << notAllowed;
        return -1;
    }
    if (const std::int32_t refused = source ? refuseWhileRunning(run) : 0; refused != 0)
        return refused;
    std::uint32_t kiloHertz = 0;
    if (const char* text = params.getString("freq", 0)) {
        // A text that is no frequency is refused rather than stored as 0.
        char* end = nullptr;
        const double megaHertz = std::strtod(text, &end);
        // Refuses a text without a number, anything after the number, negative values and a result
        // beyond 32 bits. Writing the test as a negated >= also catches NaN, which fails every
        // comparison.
        if (end == text || *end != 0 || !(megaHertz >= 0) || megaHertz * 1000.0 > 4294967295.0) {
            run.out << "ERROR: Clock frequency " << text << " is incorrect.\n";
            return -1;
        }
        // The cast drops any fraction of a kilohertz: 12.5 becomes 12500, while 0.0005 becomes 0.
        kiloHertz = static_cast<std::uint32_t>(megaHertz * 1000.0);
        if (KivKey<KivTarget> target{targetGate})
            target->setPropertyUInt("CLKFREQ", kiloHertz);
    }
    // The source is switched before the frequency is set, so the new frequency is sent with the
    // chosen source already selected.
    if (tag == "clockx")
        run.cpu.control(KivLoCpu::SET_CLOCK_SOURCE, 1, 0, 0, 0);
    else if (tag == "clocki")
        run.cpu.control(KivLoCpu::SET_CLOCK_SOURCE, 0, 0, 0, 0);
    // Zero stands both for no frequency given and for one typed as 0; in either case the CPU's
    // frequency is left alone.
    if (kiloHertz != 0)
        run.cpu.control(KivLoCpu::SET_CLOCK_FREQUENCY, kiloHertz, 0, 0, 0);
    return 1;
}

std::int32_t KivComParserCpu::power(Run& run) {
    // A target that cannot report its source falls through and is shown as External.
    if (run.cpu.isSupported(KivLoCpu::FEATURE_GET_POWER_SOURCE) != 0) {
        const std::int32_t source = run.cpu.control(KivLoCpu::GET_POWER_SOURCE, 0, 0, 0, 0);
        if (source == -1) {
            run.out << "Command failed\n";
            return -1;
        }
        if (source == 0) {
            run.out << "power source is Internal\n";
            return 1;
        }
    }
    run.out << "power source is External";
    // The ON or OFF state is asked only for an external source, since the internal case has
    // already returned.
    if (run.cpu.isSupported(KivLoCpu::FEATURE_CPU_POWER) != 0)
        run.out << (run.cpu.control(KivLoCpu::CPU_POWER, 0, 0, 0, 0) != 0 ? " ON" : " OFF");
    run.out << "\n";
    return 1;
}

std::int32_t KivComParserCpu::setPower(Run& run, const std::string& tag) {
    if (run.cpu.isSupported(KivLoCpu::FEATURE_SET_POWER_SOURCE) == 0) {
        run.out << notAllowed;
        return -1;
    }
    if (const std::int32_t refused = refuseWhileRunning(run); refused != 0)
        return refused;
    run.cpu.control(KivLoCpu::SET_POWER_SOURCE, tag == "powerx" ? 1 : 0, 0, 0, 0);
    return 1;
}

std::int32_t KivComParserCpu::ports(Run& run, const std::string& tag, KivCommandParams& params) {
    if (const std::int32_t refused = refuseWhileRunning(run); refused != 0)
        return refused;
    // The tag itself carries the choice: its first letter gives the direction and its last the
    // width, so outw means write two bytes. A new port tag has to keep to this pattern.
    const bool write = tag[0] == 'o';
    const std::uint32_t size = tag.back() == 'b' ? 1 : 2;
    const char* portText = params.getString("port", 0);
    std::uint32_t port = 0;
    if (portText == nullptr || run.eval.evaluate(portText, &port) != 0) {
        run.out << "Unknown port address " << (portText != nullptr ? portText : "") << "\n";
        return -1;
    }
    if (run.cpu.isSupported(write ? KivLoCpu::FEATURE_PORT_OUTPUT : KivLoCpu::FEATURE_PORT_INPUT) == 0) {
        run.out << notAllowed;
        return -1;
    }
    // The evaluator yields 32 bits, but a port number has to fit in 16, so a larger one is refused
    // rather than cut.
    if (port > 0xFFFF) {
        run.out << "Port address 0x" << hexDigits(port) << " out of range\n";
        return -1;
    }
    if (!write) {
        const std::int32_t value = run.cpu.control(KivLoCpu::READ_PORT, size, port, 0, 0);
        char text[16];
        // The read result is cast to unsigned for the hex format, which pads to two digits for a
        // byte and four for a word.
        std::snprintf(text, sizeof text, size == 1 ? "0x%02X\n" : "0x%04X\n", static_cast<unsigned>(value));
        run.out << text;
        return 1;
    }
    const char* valueText = params.getString("value", 0);
    std::uint32_t value = 0;
    if (valueText == nullptr || run.eval.evaluate(valueText, &value) != 0) {
        run.out << "Unknown port value " << (valueText != nullptr ? valueText : "") << "\n";
        return -1;
    }
    // A byte port takes at most 0xFF and a word port 0xFFFF. The check comes before the write, so
    // a refused value never reaches the port.
    if (value > 0xFFFF || (size == 1 && value > 0xFF)) {
        run.out << "Port value 0x" << hexDigits(value) << " out of range\n";
        return -1;
    }
    run.cpu.control(KivLoCpu::WRITE_PORT, size, port, value, 0);
    return 1;
}

std::int32_t KivComParserCpu::registers(Run& run) {
    if (const std::int32_t refused = refuseWhileRunning(run); refused != 0)
        return refused;
    KivKey<KivSymAcc> accessor(registerGate);
    KivKey<KivTarget> target(targetGate);
    if (!target || !accessor) {
        run.out << "ERROR: No access to CPU registers\n";
        return -1;
    }
    std::vector<RegisterEntry> entries;
    KivExprValue key;
    std::uint32_t flags = 0;
    // The accessor moves the same key from register to register, so each one has to be read before
    // the next is asked for; a null name ends the list.
    for (const char* name = accessor->getFirst(&key, &flags); name != nullptr;
         name = accessor->getNext(&key, &flags)) {
        RegisterEntry entry{name, 0, 1, accessor->getSize(&key), 0};
        // The listing shows the low 32 bits of a wider register.
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(4, (entry.bits + 7) / 8));
        if (accessor->read(&key, bytes.data()))
            entry.value = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
                          static_cast<std::uint32_t>(bytes[3]) << 24;
        // One column per hex digit, plus "=", "0x" and one spare: a 16-bit AX reserves 2 + 4 + 4 =
        // 10 columns and prints the nine characters of AX=0x1234.
        entry.width = entry.name.size() + (entry.bits + 3) / 4 + 4;
        entries.push_back(std::move(entry));
    }
    // Grouping compares neighbours, so it runs once the list is complete and before anything is
    // printed.
    groupRegisters(entries);
    printRegisters(entries, run.out);
    return 1;
}

std::int32_t KivComParserCpu::suspend(Run& run) {
    // A RESUME without a SUSPEND leaves the count below 0; without this correction the next
    // SUSPEND would not reach the stop below.
    if (suspendCount_ < 0)
        suspendCount_ = 0;
    // Only the outermost SUSPEND touches the CPU, and it records whether it was the one that
    // stopped it; nested ones just raise the count.
    if (suspendCount_ == 0) {
        if (run.cpu.isBusy()) {
            stoppedBySuspend_ = true;
            run.cpu.stop();
            run.out << "Stopped\n";
        } else {
            stoppedBySuspend_ = false;
            run.out << "Already stoping\n";
        }
    }
    ++suspendCount_;
    return 1;
}

std::int32_t KivComParserCpu::resume(Run& run) {
    // After two SUSPENDs the first RESUME lowers the count to 1 and does nothing, and the second
    // reaches 0 and starts the CPU. A CPU that was already halted before the first SUSPEND stays
    // halted.
    if (--suspendCount_ == 0 && stoppedBySuspend_)
        run.cpu.go(0);
    return 1;
}

void KivComParserCpu::refreshWindows() {
    // Without a connected window system the key is empty and the refresh is skipped, so stepping
    // works without one.
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->refreshWindows("*", 0);
}
