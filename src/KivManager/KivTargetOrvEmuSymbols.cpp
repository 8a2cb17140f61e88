// Activation of a module target, its symbol side: the symbol and source servers, the program image and
// the evaluator over the joined accessors, the software breakpoints, the unwinder and the assemblers.

#include <algorithm>
#include <string>

#include "KivAsm/KivAsm.h"
#include "KivAsm/KivAsmInfoOrvEmu.h"
#include "KivAsm/KivAsmInfoThumb.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetFamily.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetUtil.h"
#include "KivManager/KivTraceCallback.h"
#include "KivManager/KresOrvSym.h"
#include "KivStack/KivStackFrame.h"
#include "KivStack/KivStackFrameMaker.h"
#include "KivStack/KivStackSymTarget.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymAccJoin.h"
#include "KivSym/KivSymAccLocals.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "interfaces/IOrvCallStack.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/OrvEmuEscapes.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/KivLoTraceOrvEmu.h"

// The symbol side's steps, in the order buildSymbolSide runs them around the unwinder and the assemblers.
class KivTargetOrvEmu::SymbolSide {
public:
    SymbolSide(KivTargetOrvEmu& target, KivTargetActivation& graph)
        : target_(target), graph_(graph), base_(target.name()) {}

    void buildServers();
    void buildImage();
    void buildEvaluator();
    void buildUserAccessor();
    void buildVariableAccessors(const KivCpuFamily& family);
    // The trace list's callback and cursor, when the target has a trace cache.
    void buildTraceView();
    void installSoftBreakpoints();
    void connectGates();

private:
    KivTargetOrvEmu& target_;
    KivTargetActivation& graph_;
    const std::string base_;
};

void KivTargetOrvEmu::buildSymbolSide(KivTargetActivation& graph) {
    SymbolSide side(*this, graph);
    side.buildServers();
    side.buildImage();
    side.buildEvaluator();
    side.buildUserAccessor();
    const KivCpuFamily family = cpuFamilyOf(SelectedTarget);
    side.buildVariableAccessors(family);
    buildUnwinder(graph, family);
    buildAssemblers(graph);
    side.buildTraceView();
    side.installSoftBreakpoints();
    side.connectGates();
}

void KivTargetOrvEmu::SymbolSide::buildServers() {
    graph_.symbols = graph_.own(new KivSymBase(base_ + ".KivSym"));
    target_.parts().symServer = graph_.symbols;
    graph_.sources = graph_.own(new KivSymSourceServer(base_ + ".KivSymSourceServer"));
    graph_.sources->setSysLog([&target = target_](std::string_view text) { target.writeSystemLog(text); });
    target_.parts().sourceServer = graph_.sources;
    target_.symGate().connect(graph_.symbols);
}

void KivTargetOrvEmu::SymbolSide::buildImage() {
    graph_.image = graph_.own(new KivSymDataSrc(
        base_ + ".KivSymDataSrc", graph_.codeDataSrc != nullptr ? graph_.codeElementBytes : 1, 0));
    graph_.image->setUniverse(graph_.universe);
    if (target_.emuDef() != nullptr)
        if (const std::int32_t packet =
                defGetNumber(*target_.emuDef(), target_.emuDef()->getRoot(), "EmuPktSize", 0);
            packet != 0)
            graph_.image->setPacketSize(static_cast<std::uint32_t>(packet));
    target_.parts().symDataSrc = graph_.image;
}

void KivTargetOrvEmu::SymbolSide::buildEvaluator() {
    graph_.eval = graph_.own(new KivEval(base_ + ".KivEval"));
    target_.parts().eval = graph_.eval;
    graph_.cpu->stateGate().connect(graph_.state);
    if (graph_.codeMemory != nullptr)
        graph_.codeMemory->stateGate().connect(graph_.state);
}

void KivTargetOrvEmu::SymbolSide::buildUserAccessor() {
    graph_.userSymAcc = graph_.own(new KivSymAccWithWrite(base_ + ".KivSymAccUser", 1));
    target_.parts().symAccUser = graph_.userSymAcc;

    target_.setProperty("TRCFREQ", "0");
}

