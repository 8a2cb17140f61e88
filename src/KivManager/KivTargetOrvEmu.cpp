#include "KivManager/KivTargetOrvEmu.h"

#include "KivAsm/KivAsmOrvEmu.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataSrcBase.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivManager/KivTargetSetup.h"
#include "KivManager/KivTargetUtil.h"
#include "KivManager/OrvMessageBox.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymAccJoin.h"
#include "KivSym/KivSymBase.h"
#include "core/DefManager.h"
#include "core/DefRegisterCheck.h"
#include "core/KivPlugInServ.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "core/OrvProtocol.h"
#include "core/RegTextStream.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/IOrvTerminal.h"
#include "interfaces/OrvVioCallback.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/OrvCodeBlock.h"
#include "orvemu/OrvEmuLog.h"
#include "orvemu/OrvObjectSource.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"

namespace {

KivTargetOrvEmu::LocalTime systemClock() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    KivTargetOrvEmu::LocalTime local;
    localtime_r(&seconds, &local.tm);
    local.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return local;
}

KivTargetOrvEmu::Clock localClock = &systemClock;

constexpr const char* stopCauses[] = {"Unknown", "Brk", "Wpt", "User", "VIO", "VCatch", "External"};

// Polling macros read these in a loop; the pause keeps them from spinning a core.
void pauseForPollers() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// An extension is a last '.' past the first character that does not open a folder name ("..\a").
bool hasExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return dot + 1 >= name.size() || !isSeparator(name[dot + 1]);
}

bool isAbsolute(std::string_view name) {
    if (!name.empty() && isSeparator(name[0]))
        return true;
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
           isSeparator(name[2]);
}

std::string folderOf(const std::string& file) {
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

DefHandle findNamed(const DefTree& tree, DefHandle record, const char* kind, const std::string& name,
                    bool ignoreCase) {
    DefHandle found = 0;
    defForEachRecord(tree, record, kind, [&](DefHandle child) {
        const char* text = defGetText(tree, child, "Name", "");
        if (ignoreCase ? strcasecmp(text, name.c_str()) == 0 : name == text) {
            found = child;
            return false;
        }
        return true;
    });
    return found;
}

const DefManager* definitionManager = nullptr;

} // namespace

const DefManager& KivTargetOrvEmu::definitions() {
    return definitionManager != nullptr ? *definitionManager : DefManager::program();
}

bool KivTargetOrvEmu::loadCpuDefinition(const char* file) {
    std::string error;
    KivDefHolder tree = definitions().load(file, &error);
    if (tree == nullptr) {
        writeSystemLog(name() + ": " + error);
        return false;
    }
    cpuDef_ = std::move(tree);
    return true;
}

namespace {

std::uint32_t productVersion = 100;

std::string upperBaseName(const std::string& path) {
    std::string base =
        path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

} // namespace

void KivTargetOrvEmu::setClock(Clock newClock) {
    localClock = newClock != nullptr ? newClock : &systemClock;
}

void KivTargetOrvEmu::setDefinitions(const DefManager* manager) {
    definitionManager = manager;
}

void KivTargetOrvEmu::setProductVersion(std::uint32_t version) {
    productVersion = version;
}

KivTargetOrvEmu::KivTargetOrvEmu(std::string_view name, const KivTargetKind& kind)
    : KivTarget(name, kind), logGate_(std::string(name) + ".log"), vioInGate_(std::string(name) + ".vioIn"),
      vioOutGate_(std::string(name) + ".vioOut"), symGate_(std::string(name) + ".symGate"),
      evalGate_(std::string(name) + ".evalGate"), cpuSetGate_(std::string(name) + ".cpuSetGate") {
    flashAccess_.setTarget(this);
    IpPort = "2000";
    setState(Start);
    for (const auto& [property, text] : selections())
        getProperty(property, *text);
    // Module and call-log lines go to the communication log file while it is open; Logging On moves them
    // to the target's log window later.
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{programLog->commGate()})
            logGate_.connect(&*stream);
    orvLog_ = std::make_unique<KivframeOrvLog>();
    orvLog_->setOwner(this);
    messageBox_ = std::make_unique<OrvMessageBox>(this);
    perfAnl_ = std::make_unique<KivTargetPerfAnl>(*this);
    registerTarget();
}

KivTargetOrvEmu::~KivTargetOrvEmu() {
    // Everything below may be in use by the activated layers: take them down first.
    // Without an emulator activation refuses, but the slaves must still go while this target exists.
    if (isActive() && activate(false) == 0) {
        KivTarget::activate(false);
        setActive(false);
    }
    // A connection that was never activated still holds its link and emulator.
    if (emuObject_ != nullptr || link_ != nullptr)
        releaseConnection(isCommLayerConfigured(), SelectedCpu);
    // The connection module and the probe stay with the target across connections.
    if (IOrvAPI* broker = getOrvAPI())
        for (IOrvInterface* kept : {connectModule_, static_cast<IOrvInterface*>(probe_)})
            if (kept != nullptr)
                broker->ObjectRelease(kept);
    shutdown();
    perfAnl_.reset();
    events_.reset();
    orvLog_.reset();
    sysVars_.reset();
    unregisterTarget();
}

