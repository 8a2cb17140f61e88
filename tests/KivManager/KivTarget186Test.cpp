// The 80186 target: processor types, properties, and the activation that builds its graph over a
// connection to the emulator without hardware (under the shipped Cortex family, whose definitions this
// installation has), with the record protocol reaching the emulator simulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivAsm/KivAsmInfoOrvEmu.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoTrace.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivReconfigPages.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTraceCallback.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccPCB186.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymBase.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTargetShellLinks.h"
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"

namespace {

const KivTargetKind serialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};

class KivTarget186Test : public ModuleTargetTest {
protected:
    KivTarget186Test() { kivConfigGate.connect(&config); }
    ~KivTarget186Test() override { kivConfigGate.disconnect(); }

    std::unique_ptr<KivTarget186> makeTarget(const char* name = "T1") {
        auto target = std::make_unique<KivTarget186>(name, serialKind);
        target->setSystemLog(&SystemLogLines::write, &sysLog);
        target->setProperty("SelectedTarget", "Cortex");
        target->setProperty("SelectedEmulator", "Voidrel");
        target->setProperty("SelectedInterface", "None");
        return target;
    }
    std::string entry(const std::string& section, const std::string& key) const {
        return profile.getString(section, key, "<none>");
    }
    // The system accessor's text variable.
    static std::string text(const KivTarget186& target, const char* name) {
        KivSymAccWithWrite& system = *target.graph()->systemSymAcc;
        KivExprValue key;
        std::string value = "<none>";
        if (system.parseKey(&key, name))
            system.getString(&key, &value);
        return value;
    }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    SystemLogLines sysLog;
};

TEST_F(KivTarget186Test, TheProcessorTypeChoosesItsDefinitionFile) {
    const std::pair<const char*, const char*> files[] = {
        {"8086", "WEX186\\8086cpu.def"}, {"EA", "WEX186\\186EAcpu.def"}, {"EB", "WEX186\\186EBcpu.def"},
        {"EC", "WEX186\\186ECcpu.def"},  {"XL", "WEX186\\186XLcpu.def"}, {"PLAIN", "WEX186\\186cpu.def"},
        {"80186", "WEX186\\186cpu.def"}, {"", "WEX186\\186cpu.def"},
    };
    for (const auto& [type, file] : files)
        EXPECT_EQ(KivTarget186::cpuDefinitionFile(type), file) << type;

    // The shipped definition of each type is loaded, whatever case the type is given in, and the type is
    // kept upper-cased.
    const std::tuple<const char*, const char*, const char*> loaded[] = {
        {"ec", "EC", "80C186EC"},    {"Ea", "EA", "80C186EA"}, {"EB", "EB", "80C186EB"},
        {"xl", "XL", "80C186XL"},    {"8086", "8086", "8086"}, {"80186", "80186", "80186"},
        {"plain", "PLAIN", "80186"}, {"", "", "80186"},
    };
    auto target = makeTarget();
    for (const auto& [given, stored, processor] : loaded) {
        target->setCpuType(given);
        std::string type;
        ASSERT_TRUE(target->getProperty("CpuType", type));
        EXPECT_EQ(type, stored) << given;
        const DefTree* definition = target->cpuDef();
        ASSERT_NE(definition, nullptr) << given;
        EXPECT_STREQ(defGetText(*definition, definition->getRoot(), "Name", ""), processor) << given;
    }
    EXPECT_EQ(sysLog.lines(), std::vector<std::string>{});
}

TEST_F(KivTarget186Test, ANewTargetIsPlainAndAStoredTypeIsKept) {
    {
        auto target = makeTarget("Fresh");
        std::string value;
        ASSERT_TRUE(target->getProperty("CpuType", value));
        EXPECT_EQ(value, "PLAIN");
        ASSERT_TRUE(target->getProperty("PCB", value));
        EXPECT_EQ(value, "65280");
        target->setProperty("CpuType", "XL");
    }
    auto again = makeTarget("Fresh");
    std::string value;
    ASSERT_TRUE(again->getProperty("CpuType", value));
    EXPECT_EQ(value, "XL");
}

TEST_F(KivTarget186Test, ModuleFamilyCallersSkipItAndItsLinkIsSafeBeforeActivation) {
    auto target = makeTarget();
    KivTarget& plain = *target;
    EXPECT_EQ(plain.getOrvEmuTarget(), nullptr);
    EXPECT_EQ(plain.getOrvCom(), nullptr);
    EXPECT_EQ(target->resetLink(), 1);
}

