// Activation of a module target: the object graph that turns a connected target into a working one, its
// core layers and command side, and its release.

#include <strings.h>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "KivAsm/KivAsmOrvEmu.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivManager/CvrSourceFiles.h"
#include "KivManager/KivCoverageSetting.h"
#include "KivManager/KivMemoryRegisters.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetFamily.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivManager/KivTargetPlugIn.h"
#include "KivManager/KivTargetUtil.h"
#include "KivManager/KivVioPlugIn.h"
#include "KivManager/KresOrvSym.h"
#include "KivManager/KresVioTerminal.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccJoin.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "KivTrace/coverage/CvrXTraceObject.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "KivTrace/coverage/OrvCvrgServerCommands.h"
#include "core/AutoRefresh.h"
#include "core/KivOStream.h"
#include "core/KivframeDebug.h"
#include "core/OrvAPILocator.h"
#include "core/OrvTerminalBuf.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/KivTargetCommandSide.h"
#include "interfaces/OrvEmuEscapes.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/CvrgMon.h"
#include "orvemu/CvrgSrc.h"
#include "orvemu/KivDataSrcOrvEmuCpu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvEmuLog.h"

KivTargetActivation::KivTargetActivation(KivSlaves& slaves) : slaves_(slaves) {}
KivTargetActivation::~KivTargetActivation() = default;

namespace {

KivVioFactory vioFactory = makeVioPlugIn;
// Empty: the sets this program has.
KivComParserFactory commandSetFactory;

// A virtual-I/O command longer than the saved property holds must not come back cut at the next start.
class VioCommandText : public OrvTerminalBuf<1000> {
public:
    int PutChar(int c) override {
        if (OrvTerminalBuf<1000>::PutChar(c) == 1)
            return 1;
        cut_ = true;
        return 0;
    }
    bool cut() const { return cut_; }

private:
    bool cut_ = false;
};

// The feature bits activation decides.
enum Feature : std::uint32_t {
    FEATURE_TRACE = 0x0001,
    FEATURE_MEMORY = 0x0002 | 0x0100,
    FEATURE_PC_TRACE = 0x0004,
    FEATURE_VIO = 0x0010,
    FEATURE_CODE = 0x0020,
    FEATURE_EVENTS = 0x0040,
    FEATURE_STACK_POINTER = 0x0400 | 0x0800,
    FEATURE_PERFORMANCE = 0x1000,
    FEATURE_COVERAGE = 0x2000,
};

// Coverage comes from a trace module when there is one, else from the 80186 emulator's own coverage
// memory; other emulators have none, and their targets no coverage server.
void buildCoverage(KivTargetActivation& graph, IOrvXTrace* traceModule, bool wex186) {
    if (traceModule == nullptr && !wex186)
        return;
    graph.coverageFiles = std::make_unique<CvrSourceFiles>(graph.sources);
    graph.coverageSource = std::make_unique<CvrgSrc>(graph.symbols, graph.coverageFiles.get());
    if (traceModule != nullptr)
        graph.coverageTraceModule = std::make_unique<CvrXTraceObject>(*traceModule);
    graph.coverageMonitor = std::make_unique<CvrgMon>(nullptr, graph.coverageTraceModule.get(), nullptr);
    graph.coverage = std::make_unique<OrvCvrgServer>();
    graph.coverageMonitor->setServer(graph.coverage.get(),
                                     static_cast<KivCoverageServer*>(graph.coverage.get()));
    graph.coverage->LinkAttach("Src", static_cast<IOrvCvrgSrc*>(graph.coverageSource.get()));
    graph.coverage->LinkAttach("Mon", static_cast<IOrvCvrgMon*>(graph.coverageMonitor.get()));
    graph.coverage->LinkAttach("IOrvXTrace", traceModule);
    graph.coverageCommands = std::make_unique<OrvCvrgServerCommands>(*graph.coverage);
}

} // namespace