PrfAnl* KivTargetOrvEmu::getPerfAnl() {
    return perfAnl_ != nullptr ? &perfAnl_->engine() : nullptr;
}

CevServEngine* KivTargetOrvEmu::getEventsEngine() {
    return events_ != nullptr ? &events_->engine() : nullptr;
}

OrvEmuComplexEvents* KivTargetOrvEmu::complexEvents() {
    return events_.get();
}

void KivTargetOrvEmu::reactivateComplexEvents() {
    // Only a setup the emulator held goes back in; a changed one goes in before the next run anyway.
    if (events_ == nullptr || events_->setupChanged())
        return;
    std::string error;
    if (!events_->activate(error))
        KIV_LOG(1, "Complex events: " + error);
}

std::array<std::pair<const char*, std::string*>, 8> KivTargetOrvEmu::selections() {
    // The order in which a new target takes its stored selections.
    return {{{"SelectedTarget", &SelectedTarget},
             {"SelectedEmulator", &SelectedEmulator},
             {"SelectedInterface", &SelectedInterface},
             {"SelectedCpu", &SelectedCpu},
             {"SelectedConfiguration", &SelectedConfiguration},
             {"IpAddressUI", &IpAddressUI},
             {"IpAddress", &IpAddress},
             {"IpPort", &IpPort}}};
}

void KivTargetOrvEmu::storeSelections() {
    for (const auto& [property, text] : selections())
        setProperty(property, *text);
}

DefHandle KivTargetOrvEmu::asmRecord(std::int32_t index) const {
    if (!cpuDef_ || index < 0)
        return 0;
    DefHandle found = 0;
    std::int32_t i = 0;
    defForEachRecord(*cpuDef_, cpuDef_->getRoot(), "Asm", [&](DefHandle record) {
        if (i++ != index)
            return true;
        found = record;
        return false;
    });
    return found;
}

std::int32_t KivTargetOrvEmu::getAsmCount() {
    if (asmCount_ < 0) {
        if (!cpuDef_)
            return 0;
        std::int32_t count = 0;
        defForEachRecord(*cpuDef_, cpuDef_->getRoot(), "Asm", [&](DefHandle) {
            ++count;
            return true;
        });
        asmCount_ = count;
    }
    return asmCount_;
}

std::string KivTargetOrvEmu::getAsmHelp(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*cpuDef_, record, "Help", "") : "";
}

std::string KivTargetOrvEmu::getAsmIdent(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*cpuDef_, record, "Ident", "") : "";
}

std::int32_t KivTargetOrvEmu::selectedAsmLocked() {
    if (selectedAsm_ < 0) {
        std::uint32_t stored = 0;
        if (!getPropertyUInt("AsmSelected", &stored))
            stored = 0;
        selectedAsm_ = static_cast<std::int32_t>(stored);
    }
    return selectedAsm_;
}

std::int32_t KivTargetOrvEmu::getAsmSelected() {
    std::lock_guard lock(asmLock_);
    return selectedAsmLocked();
}

std::int32_t KivTargetOrvEmu::getAsmAuto() {
    return getAsmCount() < 2 ? 0 : asmAuto_;
}

std::int32_t KivTargetOrvEmu::selectAsm(std::int32_t index, std::int32_t mode) {
    if (getAsmCount() == 0)
        return 0;
    if (mode != 1)
        asmLock_.lock();
    const std::int32_t previous = selectedAsmLocked();
    auto finish = [&] {
        if (mode != 0)
            asmLock_.unlock();
    };
    if (index < 0) {
        index = previous;
        asmAuto_ = asmAuto_ != 0 ? 0 : 1;
    } else if (index == previous) {
        finish();
        return previous;
    }
    if (asmRecord(index) == 0) {
        finish();
        return previous;
    }
    setPropertyUInt("AsmSelected", static_cast<std::uint32_t>(index));
    selectedAsm_ = index;
    applyAsmRecord(index);
    if (mode == 0)
        return previous;
    asmLock_.unlock();
    if (mode < 0) {
        if (KivState* state = parts().state)
            state->change(4);
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", 0);
    }
    return previous;
}

void KivTargetOrvEmu::applyAsmRecord(std::int32_t index) {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(parts().assembler);
    const DefHandle record = asmRecord(index);
    if (assembler == nullptr || record == 0)
        return;
    assembler->alignment = static_cast<std::uint32_t>(
        std::max<std::int32_t>(defGetNumber(*cpuDef_, record, "AddressAllignment", 1), 1));
    if (assembler->module)
        configureObject(static_cast<IOrvAsm*>(assembler->module.get()), *cpuDef_, record);
}

IOrvObject* KivTargetOrvEmu::getAsmModule() {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(parts().assembler);
    return assembler != nullptr ? assembler->module.get() : nullptr;
}