// Reconfiguring an active 80186 target offers its processor pages over the target and its CPU layer.
TEST_F(KivTarget186Test, ReconfigurationOffersTheProcessorPages) {
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    KivReconfigSheet shown;
    int runs = 0;
    setReconfigSheetRunner([&](KivReconfigSheet& sheet) {
        shown = sheet;
        ++runs;
        return false; // cancelled: nothing changes
    });
    EXPECT_EQ(target->reconfigure(0), 0);
    setReconfigSheetRunner({});
    ASSERT_EQ(runs, 1);
    EXPECT_NE(std::find(shown.pages.begin(), shown.pages.end(), KivReconfigSheet::PageKind::Cpu186),
              shown.pages.end());
    EXPECT_EQ(shown.target186, target.get());
    EXPECT_EQ(shown.cpu186, target->graph()->cpu);
    EXPECT_EQ(shown.recordServer, target->rspServer());
    EXPECT_FALSE(shown.recordParallel); // a serial kind
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivTarget186Test, ActivationBuildsOneGraphUnderTheTargetsNames) {
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    ASSERT_TRUE(target->isActive());
    EXPECT_EQ(target->getState(), KivTarget::Normal);
    const std::vector<std::string> layers = {
        "T1:RSPServer",  "T1.state",      "T1.I186cpu",   "T1.I186drm",       "T1.I186mem",
        "T1.I186memCpu", "T1.I186memPcb", "T1.I186memIO", "T1.I186mem-cache", "T1.addrUnivI186"};
    const std::vector<std::string>& names = target->graph()->slaveNames;
    ASSERT_GE(names.size(), layers.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + layers.size()), layers);
    for (const std::string& name : layers)
        EXPECT_NE(KivGateManager::instance()->findServer(name), nullptr) << name;
    EXPECT_EQ(target->kind().featureMask, 0x2FEFu);

    // The command chain follows the symbol side; the sets this program has stand in their order, and
    // without a trace description there is no TRACE set.
    std::vector<std::string> sets;
    for (const std::string& name : names)
        if (name.find(".KivComParser") != std::string::npos || name.ends_with(".MainCommandHandler"))
            sets.push_back(name);
    EXPECT_EQ(sets,
              (std::vector<std::string>{"T1.MainCommandHandler", "T1.KivComParserCpu", "T1.KivComParserMem",
                                        "T1.KivComParserBreak", "T1.KivComParserMapper"}));
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.KivComParserTrace"), nullptr);

    const std::size_t count = names.size();
    EXPECT_EQ(target->activate(true), 1);
    EXPECT_EQ(target->graph()->slaveNames.size(), count);
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.I186cpu:1"), nullptr) << "nothing built twice";
    EXPECT_NE(target->parts().loCpu, nullptr) << "the second call keeps the references";

    EXPECT_EQ(target->activate(false), 1);
    EXPECT_FALSE(target->isActive());
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.I186cpu"), nullptr);
    EXPECT_EQ(target->rspServer(), nullptr);
}

