// The 80186 target: its processor types, its record-protocol link, and the activation that builds and
// releases its object graph.

#include "KivManager/KivTarget186.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "KivAsm/KivAsm.h"
#include "KivAsm/KivAsmInfoOrvEmu.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivLoI186/CpuAddressUniverseI186.h"
#include "KivLoI186/KivDataSrcI186.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivLoI186/KivLoTrace186.h"
#include "KivManager/KivCoverage186.h"
#include "KivManager/KivCoverageSetting.h"
#include "KivManager/KivMemoryRegisters.h"
#include "KivManager/KivOwnedServer.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetUtil.h"
#include "KivManager/KivTraceCallback.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivStack/KivStackFrameMaker.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccCPU186.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymAccJoin.h"
#include "KivSym/KivSymAccLocals.h"
#include "KivSym/KivSymAccPCB186.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"

namespace {

// The symbol accessors of an 80186 target tell names apart by case.
constexpr std::uint32_t caseSensitive = 1;
constexpr int targetModel = 1;
// The run-state dependencies of an 80186 target: what each change makes stale as well.
constexpr std::pair<std::uint32_t, std::uint32_t> dependencies[] = {{0x02, 0xC0}, {0x01, 0xC6}, {0x10, 0xAF}};
constexpr std::int32_t initialChange = 0x17;
// The stack unwinder is always there, so the stack features always are.
constexpr std::uint32_t featureStack = 0x400 | 0x800;
constexpr const char* stackSpec = "+2;SS:SP";
constexpr std::uint32_t unknownVersion = 100;

std::uint32_t productVersionWord = 0;

int cpuRunning(std::uintptr_t context, SymAccSymDef*, std::uint32_t* value) {
    auto* target = reinterpret_cast<KivTarget*>(context);
    return target->getVariableValue("__CPU_RUNNING__", value) != 0 ? 1 : 0;
}

int cpuState(std::uintptr_t context, SymAccSymDef*, std::string* text) {
    auto* target = reinterpret_cast<KivTarget*>(context);
    return target->getVariableText("__CPU_STATE__", *text) != 0 ? 1 : 0;
}

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

} // namespace

// The record-protocol server as the base target's reset reaches it.
class LinkServer186 final : public KivTargetLinkServer {
public:
    explicit LinkServer186(RSPServer186& server) : server_(server) {}
    int reset() override { return server_.reset(); }

private:
    RSPServer186& server_;
};

KivTarget186Graph::KivTarget186Graph() = default;
KivTarget186Graph::~KivTarget186Graph() = default;

void KivTarget186::setProductVersionWord(std::uint32_t word) {
    productVersionWord = word;
}

std::uint32_t KivTarget186::predefinedVersion(std::uint32_t word) {
    if (word == 0)
        return unknownVersion;
    return ((word >> 16) * 100 + (word & 0xFFFF)) & 0xFFFF;
}

std::string KivTarget186::cpuDefinitionFile(std::string_view type) {
    std::string file = "WEX186\\";
    if (type == "8086")
        file += "8086";
    else if (type == "EA" || type == "EB" || type == "EC" || type == "XL")
        file += "186" + std::string(type);
    else
        file += "186";
    return file + "cpu.def";
}

KivTarget186::KivTarget186(std::string_view name, const KivTargetKind& kind)
    : KivTargetOrvEmu(name, kind), setupDoc_(std::make_unique<KivSetupDoc>(std::string(name))) {
    std::string stored;
    if (!getProperty("CpuType", stored))
        setProperty("CpuType", "PLAIN");
    if (!getProperty("PCB", stored))
        setPropertyUInt("PCB", 0xFF00);
    // Emulator line, its version and a third text; the connection rewrites them when asked.
    char* info = infoText();
    std::strcpy(info, "WEX-186 ICE");
    std::strcpy(info + 32, "N/A");
    std::strcpy(info + 64, "N/A");
}