void KivTargetOrvEmu::setVioFactory(KivVioFactory factory) {
    vioFactory = factory != nullptr ? factory : makeVioPlugIn;
}

void KivTargetOrvEmu::setCommandSetFactory(KivComParserFactory factory) {
    commandSetFactory = std::move(factory);
}

OrvEmuTraceHooks* KivTargetOrvEmu::traceHooks() {
    return traceLayer_.load();
}

int KivTargetOrvEmu::activate(bool on) {
    if (emulatorInUse() == nullptr)
        return 0;
    if (on && !isConnected())
        return 0;
    // A target is built once per activation; building again over a working graph would leave two.
    if (on && isActive())
        return 1;
    KIV_LOG(2, on ? "KivTargetOrvEmu::activate(TRUE)  - BEGIN" : "KivTargetOrvEmu::activate(FALSE) - BEGIN");
    if (!on) {
        traceLayer_.store(nullptr);
        if (isActive()) {
            setState(Shutdown);
            if (parts().state != nullptr)
                parts().state->suspend(-1);
        }
        if (KivTargetCommandSide* side = targetCommandSide(); side != nullptr && graph_ != nullptr)
            side->releaseChain(graph_->mainCommand, graph_->shell);
        // Plug-in words leave the maintenance set before the set goes with the slaves.
        destroyPlugInServer();
        KivTarget::activate(false);
        deactivate();
        return 1;
    }
    graph_ = std::make_unique<KivTargetActivation>(slaves());
    KivTargetActivation& graph = *graph_;
    // Before the layers: a trace definition the emulator cannot serve is dropped here, and no trace
    // layer is made for it.
    detectTrace();
    buildCoreLayers(graph);
    buildSymbolSide(graph);
    buildCoverage(graph, traceModule(), SelectedTarget == "WEX186");
    if (graph.coverage != nullptr)
        restoreCoverage(name(), *graph.coverage);
    buildCommandSide(graph);
    if (configurationRecord() != 0)
        syncConfigVariables(emulatorInUse(), graph.eval, configurationTree(), configurationRecord());
    if (KivTargetPerfAnl* perfAnl = perfAnlTarget()) {
        perfAnl->bind(graph.eval, graph.cpu);
        perfAnl->connect(emulatorInUse());
    }
    if (KivTargetEvents* engine = events()) {
        engine->bind(graph.eval);
        engine->connect(emulatorInUse());
    }
    if (traceClient_ != nullptr) {
        traceClient_->setSourceServer(graph.sources);
        traceClient_->setUniverse(graph.universe);
        // The module disassembles its trace with the target's own assembler module, when there is one.
        if (auto* assembler = dynamic_cast<KivAsmOrvEmu*>(graph.assembler); assembler && assembler->module)
            traceClient_->setAssembler(static_cast<IOrvAsm*>(assembler->module.get()));
    }
    if (KivTargetCommandSide* side = targetCommandSide())
        if (KivServer* cpuSet = side->findCpuSet(name()))
            cpuSetGate().connect(cpuSet);
    setFeatureFlags(graph);
    traceLayer_.store(graph.trace);
    if (getState() != Error)
        setState(Normal);
    graph.autoRefresh = std::make_unique<AutoRefreshClient>();
    graph.autoRefresh->setOwner(this);
    createPlugInServer(graph);
    setActive(true);
    KIV_LOG(2, "KivTargetOrvEmu::activate  - END");
    return 1;
}

// The core layers' steps, in the order buildCoreLayers runs them around the state layer: the address
// universe, the breakpoint layer, the processor's registers as symbols, the trace and CPU layers, the
// register space, the memory map and the device registers.
class KivTargetOrvEmu::CoreLayers {
public:
    CoreLayers(KivTargetOrvEmu& target, KivTargetActivation& graph)
        : target_(target), graph_(graph), base_(target.name()) {}

