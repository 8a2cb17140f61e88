// Run control of a module target: the program counter and stack pointer a loaded program starts from,
// the CPU layer's state words and mode, and the multi-target flags.

#include "KivManager/KivTargetOrvEmu.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataSrcBase.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymBase.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/KivTargetCommandSide.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/OrvCodeBlock.h"

namespace {

KivTargetOrvEmu::LocalTime systemClock() {
    using namespace std::chrono;
    // Seconds and milliseconds both come from this one reading, so they belong to the same moment.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    KivTargetOrvEmu::LocalTime local;
    localtime_r(&seconds, &local.tm);
    local.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return local;
}

// Shared by all targets in the process. It is never null, since setClock() turns null back into
// the system clock.
KivTargetOrvEmu::Clock localClock = &systemClock;

// Indexed by the CPU layer's state word. getVariableText() checks against a literal 7, so a change
// in length must be made there too.
constexpr const char* stopCauses[] = {"Unknown", "Brk", "Wpt", "User", "VIO", "VCatch", "External"};

// Polling macros read these in a loop; the pause keeps them from spinning a core.
void pauseForPollers() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// Rates how far a code block looks like a Cortex-M vector table. Bit 0 says that word 0 may be
// loaded as the stack pointer, bit 1 that the base may be set as the table's address. The result
// is 0, 1 or 3; bit 1 never comes alone.
std::uint32_t cortexVectorScore(const std::uint8_t* block, std::uint32_t length, std::uint32_t base,
                                std::uint32_t startPc) {
    if (block == nullptr || length < 8)
        return 0;
    // Builds a little-endian word from bytes, so the block needs no alignment. The top byte is
    // cast before its shift, as shifting it as an int could reach the sign bit.
    auto word = [block](std::uint32_t i) {
        const std::uint8_t* at = block + 4 * i;
        return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
               static_cast<std::uint32_t>(at[3]) << 24;
    };
    std::uint32_t score = 0;
    // The base must be a multiple of 16 MB: 0x08000000 qualifies, 0x08004000 does not. With that
    // base a vector of 0x08000145 passes, being odd and in the same region, while 0x20000101 fails
    // on its top four bits and 0x08000144 on its even value.
    if (length >= 56 && (base & 0x00FFFFFF) == 0) {
        score = 3;
        // Reset, NMI and the first four fault vectors: Thumb addresses in the table's own 256 MB region.
        for (std::uint32_t i = 1; i <= 6; ++i)
            if ((word(i) & 1) == 0 || (word(i) >> 28) != (base >> 28))
                score = 0;
    }
    // A reset vector that is the start address confirms the stack word. The bit is set, not added:
    // added to a table's 3 it would clear both bits and lose both writes.
    if (word(1) == (startPc | 1))
        score |= 1;
    // A stack pointer must be word aligned. A first word of 0x20001002 therefore drops both bits,
    // even when the vectors fitted.
    if (score != 0 && word(0) % 4 != 0)
        score = 0;
    return score;
}

// The registers that the vector table does not set start from the values a Cortex-M reset gives them,
// so that nothing of an earlier run (a return address in LR, a frame pointer in R7) shows in the call
// stack of the program just loaded.
void KivTargetOrvEmu::initializeCortexRegisters(KivLoCpu& cpu) {
    struct ResetValue {
        std::string name;
        std::uint32_t value;
    };
    std::vector<ResetValue> values;
    // R13 and R15 are left out on purpose: loadStartPc() sets the program counter itself, and the
    // stack pointer when the image confirms it.
    for (int i = 0; i <= 12; ++i)
        values.push_back({"R" + std::to_string(i), 0});
    values.push_back({"LR", 0xFFFFFFFF});
    // Bit 24 is the Thumb state bit, which a Cortex-M needs set to execute instructions.
    values.push_back({"XPSR", 0x01000000});
    // The program-counter write that follows tells the windows.
    cpu.holdStatus(KivLoCpu::Hold);
    // Registers are found by name, and one the emulator does not list is skipped.
    for (const ResetValue& v : values)
        if (std::int32_t index = 0; findEmulatorObject("Cpu", v.name.c_str(), index))
            cpu.setRegister(static_cast<std::uint32_t>(index), v.value);
    cpu.holdStatus(KivLoCpu::ReleaseSilently);
}

// Returns false only when the CPU layer, the symbol server or the start address is missing. Once
// the program counter is written the result is true, even if no vector table is found and the
// stack pointer stays as it was.
bool KivTargetOrvEmu::loadStartPc() {
    KivLoCpu* cpu = parts().loCpu;
    // The image stays readable while the key is held.
    KivKey<KivServer> key{symGate()};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    std::int32_t start = 0;
    if (cpu == nullptr || symbols == nullptr || symbols->getAttributeNumber("STARTPC", &start) < 0)
        return false;
    // The attribute is signed; the cast keeps the bits of addresses from 0x80000000 up.
    const auto startPc = static_cast<std::uint32_t>(start);
    char processor[ORV_TEXT_BUFFER_SIZE] = {};
    IOrvEmu* emu = emulator();
    // Compares eight characters without regard to case, so "cortex-m4" matches and "Cortex-A9"
    // does not.
    const bool cortexM = emu != nullptr && emu->ParamGetValue("Processor", processor) &&
                         strncasecmp(processor, "Cortex-M", 8) == 0;
    if (cortexM)
        initializeCortexRegisters(*cpu);
    // Must follow the register reset, whose held notifications were dropped in favour of this
    // write.
    cpu->setPc(CpuAddress{startPc, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT});
    if (!cortexM)
        return true;
    const std::uint8_t* block = nullptr;
    std::uint32_t base = 0;
    std::uint32_t length = 0;
    // Eight bytes cover the stack word and the reset vector, the least that the scoring and the
    // read of word 0 below need.
    if (orvCodeBlock(*symbols, 0, block, base, length) != 0 || length < 8)
        return true;
    const std::uint32_t score = cortexVectorScore(block, length, base, startPc);
    const std::uint32_t w0 = static_cast<std::uint32_t>(block[0] | block[1] << 8 | block[2] << 16) |
                             static_cast<std::uint32_t>(block[3]) << 24;
    if ((score & 2) != 0) {
        // The stack-pointer write that follows tells the windows; this one then stays quiet.
        if (auto* memory = dynamic_cast<KivDataSrcBase*>(parts().memory[0])) {
            // The register takes the base in little-endian order: 0x08000000 goes out as 00 00 00
            // 08.
            const std::uint8_t offset[4] = {
                static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(base >> 8),
                static_cast<std::uint8_t>(base >> 16), static_cast<std::uint8_t>(base >> 24)};
            // 0xE000ED08 is the Cortex-M vector table offset register, so exceptions are taken
            // through the loaded image's table.
            memory->writeData(0xE000ED08, 4, offset, 4, score & 1, 0);
        }
    }
    if ((score & 1) != 0)
        cpu->setSp(w0);
    return true;
}

// Gives null when the CPU layer is absent or of another class, so callers must test the result.
AutoRefreshCpu* KivTargetOrvEmu::getLoCpu() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? &cpu->autoRefresh() : nullptr;
}