KivTarget186::~KivTarget186() {
    if (isActive() && activate(false) == 0) {
        // Refused without an emulator: the graph still goes while this target exists.
        KivTarget::activate(false);
        graph186_.reset();
        rsp_ = nullptr;
        setActive(false);
    }
}

IOrvCom* KivTarget186::getOrvCom() {
    return rsp_ != nullptr ? rsp_->getComm() : nullptr;
}

void KivTarget186::startLogging(KivOStream* stream) {
    if (rsp_ != nullptr && stream != nullptr)
        rsp_->logGate().connect(stream);
}

void KivTarget186::stopLogging() {
    if (rsp_ != nullptr)
        rsp_->logGate().disconnect();
}

int KivTarget186::setLogOption(const char* name, const char* value) {
    return rsp_ != nullptr && rsp_->setOption(name, value) > 0 ? 1 : 0;
}

int KivTarget186::resetLink() {
    if (rsp_ != nullptr)
        rsp_->reset();
    return 1;
}

void KivTarget186::setCpuType(const char* type) {
    const std::string upperType = upper(type != nullptr ? type : "");
    // The registers of the earlier type go before the new definition brings its own; an inactive
    // target has neither the accessor nor the manager.
    KivSymAccPCB186* peripherals = graph186_ != nullptr ? graph186_->pcbSymAcc : nullptr;
    if (peripherals != nullptr) {
        peripherals->removeAllSymbols();
        // Highest first, so that the new type's registers take the freed indices in their own order.
        if (KivRegManager* registers = regManager()) {
            std::vector<int> indices;
            for (int i = registers->firstRegister(); i >= 0; i = registers->nextRegister(i))
                indices.push_back(i);
            for (auto i = indices.rbegin(); i != indices.rend(); ++i)
                registers->removeRegister(*i);
        }
    }
    if (loadCpuDefinition(cpuDefinitionFile(upperType).c_str()) && peripherals != nullptr)
        loadRegisterDefinitions(*peripherals);
    setProperty("CpuType", upperType);
}

void KivTarget186::loadRegisterDefinitions(KivSymAccPCB186& peripherals) {
    const DefTree* cpu = cpuDef();
    KivRegManager* registers = regManager();
    if (cpu == nullptr || registers == nullptr)
        return;
    // The peripheral control block and the I/O ports are spaces of their own; every other memory is the
    // plain one.
    loadMemoryRegisters(*cpu, *registers, peripherals, [](const char* memory) -> std::uint32_t {
        return strcasecmp(memory, "PCB") == 0  ? CPU_SPACE_SFR
               : strcasecmp(memory, "IO") == 0 ? CPU_SPACE_IO
                                               : CPU_SPACE_MEMORY;
    });
    markProcessorRegisters();
}

template <class T> T* KivTarget186::own(KivTarget186Graph& graph, T* server) {
    slaves().add(new KivOwnedServer<T>(server));
    graph.slaveNames.push_back(server->name());
    return server;
}

int KivTarget186::activate(bool on) {
    if (!on)
        return deactivateGraph();
    // The base clears the target's references, which an active graph still needs.
    if (isActive())
        return 1;
    KIV_LOG(2, "KivTarget186::activate(TRUE)  - BEGIN");
    KivTarget::activate(true);
    graph186_ = std::make_unique<KivTarget186Graph>();
    KivTarget186Graph& graph = *graph186_;
    attachRecordProtocol(graph);
    connectLink(graph);

    buildLayers(graph);
    buildSymbolsFirstHalf(graph);
    graph.cpu->stateGate().connect(graph.state);
    graph.memory->stateGate().connect(graph.state);
    graph.drm->stateGate().connect(graph.state);
    graph.pcb->cpuGate().connect(graph.cpu);
    graph.universe->cpuGate().connect(graph.cpu);
    buildSymbolsSecondHalf(graph);

    setupDoc_->evalGate().connect(graph.eval);
    setupDoc_->drmGate().connect(graph.drm);
    KivKey<KivConfig> config{kivConfigGate};
    restoreSetup();
    connectSymbolGates(graph);
    buildCommandChain(graph);
    kind().featureMask |= featureStack;
    graph.cpu->rspGate().connect(graph.rsp);
    graph.drm->rspGate().connect(graph.rsp);
    graph.memory->rspGate().connect(graph.rsp);
    graph.trace->rspGate().connect(graph.rsp);
    buildCoverage(graph);
    std::string cpuType;
    getProperty("CpuType", cpuType);
    setCpuType(cpuType.c_str());
    loadTraceDescription(graph);
    if (getState() != Error)
        setState(Normal);
    setActive(true);
    KIV_LOG(2, "KivTarget186::activate  - END");
    return 1;
}