    void logModules();
    void buildUniverse();
    void buildBreakpointLayer();
    void defineCpuRegisters();
    void buildTraceLayer();
    void buildCpuLayer();
    void buildRegisterSpace();
    void buildMemory();
    void loadDeviceRegisters();

private:
    KivTargetOrvEmu& target_;
    KivTargetActivation& graph_;
    const std::string base_;
    const DefTree* cpu_ = nullptr;
    // Found among the processor's registers: the indexes of its program counter and stack pointer, and
    // the widest register's bits.
    std::uint32_t pcIndex_ = 0;
    std::uint32_t spIndex_ = 0;
    std::int32_t widest_ = 0;
};

void KivTargetOrvEmu::CoreLayers::logModules() {
    char logo[ORV_TEXT_BUFFER_SIZE * 4] = {};
    target_.emulatorInUse()->KivLogo(logo);
    KIV_LOG(2, std::string("EmuLayer  logo: ") + logo);
    IOrvCom* link = target_.linkInUse();
    KIV_LOG(2, std::string("CommLayer name: ") +
                   (link != nullptr && link->Name() != nullptr ? link->Name() : ""));
}

void KivTargetOrvEmu::CoreLayers::buildUniverse() {
    graph_.universe = graph_.own(new CpuAddressUniverseOrvEmu(target_.SelectedTarget, base_ + ".addrUniv"));
    target_.parts().addressUniverse = graph_.universe;
    target_.registerVio(target_.emulatorInUse());
}

void KivTargetOrvEmu::CoreLayers::buildBreakpointLayer() {
    graph_.drm = graph_.own(new KivLoDrmOrvEmu(base_ + ".drm"));
    graph_.drm->setTarget(&target_);
    target_.parts().loDrm = graph_.drm;

    target_.renewRegManager();
}

void KivTargetOrvEmu::CoreLayers::defineCpuRegisters() {
    graph_.cpuSymAcc = graph_.own(new KivSymAccWithWrite(base_ + ".cpuSymAcc", 0));
    target_.parts().symAccCpu = graph_.cpuSymAcc;
    target_.stackPointerDefined_ = false;
    cpu_ = target_.cpuDef();
    if (cpu_ == nullptr)
        return;
    const DefTree* cpu = cpu_;
    defForEachRecord(*cpu, cpu->getRoot(), "Register", [&](DefHandle record) {
        if (cpu->findField(record, "Memory") != 0)
            return true;
        const char* kind = defGetText(*cpu, record, "Class", "");
        const char* registerName = defGetText(*cpu, record, "Name", "");
        const std::int32_t bits = defGetNumber(*cpu, record, "Size", 32);
        std::int32_t index = 0;
        if (!target_.findEmulatorObject("Cpu", registerName, index))
            index = defGetNumber(*cpu, record, "Addr", 0);
        widest_ = std::max(widest_, bits);
        if (strcasecmp(kind, "pcreg") == 0) {
            pcIndex_ = static_cast<std::uint32_t>(index);
        } else if (strcasecmp(kind, "spreg") == 0) {
            spIndex_ = static_cast<std::uint32_t>(index);
            target_.stackPointerDefined_ = true;
        }
        KivExprValue key;
        graph_.cpuSymAcc->defineSymbol(&key, registerName, static_cast<std::uint32_t>(index),
                                       CPU_ADDR_REGISTER | std::uint32_t{CPU_SPACE_REG} << 16, bits,
                                       registerAccessBits(*cpu, record), false);
        return true;
    });
}

// Made before the CPU layer, so that the CPU layer, whose status thread tells it of every run, is
// released first.
void KivTargetOrvEmu::CoreLayers::buildTraceLayer() {
    if (target_.traceDef() == nullptr)
        return;
    graph_.trace = graph_.own(new KivLoTraceOrvEmu(base_ + ".KivLoTraceOrvEmu"));
    graph_.trace->setTarget(&target_);
    graph_.trace->stateGate().connect(graph_.state);
    graph_.trace->addrUnivGate().connect(graph_.universe);
    target_.parts().loTrace = graph_.trace;
    // Made after the layer, so that it goes before it.
    graph_.traceCache = graph_.own(new KivTraceSrcCache(
        base_ + ".KivTraceSrcCache", KivTraceSrcCache::targetOptions(target_.SelectedTarget)));
    graph_.traceCache->sourceGate().connect(graph_.trace);
}