std::int32_t KivTargetOrvEmu::getAsmMode(std::uint32_t address) {
    if (getAsmCount() < 2)
        return 0;
    if (asmAuto_ != 0) {
        if (auto* symbols = dynamic_cast<KivSymBase*>(parts().symServer))
            if (const std::uint32_t range = symbols->findRange(address); range != 0)
                return static_cast<std::int32_t>(range);
        return cpuMode();
    }
    return getAsmSelected() == 1 ? 2 : 1;
}

std::int32_t KivTargetOrvEmu::getDataMark(std::uint32_t address) {
    auto* symbols = dynamic_cast<KivSymBase*>(parts().symServer);
    if (symbols == nullptr)
        return 0;
    // An ELF's "$d" mapping symbols mark the literal pools and tables that lie among the instructions.
    const std::uint32_t range = symbols->findRange(address);
    return range == 0x80 || range == 0xC0 ? static_cast<std::int32_t>(range) : 0;
}

std::uint32_t cortexVectorScore(const std::uint8_t* block, std::uint32_t length, std::uint32_t base,
                                std::uint32_t startPc) {
    if (block == nullptr || length < 8)
        return 0;
    auto word = [block](std::uint32_t i) {
        const std::uint8_t* at = block + 4 * i;
        return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
               static_cast<std::uint32_t>(at[3]) << 24;
    };
    std::uint32_t score = 0;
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
    for (int i = 0; i <= 12; ++i)
        values.push_back({"R" + std::to_string(i), 0});
    values.push_back({"LR", 0xFFFFFFFF});
    values.push_back({"XPSR", 0x01000000});
    // The program-counter write that follows tells the windows.
    cpu.holdStatus(KivLoCpu::Hold);
    for (const ResetValue& v : values)
        if (std::int32_t index = 0; findEmulatorObject("Cpu", v.name.c_str(), index))
            cpu.setRegister(static_cast<std::uint32_t>(index), v.value);
    cpu.holdStatus(KivLoCpu::ReleaseSilently);
}

bool KivTargetOrvEmu::loadStartPc() {
    KivLoCpu* cpu = parts().loCpu;
    // The image stays readable while the key is held.
    KivKey<KivServer> key{symGate_};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    std::int32_t start = 0;
    if (cpu == nullptr || symbols == nullptr || symbols->getAttributeNumber("STARTPC", &start) < 0)
        return false;
    const auto startPc = static_cast<std::uint32_t>(start);
    char processor[ORV_TEXT_BUFFER_SIZE] = {};
    IOrvEmu* emu = emulator();
    const bool cortexM = emu != nullptr && emu->ParamGetValue("Processor", processor) &&
                         strncasecmp(processor, "Cortex-M", 8) == 0;
    if (cortexM)
        initializeCortexRegisters(*cpu);
    cpu->setPc(CpuAddress{startPc, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT});
    if (!cortexM)
        return true;
    const std::uint8_t* block = nullptr;
    std::uint32_t base = 0;
    std::uint32_t length = 0;
    if (orvCodeBlock(*symbols, 0, block, base, length) != 0 || length < 8)
        return true;
    const std::uint32_t score = cortexVectorScore(block, length, base, startPc);
    const std::uint32_t w0 = static_cast<std::uint32_t>(block[0] | block[1] << 8 | block[2] << 16) |
                             static_cast<std::uint32_t>(block[3]) << 24;
    if ((score & 2) != 0) {
        // The stack-pointer write that follows tells the windows; this one then stays quiet.
        if (auto* memory = dynamic_cast<KivDataSrcBase*>(parts().memory[0])) {
            const std::uint8_t offset[4] = {
                static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(base >> 8),
                static_cast<std::uint8_t>(base >> 16), static_cast<std::uint8_t>(base >> 24)};
            memory->writeData(0xE000ED08, 4, offset, 4, score & 1, 0);
        }
    }
    if ((score & 1) != 0)
        cpu->setSp(w0);
    return true;
}

void KivTargetOrvEmu::saveUserRegisters(const char* fileName) {
    if (regManager_ == nullptr)
        return;
    std::string file;
    if (fileName != nullptr)
        file = fileName;
    else if (!getProperty("UserFile", file) || file.empty())
        file = (std::filesystem::current_path() / (SelectedTarget + ".usr")).string();
    auto warn = [this](std::string text) {
        platform::MessageRequest request;
        request.caption = name();
        request.text = std::move(text);
        request.icon = platform::MessageIcon::Warning;
        platform::showMessage(request);
    };
    std::ofstream out;
    std::int32_t saved = 0;
    RegTextStream stream(out);
    for (std::int32_t i = regManager_->firstRegister(); i >= 0; i = regManager_->nextRegister(i)) {
        if (regManager_->getRegisterAge(i) <= processorRegisters_)
            continue;
        if (saved == 0) {
            out.open(file, std::ios::binary | std::ios::trunc);
            if (!out) {
                warn("Cannot open " + file + " file");
                return;
            }
            out << "Ident = \"DefCpu\"; // do NOT modify this line!!\n";
        }
        regManager_->writeDefinition(i, &stream);
        ++saved;
    }
    if (saved == 0)
        return;
    out.close();
    if (!out) {
        // Lines that did not reach the disk are not a saved file.
        warn("Cannot write " + file + " file");
        return;
    }
    writeSystemLog(std::to_string(saved) + " registers saved to " + file + " file");
    setProperty("UserFile", file);
}