TEST_F(KivTarget186Test, TheRegistryShowsEveryLayerWiredToItsServers) {
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    // The gates connected to a server, by name; the command sets' own gates are checked apart, since the
    // chain grows as sets are added.
    auto gatesOf = [](const char* server, bool commandSets) {
        std::vector<std::string> names;
        for (KivGateBase* gate : KivGateManager::instance()->findServer(server)->connectedGates())
            if ((gate->name().find(".KivComParser") != std::string::npos) == commandSets)
                names.push_back(gate->name());
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    const std::pair<const char*, Names> layers[] = {
        {"T1:RSPServer", {"T1.I186cpu.rsp", "T1.I186drm.rsp", "T1.I186mem.rsp", "T1.KivLoTrace186.rsp"}},
        {"T1.state",
         {"KivLo.state", "T1.I186cpu.state", "T1.I186drm.state", "T1.I186mem.state", "T1.KivStack.state",
          "T1.KivSym-state", "T1.KivSymAccCPU186.state", "T1.KivSymAccPCB186.state",
          "T1.KivSymSourceServer.state", "T1.internalShell.stateLink-state", "T1.kivOrvTraceCallback-state"}},
        {"T1.I186cpu",
         {"T1.I186mem.kivLoCpu", "T1.I186memCpu.cpu", "T1.I186memIO.cpu", "T1.I186memPcb.cpu",
          "T1.KivLoTrace186.cpu", "T1.KivStack.cpu", "T1.KivSymAccCPU186.cpu", "T1.addrUnivI186-cpu",
          "T1.kivOrvTraceCallback-kivLoCpu", "WEX186\\A186.cpu"}},
        // The setup document's gates bear the names its windows know them by.
        {"T1.I186drm", {"KivSetupDoc-kivLoDrm", "T1.I186cpu.drm"}},
        {"T1.I186mem",
         {"CpuAddressI186.dataSrc", "T1.I186cpu.mem", "T1.I186mem-cache-dataSrc", "T1.KivStack.mem",
          "T1.KivSymAccGlobals.memory", "WEX186\\A186.dataSrc"}},
        {"T1.I186memPcb",
         {"CpuAddressI186_Pcb.cacheDataSrc", "CpuAddressI186_Pcb.dataSrc", "T1.KivSymAccPCB186.dataSrc"}},
        {"T1.I186mem-cache", {"CpuAddressI186.cacheDataSrc"}},
        {"T1", {"T1.I186cpu.target", "T1.internalShell.targetLink-target", "T1.kivOrvTraceCallback-target"}},
        {"T1.KivSym",
         {"KivAsmOrvEmuWEX186\\A186.symServer", "T1.KivEval-symServer", "T1.KivStack.symGate",
          "T1.KivSymAccGlobals.sym", "T1.KivSymAccLocals.sym", "T1.KivSymDataSrc.symServer",
          "T1.KivSymSourceServer.symServer", "T1.kivOrvTraceCallback-symServer"}},
        // The assembler's own ".regServer", ".cpuServer" and ".target" and the information server's
        // ".target" stay unconnected.
        {"KivAsmOrvEmuWEX186\\A186", {"T1.kivOrvTraceCallback-asmServer", "WEX186\\A186.asm"}},
        // The unwinder's ".target" gate stays unconnected.
        {"T1.KivStack", {"T1.KivSymAccLocals.stack"}},
        {"T1.KivSymAccJoin", {"T1.KivEval-symAcc"}},
        {"T1.MainCommandHandler", {"T1.internalShell.commandHandler"}},
    };
    for (const auto& [server, gates] : layers)
        EXPECT_EQ(gatesOf(server, false), gates) << server;
    // Every trace layer's own gates bear the name "KivLo", made unique by the registry.
    KivLoTrace* trace = target->parts().loTrace;
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->name(), "T1.KivLoTrace186-server");
    EXPECT_EQ(trace->stateGate().connectedServer(), KivGateManager::instance()->findServer("T1.state"));
    for (const char* set :
         {"T1.KivComParserCpu", "T1.KivComParserMem", "T1.KivComParserBreak", "T1.KivComParserMapper"}) {
        const std::string name = set;
        const Names toEval = gatesOf("T1.KivEval", true);
        const Names toTarget = gatesOf("T1", true);
        EXPECT_NE(std::find(toEval.begin(), toEval.end(), name + ".kivEval"), toEval.end()) << set;
        EXPECT_NE(std::find(toTarget.begin(), toTarget.end(), name + ".kivTarget"), toTarget.end()) << set;
    }
    const Names toEval = gatesOf("T1.KivEval", false);
    EXPECT_NE(std::find(toEval.begin(), toEval.end(), "KivSetupDoc-kivEval"), toEval.end());
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivTarget186Test, ATraceDescriptionPutsASampleCacheBeforeTheTraceLayer) {
    auto target = makeTarget();
    target->setTraceDef(compileFixture("trace.def"));
    ASSERT_EQ(target->activate(true), 1);
    auto* cache =
        dynamic_cast<KivTraceSrcCache*>(KivGateManager::instance()->findServer("T1.KivTraceSrcCache-server"));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->chunk(), 16u) << "the emulator reads its trace memory in short blocks";
    EXPECT_EQ(connectedTo("T1.KivTraceSrcCache-traceSrc"), "T1.KivLoTrace186-server");
    const auto& slaves = target->graph()->slaveNames;
    const auto layer = std::find(slaves.begin(), slaves.end(), "T1.KivLoTrace186-server");
    const auto cacheAt = std::find(slaves.begin(), slaves.end(), "T1.KivTraceSrcCache-server");
    EXPECT_LT(layer, cacheAt) << "the cache joins after the layer and so goes before it";

    // The trace callback joins after the layer too, and reaches the 80186 servers.
    auto* callback =
        dynamic_cast<KivTraceCallback*>(KivGateManager::instance()->findServer("T1.kivOrvTraceCallback"));
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback, target->graph()->traceCallback);
    EXPECT_LT(layer, std::find(slaves.begin(), slaves.end(), "T1.kivOrvTraceCallback"));
    EXPECT_EQ(connectedTo("T1.kivOrvTraceCallback-target"), "T1");
    EXPECT_EQ(connectedTo("T1.kivOrvTraceCallback-kivLoCpu"),
              target->graph()->cpu != nullptr ? target->graph()->cpu->name() : "?");
    EXPECT_EQ(connectedTo("T1.kivOrvTraceCallback-kivEval"), "T1.KivEval");
    EXPECT_EQ(connectedTo("T1.kivOrvTraceCallback-state"), "T1.state");
    std::uint32_t value = 0;
    EXPECT_EQ(callback->EvalExpression("2*21", &value), 1u);
    EXPECT_EQ(value, 42u);

    // The trace cursor of the 80186 kind reads the cache with that callback; it joins between the two.
    auto* cursor =
        dynamic_cast<KivTraceCursor186*>(KivGateManager::instance()->findServer("T1.KivTraceCursor186"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getCallback(), callback);
    EXPECT_EQ(connectedTo("T1.KivTraceCursor186-traceSrc"), "T1.KivTraceSrcCache-server");
    EXPECT_LT(cacheAt, std::find(slaves.begin(), slaves.end(), "T1.KivTraceCursor186"));
    EXPECT_LT(std::find(slaves.begin(), slaves.end(), "T1.KivTraceCursor186"),
              std::find(slaves.begin(), slaves.end(), "T1.kivOrvTraceCallback"));
    EXPECT_GT(cursor->getFieldCount(), 0u) << "the description reached the cursor";

    EXPECT_EQ(target->activate(false), 1);
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.KivTraceSrcCache-server"), nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.kivOrvTraceCallback"), nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("T1.KivTraceCursor186"), nullptr);
}