// A missing layer also gives 0, which __CPU_STOP_CAUSE__ shows as "Unknown".
std::int32_t KivTargetOrvEmu::cpuStateWord() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? cpu->getStateWord() : 0;
}

std::int32_t KivTargetOrvEmu::cpuStateWord2() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? cpu->getStateWord2() : 0;
}

// Without a CPU layer the mode is 0, which cannot be told from a real mode 0.
std::int32_t KivTargetOrvEmu::cpuMode() {
    KivLoCpu* cpu = parts().loCpu;
    if (cpu == nullptr)
        return 0;
    return static_cast<std::int32_t>((cpu->getCpuStatus(nullptr) & KivLoCpu::STATUS_MODE_MASK) >>
                                     KivLoCpu::STATUS_MODE_SHIFT);
}

std::uint32_t KivTargetOrvEmu::multiFlag() {
    std::string text;
    if (!getProperty("MultiFlag", text) || text.empty())
        return 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    // Text after the number is ignored, and text that does not start with one gives 0.
    const unsigned long flag = std::strtoul(text.c_str(), &end, 0);
    return end != text.c_str() ? static_cast<std::uint32_t>(flag) : 0;
}

void KivTargetOrvEmu::setClock(Clock newClock) {
    localClock = newClock != nullptr ? newClock : &systemClock;
}