void KivTargetOrvEmu::CoreLayers::buildCpuLayer() {
    graph_.cpu = graph_.own(new KivLoCpuOrvEmu(target_, base_ + ".kivLoCpuOrvEmu"));
    if (graph_.trace != nullptr)
        graph_.trace->cpuGate().connect(graph_.cpu);
    // The definitions give the indexes that expressions use; the module reads the registers by the
    // codes the universe makes of them.
    const auto moduleCode = [&](std::uint32_t index, const char* which) {
        const std::optional<std::uint32_t> code = graph_.universe->registerAddress(index);
        if (!code)
            KIV_LOG(2,
                    std::string("No emulator register for the ") + which + " index " + std::to_string(index));
        return code.value_or(index);
    };
    graph_.cpu->setRegisterIds(moduleCode(pcIndex_, "program counter"), moduleCode(spIndex_, "stack pointer"),
                               target_.SelectedTarget == "TOLK186");
    graph_.cpu->drmGate().connect(graph_.drm);
    graph_.universe->cpuGate().connect(graph_.cpu);
    target_.parts().loCpu = graph_.cpu;
}

void KivTargetOrvEmu::CoreLayers::buildRegisterSpace() {
    graph_.registers = graph_.own(new KivDataSrcOrvEmuCpu(base_ + ".memCpu", widest_));
    graph_.registers->cpuGate().connect(graph_.cpu);
    auto* registerSpace = graph_.own(new CpuAddressSpace(base_ + "CpuAddress.memCpu", "_REG"));
    registerSpace->setIndex(CPU_SPACE_REG);
    registerSpace->dataSrc().connect(graph_.registers);
    registerSpace->cacheDataSrc().connect(graph_.registers);
    graph_.universe->addSpace(registerSpace);
}

// The memories of the processor's definition, code and data each standing in for the other where only
// one is defined.
void KivTargetOrvEmu::CoreLayers::buildMemory() {
    target_.codeSpace_ = defaultCodeSpace;
    target_.dataSpace_ = defaultDataSpace;
    std::string defaultCode;
    std::string defaultData;
    const DefTree* ui = target_.uiDef();
    if (ui != nullptr) {
        if (DefHandle memory = defFirstRecord(*ui, ui->getRoot(), "Memory")) {
            defaultCode = defGetText(*ui, memory, "DefCodeMemory", "");
            defaultData = defGetText(*ui, memory, "DefDataMemory", "");
        }
    }
    target_.buildMemoryMap(graph_, defaultCode, defaultData);
    if (graph_.codeDataSrc == nullptr) {
        KIV_LOG(2, "No code memory defined - assume same as data");
        graph_.codeDataSrc = graph_.dataDataSrc;
    }
    if (graph_.dataDataSrc == nullptr) {
        KIV_LOG(2, "No data memory defined - assume same as code");
        graph_.dataDataSrc = graph_.codeDataSrc;
    }
    target_.parts().memory[0] = graph_.codeMemory;
    target_.parts().memory[1] = graph_.codeDataSrc;
    target_.parts().memory[2] = graph_.dataDataSrc;
}