int KivTarget186::deactivateGraph() {
    if (!isActive()) {
        KivTarget::activate(false);
        setActive(false);
        return 1;
    }
    KivKey<KivConfig> config{kivConfigGate};
    saveSetup();
    detachSetupAndCoverage();
    if (graph186_ != nullptr && graph186_->traceCursor != nullptr)
        graph186_->traceCursor->setCallback(nullptr);
    const int result = KivTargetOrvEmu::activate(false);
    // Refused, the target stays active with its graph: the cursor reports again.
    if (result == 0 && graph186_ != nullptr && graph186_->traceCursor != nullptr)
        graph186_->traceCursor->setCallback(graph186_->traceCallback);
    if (result != 0) {
        graph186_.reset();
        rsp_ = nullptr;
    }
    return result;
}

void KivTarget186::detachSetupAndCoverage() {
    if (graph186_ != nullptr && graph186_->cpu != nullptr)
        graph186_->cpu->setEventSetup(nullptr);
    setupDoc_->drmGate().disconnect();
    setupDoc_->evalGate().disconnect();
    if (graph186_ != nullptr && graph186_->coverage != nullptr) {
        saveCoverage(name(), graph186_->coverage->server());
        if (graph186_->cpu != nullptr)
            graph186_->cpu->setCoverage(nullptr);
    }
}

void KivTarget186::attachRecordProtocol(KivTarget186Graph& graph) {
    graph.rsp = own(graph, new RSPServer186(name() + ":RSPServer"));
    graph.rsp->setComm(KivTargetOrvEmu::getOrvCom());
    rsp_ = graph.rsp;
    linkServer_ = std::make_unique<LinkServer186>(*graph.rsp);
    parts().linkServer = linkServer_.get();
}

void KivTarget186::connectLink(KivTarget186Graph& graph) {
    setInConfig(true);
    // A configured link is only reset; a target that holds no connection (a deactivation gave it
    // back) has no link to reset and connects whatever the flag says.
    if (isCommLayerConfigured() == 0 || KivTargetOrvEmu::getOrvCom() == nullptr ||
        KivTargetOrvEmu::emulator() == nullptr) {
        if (connect(true) == 0)
            setState(Error);
        // The connection may have replaced the link the server was handed: the server follows it,
        // so that it never speaks through a link the connection gave back.
        graph.rsp->setComm(KivTargetOrvEmu::getOrvCom());
    } else {
        resetLink();
    }
    setInConfig(false);
}

void KivTarget186::buildCoverage(KivTarget186Graph& graph) {
    graph.coverage = std::make_unique<KivCoverage186>(*graph.drm, graph.symbols, graph.sources);
    graph.cpu->setCoverage(graph.coverage.get());
    graph.cpu->setEventSetup(setupDoc_.get());
    restoreCoverage(name(), graph.coverage->server());
}

void KivTarget186::loadTraceDescription(KivTarget186Graph& graph) {
    // The connection brought the trace description, when the configuration names one.
    if (traceDef() == nullptr)
        return;
    if (graph.traceCursor->loadDescription(traceDef(), nullptr) == 0)
        reportTraceDescription(graph.traceCursor->descriptionError());
    else if (const std::string beyond =
                 graph.traceCursor->descriptionSampleError(graph.trace->getSampleSize());
             !beyond.empty())
        reportTraceDescription(beyond);
}