AutoRefreshCpu* KivTargetOrvEmu::getLoCpu() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? &cpu->autoRefresh() : nullptr;
}

std::int32_t KivTargetOrvEmu::cpuStateWord() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? cpu->getStateWord() : 0;
}

std::int32_t KivTargetOrvEmu::cpuStateWord2() {
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu);
    return cpu != nullptr ? cpu->getStateWord2() : 0;
}

std::int32_t KivTargetOrvEmu::cpuMode() {
    KivLoCpu* cpu = parts().loCpu;
    if (cpu == nullptr)
        return 0;
    return static_cast<std::int32_t>((cpu->getCpuStatus(nullptr) & KivLoCpu::STATUS_MODE_MASK) >>
                                     KivLoCpu::STATUS_MODE_SHIFT);
}

bool KivTargetOrvEmu::cpuSuspended(bool& wasRunning) {
    KivKey<KivServer> key{cpuSetGate_};
    KivTargetCommandSide* side = targetCommandSide();
    return key && side != nullptr && side->cpuSuspended(*key, wasRunning);
}

std::int32_t KivTargetOrvEmu::getVariableValue(std::string_view name, std::uint32_t* value) {
    std::uint32_t ignored = 0;
    std::uint32_t& out = value != nullptr ? *value : ignored;
    KivLoCpu* cpu = parts().loCpu;
    if (name == "__CPU_RUNNING__") {
        bool wasRunning = false;
        if (cpuSuspended(wasRunning))
            out = wasRunning ? 1 : 0;
        else
            out = cpu != nullptr && cpu->isRunning() ? 1 : 0;
        pauseForPollers();
        return 1;
    }
    if (name == "__TIME__") {
        const LocalTime now = localClock();
        out = static_cast<std::uint32_t>(
            ((now.tm.tm_hour * 100 + now.tm.tm_min) * 100 + now.tm.tm_sec) * 100 + now.millisecond / 10);
        return 1;
    }
    if (name == "__DATE__") {
        const LocalTime now = localClock();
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
        if (time == -1)
            return 0;
        out = static_cast<std::uint32_t>(time);
        return 1;
    }
    std::uint32_t number = 0;
    if (!getPropertyUInt(name, &number))
        return 0;
    out = number;
    return 1;
}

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
        text = word >= 0 && word < 7 ? stopCauses[word] : "Unknown";
        return 1;
    }
    if (name == "__CPU_STOP_ON__") {
        const std::int32_t word = cpu != nullptr ? cpuStateWord2() : 0;
        text = word < 0 ? "-1" : std::to_string(word);
        return 1;
    }
    return 0;
}

void KivTargetOrvEmu::applyOption(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || strcasecmp(name, "BUSWIDTH") != 0)
        return;
    coverage16BitBus_ = std::strcmp(value, "16") == 0;
}

void KivTargetOrvEmu::buildCpuModeTable() {
    cpuModes_.assign(1, "????");
    for (const DefTree* tree :
         {static_cast<const DefTree*>(cpuDef_.get()), static_cast<const DefTree*>(emuDef_.get())}) {
        if (tree == nullptr || tree->getRoot() == 0 || tree->findField(tree->getRoot(), "CpuMode") == 0)
            continue;
        defForEachRecord(*tree, tree->getRoot(), "CpuMode", [&](DefHandle record) {
            for (DefHandle mode = tree->findField(record, "Mode"); mode != 0; mode = tree->getNextSame(mode))
                if (DefTree::isField(mode) && tree->getValueCount(mode) > 0)
                    cpuModes_.emplace_back(tree->getText(tree->getValue(mode, 0)));
            return true;
        });
        break;
    }
    cpuModeCount_ = static_cast<std::int32_t>(cpuModes_.size());
}

std::string KivTargetOrvEmu::getCpuModeName(std::int32_t index) {
    if (cpuModeCount_ < 0)
        buildCpuModeTable();
    if (index < 1 || index >= cpuModeCount_)
        return "???";
    return cpuModes_[static_cast<std::size_t>(index)];
}