// The cursor is named after its kind; the connection leaves the system variables to the activation,
// so there is one accessor of them, the one expressions read.
TEST_F(KivTarget186Test, TheCursorIsNamedAfterItsKindAndTheSystemAccessorIsMadeOnce) {
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    KivGateManager& names = *KivGateManager::instance();
    auto* cursor = dynamic_cast<KivTraceCursor186*>(names.findServer("T1.KivTraceCursor186"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor, target->graph()->traceCursor);
    EXPECT_EQ(cursor->getCallback(), target->graph()->traceCallback);
    EXPECT_EQ(connectedTo("T1.KivTraceCursor186-traceSrc"), "T1.KivTraceSrcCache-server");
    EXPECT_EQ(connectedTo("T1.KivTraceSrcCache-traceSrc"), "T1.KivLoTrace186-server");
    EXPECT_EQ(names.findServer("T1.KivTraceCursorOrvEmu"), nullptr);
    EXPECT_EQ(names.findServer("T1.KivSymAccSystem"), target->sysVars());
    EXPECT_EQ(names.findServer("T1.KivSymAccSystem:1"), nullptr);
    EXPECT_EQ(target->activate(false), 1);
    EXPECT_EQ(names.findServer("T1.KivTraceCursor186"), nullptr);
}

// Every 80186 target makes its assembler pair over the one module path, told apart by the registry;
// without the module (it lies in the program folder, not beside the test programs) the pair answers its
// defaults, and deactivation takes it away again.
TEST_F(KivTarget186Test, EachTargetMakesItsAssemblerPairUnderTheModulePath) {
    auto first = makeTarget("A1");
    auto second = makeTarget("A2");
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_EQ(first->activate(true), 1);
        ASSERT_EQ(second->activate(true), 1);
        const std::pair<KivTarget186*, const char*> targets[] = {{first.get(), ""}, {second.get(), ":1"}};
        for (const auto& [target, suffix] : targets) {
            const KivTarget186Graph& graph = *target->graph();
            ASSERT_NE(graph.assembler, nullptr);
            ASSERT_NE(graph.asmInfo, nullptr);
            EXPECT_EQ(graph.assembler->name(), std::string("KivAsmOrvEmuWEX186\\A186") + suffix);
            EXPECT_EQ(graph.asmInfo->name(), std::string("WEX186\\A186") + suffix);
            EXPECT_EQ(target->parts().assembler, graph.assembler);
            EXPECT_EQ(target->parts().asmInfo, graph.asmInfo);
            EXPECT_FALSE(graph.assembler->module) << "no 80186 assembler module beside the test programs";
            EXPECT_EQ(target->getAsmModule(), nullptr);
            KivInstrInfo info;
            info.kind = KivInstrInfo::Call;
            EXPECT_EQ(graph.asmInfo->getInfo(nullptr, 0x100, info), 0);
            EXPECT_EQ(info.kind, KivInstrInfo::None);
            char text[KivAsm::textSize] = "unchanged";
            const std::uint8_t code[8] = {0x90};
            EXPECT_EQ(graph.assembler->disassemble(code, text, {0x100, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0),
                      0);
        }
        ASSERT_EQ(second->activate(false), 1);
        ASSERT_EQ(first->activate(false), 1);
        for (const char* server : {"KivAsmOrvEmuWEX186\\A186", "WEX186\\A186", "WEX186\\A186:1"})
            EXPECT_EQ(KivGateManager::instance()->findServer(server), nullptr) << server;
        EXPECT_EQ(first->parts().asmInfo, nullptr);
    }
}

TEST_F(KivTarget186Test, PredefinedVariablesAskTheTargetAtEveryRead) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    EXPECT_EQ(text(*target, "__CPU_FAMILY__"), "186");
    EXPECT_EQ(text(*target, "__EMULATOR__"), "WEX186");
    EXPECT_EQ(text(*target, "__INTERFACE__"), "SERIAL");
    EXPECT_EQ(text(*target, "__TARGET_NAME__"), "T1");
    std::uint32_t version = 0;
    ASSERT_EQ(target->graph()->eval->evaluate("__VERSION__", version), 0);
    EXPECT_EQ(version, 100u) << "no version block";

    // Polled by hand from here on, so that nothing moves between two reads.
    KivLoCpuI186& cpu = *target->graph()->cpu;
    cpu.stopStatusPolling(1);
    target->rspServer()->setComm(&link);
    ASSERT_EQ(cpu.pollStatus(), 1);
    auto running = [&] {
        std::uint32_t value = 7;
        EXPECT_EQ(target->graph()->eval->evaluate("__CPU_RUNNING__", value), 0);
        return value;
    };
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(text(*target, "__CPU_STATE__"), "Stopped");
    ASSERT_GT(cpu.go(0), 0);
    EXPECT_EQ(running(), 1u) << "read again, not defined again";
    EXPECT_EQ(text(*target, "__CPU_STATE__"), "Running");
    ASSERT_GT(cpu.stop(), 0);
    EXPECT_EQ(running(), 0u);

    // The target's shells read the same variables, and its internal shell assigns through its evaluator.
    KivTargetShellLink shellLink("T1.testLink", target.get());
    std::string family;
    EXPECT_EQ(shellLink.getSysVar("__CPU_FAMILY__", family), 1);
    EXPECT_EQ(family, "186");
    std::vector<ShellSysVar> listed;
    ASSERT_TRUE(shellLink.listSysVars(listed));
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const ShellSysVar& v) {
        return v.name == "__EMULATOR__" && v.isText && v.text == "WEX186";
    }));
    EXPECT_FALSE(shellLink.setPollTiming(100, 10)) << "the 80186 CPU layer polls on its own timing";
    auto* shell = dynamic_cast<KivShell1*>(target->parts().internalShell);
    ASSERT_NE(shell, nullptr);
    std::ostringstream out;
    EXPECT_EQ(shell->execute("$$next = __VERSION__ + 1", &out), 1) << out.str();
    std::string next;
    ASSERT_EQ(shell->globals.get("$$next", next), 1) << out.str();
    EXPECT_EQ(next, "101");
    EXPECT_EQ(target->activate(false), 1);
}