void KivTarget186::buildLayers(KivTarget186Graph& graph) {
    const std::string base = name();
    graph.state = own(graph, new KivState(base + ".state"));
    for (const auto& [change, categories] : dependencies)
        graph.state->addDependency(change, categories);
    graph.state->change(initialChange);
    parts().state = graph.state;

    graph.cpu = own(graph, new KivLoCpuI186(base + ".I186cpu"));
    graph.drm = own(graph, new KivLoDrmI186(base + ".I186drm"));
    graph.memory = own(graph, new KivLoMemoryI186(base + ".I186mem", 0));
    graph.memory->cpuGate().connect(graph.cpu);
    graph.cpu->memGate().connect(graph.memory);
    graph.cpu->drmGate().connect(graph.drm);
    graph.cpu->targetGate().connect(this);
    parts().loCpu = graph.cpu;
    parts().loDrm = graph.drm;
    parts().memory[0] = graph.memory;
    parts().memory[1] = graph.memory;
    parts().memory[2] = graph.memory;

    graph.registers = own(graph, new KivDataSrcI186Cpu(base + ".I186memCpu"));
    graph.registers->cpuGate().connect(graph.cpu);
    graph.pcb = own(graph, new KivDataSrcI186Pcb(base + ".I186memPcb"));
    graph.io = own(graph, new KivDataSrcI186IO(base + ".I186memIO"));
    graph.io->cpuGate().connect(graph.cpu);
    graph.memoryCache = own(graph, new KivDataSrcCache(base + ".I186mem-cache", 0, 1, 0));
    graph.memoryCache->sourceGate().connect(graph.memory);
    graph.universe =
        own(graph, new CpuAddressUniverseI186(base + ".addrUnivI186", graph.memory, graph.memoryCache,
                                              graph.io, graph.pcb, graph.registers));
    parts().addressUniverse = graph.universe;
}

void KivTarget186::buildSymbolsFirstHalf(KivTarget186Graph& graph) {
    const std::string base = name();
    graph.symbols = own(graph, new KivSymBase(base + ".KivSym"));
    parts().symServer = graph.symbols;
    graph.sources = own(graph, new KivSymSourceServer(base + ".KivSymSourceServer"));
    graph.sources->setSysLog([this](std::string_view text) { systemLog(text); });
    parts().sourceServer = graph.sources;
    graph.image = own(graph, new KivSymDataSrc(base + ".KivSymDataSrc", 1, 0));
    graph.image->setUniverse(graph.universe);
    parts().symDataSrc = graph.image;
    graph.eval = own(graph, new KivEval(base + ".KivEval"));
    parts().eval = graph.eval;

    // Both servers are named by the module path, so two 80186 targets get theirs told apart by the
    // registry. Without the module they still exist and give their defaults.
    graph.assembler = own(graph, new KivAsmOrvEmu(assemblerModule, 0));
    parts().assembler = graph.assembler;
    graph.assembler->symServerGate.connect(graph.symbols);
    graph.assembler->addrUnivGate.connect(graph.universe);
    graph.asmInfo = own(graph, new KivAsmInfoOrvEmu(assemblerModule));
    parts().asmInfo = graph.asmInfo;
    graph.asmInfo->dataSrcGate.connect(graph.memory);
    graph.asmInfo->cpuGate.connect(graph.cpu);
    graph.asmInfo->asmGate.connect(graph.assembler);

    graph.trace = own(graph, new KivLoTrace186Emu(base + ".KivLoTrace186"));
    parts().loTrace = graph.trace;
    // The emulator reads its trace memory in short blocks; the cache goes before the layer it reads.
    graph.traceCache = own(graph, new KivTraceSrcCache(base + ".KivTraceSrcCache", "chunk=16"));
    graph.traceCursor = own(graph, new KivTraceCursor186(base + ".KivTraceCursor186"));

    // The emulator's own register numbering; the unwinder's ".target" gate stays unconnected.
    KivStackFrameRequest stack;
    stack.name = base + ".KivStack";
    stack.stackSpec = stackSpec;
    KivStackFrameLinks links;
    links.state = graph.state;
    links.symbols = graph.symbols;
    links.memory = graph.memory;
    links.cpu = graph.cpu;
    graph.stack = own(graph, makeStackFrame("KivStackFrame186", stack, links).release());
    parts().callStack = graph.stack;

    graph.globals = own(graph, new KivSymAccGlobals(base + ".KivSymAccGlobals", targetModel));
    parts().symAccGlobals = graph.globals;
    graph.locals = own(graph, new KivSymAccLocals(base + ".KivSymAccLocals", targetModel));
    parts().symAccLocals = graph.locals;
    graph.cpuSymAcc = own(graph, new KivSymAccCPU186(base + ".KivSymAccCPU186"));
    parts().symAccCpu = graph.cpuSymAcc;
    // The register manager belongs to the target, not to its slave list: the deactivation deletes it.
    renewRegManager();
    graph.pcbSymAcc = own(graph, new KivSymAccPCB186(base + ".KivSymAccPCB186"));
    parts().symAccRegisters = graph.pcbSymAcc;
    graph.userSymAcc = own(graph, new KivSymAccWithWrite(base + ".KivSymAccUser", caseSensitive));
    parts().symAccUser = graph.userSymAcc;
    graph.systemSymAcc = own(graph, new KivSysVars(base + ".KivSymAccSystem"));
    definePredefinedVariables(graph);
    graph.join = own(graph, new KivSymAccJoin(base + ".KivSymAccJoin", targetModel));
    parts().symAccJoin = graph.join;
}