void KivTargetOrvEmu::CoreLayers::loadDeviceRegisters() {
    graph_.devSymAcc = graph_.own(new KivSymAccWithWrite(base_ + ".devSymAcc", 1));
    target_.parts().symAccRegisters = graph_.devSymAcc;
    const DefTree* cpu = cpu_;
    if (cpu != nullptr) {
        // A saved register names its memory as the file does; the first memory of a space gives the name,
        // as reading a name back takes the first memory so named.
        std::set<std::uint32_t> named;
        defForEachRecord(*cpu, cpu->getRoot(), "Memory", [&](DefHandle record) {
            const std::uint32_t space = memoryKindSpace(defGetText(*cpu, record, "Kind", ""));
            if (named.insert(space).second)
                target_.kivRegManager_->setMemoryName(space, defGetName(*cpu, record, "_"));
            return true;
        });
        loadMemoryRegisters(*cpu, *target_.kivRegManager_, *graph_.devSymAcc,
                            [cpu](const char* memory) { return memorySpaceOf(cpu, memory); });
    }
    target_.markProcessorRegisters();
    target_.systemRegisters_ = 0;
    target_.loadreg(nullptr, nullptr);
}

void KivTargetOrvEmu::buildCoreLayers(KivTargetActivation& graph) {
    const std::string base = name();
    CoreLayers layers(*this, graph);
    layers.logModules();
    layers.buildUniverse();

    graph.state = graph.own(new KivState(base + ".state"));
    graph.state->setOwner(this);
    installTargetDependencies(*graph.state);
    parts().state = graph.state;

    layers.buildBreakpointLayer();
    layers.defineCpuRegisters();
    layers.buildTraceLayer();
    layers.buildCpuLayer();
    layers.buildRegisterSpace();
    layers.buildMemory();
    layers.loadDeviceRegisters();
}

void KivTargetOrvEmu::buildCommandSide(KivTargetActivation& graph) {
    // Without the command side (a program with no command language) the target has no chain or shell.
    KivTargetCommandSide* side = targetCommandSide();
    if (side != nullptr)
        graph.terminal = side->makeTerminal(slaves(), graph.slaveNames);
    buildBankManager(graph);
    buildCommandSets(graph, side);
    graph.eval->addrUniv().connect(graph.universe);
    graph.eval->symAcc().connect(graph.join);
    graph.eval->symServer().connect(graph.symbols);
    if (side != nullptr)
        buildInternalShell(graph, *side);
    lendShellToFlashLoads();
    startVirtualIo(graph);
}

void KivTargetOrvEmu::buildBankManager(KivTargetActivation& graph) {
    if (graph.codeMemory == nullptr)
        return;
    std::uint32_t bank[4];
    for (std::uint32_t i = 0; i < 4; ++i)
        bank[i] = static_cast<std::uint32_t>(
            graph.codeMemory->control(KivLoMemoryOrvEmu::BANK_PARAMETER, i, 0, 0, 0));
    if (bank[0] == 0)
        return;
    char command[64];
    std::snprintf(command, sizeof command, "@0x%x 0x%x %d", bank[1], bank[0], static_cast<int>(bank[2]));
    graph.banks = std::make_unique<BankManager>();
    graph.banks->setEmulator(emulatorInUse());
    graph.banks->loadBankDef(nullptr, nullptr);
    std::string error;
    std::ostringstream out;
    if (!graph.banks->execCommand(command, &error, out, true))
        KIV_LOG(2, "Bank definition " + std::string(command) + ": " + error);
    graph.addressBanks = std::make_unique<BankManagerAddressBanks>(*graph.banks);
    graph.universe->setBanks(graph.addressBanks.get());
}