// The Logging menu acts on an 80186 target's record-protocol log: On connects it to the window's stream,
// the status option reaches it, others are refused, Off disconnects it.
TEST_F(KivTarget186Test, LoggingMenuDrivesTheRecordProtocolLog) {
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    std::stringstream shown;
    KivOStream window(shown.rdbuf(), "T1:log.1");
    target->startLogging(&window);
    EXPECT_EQ(target->rspServer()->logGate().connectedServer(), &window);
    EXPECT_EQ(target->setLogOption("Status", "0"), 1);
    EXPECT_EQ(target->rspServer()->statusLogOption(), 0);
    EXPECT_EQ(target->setLogOption("TimerMode", "2"), 0);
    target->stopLogging();
    EXPECT_EQ(target->rspServer()->logGate().connectedServer(), nullptr);
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivTarget186Test, TheVersionKeepsTheLowSixteenBitsOfHighTimesHundredPlusLow) {
    EXPECT_EQ(KivTarget186::predefinedVersion(3u << 16 | 5), 305u);
    EXPECT_EQ(KivTarget186::predefinedVersion(700u << 16), 4464u);
    EXPECT_EQ(KivTarget186::predefinedVersion(0), 100u);
}

TEST_F(KivTarget186Test, TheSetupIsSavedAtDeactivationAndRestoredAtActivation) {
    const auto described = [](const char* text) {
        return [text](KivSetupContent& content) { content.description = text; };
    };
    {
        auto target = makeTarget();
        ASSERT_EQ(target->activate(true), 1);
        target->setupDoc().change(described("one"));
        const std::size_t size = target->setupDoc().saveBytes().size();
        ASSERT_EQ(target->activate(false), 1);
        char length[16];
        std::snprintf(length, sizeof length, "%08zX", size);
        EXPECT_EQ(entry("T1", "setup.SetupLen"), length);
        target->setupDoc().change(described("changed meanwhile"));
        ASSERT_EQ(target->activate(true), 1);
        EXPECT_EQ(target->setupDoc().content().description, "one");
        EXPECT_TRUE(target->setupDoc().isModified()) << "a restored setup has yet to be applied";
        target->setupDoc().change(described("last"));
    }
    // Destroying an active target deactivated it first, so its last setup was saved.
    {
        auto target = makeTarget();
        ASSERT_EQ(target->activate(true), 1);
        EXPECT_EQ(target->setupDoc().content().description, "last");
    }

    struct Case {
        const char* length;
        const char* bytes;
    };
    // A stored length that disagrees with the bytes, none, one beyond reason, and bytes that are no setup.
    const Case damaged[] = {
        {"0xA", "9 1 2 3 4 5 6 7 8 9"}, {"0x0", "0"}, {"0x7FFFFFFF", "1 5"}, {"0x3", "3 1 2 254"}};
    for (const Case& c : damaged) {
        profile.writeString("T1", "setup.SetupLen", c.length);
        profile.writeString("T1", "setup.SetupBuf", c.bytes);
        auto target = makeTarget();
        target->setupDoc().change(described("kept"));
        ASSERT_EQ(target->activate(true), 1);
        EXPECT_EQ(target->setupDoc().content().description, "kept") << c.length;
        target->clearStoredSettings();
        // Deactivation rewrites the keys; the next case writes its own.
    }
    EXPECT_TRUE(log.contains("stored setup of 2147483647 bytes refused"));
    EXPECT_TRUE(log.contains("stored setup refused: The setup file ends early"));
}

TEST_F(KivTarget186Test, DeactivatingAnInactiveTargetChangesNothing) {
    auto target = makeTarget();
    profile.writeString("T1", "setup.SetupLen", "0x2");
    EXPECT_EQ(target->activate(false), 1);
    EXPECT_EQ(entry("T1", "setup.SetupLen"), "0x2");
    EXPECT_FALSE(target->isActive());
}

// Without a connection there is no link to reset: a stored flag, set or clear, does not keep the
// activation from connecting, and the deactivation gives the connection back.
TEST_F(KivTarget186Test, ATargetWithoutAConnectionConnectsAtActivationWhateverTheFlag) {
    for (const char* stored : {"0", "1"}) {
        SCOPED_TRACE(stored);
        profile.writeString("GLOBAL", "T1.CommLayerConfigured", stored);
        auto target = makeTarget();
        ASSERT_EQ(target->isCommLayerConfigured(), stored[0] - '0');
        ASSERT_EQ(target->activate(true), 1);
        EXPECT_TRUE(target->isConnected()) << "activation connected it";
        EXPECT_NE(target->getState(), KivTarget::Error);
        EXPECT_EQ(target->activate(false), 1) << "the connection's emulator is given back";
        EXPECT_FALSE(target->isActive());
    }
}