void KivTarget186::definePredefinedVariables(KivTarget186Graph& graph) {
    KivSymAccWithWrite& system = *graph.systemSymAcc;
    KivExprValue key;
    const auto context = reinterpret_cast<std::uintptr_t>(static_cast<KivTarget*>(this));
    system.defineConstant(&key, "__VERSION__", predefinedVersion(productVersionWord), 32, true);
    system.defineString(&key, "__CPU_FAMILY__", "186", true);
    system.defineString(&key, "__EMULATOR__", "WEX186", true);
    system.defineString(&key, "__INTERFACE__", kind().interfaceKind != nullptr ? kind().interfaceKind : "",
                        true);
    system.defineString(&key, "__TARGET_NAME__", name().c_str(), true);
    system.defineComputed(&key, "__CPU_RUNNING__", context, &cpuRunning, 32, true);
    system.defineComputedString(&key, "__CPU_STATE__", context, &cpuState, 0, true);
}

void KivTarget186::buildSymbolsSecondHalf(KivTarget186Graph& graph) {
    graph.traceCache->sourceGate().connect(graph.trace);
    graph.traceCursor->sourceGate().connect(graph.traceCache);
    // Made after the cursor that reports to it, so it goes first: the deactivation takes it from the
    // cursor before the slaves go.
    graph.traceCallback = own(graph, new KivTraceCallback(name() + ".kivOrvTraceCallback"));
    graph.traceCallback->connectGates(this, graph.symbols, dynamic_cast<KivAsm*>(parts().assembler),
                                      graph.sources, graph.universe, graph.state, graph.cpu, graph.eval);
    graph.traceCursor->setCallback(graph.traceCallback);
    graph.trace->stateGate().connect(graph.state);
    graph.trace->cpuGate().connect(graph.cpu);
    graph.cpuSymAcc->cpuGate().connect(graph.cpu);
    graph.cpuSymAcc->addressUniverse().connect(graph.universe);
    graph.cpuSymAcc->stateGate().connect(graph.state);
    graph.pcbSymAcc->dataSrcGate().connect(graph.pcb);
    graph.pcbSymAcc->addressUniverse().connect(graph.universe);
    graph.pcbSymAcc->stateGate().connect(graph.state);
}