void KivTargetOrvEmu::buildCommandSets(KivTargetActivation& graph, KivTargetCommandSide* side) {
    // The command sets follow the head in their fixed order; each is made where its class is installed.
    KivCommandChainRequest chain;
    chain.moduleTarget = true;
    // With a trace description the target reads its trace through its own layer and cursor; without one
    // only a trace module's own commands (the new trace set) can reach a trace.
    chain.ownTraceLayer = graph.traceCallback != nullptr;
    chain.hasBankManager = graph.banks != nullptr;
    chain.hasEventsEngine = events() != nullptr;
    const DefHandle commandParser =
        cpuDef() != nullptr ? defFirstRecord(*cpuDef(), cpuDef()->getRoot(), "CommandParser") : 0;
    chain.hasCommandParser = commandParser != 0;
    chain.commandSets = &commandSetFactory;
    chain.eval = graph.eval;
    chain.addrUniv = graph.universe;
    chain.target = this;
    chain.assembler = graph.assembler;
    chain.slaves = &slaves();
    chain.slaveNames = &graph.slaveNames;
    if (side == nullptr)
        return;
    graph.mainCommand = side->buildChain(chain);
    parts().commandHandler = graph.mainCommand;
    if (commandParser != 0)
        side->loadTargetCommands(name(), emulatorInUse(), *cpuDef(), commandParser);
}

void KivTargetOrvEmu::buildInternalShell(KivTargetActivation& graph, KivTargetCommandSide& side) {
    const KivTargetShell shell = side.buildShell(*this, *graph.terminal, graph.mainCommand, graph.eval);
    graph.shell = shell.shell;
    parts().internalShell = shell.server;
    graph.terminalInput = shell.typedInput;
    parts().terminal = shell.typedInput;
}

void KivTargetOrvEmu::lendShellToFlashLoads() {
    // The macro hooks around a flash load run in this shell; it is looked up at each run, so a hook after
    // deactivation finds none.
    flashAccess().setShell([this](const char* line, std::ostream& out) {
        KivTargetCommandSide* commands = targetCommandSide();
        const std::optional<int> result =
            commands != nullptr ? commands->executeInShell(parts().internalShell, line, &out) : std::nullopt;
        return result.value_or(0);
    });
}

void KivTargetOrvEmu::startVirtualIo(KivTargetActivation& graph) {
    graph.symbolService = std::make_unique<KresOrvSym>(this);
    graph.vioTerminal = std::make_unique<KresVioTerminal>(this);
    if (IOrvCom* link = linkInUse())
        link->LinkAttach("VioTerminal", static_cast<IOrvTerminal*>(graph.vioTerminal.get()));
    if (!isVioUsable() || vioFactory == nullptr)
        return;
    graph.vio = vioFactory();
    if (graph.vio == nullptr)
        return;
    graph.vio->link("IOrvSym", graph.symbolService.get());
    graph.vio->link("IOrvEmu", emulatorInUse());
    graph.vio->link("IOrvTerminal", graph.vioTerminal.get());
    graph.vio->start();
    setVioChannel(dynamic_cast<OrvVioChannel*>(graph.vio.get()));
    std::string command;
    if (getProperty("VIO_CMD", command))
        graph.vio->execute(command.c_str(), nullptr);
}

void KivTargetOrvEmu::createPlugInServer(KivTargetActivation& graph) {
    if (graph.plugIn == nullptr)
        graph.plugIn = std::make_unique<KivTargetPlugIn>(*this);
}

void KivTargetOrvEmu::destroyPlugInServer() {
    if (graph_ != nullptr)
        graph_->plugIn.reset();
}

KivPlugInServ* KivTargetOrvEmu::getPlugInServer() {
    return graph_ != nullptr && graph_->plugIn != nullptr ? graph_->plugIn->server() : nullptr;
}

void KivTargetOrvEmu::setCurrent(bool current) {
    if (graph_ != nullptr && graph_->plugIn != nullptr)
        graph_->plugIn->attach(current);
    KivTarget::setCurrent(current);
}