void KivTargetOrvEmu::SymbolSide::buildVariableAccessors(const KivCpuFamily& family) {
    graph_.globals = graph_.own(new KivSymAccGlobals(base_ + ".KivSymAccGlobals", family.targetModel));
    target_.parts().symAccGlobals = graph_.globals;
    graph_.locals = graph_.own(new KivSymAccLocals(base_ + ".KivSymAccLocals", family.targetModel));
    target_.parts().symAccLocals = graph_.locals;
    graph_.join = graph_.own(new KivSymAccJoin(base_ + ".KivSymAccJoin", family.targetModel));
    target_.parts().symAccJoin = graph_.join;
}

void KivTargetOrvEmu::SymbolSide::buildTraceView() {
    if (graph_.trace != nullptr)
        graph_.trace->asmGate().connect(graph_.assembler);
    if (graph_.traceCache != nullptr) {
        // Made after the trace layer, so that it goes before it.
        KivTraceCallback* callback = graph_.own(new KivTraceCallback(base_ + ".kivOrvTraceCallback"));
        callback->connectGates(&target_, graph_.symbols, graph_.assembler, graph_.sources, graph_.universe,
                               graph_.state, graph_.cpu, graph_.eval);
        graph_.traceCallback = callback;
        // Made after the callback and the cache it reads, so that it goes before them.
        auto* cursor = graph_.own(new KivTraceCursorOrvEmu(base_ + ".KivTraceCursorOrvEmu"));
        cursor->setCallback(callback);
        cursor->sourceGate().connect(graph_.traceCache);
        if (cursor->loadDescription(target_.traceDef(), nullptr) == 0)
            target_.reportTraceDescription(cursor->descriptionError());
        else if (const std::string beyond =
                     cursor->descriptionSampleError(graph_.traceCache->getSampleSize());
                 !beyond.empty())
            target_.reportTraceDescription(beyond);
        // The trace list, the trace window and performance analysis time their samples by it.
        if (const std::optional<std::uint32_t> kHz = traceClockKHz(*target_.traceDef()))
            target_.setPropertyUInt("TRCFREQ", *kHz);
    }
}

// The processor's definition names its own break instruction; the emulator's record serves the
// processors whose definition has none.
void KivTargetOrvEmu::SymbolSide::installSoftBreakpoints() {
    const bool cpuBreakpoints =
        target_.cpuDef() != nullptr && graph_.drm->installSoftBrk(target_.emulatorInUse(), *target_.cpuDef());
    if (!cpuBreakpoints && target_.emuDef() != nullptr) {
        if (DefHandle breakpoints =
                defFirstRecord(*target_.emuDef(), target_.emuDef()->getRoot(), "Breakpoints")) {
            const auto memory =
                static_cast<std::uint8_t>(defGetNumber(*target_.emuDef(), breakpoints, "Memory", 0));
            const std::int32_t length = defGetNumber(*target_.emuDef(), breakpoints, "Length", 1);
            const std::uint32_t opCode =
                static_cast<std::uint32_t>(defGetNumber(*target_.emuDef(), breakpoints, "OpCode", 0));
            std::uint8_t code[4];
            for (int i = 0; i < 4; ++i)
                code[i] = static_cast<std::uint8_t>(opCode >> (8 * i));
            graph_.drm->installSoftBrk(target_.emulatorInUse(), memory, std::clamp(length, 0, 4), code, 20);
        }
    }
}

void KivTargetOrvEmu::SymbolSide::connectGates() {
    for (KivSymAccWithWrite* registers : {graph_.cpuSymAcc, graph_.devSymAcc}) {
        registers->addressUniverse().connect(graph_.universe);
        registers->stateGate().connect(graph_.state);
    }
    graph_.symbols->stateGate().connect(graph_.state);
    graph_.globals->symbolGate().connect(graph_.symbols);
    graph_.globals->addressUniverse().connect(graph_.universe);
    graph_.globals->memoryGate().connect(graph_.dataDataSrc);
    graph_.locals->symbolGate().connect(graph_.symbols);
    graph_.locals->addressUniverse().connect(graph_.universe);
    graph_.userSymAcc->addressUniverse().connect(graph_.universe);
    graph_.join->element(0).connect(graph_.userSymAcc);
    graph_.join->element(1).connect(graph_.locals);
    graph_.join->element(2).connect(graph_.globals);
    graph_.join->element(3).connect(graph_.devSymAcc);
    graph_.join->element(4).connect(graph_.cpuSymAcc);
    target_.joinSystemVariables(graph_);
    graph_.image->symbolGate().connect(graph_.symbols);
    graph_.sources->symbolGate().connect(graph_.symbols);
    graph_.sources->stateGate().connect(graph_.state);
    graph_.eval->symAcc().connect(graph_.join);
    graph_.eval->symServer().connect(graph_.symbols);
    graph_.eval->addrUniv().connect(graph_.universe);
    target_.evalGate().connect(graph_.eval);
}