void KivTarget186::connectSymbolGates(KivTarget186Graph& graph) {
    graph.symbols->stateGate().connect(graph.state);
    graph.image->symbolGate().connect(graph.symbols);
    graph.sources->symbolGate().connect(graph.symbols);
    graph.sources->stateGate().connect(graph.state);
    graph.eval->symAcc().connect(graph.join);
    graph.eval->symServer().connect(graph.symbols);
    graph.eval->addrUniv().connect(graph.universe);
    graph.globals->symbolGate().connect(graph.symbols);
    graph.globals->addressUniverse().connect(graph.universe);
    graph.globals->memoryGate().connect(graph.memory);
    graph.locals->symbolGate().connect(graph.symbols);
    graph.locals->stackGate().connect(graph.stack);
    graph.locals->addressUniverse().connect(graph.universe);
    graph.userSymAcc->addressUniverse().connect(graph.universe);
    graph.systemSymAcc->addressUniverse().connect(graph.universe);
    KivSymAcc* elements[] = {graph.userSymAcc, graph.locals,    graph.globals,
                             graph.pcbSymAcc,  graph.cpuSymAcc, graph.systemSymAcc};
    for (int i = 0; i < KivSymAccJoin::elementCount; ++i)
        graph.join->element(i).connect(elements[i]);
}

void KivTarget186::buildCommandChain(KivTarget186Graph& graph) {
    // Without the command side (a program with no command language) the target has no chain or shell.
    KivTargetCommandSide* side = targetCommandSide();
    if (side == nullptr)
        return;
    KivCommandChainRequest chain;
    chain.moduleTarget = false;
    // Without a trace description there is nothing for the TRACE commands to show.
    chain.hasTraceSet = traceDef() != nullptr;
    // The sets this program does not have yet (TRACE, complex events, coverage, RSP debugging) keep their
    // rows: a set joins the chain at its place as soon as the program registers its maker
    // (registerModuleCommandSet), and takes the target's servers in its connectLinks. The complex-events
    // set reads the target's family there to choose its short 80186 table; the RSP debugging set connects
    // its own ".kivEval" and leaves ".rsp" for CONNECT.
    chain.eval = graph.eval;
    chain.addrUniv = graph.universe;
    chain.target = this;
    chain.assembler = graph.assembler;
    chain.slaves = &slaves();
    chain.slaveNames = &graph.slaveNames;
    graph.mainCommand = side->buildChain(chain);
    parts().commandHandler = graph.mainCommand;

    graph.terminal = side->makeTerminal(slaves(), graph.slaveNames);
    const KivTargetShell shell = side->buildShell(*this, *graph.terminal, graph.mainCommand, graph.eval);
    graph.shell = shell.shell;
    parts().internalShell = shell.server;
    graph.terminalInput = shell.typedInput;
    parts().terminal = shell.typedInput;
}

void KivTarget186::restoreSetup() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const std::string object = name() + ":setup";
    std::uint32_t length = 0;
    if (!config->readHex(1, object.c_str(), "SetupLen", length) || length == 0)
        return;
    if (length > setupLimit) {
        KIV_LOG(2, name() + ": stored setup of " + std::to_string(length) + " bytes refused");
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    if (!config->readBytes(1, object.c_str(), "SetupBuf", bytes.data(), static_cast<int>(length)))
        return;
    std::string error;
    if (!setupDoc_->loadBytes(bytes, error))
        KIV_LOG(2, name() + ": stored setup refused: " + error);
}

void KivTarget186::saveSetup() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const std::string object = name() + ":setup";
    const std::vector<std::uint8_t> bytes = setupDoc_->saveBytes();
    config->writeHex(1, object.c_str(), "SetupLen", static_cast<std::uint32_t>(bytes.size()));
    config->writeBytes(1, object.c_str(), "SetupBuf", bytes.data(), static_cast<int>(bytes.size()));
}

IOrvCvrgServer* KivTarget186::getCoverage() {
    return graph186_ != nullptr && graph186_->coverage != nullptr ? graph186_->coverage->commands() : nullptr;
}

KivSysVars* KivTarget186::sysVars() {
    return graph186_ != nullptr ? graph186_->systemSymAcc : nullptr;
}
