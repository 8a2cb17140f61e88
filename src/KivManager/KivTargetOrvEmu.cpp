// The module target itself: its construction and destruction, definitions, stored selections and
// properties, the start PC and user registers after a load, the CPU layer's state words, and the virtual
// I/O the target program asks for.

#include "KivManager/KivTargetOrvEmu.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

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
#include "platform/UserFiles.h"

namespace {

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

void KivTargetOrvEmu::setDefinitions(const DefManager* manager) {
    definitionManager = manager;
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
    std::ostringstream out;
    std::int32_t saved = 0;
    RegTextStream stream(out);
    for (std::int32_t i = regManager_->firstRegister(); i >= 0; i = regManager_->nextRegister(i)) {
        if (regManager_->getRegisterAge(i) <= processorRegisters_)
            continue;
        if (saved == 0)
            out << "Ident = \"DefCpu\"; // do NOT modify this line!!\n";
        regManager_->writeDefinition(i, &stream);
        ++saved;
    }
    if (saved == 0)
        return;
    // Written whole where a link leads: lines that did not reach the disk are not a saved file, and a
    // folder, a FIFO or a device is not replaced.
    std::string reason;
    if (!platform::replaceFileContent(file, out.str(), 0666, &reason)) {
        warn("Cannot open " + file + " file: " + reason);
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

void KivTargetOrvEmu::writeSystemLog(std::string_view line) {
    if (systemLog_ != nullptr)
        systemLog_(systemLogContext_, line);
    else
        KIV_LOG(1, std::string(line));
}

void KivTargetOrvEmu::joinSystemVariables(KivTargetActivation& graph) {
    if (sysVars_ == nullptr || graph.join == nullptr)
        return;
    sysVars_->addressUniverse().connect(graph.universe);
    graph.join->element(5).connect(sysVars_.get());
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
