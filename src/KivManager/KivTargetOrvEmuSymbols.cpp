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

void KivTargetOrvEmu::buildSymbolSide(KivTargetActivation& graph) {
    const std::string base = name();
    graph.symbols = graph.own(new KivSymBase(base + ".KivSym"));
    parts().symServer = graph.symbols;
    graph.sources = graph.own(new KivSymSourceServer(base + ".KivSymSourceServer"));
    graph.sources->setSysLog([this](std::string_view text) { writeSystemLog(text); });
    parts().sourceServer = graph.sources;
    symGate().connect(graph.symbols);

    graph.image = graph.own(new KivSymDataSrc(base + ".KivSymDataSrc",
                                              graph.codeDataSrc != nullptr ? graph.codeElementBytes : 1, 0));
    graph.image->setUniverse(graph.universe);
    if (emuDef() != nullptr)
        if (const std::int32_t packet = defGetNumber(*emuDef(), emuDef()->getRoot(), "EmuPktSize", 0);
            packet != 0)
            graph.image->setPacketSize(static_cast<std::uint32_t>(packet));
    parts().symDataSrc = graph.image;

    graph.eval = graph.own(new KivEval(base + ".KivEval"));
    parts().eval = graph.eval;
    graph.cpu->stateGate().connect(graph.state);
    if (graph.codeMemory != nullptr)
        graph.codeMemory->stateGate().connect(graph.state);

    graph.userSymAcc = graph.own(new KivSymAccWithWrite(base + ".KivSymAccUser", 1));
    parts().symAccUser = graph.userSymAcc;

    setProperty("TRCFREQ", "0");

    const KivCpuFamily family = cpuFamilyOf(SelectedTarget);
    graph.globals = graph.own(new KivSymAccGlobals(base + ".KivSymAccGlobals", family.targetModel));
    parts().symAccGlobals = graph.globals;
    graph.locals = graph.own(new KivSymAccLocals(base + ".KivSymAccLocals", family.targetModel));
    parts().symAccLocals = graph.locals;
    graph.join = graph.own(new KivSymAccJoin(base + ".KivSymAccJoin", family.targetModel));
    parts().symAccJoin = graph.join;
    buildUnwinder(graph, family);
    buildAssemblers(graph);
    if (graph.trace != nullptr)
        graph.trace->asmGate().connect(graph.assembler);
    if (graph.traceCache != nullptr) {
        // Made after the trace layer, so that it goes before it.
        KivTraceCallback* callback = graph.own(new KivTraceCallback(base + ".kivOrvTraceCallback"));
        callback->connectGates(this, graph.symbols, graph.assembler, graph.sources, graph.universe,
                               graph.state, graph.cpu, graph.eval);
        graph.traceCallback = callback;
        // Made after the callback and the cache it reads, so that it goes before them.
        auto* cursor = graph.own(new KivTraceCursorOrvEmu(base + ".KivTraceCursorOrvEmu"));
        cursor->setCallback(callback);
        cursor->sourceGate().connect(graph.traceCache);
        if (cursor->loadDescription(traceDef(), nullptr) == 0)
            reportTraceDescription(cursor->descriptionError());
        else if (const std::string beyond = cursor->descriptionSampleError(graph.traceCache->getSampleSize());
                 !beyond.empty())
            reportTraceDescription(beyond);
        // The trace list, the trace window and performance analysis time their samples by it.
        if (const std::optional<std::uint32_t> kHz = traceClockKHz(*traceDef()))
            setPropertyUInt("TRCFREQ", *kHz);
    }

    // The processor's definition names its own break instruction; the emulator's record serves the
    // processors whose definition has none.
    const bool cpuBreakpoints = cpuDef() != nullptr && graph.drm->installSoftBrk(emulatorInUse(), *cpuDef());
    if (!cpuBreakpoints && emuDef() != nullptr) {
        if (DefHandle breakpoints = defFirstRecord(*emuDef(), emuDef()->getRoot(), "Breakpoints")) {
            const auto memory = static_cast<std::uint8_t>(defGetNumber(*emuDef(), breakpoints, "Memory", 0));
            const std::int32_t length = defGetNumber(*emuDef(), breakpoints, "Length", 1);
            const std::uint32_t opCode =
                static_cast<std::uint32_t>(defGetNumber(*emuDef(), breakpoints, "OpCode", 0));
            std::uint8_t code[4];
            for (int i = 0; i < 4; ++i)
                code[i] = static_cast<std::uint8_t>(opCode >> (8 * i));
            graph.drm->installSoftBrk(emulatorInUse(), memory, std::clamp(length, 0, 4), code, 20);
        }
    }

    for (KivSymAccWithWrite* registers : {graph.cpuSymAcc, graph.devSymAcc}) {
        registers->addressUniverse().connect(graph.universe);
        registers->stateGate().connect(graph.state);
    }
    graph.symbols->stateGate().connect(graph.state);
    graph.globals->symbolGate().connect(graph.symbols);
    graph.globals->addressUniverse().connect(graph.universe);
    graph.globals->memoryGate().connect(graph.dataDataSrc);
    graph.locals->symbolGate().connect(graph.symbols);
    graph.locals->addressUniverse().connect(graph.universe);
    graph.userSymAcc->addressUniverse().connect(graph.universe);
    graph.join->element(0).connect(graph.userSymAcc);
    graph.join->element(1).connect(graph.locals);
    graph.join->element(2).connect(graph.globals);
    graph.join->element(3).connect(graph.devSymAcc);
    graph.join->element(4).connect(graph.cpuSymAcc);
    joinSystemVariables(graph);
    graph.image->symbolGate().connect(graph.symbols);
    graph.sources->symbolGate().connect(graph.symbols);
    graph.sources->stateGate().connect(graph.state);
    graph.eval->symAcc().connect(graph.join);
    graph.eval->symServer().connect(graph.symbols);
    graph.eval->addrUniv().connect(graph.universe);
    evalGate().connect(graph.eval);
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