// The manager connects a target with its stored settings before it activates it: the link is configured
// then, so the activation does not connect once more and the record server speaks through that link.
TEST_F(KivTarget186Test, AnActivationAfterTheManagersConnectionDoesNotConnectAgain) {
    auto target = makeTarget();
    target->setInConfig(true);
    ASSERT_EQ(target->connect(true), 1);
    target->setInConfig(false);
    EXPECT_EQ(target->isCommLayerConfigured(), 1);
    KivTargetOrvEmu& connection = *target;
    IOrvCom* link = connection.KivTargetOrvEmu::getOrvCom();
    ASSERT_NE(link, nullptr);
    const auto opened = [this] {
        const std::vector<std::string> lines = sysLog.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(": Opening communication channel") != std::string::npos;
        });
    };
    ASSERT_EQ(opened(), 1);

    ASSERT_EQ(target->activate(true), 1);
    EXPECT_EQ(opened(), 1) << "no second connection";
    EXPECT_EQ(connection.KivTargetOrvEmu::getOrvCom(), link);
    EXPECT_EQ(target->rspServer()->getComm(), link);
    EXPECT_EQ(target->getOrvCom(), link);
    EXPECT_EQ(target->activate(false), 1);
    target.reset();
    EXPECT_EQ(entry("GLOBAL", "T1.CommLayerConfigured"), "1") << "kept for the next start";
}

TEST_F(KivTarget186Test, TheStatusThreadReachesTheEmulatorAndSetsItUp) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    target->rspServer()->setComm(&link);
    ASSERT_TRUE(eventually([&] {
        std::string info;
        return target->getProperty("INFO", info) && info.starts_with("Firmware ver=21");
    }));
    std::string width;
    EXPECT_TRUE(target->getProperty("BUSWIDTH", width));
    EXPECT_EQ(width, "16");
    EXPECT_EQ(target->getOrvCom(), &link);
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivTarget186Test, TheSetupIsAppliedWhenTheEmulatorIsSetUpAndBeforeEveryRun) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    target->rspServer()->setComm(&link);
    // The status thread applies the setup while it sets the emulator up; a run before it is done would
    // meet that apply's records among its own.
    ASSERT_TRUE(eventually([&] {
        return target->graph()->cpu->control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) == KivLoCpuI186::SetUp &&
               !emulator.eventImage().empty();
    }));
    EXPECT_EQ(emulator.eventImage()[0], 0x40) << "the default setup: trace on when the CPU runs";

    target->setupDoc().change([](KivSetupContent& content) {
        content.connections = {{"e1", "break"}};
        content.counter1 = 0x1234;
    });
    gui.take();
    ASSERT_GE(target->graph()->cpu->go(0), 0);
    const std::vector<std::uint8_t> image = emulator.eventImage();
    ASSERT_EQ(image.size(), KivLoDrmI186::eventImageSize);
    EXPECT_EQ(image[0], 0) << "trace no longer switched on by the run";
    EXPECT_EQ(image[26], 0x12);
    EXPECT_EQ(image[27], 0x34);
    EXPECT_EQ(image, target->graph()->drm->eventImage());
    const auto requests = gui.ofCode(21);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "T1|X") << "the main thread marks the setup applied";
    target->graph()->cpu->stop();
    EXPECT_EQ(target->activate(false), 1);
}

// The program's symbols as a compiler's OXF file gives them, converted by the converter: inner (near) at
// 0x2100, middle and outer (far) at 0x2200 and 0x3000.
const char* const stackProgramOxf =
    "Module.0{\r\nname=\"stack186\";\r\nlanguage=c;\r\n}\r\n"
    "Type.0{\r\nkind=function;\r\ntype=int;\r\n}\r\n"
    "Type.1{\r\nkind=function;\r\ntype=int;\r\nattributes=2;\r\n}\r\n"
    "Symbol.0{\r\nname=\"inner\";\r\naddress=0x2100;\r\ntype=@Type.0;\r\n}\r\n"
    "Symbol.1{\r\nname=\"middle\";\r\naddress=0x2200;\r\ntype=@Type.1;\r\n}\r\n"
    "Symbol.2{\r\nname=\"outer\";\r\naddress=0x3000;\r\ntype=@Type.1;\r\n}\r\n";