void KivTargetOrvEmu::configureObject(IOrvIParam* object, const DefTree& tree, DefHandle record) {
    if (object == nullptr || record == 0)
        return;
    // A parameter named in a processor record: the board record first, the processor record last so that
    // it wins when both give the value.
    auto fromProcessor = [&](const char* parameter, const char* procParam) {
        if (config_ == nullptr)
            return;
        for (DefHandle source : {referenced_, processor_}) {
            if (source == 0)
                continue;
            DefHandle param = findNamed(*config_, source, "Param", procParam, true);
            if (param != 0 && config_->findField(param, "Value") != 0)
                object->ParamSet(parameter, defGetText(*config_, param, "Value", ""));
        }
    };
    defForEachRecord(tree, record, "Param", [&](DefHandle param) {
        const char* name = defGetText(tree, param, "Name", "");
        if (tree.findField(param, "Value") != 0) {
            object->ParamSet(name, defGetText(tree, param, "Value", ""));
            return true;
        }
        const char* sysvar = defGetText(tree, param, "Sysvar", "");
        if (*sysvar != 0 && sysVars_ != nullptr) {
            std::string text;
            if (sysVars_->readText(sysvar, text) && !text.empty()) {
                object->ParamSet(name, text.c_str());
                return true;
            }
        }
        if (processor_ != 0 && tree.findField(param, "ProcParam") != 0)
            fromProcessor(name, defGetText(tree, param, "ProcParam", ""));
        return true;
    });
    defForEachRecord(tree, record, "Property", [&](DefHandle property) {
        if (tree.findField(property, "Name") == 0 || tree.findField(property, "Value") == 0)
            return true;
        const char* name = defGetText(tree, property, "Name", "");
        std::string existing;
        if (!getProperty(name, existing))
            setProperty(name, defGetText(tree, property, "Value", ""));
        return true;
    });
}

std::int32_t KivTargetOrvEmu::findFile(const char* name, std::string& path, const char* extension) {
    if (name == nullptr || *name == 0)
        return 0;
    const std::string_view ext = extension == nullptr || hasExtension(name) ? std::string_view() : extension;
    if (isAbsolute(name))
        return testFileIn("", name, ext, path) ? 1 : 0;
    std::vector<std::string> folders;
    std::error_code error;
    folders.push_back(std::filesystem::current_path(error).string());
    if (!getStartFolder().empty())
        folders.push_back(getStartFolder());
    const std::string& program = getExeFolder();
    folders.push_back(program);
    folders.push_back(program + "/" + SelectedTarget + "/" + SelectedCpu);
    folders.push_back(program + "/" + SelectedTarget);
    for (int i = 0; i < KivPlugInServ::getCount(); ++i) {
        const std::string plugin = folderOf(KivPlugInServ::getDefinitionFile(i));
        folders.push_back(plugin);
        folders.push_back(plugin + "/" + SelectedTarget);
        folders.push_back(plugin + "/" + SelectedTarget + "/" + SelectedCpu);
    }
    for (const std::string& folder : folders)
        if (testFileIn(folder, name, ext, path))
            return 1;
    return 0;
}

std::int32_t KivTargetOrvEmu::loadProcessorDef(KivDefHolder& holder, const char* kind, const DefTree& config,
                                               DefHandle family, const std::string& processor,
                                               std::string* report, std::string* openedPath) {
    const std::string field = std::string("Def") + kind;
    const char* target = defGetText(config, family, "Target", "");
    std::string base;
    const DefHandle record = findNamed(config, family, "Processor", processor, false);
    if (record != 0 && config.findField(record, field.c_str()) != 0)
        base = defGetText(config, record, field.c_str(), "");
    else if (config.findField(family, field.c_str()) != 0)
        base = defGetText(config, family, field.c_str(), "");
    else
        base = target;
    const DefManager& manager = definitions();
    // The target's own folder first; a file that is there but damaged is reported as it is, not as one
    // that cannot be found elsewhere.
    std::string path;
    holder = manager.load((std::string(target) + "/" + base + kind).c_str(), report, &path);
    if (!holder && path.empty())
        holder = manager.load((base + kind).c_str(), report, &path);
    if (openedPath != nullptr)
        *openedPath = path;
    if (holder && std::strcmp(kind, "cpu") == 0) {
        const std::string problem = registerDefinitionProblem(*holder, path);
        if (!problem.empty()) {
            if (report != nullptr)
                *report = problem;
            KIV_LOG(2, problem);
            holder.reset();
        }
    }
    return holder ? 1 : 0;
}

std::int32_t KivTargetOrvEmu::findConfigRecords(const DefTree& config) {
    config_ = &config;
    family_ = emulator_ = interface_ = 0;
    bool found = false;
    defForEachRecord(config, config.getRoot(), "CpuFamily", [&](DefHandle family) {
        if (SelectedTarget != defGetText(config, family, "Target", ""))
            return true;
        defForEachRecord(config, family, "Emulator", [&](DefHandle emulator) {
            if (SelectedEmulator != defGetText(config, emulator, "Name", ""))
                return true;
            DefHandle link = 0;
            if (masterTarget_ == nullptr && !SelectedInterface.empty()) {
                link = findNamed(config, emulator, "Interface", SelectedInterface, false);
                if (link == 0)
                    return true;
            }
            family_ = family;
            emulator_ = emulator;
            interface_ = link;
            found = true;
            return false;
        });
        return !found;
    });
    if (!found)
        return 0;
    EmuConfDll = defGetText(config, emulator_, "EmuConfDll", "");
    EmuConfDef = defGetText(config, emulator_, "EmuConfDef", "");
    return 1;
}