void KivTargetOrvEmu::setFeatureFlags(const KivTargetActivation& graph) {
    std::uint32_t& features = kind().featureMask;
    auto set = [&](std::uint32_t bits, bool on) { features = on ? features | bits : features & ~bits; };
    const bool memory = graph.codeDataSrc != nullptr || graph.dataDataSrc != nullptr;
    set(FEATURE_TRACE, graph.trace != nullptr);
    set(FEATURE_MEMORY, memory);
    set(FEATURE_PC_TRACE, emulatorImplements(emulatorInUse(), "CpuPCTraceGet"));
    set(FEATURE_VIO, isVioUsable());
    set(FEATURE_CODE, graph.codeDataSrc != nullptr);
    set(FEATURE_EVENTS, events() != nullptr);
    set(FEATURE_STACK_POINTER, stackPointerDefined_);
    set(FEATURE_PERFORMANCE, perfAnlTarget() != nullptr && emulatorImplements(emulatorInUse(), "PerfEnable"));
    if (graph.coverage != nullptr)
        set(FEATURE_COVERAGE, true);
}

void KivTargetOrvEmu::saveVioCommand(KivVioService& vio) {
    VioCommandText text;
    if (vio.execute("cmd", &text) != 0)
        return;
    if (text.cut()) {
        KIV_LOG(2, name() + ": the virtual-I/O command is longer than " + std::string("999") +
                       " characters and is not kept");
        return;
    }
    setProperty("VIO_CMD", text.text());
}

void KivTargetOrvEmu::deactivate() {
    std::unique_ptr<KivTargetActivation> graph = std::move(graph_);
    // The trace module must not keep adding ranges to a server about to go.
    if (graph != nullptr && graph->coverage != nullptr) {
        saveCoverage(name(), *graph->coverage);
        graph->coverage->Execute("disable", nullptr);
    }
    giveBackTraceModule();
    if (IOrvCom* link = linkInUse())
        link->LinkRelease("VioTerminal");
    setVioChannel(nullptr);
    if (graph != nullptr && graph->vio != nullptr) {
        saveVioCommand(*graph->vio);
        for (const char* partner : {"IOrvSym", "IOrvEmu", "IOrvTerminal"})
            graph->vio->link(partner, nullptr);
        graph->vio->stop();
        graph->vio.reset();
    }
    if (graph != nullptr) {
        graph->vioTerminal.reset();
        graph->symbolService.reset();
    }
    symGate().disconnect();
    evalGate().disconnect();
    cpuSetGate().disconnect();
    if (graph != nullptr)
        graph->autoRefresh.reset();
    forgetConfigImage();
    takeConfigUpdated();
    const bool shared = endEmulatorSession();
    // The engines and their setups outlive the activation, for a window still open on them and for the
    // next one; the emulator and its call log go now, so neither may still reach into the module.
    if (KivTargetPerfAnl* perfAnl = perfAnlTarget()) {
        perfAnl->bind(nullptr, nullptr);
        perfAnl->connect(nullptr);
    }
    if (KivTargetEvents* engine = events()) {
        engine->bind(nullptr);
        engine->connect(nullptr);
    }
    dropCallLog();
    saveModuleParameters(emulatorInUse(), "OrvEmuParam_");
    // The flash module was created for this emulator: it goes back before the emulator does.
    flashAccess().release();
    // So do the parts of the activation that were handed the emulator (the banks), and the target stops
    // handing it out: once its module is released, nothing may still reach into it.
    graph.reset();
    releaseEmulator();
    forgetVioHandler();
    forgetDefinitions();
    if (linkInUse() != nullptr)
        saveModuleParameters(linkInUse(), "OrvComParam_");
    releaseLink(shared);
    dropRegManager();
    systemRegisters_ = 0;
    setActive(false);
    KIV_LOG(2, "KivTargetOrvEmu::activate  - END");
}

IOrvCvrgServer* KivTargetOrvEmu::getCoverage() {
    return graph_ != nullptr ? graph_->coverageCommands.get() : nullptr;
}

void KivTargetOrvEmu::joinSystemVariables(KivTargetActivation& graph) {
    if (systemVariables() == nullptr || graph.join == nullptr)
        return;
    systemVariables()->addressUniverse().connect(graph.universe);
    graph.join->element(5).connect(systemVariables());
}

void KivTargetOrvEmu::systemVariablesRenewed() {
    if (graph_ != nullptr)
        joinSystemVariables(*graph_);
}