// Returns 1 with the value stored, or 0 when the name is unknown or its value cannot be had. The
// built-in names are tested first, so a property of the same name is never reached. A null value
// pointer just asks whether the name can be answered.
std::int32_t KivTargetOrvEmu::getVariableValue(std::string_view name, std::uint32_t* value) {
    std::uint32_t ignored = 0;
    std::uint32_t& out = value != nullptr ? *value : ignored;
    KivLoCpu* cpu = parts().loCpu;
    if (name == "__CPU_RUNNING__") {
        bool wasRunning = false;
        // While the CPU is suspended the remembered running state is reported instead of asking
        // the layer.
        if (cpuSuspended(wasRunning))
            out = wasRunning ? 1 : 0;
        else
            out = cpu != nullptr && cpu->isRunning() ? 1 : 0;
        pauseForPollers();
        return 1;
    }
    if (name == "__TIME__") {
        const LocalTime now = localClock();
        // Packs the time as decimal HHMMSScc, with hundredths last: 14:05:09.370 becomes 14050937.
        out = static_cast<std::uint32_t>(
            ((now.tm.tm_hour * 100 + now.tm.tm_min) * 100 + now.tm.tm_sec) * 100 + now.millisecond / 10);
        return 1;
    }
    if (name == "__DATE__") {
        const LocalTime now = localClock();
        // Packs the date as decimal YYYYMMDD. The year counts from 1900 and the month from 0, so
        // tm_year 100, tm_mon 0 and tm_mday 9 give 20000109.
        out = static_cast<std::uint32_t>(((now.tm.tm_year + 1900) * 100 + now.tm.tm_mon + 1) * 100 +
                                         now.tm.tm_mday);
        return 1;
    }
    if (name == "__RET_ADDR__") {
        out = KivStackFrame::lastReturnAddress();
        return 1;
    }
    if (name == "__RUN_TIME__" || name == "__RUN_TIME_MICROSECS__") {
        if (cpu == nullptr)
            return 0;
        const std::int32_t time =
            cpu->control(KivLoCpu::RUN_TIME, name == "__RUN_TIME__" ? 1000u : 1000000u, 0, 0, 0);
        // -1 means that no time is available, and it must not reach the caller as 0xFFFFFFFF.
        if (time == -1)
            return 0;
        out = static_cast<std::uint32_t>(time);
        return 1;
    }
    // Read into a local first, so a failed lookup leaves the caller's value untouched.
    std::uint32_t number = 0;
    if (!getPropertyUInt(name, &number))
        return 0;
    out = number;
    return 1;
}

// Returns 0 and leaves the text alone for a name it does not know. For __CPU_STATE__ the first
// matching test wins, so lost power hides a reset, and a reset hides whether the core runs.
std::int32_t KivTargetOrvEmu::getVariableText(std::string_view name, std::string& text) {
    KivLoCpu* cpu = parts().loCpu;
    if (name == "__CPU_STATE__") {
        bool wasRunning = false;
        if (cpuSuspended(wasRunning))
            text = wasRunning ? "Running" : "Stopped";
        else if (cpu == nullptr)
            text = "Unknown";
        else if (cpu->control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) == 0)
            text = "Unknown";
        else if (cpu->isSupported(KivLoCpu::FEATURE_CPU_POWER) &&
                 cpu->control(KivLoCpu::CPU_POWER, 0, 0, 0, 0) == 0)
            text = cpu->isRunning() ? "NoPowerRun" : "NoPower";
        else if (cpu->control(KivLoCpu::RESET_INDICATION, 0, 0, 0, 0) != 0)
            text = "InReset";
        else if (!cpu->isRunning())
            text = "Stopped";
        else if (cpu->control(KivLoCpu::VIO_PENDING, 0, 0, 0, 0) != 0)
            text = "Vio";
        else {
            // Sleep is tested before lockup, so a status with both bits set reads "Sleeping".
            const std::uint32_t status = cpu->getCpuStatus(nullptr);
            text = (status & KivLoCpu::STATUS_SLEEP)    ? "Sleeping"
                   : (status & KivLoCpu::STATUS_LOCKED) ? "LockedUp"
                                                        : "Running";
        }
        pauseForPollers();
        return 1;
    }
    if (name == "__CPU_MODE__") {
        text = getCpuModeName(cpuMode());
        return 1;
    }
    if (name == "__CPU_STOP_CAUSE__") {
        const std::int32_t word = cpu != nullptr ? cpuStateWord() : 0;
        // The range check keeps an unexpected state word from reading outside the table.
        text = word >= 0 && word < 7 ? stopCauses[word] : "Unknown";
        return 1;
    }
    if (name == "__CPU_STOP_ON__") {
        const std::int32_t word = cpu != nullptr ? cpuStateWord2() : 0;
        // Every negative word is shown as "-1", whatever its value.
        text = word < 0 ? "-1" : std::to_string(word);
        return 1;
    }
    return 0;
}