std::int32_t KivTargetOrvEmu::selectProcessor(const DefTree& config) {
    processorName_ = SelectedCpu;
    processor_ = referenced_ = 0;
    const DefHandle first = config.findField(family_, "Processor");
    if (first == 0 || !DefTree::isRecord(first)) {
        processorName_ = defGetText(config, family_, "Target", "");
        return 1;
    }
    if (processorName_.empty()) {
        if (config.getNextSame(first) == 0) {
            processor_ = first;
        } else {
            processor_ = setup() != nullptr ? setup()->selectProcessor(config, first) : 0;
            if (processor_ == 0)
                return -1;
        }
        processorName_ = defGetText(config, processor_, "Name", "");
    } else {
        processor_ = findNamed(config, family_, "Processor", processorName_, false);
        if (processor_ == 0) {
            showStopBox("Target initialization error",
                        "Wrong name of CPU\nPlease remove target and add it again!");
            return 0;
        }
    }
    const char* variantOf = defGetText(config, processor_, "Processor", "");
    if (*variantOf != 0)
        referenced_ = findNamed(config, family_, "Processor", variantOf, true);
    return 1;
}

std::int32_t KivTargetOrvEmu::loadConfigFile() {
    std::string file;
    if (!getProperty("ConfigFile", file))
        file.clear();
    std::string error;
    configFile_ = definitions().loadSection(file.c_str(), &error);
    if (!configFile_) {
        if (!error.empty()) {
            showStopBox("Definition error in CFG file", error);
            return 0;
        }
        return 1;
    }
    const DefHandle emu = configFile_->findField(configFile_->getRoot(), "Emu");
    if (emu != 0 && DefTree::isRecord(emu)) {
        const char* processor = defGetText(*configFile_, emu, "Processor", "");
        if (*processor != 0) {
            processorName_ = processor;
            SelectedCpu = processor;
            setProperty("SelectedCpu", processor);
        }
    }
    setCommLayerConfigured(true);
    return 1;
}

std::int32_t KivTargetOrvEmu::readEmulatorConfig(IOrvEmu* emu, std::string& error) {
    constexpr std::uint16_t firstSize = 1000;
    configImage_.assign(firstSize, 0);
    std::uint16_t length = firstSize;
    std::uint32_t status = emu->KivGetConfig(&configOptions_, &length, configImage_.data());
    if (status == ORV_EMU_OK && length > firstSize) {
        configImage_.assign(length, 0);
        status = emu->KivGetConfig(&configOptions_, &length, configImage_.data());
    }
    if (status != ORV_EMU_OK) {
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu->KivGetError(text);
        error = text[0] != 0 ? text : "Cannot read emulator configuration";
        return 0;
    }
    if (length < configImage_.size())
        configImage_.resize(length);
    return 1;
}

std::int32_t KivTargetOrvEmu::chooseConfiguration(bool useStored, std::string& error) {
    configurationTree_ = nullptr;
    configurationsRecord_ = configuration_ = 0;
    struct Place {
        const DefTree* tree;
        DefHandle record;
    };
    const Place places[] = {{emuDef_.get(), emuDef_ ? emuDef_->getRoot() : 0},
                            {configFile_.get(), configFile_ ? configFile_->getRoot() : 0},
                            {config_, processor_},
                            {config_, referenced_}};
    for (const Place& place : places) {
        if (place.tree == nullptr || place.record == 0)
            continue;
        const DefHandle set = place.tree->findField(place.record, "Configurations");
        if (set == 0 || !DefTree::isRecord(set))
            continue;
        configurationTree_ = place.tree;
        configurationsRecord_ = set;
        configuration_ = place.tree->findField(set, "Configuration");
        break;
    }
    if (configuration_ == 0)
        return 1;
    const DefTree& tree = *configurationTree_;
    if (!useStored) {
        if (tree.getNextSame(configuration_) != 0) {
            configuration_ = setup() != nullptr ? setup()->selectConfiguration(tree, configuration_) : 0;
            if (configuration_ == 0)
                return -1;
        }
        SelectedConfiguration = defGetText(tree, configuration_, "ConfigName", "");
        return 1;
    }
    DefHandle chosen = 0;
    for (DefHandle record = configuration_; record != 0; record = tree.getNextSame(record)) {
        if (SelectedConfiguration.empty() ||
            SelectedConfiguration == defGetText(tree, record, "ConfigName", "Default")) {
            chosen = record;
            break;
        }
    }
    if (chosen == 0) {
        error = "Selected configuration is not allowed for this emulator";
        return 0;
    }
    configuration_ = chosen;
    return 1;
}