// The family table names the unwinder's class; a family whose class is not built gets none, and the
// windows and commands that walk the stack then say that they cannot reach it.
void KivTargetOrvEmu::buildUnwinder(KivTargetActivation& graph, const KivCpuFamily& family) {
    if (family.unwinder == nullptr)
        return;
    const std::string base = name();
    KivStackFrameRequest request;
    request.name = base + ".KivStack";
    request.stackSpec = family.stackPointer;
    request.variant = family.dspModel;
    request.moduleNumbering = family.segmented;
    KivStackFrameLinks links;
    links.state = graph.state;
    links.symbols = graph.symbols;
    // The 80186 walks its frames through the code memory, which holds its whole megabyte.
    links.memory = family.segmented ? graph.codeDataSrc : graph.dataDataSrc;
    links.cpu = graph.cpu;
    links.code = graph.codeDataSrc;
    std::unique_ptr<KivStackFrame> made = makeStackFrame(family.unwinder, request, links);
    if (!made)
        return;
    auto* stack = graph.own(made.release());
    parts().callStack = stack;
    stack->targetGate().connect(this);
    graph.locals->stackGate().connect(stack);
    // Frame-relative addresses are measured from the unwinder's frame value of the family.
    graph.universe->stackGate().connect(stack);
    auto* link = graph.own(new KivStackSymTarget(base + ".KivStackSymTarget"));
    link->stackGate().connect(stack);
    graph.symbols->targetGate().connect(link);
}

void KivTargetOrvEmu::attachCallStack(IOrvCallStack& callStack) {
    const KivTargetActivation* graph = activation();
    if (graph != nullptr && graph->symbolService)
        callStack.AttachInterface("IOrvSym", graph->symbolService.get());
    callStack.AttachInterface("IOrvEmu", emulator());
}

void KivTargetOrvEmu::buildAssemblers(KivTargetActivation& graph) {
    const std::string module = assemblerModuleName();
    std::unique_ptr<KivAsmOrvEmu> bound;
    if (!module.empty()) {
        bound = std::make_unique<KivAsmOrvEmu>(module, 0);
        // A family module the program folder does not hold, where no record asked for one, would leave a
        // server that lists nothing: the base server below does better.
        if (!bound->module && getAsmCount() == 0)
            bound.reset();
    }
    if (!bound) {
        // Without an assembler module for the processor the base server lists data directives and
        // assembles "db" statements, so the listing and assembler commands still work on any target.
        graph.assembler = graph.own(new KivAsm(name() + ".KivAsm"));
        parts().assembler = graph.assembler;
        if (cpuFamilyOf(SelectedTarget).thumbOnly) {
            // Source-level stepping needs to know where instructions go; a core that runs one
            // instruction set answers that from the code alone.
            auto* info = graph.own(new KivAsmInfoThumb(name() + ".KivAsmInfo"));
            info->dataSrcGate.connect(graph.codeDataSrc);
            info->cpuGate.connect(graph.cpu);
            graph.asmInfo = info;
            parts().asmInfo = info;
        }
        return;
    }
    auto* assembler = graph.own(bound.release());
    assembler->symServerGate.connect(graph.symbols);
    assembler->addrUnivGate.connect(graph.universe);
    assembler->regServerGate.connect(graph.devSymAcc);
    assembler->cpuServerGate.connect(graph.cpu);
    assembler->targetGate.connect(this);
    graph.assembler = assembler;
    parts().assembler = assembler;
    applyAsmRecord(getAsmSelected());
    if (assembler->module) {
        // The emulator disassembles its trace with the same module; what it answers does not matter.
        std::uint8_t record[ORV_ESCAPE_DISASSEMBLER_SIZE];
        orvEscapeDisassembler(record, static_cast<IOrvAsm*>(assembler->module.get()));
        std::uint16_t answerSize = 0;
        emulatorInUse()->KivEscape(sizeof record, record, &answerSize, nullptr);
    }
    auto* info = graph.own(new KivAsmInfoOrvEmu(module));
    info->dataSrcGate.connect(graph.codeDataSrc);
    info->cpuGate.connect(graph.cpu);
    info->asmGate.connect(assembler);
    info->targetGate.connect(this);
    graph.asmInfo = info;
    parts().asmInfo = info;
}