// The unwinder the activation made walks a stack written into the simulated emulator's memory, reading
// registers and memory over the record protocol, and WHERE lists the same frames.
TEST_F(KivTarget186Test, TheUnwinderWalksTheEmulatorsStackAndWhereListsIt) {
    struct Installed {
        Installed() { installTargetCommandSets(KIV_BIN_DIR); }
        ~Installed() { removeTargetCommandSets(); }
    } installed;
    sim::Ice186 emulator;
    // Stopped in inner at 0200:0110 with SS 0080 and BP 0100 (the emulator maps its first 4 KB): inner
    // returns near to 0200:0210 in middle, middle far to 0300:0010 in outer, whose saved BP of 0 ends the
    // chain.
    const auto word = [&](std::uint32_t address, std::uint16_t value) {
        emulator.memory()[address] = static_cast<std::uint8_t>(value);
        emulator.memory()[address + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    word(0x900, 0x0200);
    word(0x902, 0x0210);
    word(0xA00, 0x0300);
    word(0xA02, 0x0010);
    word(0xA04, 0x0300);
    word(0xB00, 0);
    emulator.registers()[KivLoCpuI186::CS] = 0x0200;
    emulator.registers()[KivLoCpuI186::IP] = 0x0110;
    emulator.registers()[KivLoCpuI186::SS] = 0x0080;
    emulator.registers()[KivLoCpuI186::BP] = 0x0100;
    sim::Ice186Link link{emulator};

    std::ofstream(folder.file("stack186.oxf"), std::ios::binary) << stackProgramOxf;
    const std::string database = folder.file("stack186.kdb");
    bool converted = false;
    captureOutput(
        {std::string(KIV_BIN_DIR) + "/Filverto", "-q", "-c", "-o", database, folder.file("stack186.oxf")},
        &converted);
    ASSERT_TRUE(converted);

    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    target->rspServer()->setComm(&link);
    ASSERT_TRUE(eventually([&] {
        std::string info;
        return target->getProperty("INFO", info) && info.starts_with("Firmware ver=21");
    }));
    ASSERT_EQ(target->graph()->symbols->open(database), 0);
    auto* stack = dynamic_cast<KivStackFrame*>(target->parts().callStack);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(target->graph()->stack, stack);
    EXPECT_STREQ(stack->getStackSpec(), "+2;SS:SP");

    struct Frame {
        std::uint32_t pc, sp;
        std::string name;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames;
    for (std::int32_t level = 0; level < 10 && stack->getStackFrame(level, true); ++level)
        frames.push_back({stack->getFramePC(), stack->getFrameSP(), stack->getName()});
    EXPECT_TRUE(frames == (std::vector<Frame>{
                              {0x2110, 0x900, "inner"}, {0x2210, 0xA00, "middle"}, {0x3010, 0xB00, "outer"}}))
        << frames.size();

    auto* root = static_cast<KivCommand*>(target->parts().commandHandler);
    ASSERT_NE(root, nullptr);
    std::ostringstream out;
    root->execute("WHERE", nullptr, &out);
    const std::string listed = out.str();
    const std::size_t inner = listed.find(" = inner+0x10\n"), middle = listed.find(" = middle+0x10\n"),
                      outer = listed.find(" = outer+0x10\n");
    EXPECT_NE(inner, std::string::npos) << listed;
    EXPECT_LT(inner, middle) << listed;
    EXPECT_LT(middle, outer) << listed;
    EXPECT_NE(outer, std::string::npos) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivTarget186Test, TheManagerBuildsAnEightySixTargetForItsKind) {
    KivManager targets;
    const KivTargetKind* kind = KivManager::kindTable();
    while (kind->configName != nullptr && std::string(kind->configName) != "xxxWEX186P")
        ++kind;
    ASSERT_NE(kind->configName, nullptr);
    KivTarget* target = targets.createTarget("P1", *kind);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(dynamic_cast<KivTarget186*>(target), nullptr);
    EXPECT_EQ(target->getOrvEmuTarget(), nullptr);
}

// The sets the program registers at start join an 80186 target's chain at their places, each wired to the
// target's servers; the gates are read back from the registry.
TEST_F(KivTarget186Test, TheProgramsCommandSetsFormTheChainInItsOrder) {
    struct Installed {
        Installed() { installTargetCommandSets(KIV_BIN_DIR); }
        ~Installed() { removeTargetCommandSets(); }
    } installed;
    auto target = makeTarget();
    ASSERT_EQ(target->activate(true), 1);
    // The chain in its order, as the slave list holds it behind the symbol side.
    // The stand-in family's processor has a trace description, so the TRACE set stands in its place.
    const std::vector<std::string> chain = {
        "T1.MainCommandHandler",    "T1.KivComParserGui",      "T1.KivComParserCpu",
        "T1.KivComParserMem",       "T1.KivComParserFileIO",   "T1.KivComParserBreak",
        "T1.KivComParserHLL",       "T1.KivComParserTrace",    "T1.KivComParserMapper",
        "T1.KivComParserHSetup",    "T1.KivComParserCoverage", "T1.KivComParserDebug",
        "T1.KivComParserCommDebug", "T1.KivComParserMulti"};
    const std::vector<std::string>& names = target->graph()->slaveNames;
    const auto head = std::find(names.begin(), names.end(), chain.front());
    ASSERT_LE(chain.size(), static_cast<std::size_t>(names.end() - head));
    EXPECT_EQ(std::vector<std::string>(head, head + static_cast<std::ptrdiff_t>(chain.size())), chain);
    EXPECT_EQ(names.back(), "KivTerm") << "the terminal follows the chain";
    // Every set is linked to the next, and to the evaluator, the universe and the target; the last one
    // ends the chain.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(connectedTo(chain[i] + ".nextHandler"), i + 1 < chain.size() ? chain[i + 1] : "-")
            << chain[i];
        EXPECT_EQ(connectedTo(chain[i] + ".log"), "-") << chain[i];
        if (i == 0)
            continue;
        // The raw-record set reads its values as typed: its inherited evaluator stays unconnected.
        if (chain[i] != "T1.KivComParserCommDebug") {
            EXPECT_EQ(connectedTo(chain[i] + ".kivEval"), "T1.KivEval") << chain[i];
        }
        EXPECT_EQ(connectedTo(chain[i] + ".kivTarget"), "T1") << chain[i];
    }
    // Each set's own gates to the layers and servers.
    const std::pair<const char*, const char*> gates[] = {
        {"T1.KivComParserGui.state", "T1.state"},
        {"T1.KivComParserGui.cpu", "T1.I186cpu"},
        {"T1.KivComParserCpu.cpu", "T1.I186cpu"},
        {"T1.KivComParserCpu.kivLoDrm", "T1.I186drm"},
        {"T1.KivComParserMem.asm", "KivAsmOrvEmuWEX186\\A186"},
        {"T1.KivComParserBreak.kivLoDrm", "T1.I186drm"},
        {"T1.KivComParserBreak.state", "T1.state"},
        {"T1.KivComParserBreak.kivLoCpu", "T1.I186cpu"},
        {"T1.KivComParserBreak.kivSym", "T1.KivSym"},
        {"T1.KivComParserHLL.stack", "T1.KivStack"},
        {"T1.KivComParserHLL.source", "T1.KivSymSourceServer"},
        {"T1.KivComParserHLL.asmInfo", "WEX186\\A186"},
        {"T1.KivComParserHLL.cpu", "T1.I186cpu"},
        {"T1.KivComParserHLL.kivLoDrm", "T1.I186drm"},
        {"T1.KivComParserHLL.sym", "T1.KivSym"},
        {"T1.KivComParserHLL.symAcc", "T1.KivSymAccJoin"},
        {"T1.KivComParserDebug.kivCommand", "T1.MainCommandHandler"},
        {"T1.internalShell.commandHandler", "T1.MainCommandHandler"},
        {"T1.internalShell.targetGate", "T1.internalShell.targetLink"},
        {"T1.internalShell.stateGate", "T1.internalShell.stateLink"},
    };
    for (const auto& [gate, server] : gates)
        EXPECT_EQ(connectedTo(gate), server) << gate;

    // The help walks the whole chain, the TRACE set's part with it.
    std::ostringstream out;
    auto* root = static_cast<KivCommand*>(target->parts().commandHandler);
    ASSERT_NE(root, nullptr);
    root->help(&out, nullptr);
    for (const char* title :
         {"Graphical user interface", "CPU control", "File I/O", "High Level Language access",
          "Plugin and maintenance commands", "Multiple CPU execution control"})
        EXPECT_NE(out.str().find(title), std::string::npos) << title;
    EXPECT_NE(out.str().find("TRACE access"), std::string::npos);
    EXPECT_EQ(target->activate(false), 1);
}

// Each processor type brings the registers of its peripheral control block into the register manager
// and the peripheral accessor; choosing another type first removes those of the earlier one.
TEST_F(KivTarget186Test, TheProcessorTypeFillsTheRegisterManagerAfresh) {
    auto target = makeTarget();
    target->setProperty("CpuType", "ec");
    ASSERT_EQ(target->activate(true), 1);
    auto names = [&] {
        std::vector<std::string> loaded;
        KivRegManager& registers = *target->regManager();
        for (int i = registers.firstRegister(); i >= 0; i = registers.nextRegister(i)) {
            RegDef reg;
            registers.getRegister(i, &reg);
            int group = -1;
            char groupName[40] = "";
            if (registers.getMembership(i, 0, &group) != 0)
                registers.getGroupName(group, groupName, sizeof groupName);
            loaded.push_back(std::string(reg.name) + "@" + std::to_string(reg.space) + "/" + groupName);
        }
        return loaded;
    };
    auto defined = [&](const char* name) {
        KivExprValue key;
        return target->graph()->pcbSymAcc->parseKey(&key, name);
    };
    const std::vector<std::string> ec = names();
    ASSERT_EQ(ec.size(), 14u);
    EXPECT_EQ(ec.front(), "RELREG@3/PCB");
    EXPECT_EQ(ec.back(), "WDTRLDH@3/Watchdog");
    EXPECT_TRUE(defined("WDTRLDH"));
    EXPECT_TRUE(defined("UMCS"));
    EXPECT_FALSE(defined("AX")) << "core registers are the CPU layer's";

    target->setCpuType("xl");
    const std::vector<std::string> xl = names();
    ASSERT_EQ(xl.size(), 13u) << "nothing of the EC is left";
    EXPECT_EQ(xl.back(), "PDCON@3/Power");
    EXPECT_FALSE(defined("WDTRLDH"));
    EXPECT_TRUE(defined("PDCON"));

    // The 8086 has no peripheral control block.
    target->setCpuType("8086");
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(defined("UMCS"));
    EXPECT_EQ(target->activate(false), 1);
    EXPECT_EQ(target->regManager(), nullptr) << "the deactivation deletes the manager";
}

} // namespace