void KivTargetOrvEmu::restoreParameters(IOrvIParam* link, IOrvIParam* emu) {
    const bool logStream = logGate_.connectedServer() != nullptr;
    auto restore = [&](IOrvIParam* object, const char* prefix, bool skipLog) {
        const int count = object->ParamCount();
        for (int i = 0; i < count; ++i) {
            char name[ORV_TEXT_BUFFER_SIZE] = {};
            if (!object->ParamGetName(i, name))
                continue;
            if (skipLog && std::strcmp(name, "_log") == 0)
                continue;
            std::string value;
            if (getProperty(std::string(prefix) + name, value))
                object->ParamSet(name, value.c_str());
        }
    };
    if (link != nullptr && !SelectedInterface.empty() && masterTarget_ == nullptr)
        restore(link, "OrvComParam_", logStream);
    if (emu != nullptr)
        restore(emu, "OrvEmuParam_", false);
}

void KivTargetOrvEmu::askStartupMacro(std::uint32_t& flags) {
    if ((flags & 0xE) != 0)
        return;
    const std::string defaultFile = getExeFolder() + "/" + platform::fileNameFrom(SelectedTarget) + "/" +
                                    platform::fileNameFrom(name()) + ".mac";
    std::string chosen;
    if (setup() != nullptr && setup()->selectStartupMacro("Select Startup Macro", defaultFile, chosen)) {
        setProperty("ConfigMacro", chosen);
        flags |= 0x2;
    } else {
        flags |= 0x4;
    }
    setPropertyUInt("ConfigSelect", flags);
}

void KivTargetOrvEmu::writeSystemLog(std::string_view line) {
    if (systemLog_ != nullptr)
        systemLog_(systemLogContext_, line);
    else
        KIV_LOG(1, std::string(line));
}

std::int32_t KivTargetOrvEmu::runConfigurationPhase(IOrvEmu* emu, bool useStored, std::string* error) {
    std::uint8_t implemented = 0;
    if (emu == nullptr || emu->KivIsImplemented("KivGetConfig", &implemented) != ORV_EMU_OK ||
        implemented == 0) {
        SelectedConfiguration.clear();
        return 1;
    }
    for (;;) {
        if (sysVars_ != nullptr)
            sysVars_->defineText("__CPU_FAMILY__", SelectedTarget);
        const DefHandle params = configuration_ != 0 && configurationTree_ != nullptr
                                     ? configurationTree_->findField(configuration_, "ConfigParam")
                                     : 0;
        if (!useStored && params != 0 && DefTree::isRecord(params)) {
            // The record is handed with the tree that holds it: a handle means nothing in another tree.
            OrvObjectSource source(emu);
            std::string failure;
            const int answer =
                setup() != nullptr
                    ? setup()->editEmulatorConfiguration(name() + " emulator configuration",
                                                         *configurationTree_, params, source, failure)
                    : 1;
            if (answer <= 0) {
                if (error != nullptr)
                    *error = answer < 0 ? failure : std::string();
                return 0;
            }
        }
        const std::uint8_t index =
            configuration_ != 0
                ? static_cast<std::uint8_t>(defGetNumber(*configurationTree_, configuration_, "Index", 0))
                : 0;
        writeSystemLog(name() + ": Emulator configuration phase - START");
        const std::uint32_t status = emu->KivSetConfig(index, configOptions_, 0, 0, configImage_.data());
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu->KivGetError(text);
        if (status == ORV_EMU_OK) {
            if (text[0] != 0)
                writeSystemLog(name() + ": " + text);
            writeSystemLog(name() + ": Emulator configuration phase - DONE");
            return 1;
        }
        const std::string reason = text[0] != 0 ? text : "Cannot update emulator configuration";
        if (!askRetry(name(), "Error in emulator configuration", reason))
            return 0;
    }
}

void KivTargetOrvEmu::definePredefinedVariables(IOrvIParam* link) {
    if (!connectionDefinesVariables())
        return;
    // The old accessor goes first, or the new one could not take the server name.
    sysVars_.reset();
    sysVars_ = std::make_unique<KivSysVars>(name() + ".KivSymAccSystem");
    KivSysVars& vars = *sysVars_;
    vars.defineNumber("__VERSION__", productVersion);
    vars.defineText("__TARGET_NAME__", name());
    vars.defineText("__CPU_FAMILY__", SelectedTarget);
    const char* model =
        config_ != nullptr && referenced_ != 0 ? defGetText(*config_, referenced_, "Name", "") : "";
    vars.defineText("__CPU_MODEL__", *model != 0 ? std::string(model) : SelectedCpu);
    vars.defineText("__CPU_NAME__", SelectedCpu);
    vars.defineText("__EMULATOR__", SelectedEmulator);
    char product[ORV_TEXT_BUFFER_SIZE] = {};
    if (link != nullptr && link->ParamGetValue("*product", product)) {
        if (const char* colon = std::strchr(product, ':')) {
            vars.defineText("__EMULATOR_MODEL__",
                            std::string(product, static_cast<std::size_t>(colon - product)));
            unsigned serial = 0;
            if (std::sscanf(colon + 1, "%u", &serial) != 1)
                serial = 0;
            vars.defineNumber("__EMULATOR_SN__", serial);
        }
    }
    vars.defineText("__INTERFACE__", SelectedInterface);
    vars.defineTargetNumber("__CPU_RUNNING__", this);
    for (const char* text : {"__CPU_STATE__", "__CPU_MODE__", "__CPU_STOP_CAUSE__", "__CPU_STOP_ON__"})
        vars.defineTargetText(text, this);
    for (const char* number : {"__DATE__", "__TIME__", "__RUN_TIME__", "__CMD_TIME__",
                               "__RUN_TIME_MICROSECS__", "__VALUE__", "__NUMVALUE__", "__TEST_ERRORS__"})
        vars.defineTargetNumber(number, this);
    setPropertyUInt("__TEST_ERRORS__", 0);
    // A connection made while the target is active (a reconfigured link) gives expressions the new
    // accessor at once.
    if (graph_ != nullptr)
        joinSystemVariables(*graph_);
}

void KivTargetOrvEmu::joinSystemVariables(KivTargetActivation& graph) {
    if (sysVars_ == nullptr || graph.join == nullptr)
        return;
    sysVars_->addressUniverse().connect(graph.universe);
    graph.join->element(5).connect(sysVars_.get());
}

void KivTargetOrvEmu::defineConfigVariables(bool phaseSucceeded) {
    if (sysVars_ == nullptr)
        return;
    std::string path;
    if (!getProperty("ConfigFile", path) || path.empty())
        if (!getProperty("ConfigMacro", path))
            path.clear();
    sysVars_->defineText("__CONFIG_FILE__", path.empty() ? std::string() : upperBaseName(path));
    sysVars_->defineText("__CONFIG_PATH__", path);
    if (phaseSucceeded && !SelectedConfiguration.empty() && configurationTree_ != nullptr) {
        const char* set = defGetText(*configurationTree_, configurationsRecord_, "Name", "");
        sysVars_->defineText(*set != 0 ? std::string("__CONFIGURATION_") + set + "__" : "__CONFIGURATION__",
                             SelectedConfiguration);
    } else {
        sysVars_->defineText("__CONFIGURATION__", "");
    }
}

namespace {

std::int32_t vioHandler(void* context, std::int32_t op, std::int32_t length, char* buffer) {
    return context != nullptr ? static_cast<KivTargetOrvEmu*>(context)->vioRequest(op, length, buffer) : -1;
}

} // namespace

bool KivTargetOrvEmu::registerVio(IOrvEmu* emu) {
    std::uint8_t record[ORV_VIO_RECORD_SIZE];
    orvVioEncode(record, &vioHandler, this);
    std::uint8_t answer[16] = {};
    std::uint16_t answerSize = sizeof answer;
    vioUsable_ = emu != nullptr && emu->KivEscape(sizeof record, record, &answerSize, answer) == ORV_EMU_OK;
    return vioUsable_;
}

void KivTargetOrvEmu::setVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    vioFrame_ = frame;
}

void KivTargetOrvEmu::forgetVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    if (vioFrame_ == frame)
        vioFrame_ = nullptr;
}

std::int32_t KivTargetOrvEmu::vioRequest(std::int32_t op, std::int32_t length, char* buffer) {
    if (!vioUsable_)
        return -1;
    {
        // A hidden window comes back whenever the program has something for the user.
        std::lock_guard lock(vioFrameMutex_);
        if (vioFrame_ != nullptr)
            vioFrame_->postFrameMessage();
    }
    auto openWindow = [this] {
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->openNamed(name() + ":VIO");
    };
    switch (op) {
    case 0: {
        if (vioTerminal_ != nullptr)
            return vioTerminal_->ReadLine(buffer, length);
        openWindow();
        KivKey<KivIStream> in{vioInGate_};
        if (!in || buffer == nullptr || length < 1)
            return -1;
        waitingForInput_ = true;
        std::string line;
        const bool read = static_cast<bool>(std::getline(*in, line));
        waitingForInput_ = false;
        if (!read)
            return -1;
        // The buffer holds `length` characters and the terminating NUL the program expects.
        const std::size_t taken = std::min(line.size(), static_cast<std::size_t>(length - 1));
        std::memcpy(buffer, line.data(), taken);
        buffer[taken] = 0;
        return static_cast<std::int32_t>(taken);
    }
    case 1:
        if (vioTerminal_ != nullptr) {
            vioTerminal_->Puts(buffer);
        } else if (buffer != nullptr) {
            if (vioOutGate_.connectedServer() == nullptr)
                openWindow();
            if (KivKey<KivOStream> out{vioOutGate_})
                *out << buffer;
        }
        return 0;
    case 2:
        if (vioTerminal_ != nullptr)
            vioTerminal_->Puts("");
        else if (KivKey<KivOStream> out{vioOutGate_})
            out->flush();
        return 0;
    case 3:
        return 0;
    case 4:
        if (vioTerminal_ != nullptr)
            vioTerminal_->Control(-1);
        else
            terminalRequest(terminalAbortInput, 0, 0);
        return 0;
    default:
        return -1;
    }
}
