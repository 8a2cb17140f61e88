// Activating module targets connected through the real broker to the emulator without hardware: the
// object graph, its names and gates, the memory map, and its release.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KivAsm/KivAsmInfo.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCommand/KivComParser.h"
#include "KivCommand/KivComParserTargetDep.h"
#include "KivCommand/KivCommandChain.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetFamily.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivStack/KivStackFrameC166.h"
#include "KivStack/KivStackFrameC50.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivTerm/KivTermNull.h"
#include "ModuleTargetRig.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "core/AutoRefresh.h"
#include "core/DefManager.h"
#include "core/KivGate.h"
#include "core/OrvAPILocator.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvTerminal.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "platform/Library.h"
#include "platform/MessageSink.h"

namespace {

// Looks a name up in the process-wide gate manager. The tests read a null result as "no server of
// this name is registered", which is how they show that activation has not run or that release was
// complete.
KivServer* server(const std::string& name) {
    return KivGateManager::instance()->findServer(name);
}

// Each test gets a fresh fixture, so the captured log and the recorded message boxes start anew.
// The broker folder, the definitions pointer and the message sink belong to the process, though,
// so what the constructor installs there the destructor has to take out again where it points into
// this object.
class KivTargetActivateTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the address of the manager handed to
    // the targets is that of a finished object. The sink answers Cancel at once, which keeps a
    // message box from stopping an unattended run, and keeps the request for inspection.
    KivTargetActivateTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&manager);
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerCancel);
        });
    }
    // This body runs before the members are destroyed. The sink lambda holds a pointer to the
    // fixture and the targets' definitions point at its manager, so both are detached while those
    // members still exist. The targets themselves are locals of the test bodies and are already
    // gone.
    ~KivTargetActivateTest() override {
        platform::setMessageSink(previous);
        KivTargetOrvEmu::setDefinitions(nullptr);
    }
    // Selects the Cortex definitions with the Voidrel emulator, the pair most tests here build on,
    // then connects. An interface of "*" and a target's name, such as "*S1", shares that target's
    // link. A failed ASSERT here leaves this helper but not the calling test, which goes on to its
    // own check of activate().
    void connect(KivTargetOrvEmu& target, const char* interface = "None") {
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", interface);
        ASSERT_EQ(target.connect(false), 1);
    }

    ProgramLogCapture log;
    RecordingGuiRequests gui;
    DefManager manager{KIV_BIN_DIR};
    std::vector<platform::MessageRequest> boxes;
    platform::MessageSink previous;
};

// Connecting comes before activation: a target that was just constructed has no emulator, so both
// directions return 0 and neither registers a layer such as "N1.state" nor creates an activation
// object.
TEST_F(KivTargetActivateTest, WithoutAnEmulatorNothingIsBuilt) {
    KivTargetOrvEmu target("N1", orvEmuKind);
    EXPECT_EQ(target.activate(true), 0);
    EXPECT_EQ(target.activate(false), 0);
    EXPECT_FALSE(target.isActive());
    EXPECT_EQ(target.activation(), nullptr);
    EXPECT_EQ(server("N1.state"), nullptr);
    EXPECT_EQ(target.slaves().size(), 0u);
}

TEST_F(KivTargetActivateTest, ShippedTargetGetsItsLayersNamedAndWired) {
    // Both snapshots are taken before the target is constructed, so the differences at the end of
    // the test also count the server and gates the target brings along itself. The flag selects
    // gates when true and servers when false.
    const std::vector<std::string> serversBefore = registryNames(false);
    const std::vector<std::string> gatesBefore = registryNames(true);
    KivTargetOrvEmu target("T1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_TRUE(target.isActive());
    EXPECT_EQ(target.getState(), KivTarget::Normal);
    ASSERT_NE(target.getOrvEmu(), nullptr);
    EXPECT_TRUE(log.contains("KivTargetOrvEmu::activate(TRUE)  - BEGIN"));
    EXPECT_TRUE(log.contains("EmuLayer  logo: "));
    EXPECT_TRUE(log.contains("CommLayer name: CVoidrel"));
    EXPECT_TRUE(log.contains("KivTargetOrvEmu::activate  - END"));
    EXPECT_FALSE(log.contains("No code memory defined"));

    // The reference points into the activation object, which activate(false) destroys. Nothing may
    // go through it after the deactivation further down.
    const KivTargetActivation& graph = *target.activation();
    // The layers in the order activation records them. The list is compared as a whole, so a layer
    // built earlier or later than here fails the test just as an absent one does.
    // T1.KivSymAccSystem is not in it although a gate below leads to it, because it belongs to the
    // connection and not to the activation.
    const std::vector<std::string> slaves = {"T1.addrUniv",
                                             "T1.state",
                                             "T1.drm",
                                             "T1.cpuSymAcc",
                                             "T1.kivLoCpuOrvEmu",
                                             "T1.memCpu",
                                             "T1CpuAddress.memCpu",
                                             "T1Memory",
                                             "T1CpuAddressMemory",
                                             "T1CpuAddress",
                                             "T1CpuAddress:1",
                                             "T1.devSymAcc",
                                             "T1.KivSym",
                                             "T1.KivSymSourceServer",
                                             "T1.KivSymDataSrc",
                                             "T1.KivEval",
                                             "T1.KivSymAccUser",
                                             "T1.KivSymAccGlobals",
                                             "T1.KivSymAccLocals",
                                             "T1.KivSymAccJoin",
                                             "T1.KivStack",
                                             "T1.KivStackSymTarget",
                                             "KivAsmOrvEmuACortex",
                                             "ACortex",
                                             "KivTerm",
                                             "T1.MainCommandHandler",
                                             "T1.KivComParserCpu",
                                             "T1.KivComParserMem",
                                             "T1.KivComParserBreak",
                                             "T1.KivComParserMapper"};
    EXPECT_EQ(graph.slaveNames, slaves);
    EXPECT_EQ(target.slaves().size(), slaves.size());
    for (const std::string& name : slaves)
        EXPECT_NE(server(name), nullptr) << name;
    // These servers are registered too but stand outside the list of slaves. Their removal is not
    // checked by name later; it is the final count of servers that would show one left behind.
    for (const char* name : {"T1.term-in", "T1.term-out", "T1.internalShell", "KivTermStreamBuf"})
        EXPECT_NE(server(name), nullptr) << name;

    // Pairs of a gate and the server it must lead to, with "-" for a gate that is connected to
    // nothing. The shipped memory has no cache, so a space's dataSrc and cacheDataSrc gates both
    // end at T1Memory. The numbered elem gates fix the place of the accessors within the joined
    // one, from the user's symbols at 0 to the system variables at 5.
    const std::pair<const char*, const char*> gates[] = {
        {"T1.addrUniv-cpu", "T1.kivLoCpuOrvEmu"},
        {"T1.addrUniv-stack", "T1.KivStack"},
        {"T1.kivLoCpuOrvEmu.drm", "T1.drm"},
        {"T1.kivLoCpuOrvEmu.state", "T1.state"},
        {"T1.memCpu.cpu", "T1.kivLoCpuOrvEmu"},
        {"T1CpuAddress.memCpu.dataSrc", "T1.memCpu"},
        {"T1CpuAddress.memCpu.cacheDataSrc", "T1.memCpu"},
        {"T1Memory.state", "T1.state"},
        {"T1CpuAddressMemory.dataSrc", "T1Memory"},
        {"T1CpuAddressMemory.cacheDataSrc", "T1Memory"},
        {"T1CpuAddress.dataSrc", "T1Memory"},
        {"T1CpuAddress:1.dataSrc", "T1Memory"},
        {"T1.cpuSymAcc.addrUniv", "T1.addrUniv"},
        {"T1.cpuSymAcc.state", "T1.state"},
        {"T1.devSymAcc.addrUniv", "T1.addrUniv"},
        {"T1.devSymAcc.state", "T1.state"},
        {"T1.symGate", "T1.KivSym"},
        {"T1.KivSym-state", "T1.state"},
        {"T1.KivSymSourceServer.symServer", "T1.KivSym"},
        {"T1.KivSymSourceServer.state", "T1.state"},
        {"T1.KivSymDataSrc.symServer", "T1.KivSym"},
        {"T1.KivSymAccGlobals.sym", "T1.KivSym"},
        {"T1.KivSymAccGlobals.addrUniv", "T1.addrUniv"},
        {"T1.KivSymAccGlobals.memory", "T1Memory"},
        {"T1.KivSymAccLocals.sym", "T1.KivSym"},
        {"T1.KivSymAccLocals.stack", "T1.KivStack"},
        {"T1.KivStack.cpu", "T1.kivLoCpuOrvEmu"},
        {"T1.KivStack.mem", "T1Memory"},
        {"T1.KivStack.state", "T1.state"},
        {"T1.KivStack.symGate", "T1.KivSym"},
        {"T1.KivStack.target", "T1"},
        {"T1.KivStackSymTarget.kivStack", "T1.KivStack"},
        {"T1.KivSym-target", "T1.KivStackSymTarget"},
        {"T1.KivSymAccUser.addrUniv", "T1.addrUniv"},
        {"T1.KivSymAccJoin.elem0", "T1.KivSymAccUser"},
        {"T1.KivSymAccJoin.elem1", "T1.KivSymAccLocals"},
        {"T1.KivSymAccJoin.elem2", "T1.KivSymAccGlobals"},
        {"T1.KivSymAccJoin.elem3", "T1.devSymAcc"},
        {"T1.KivSymAccJoin.elem4", "T1.cpuSymAcc"},
        {"T1.KivSymAccJoin.elem5", "T1.KivSymAccSystem"},
        {"T1.KivSymAccSystem.addrUniv", "T1.addrUniv"},
        {"T1.KivSymAccSystem.state", "-"},
        {"T1.KivEval-symAcc", "T1.KivSymAccJoin"},
        {"T1.KivEval-symServer", "T1.KivSym"},
        {"T1.KivEval-addrUniv", "T1.addrUniv"},
        {"T1.internalShell.commandHandler", "T1.MainCommandHandler"},
        {"T1.internalShell.insGate", "T1.term-in"},
        {"T1.internalShell.outsGate", "T1.term-out"},
        {"T1.internalShell.targetGate", "T1.internalShell.targetLink"},
        {"T1.internalShell.targetLink-target", "T1"},
        {"T1.internalShell.stateGate", "T1.internalShell.stateLink"},
        {"T1.internalShell.stateLink-state", "T1.state"},
        {"T1.MainCommandHandler.nextHandler", "T1.KivComParserCpu"},
    };
    for (const auto& [gate, expected] : gates)
        EXPECT_EQ(connectedTo(gate), expected) << gate;

    // Memory written through the universe lands in the emulator; a register read through it comes back.
    auto* universe = static_cast<CpuAddressUniverseOrvEmu*>(graph.universe);
    const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    // Written through the universe but read back straight from the emulator below, so the bytes
    // can match only if the write passed through the whole chain of space and memory layer.
    ASSERT_GE(universe->writeData(CpuAddress{0x20000010, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, 4, bytes, 0), 0);
    std::uint8_t seen[4] = {};
    ASSERT_EQ(target.emulator()->MemRead(0, 1, 0x20000010, 4, seen), ORV_EMU_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
    // One address space: an address without a space, as a program's symbols give it, reads the same.
    std::fill(std::begin(seen), std::end(seen), 0);
    // The buffer was cleared just before, so the comparison cannot succeed on bytes left from the
    // first read.
    ASSERT_GE(universe->readData(CpuAddress{0x20000010, CPU_ADDR_LINEAR, CPU_SPACE_MEMORY}, 4, seen, 0, true),
              0);
    EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
    const std::uint32_t index = 2;
    const std::uint32_t value = 0xCAFE0042;
    // The register is set behind the layers' back, directly in the emulator, so the value seen
    // through the universe must have been fetched from there.
    ASSERT_EQ(target.emulator()->CpuRegListSet(1, &index, &value), ORV_EMU_OK);
    graph.cpu->pollStatus(); // registers are read once the layer knows the CPU is powered and stopped
    std::uint32_t read = 0;
    // For a register the count is in registers, not bytes: a count of 1 fills the whole 32-bit
    // variable. Had one byte been copied, the zeroed variable could not compare equal to
    // 0xCAFE0042.
    ASSERT_GE(universe->readData(CpuAddress{2, CPU_ADDR_REGISTER, CPU_SPACE_REG}, 1, &read, 0, false), 0);
    EXPECT_EQ(read, value);

    // Memory, code memory, the stack pointer and the Cortex's event unit are there; trace, virtual I/O and
    // performance analysis (the emulator measures nothing) are not.
    const std::uint32_t features = target.kind().featureMask;
    // The mask picks the bits that are checked and the right side those that must be set, 0x0D62
    // together. The rest of the mask, 0x1091, must therefore be clear; it includes 0x0001 for
    // trace and 0x0010 for virtual I/O. Bits outside 0x1DF3 are not looked at.
    EXPECT_EQ(features & 0x1DF3, 0x0002u | 0x0100 | 0x0020 | 0x0040 | 0x0400 | 0x0800);
    // The one shipped memory serves both uses but is reached through two spaces, 5 for code and 6
    // for data, which are the servers T1CpuAddress and T1CpuAddress:1 in the list above.
    EXPECT_EQ(target.getDefaultCodeSpace(), 5);
    EXPECT_EQ(target.getDefaultDataSpace(), 6);

    ASSERT_NE(graph.autoRefresh, nullptr);
    EXPECT_EQ(graph.autoRefresh->owner(), &target);

    // A second activation builds nothing more.
    EXPECT_EQ(target.activate(true), 1);
    EXPECT_EQ(target.slaves().size(), slaves.size());

    // Deactivation takes down more than the graph: the emulator and the link are given up as well,
    // so the target has to connect again before it can be activated again.
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_FALSE(target.isActive());
    EXPECT_EQ(target.getState(), KivTarget::Shutdown);
    EXPECT_EQ(target.emulator(), nullptr);
    EXPECT_EQ(target.getOrvCom(), nullptr);
    EXPECT_EQ(target.activation(), nullptr);
    EXPECT_EQ(target.slaves().size(), 0u);
    EXPECT_TRUE(log.contains("KivTargetOrvEmu::activate(FALSE) - BEGIN"));
    std::string saved;
    EXPECT_TRUE(target.getProperty("OrvEmuParam_PcIndex", saved)); // the emulator's parameters survive it
    // The target's own gates stay, and so does its system-variable accessor with its two gates: it
    // lives as long as the connection.
    EXPECT_EQ(registryNames(true).size(), gatesBefore.size() + 6 + 2);
    for (const std::string& name : slaves)
        EXPECT_EQ(server(name), nullptr) << name;
    // The two servers left over are the target and its system-variable accessor. With the count
    // this exact, the terminal streams and the internal shell must be gone as well.
    EXPECT_EQ(registryNames(false).size(), serversBefore.size() + 2);
}

// The shipped definitions copied into the folder, the processor naming the test assembler module; the
// module's path.
// The shipped definitions in the folder, the Cortex processor's assembler record replaced by the one given
// (none when empty).
void definitionsWithAsmRecord(const TempFolder& folder, const std::string& record) {
    std::filesystem::copy(std::string(KIV_BIN_DIR) + "/def", folder.path() / "def",
                          std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::directory_iterator(KIV_BIN_DIR))
        if (entry.path().extension() == ".def")
            std::filesystem::copy(entry.path(), folder.path() / entry.path().filename());
    const std::filesystem::path cpu = folder.path() / "def" / "Cortex" / "CortexM3cpu.def";
    std::ifstream shipped(cpu);
    std::ostringstream kept;
    // The rfind with position 0 tests only the start of the line, so a line that mentions "Asm "
    // further along is kept.
    for (std::string line; std::getline(shipped, line);)
        if (line.rfind("Asm ", 0) != 0)
            kept << line << '\n';
    // The same path is opened for writing next, which truncates it. The text to keep is already in
    // memory by then, and the reading stream lets go of the file first.
    shipped.close();
    // The unnamed stream is flushed and closed at the end of this statement, so a DefManager made
    // afterwards reads the complete file.
    std::ofstream(cpu) << kept.str() << record;
}

// Returns the module's full path because activation builds names from it: the module's server is
// called exactly this, and the assembler's is the same text behind "KivAsmOrvEmu".
std::string definitionsWithAssembler(const TempFolder& folder) {
    std::string module = std::string(KIV_TESTLIB_DIR) + "/testmod_armasm.dll";
    // The record is written on one line, like the shipped one it replaces. Its alignment of 2 and
    // its Mode parameter are the values the activation test later finds in the assembler server
    // and in the module.
    definitionsWithAsmRecord(folder, "Asm { Ident = \"THUMB\"; Dll = \"" + module +
                                         "\"; AddressAllignment = 2; Param { Name = \"Mode\"; Value = "
                                         "\"THUMB\"; } }\n");
    return module;
}

// A breakpoint's attribute carries the byte order the code memory reports at its address, and none where
// the memory reports none.
TEST_F(KivTargetActivateTest, BreakpointAttributesTakeTheCodeMemorysByteOrder) {
    KivTargetOrvEmu target("BO1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    KivDataSrc* code = target.activation()->codeDataSrc;
    ASSERT_NE(code, nullptr);
    // What the debug-resource layer asks when it composes a breakpoint's attribute.
    EXPECT_EQ(target.memoryByteOrder(0x100), 0u) << "the shipped memory names no order";
    // Two neighbouring ranges get opposite orders, and the space above 0x2FF gets none. Asking at
    // 0x180, 0x280 and 0x380 then meets the first range, the second and neither, which gives
    // 0x200, 0x400 and 0.
    ASSERT_EQ(code->setAttr(0x100, 0x1FF, KIV_ATTR_BIG_ENDIAN), 1);
    ASSERT_EQ(code->setAttr(0x200, 0x2FF, KIV_ATTR_LITTLE_ENDIAN), 1);
    EXPECT_EQ(target.memoryByteOrder(0x180), 0x200u);
    EXPECT_EQ(target.memoryByteOrder(0x280), 0x400u);
    EXPECT_EQ(target.memoryByteOrder(0x380), 0u);
    EXPECT_EQ(target.activate(false), 1);
}

// The macro hooks around a flash load run in the active target's own command shell; once the target is
// inactive there is none to run them in.
TEST_F(KivTargetActivateTest, FlashLoadHooksRunInTheTargetsOwnShell) {
    KivTargetOrvEmu target("FL1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    // The command stores one byte, and the emulator is read on the very next statement, so
    // runScript has to have finished the line by the time it returns.
    target.flashAccess().runScript("SB 0x20000010 = 0x5A");
    std::uint8_t byte = 0;
    ASSERT_EQ(target.emulator()->MemRead(0, 1, 0x20000010, 1, &byte), ORV_EMU_OK);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(target.activate(false), 1);
    target.flashAccess().runScript("SB 0x20000010 = 0x33"); // nothing to run it in, and no crash
}

TEST_F(KivTargetActivateTest, AProcessorWithAnAssemblerModuleGetsTheModuleServers) {
    TempFolder folder;
    const std::string module = definitionsWithAssembler(folder);
    // Declared before the target, so it is destroyed after it: the target takes its definitions
    // from this manager while it lives.
    DefManager definitions{folder.path().string()};
    KivTargetOrvEmu::setDefinitions(&definitions);
    const std::vector<std::string> serversBefore = registryNames(false);
    const std::vector<std::string> gatesBefore = registryNames(true);
    KivTargetOrvEmu target("A1", orvEmuKind);
    const std::string assemblerName = "KivAsmOrvEmu" + module;
    // Several rounds on one target show that the names come free again each time. The servers are
    // named after the module's path and not after the target, so one left from an earlier round
    // would stand in the way of the next. Connecting belongs inside the loop, since deactivation
    // ends the connection.
    for (int cycle = 0; cycle < 3; ++cycle) {
        connect(target);
        ASSERT_EQ(target.activate(true), 1);
        const KivTargetActivation& graph = *target.activation();
        // The activation holds the assembler by its base type. The cast gives null when activation
        // fell back to the base server, so the check that follows proves that the module was
        // bound.
        auto* assembler = dynamic_cast<KivAsmOrvEmu*>(graph.assembler);
        ASSERT_NE(assembler, nullptr);
        ASSERT_TRUE(assembler->module);
        EXPECT_EQ(assembler->name(), assemblerName);
        EXPECT_EQ(assembler->alignment, 2u);
        char mode[ORV_TEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(assembler->module->ParamGetValue("Mode", mode), 1);
        EXPECT_STREQ(mode, "THUMB");
        // The comparison is between IOrvObject pointers. Converting the module's pointer to that
        // type first lets both sides name the same base object.
        EXPECT_EQ(target.getAsmModule(), static_cast<IOrvObject*>(assembler->module.get()));
        ASSERT_NE(graph.asmInfo, nullptr);
        EXPECT_EQ(target.parts().asmInfo, graph.asmInfo);
        // Two servers are wired here: the assembler server, whose gates lead to symbols,
        // addresses, registers and processor, and the module's own server, which points back to
        // the assembler and to the target's memory.
        const std::pair<std::string, std::string> gates[] = {
            {assemblerName + ".symServer", "A1.KivSym"},
            {assemblerName + ".addrUniv", "A1.addrUniv"},
            {assemblerName + ".regServer", "A1.devSymAcc"},
            {assemblerName + ".cpuServer", "A1.kivLoCpuOrvEmu"},
            {assemblerName + ".target", "A1"},
            {module + ".asm", assemblerName},
            {module + ".target", "A1"},
            {module + ".dataSrc", "A1Memory"},
            {module + ".cpu", "A1.kivLoCpuOrvEmu"},
            {"A1.KivComParserMem.asm", assemblerName},
        };
        for (const auto& [gate, expected] : gates)
            EXPECT_EQ(connectedTo(gate), expected) << gate;
        // The information server reads the emulator's memory: a Thumb BL at 0x20000000.
        const std::uint8_t call[4] = {0x00, 0xF0, 0x02, 0xF8};
        // The instruction is placed in the emulator directly and getInfo is given just its
        // address, so the classification as a call depends on the information server fetching the
        // bytes by itself.
        ASSERT_EQ(target.emulator()->MemWrite(0, 1, 0x20000000, 4, call), ORV_EMU_OK);
        KivInstrInfo info;
        EXPECT_EQ(graph.asmInfo->getInfo(nullptr, 0x20000000, info), 1);
        EXPECT_EQ(info.kind, KivInstrInfo::Call);
        ASSERT_EQ(target.activate(false), 1);
        EXPECT_EQ(server(assemblerName), nullptr);
        EXPECT_EQ(server(module), nullptr);
    }
    // The target and its system-variable accessor, with their gates.
    EXPECT_EQ(registryNames(false).size(), serversBefore.size() + 2);
    EXPECT_EQ(registryNames(true).size(), gatesBefore.size() + 6 + 2);
}

// The emulator disassembles its trace with the target's assembler module: activation hands it the
// module's interface in the escape record {1, 1, interface}, once per activation, and nothing without one.
TEST_F(KivTargetActivateTest, TheAssemblerModuleIsHandedToTheEmulator) {
    TempFolder folder;
    definitionsWithAssembler(folder);
    // An emulator that keeps what it is handed, configured where the configuration is looked for first.
    std::filesystem::copy_file(std::string(KIV_EMULATOR_CONFIGS) + "/accept/Config.def",
                               folder.path() / "Config.def",
                               std::filesystem::copy_options::overwrite_existing);
    CurrentFolder here(folder.path());
    // Asks the emulator for one of its parameters as text. With the accepting configuration,
    // "Disassembler" holds the interface it was handed, and "DisassemblerEscapes" how many times
    // that happened.
    const auto handed = [](KivTargetOrvEmu& target, const char* what) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(target.emulator()->ParamGetValue(what, value), 1) << what;
        return std::string(value);
    };
    {
        // This manager lives in an inner block, so the shared definitions pointer has to be turned
        // back to the fixture's manager before the block ends.
        DefManager definitions{folder.path().string()};
        KivTargetOrvEmu::setDefinitions(&definitions);
        KivTargetOrvEmu target("E1", orvEmuKind);
        for (int cycle = 0; cycle < 2; ++cycle) {
            connect(target);
            ASSERT_EQ(target.activate(true), 1);
            auto* assembler = dynamic_cast<KivAsmOrvEmu*>(target.activation()->assembler);
            ASSERT_NE(assembler, nullptr);
            ASSERT_TRUE(assembler->module);
            char expected[32];
            // The emulator reports the interface as a printed pointer, so the expected text is
            // made with the same %p. The cast goes through IOrvAsm first because that is the
            // interface the record carries, and a pointer to another base of the module could have
            // a different value.
            std::snprintf(expected, sizeof expected, "%p",
                          static_cast<void*>(static_cast<IOrvAsm*>(assembler->module.get())));
            EXPECT_EQ(handed(target, "Disassembler"), expected);
            // The count is 1 in the second round too. It belongs to the emulator object, which
            // goes at deactivation and is made anew by the next connect, so the rounds do not add
            // up.
            EXPECT_EQ(handed(target, "DisassemblerEscapes"), "1");
            ASSERT_EQ(target.activate(false), 1);
        }
        KivTargetOrvEmu::setDefinitions(&manager);
    }
    // A processor without an assembler record binds the module named after its family; a family whose
    // module the program folder does not hold keeps the base server and hands the emulator nothing.
    TempFolder bare;
    // An empty record leaves the shipped assembler line out with nothing in its place, which
    // forces activation to derive the module's name from the family.
    definitionsWithAsmRecord(bare, "");
    std::filesystem::copy_file(folder.path() / "Config.def", bare.path() / "Config.def",
                               std::filesystem::copy_options::overwrite_existing);
    CurrentFolder there(bare.path());
    DefManager definitions{bare.path().string()};
    KivTargetOrvEmu::setDefinitions(&definitions);
    const struct {
        const char* family;
        const char* assembler; // null: the base server
    } families[] = {{"Cortex", "KivAsmOrvEmuACortex"}, {"Lonely", nullptr}};
    for (const auto& each : families) {
        SCOPED_TRACE(each.family);
        KivTargetOrvEmu plain(std::string("E2") + each.family, orvEmuKind);
        connect(plain);
        // Assigned after connecting, so the emulator is still the one chosen for the Cortex and
        // only what activation derives from the family name changes. This lets a made-up family
        // such as "Lonely" reach activation.
        plain.SelectedTarget = each.family;
        ASSERT_EQ(plain.activate(true), 1);
        auto* assembler = dynamic_cast<KivAsmOrvEmu*>(plain.activation()->assembler);
        if (each.assembler != nullptr) {
            ASSERT_NE(assembler, nullptr);
            EXPECT_EQ(assembler->name(), each.assembler);
            EXPECT_TRUE(assembler->module);
            EXPECT_EQ(handed(plain, "DisassemblerEscapes"), "1");
        } else {
            // For "Lonely" the cast fails but the pointer itself is set: the fallback is a base
            // server named "E2Lonely.KivAsm", not an empty place in the graph.
            EXPECT_EQ(assembler, nullptr);
            ASSERT_NE(plain.activation()->assembler, nullptr);
            EXPECT_EQ(plain.activation()->assembler->name(), std::string("E2") + each.family + ".KivAsm");
            EXPECT_EQ(handed(plain, "DisassemblerEscapes"), "0");
        }
        ASSERT_EQ(plain.activate(false), 1);
    }
    KivTargetOrvEmu::setDefinitions(&manager);
}

// The broker the program uses, counting the module objects it gave out and has not taken back.
class CountingBroker final : public IOrvAPI {
public:
    // Loads the real broker from the program folder and then puts this object in its place as the
    // host's broker, so that requests made by the targets pass through here. If the library or its
    // entry is not found, broker_ stays null. The forwarding methods need it, so a test asserts
    // ready() before it connects a target.
    CountingBroker() {
        library_.open(std::string(KIV_BIN_DIR) + "/OrvAPI.so");
        auto entry = library_.function<OrvAPIFunction>(ORV_API_EXPORT);
        broker_ = entry != nullptr ? entry() : nullptr;
        releaseOrvAPI();
        setHostOrvAPI(this);
    }
    // Unhooks this object while the library is still held by its member, which is destroyed after
    // this body. Targets have to be gone or disconnected by then, so the tests declare the broker
    // before them.
    ~CountingBroker() { setHostOrvAPI(nullptr); }
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return broker_->InterfaceVersion(); }
    const char* Name() override { return broker_->Name(); }
    int Version() override { return broker_->Version(); }
    IOrvInterface* AcquireInterface(const char* name) override { return broker_->AcquireInterface(name); }
    // Leads into ObjectRelease, so an object given back by either call leaves the count and
    // reaches the hook.
    void ReleaseInterface(IOrvInterface* object) override { ObjectRelease(object); }
    // Only objects that were really made are counted. A null result from the broker is passed on
    // as it is, so the caller can still ask LastError().
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* module,
                                const char* parameters) override {
        IOrvInterface* object = broker_->ObjectCreate(interfaceName, module, parameters);
        if (object != nullptr)
            live.push_back(object);
        return object;
    }
    // The order matters to the hook: the object is already off the list but the broker has not
    // taken it back yet, so the hook sees the target at the moment of release. Erasing an object
    // that was not counted changes nothing.
    void ObjectRelease(IOrvInterface* object) override {
        std::erase(live, object);
        if (onRelease)
            onRelease(object);
        broker_->ObjectRelease(object);
    }
    void SetDllFolder(const char* folder) override { broker_->SetDllFolder(folder); }
    void SetBaseFolder(const char* folder) override { broker_->SetBaseFolder(folder); }
    const char* LastError() override { return broker_->LastError(); }

    bool ready() const { return broker_ != nullptr; }
    // The objects created through this broker and not yet released. Interfaces handed out by
    // AcquireInterface are not entered here.
    std::vector<IOrvInterface*> live;
    // Called with each object just before the broker takes it back.
    std::function<void(IOrvInterface*)> onRelease;

private:
    platform::Library library_;
    IOrvAPI* broker_ = nullptr;
};

TEST_F(KivTargetActivateTest, TwoTargetsShareOneLinkUntilTheLastOneGoes) {
    // The link belongs to whichever target is left, not to the one that opened it. Both orders of
    // leaving are run, since the target that opened the link and the one that joined it could be
    // handled differently.
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "base target first" : "sharing target first");
        // Declared before the two targets, so it outlives them even when a failed assertion leaves
        // the loop body early.
        CountingBroker broker;
        ASSERT_TRUE(broker.ready());
        auto first = std::make_unique<KivTargetOrvEmu>("S1", orvEmuKind);
        auto second = std::make_unique<KivTargetOrvEmu>("S2", orvEmuKind);
        connect(*first);
        ASSERT_EQ(first->activate(true), 1); // a link is shared only from an active target
        connect(*second, "*S1");
        ASSERT_EQ(second->getOrvCom(), first->getOrvCom());
        // Kept as a plain pointer because the target that leaves first no longer hands the link
        // out, and the test still has to ask whether it is open. It stays valid while the other
        // target holds the link.
        IOrvCom* link = first->getOrvCom();
        ASSERT_EQ(broker.live.size(), 5u); // one link, two emulators and the flash module of each
        ASSERT_EQ(second->activate(true), 1);
        EXPECT_EQ(first->countChannelUsers(true), 2);
        EXPECT_EQ(second->countChannelUsers(false), 2);

        KivTargetOrvEmu& early = firstGoesFirst ? *first : *second;
        KivTargetOrvEmu& late = firstGoesFirst ? *second : *first;
        // Of the five objects the leaving target gives back two, its emulator and its flash
        // module. That leaves three: the link with the other target's emulator and flash module.
        ASSERT_EQ(early.activate(false), 1);
        EXPECT_EQ(early.emulator(), nullptr);
        EXPECT_EQ(early.getOrvCom(), nullptr);
        std::string saved;
        EXPECT_TRUE(early.getProperty("OrvEmuParam_PcIndex", saved));
        // The link stays open for the other target, which still reads its processor over it.
        EXPECT_EQ(broker.live.size(), 3u);
        EXPECT_EQ(link->IsOpened(), 1);
        std::uint8_t status = 0;
        // An open link alone would not prove much; a successful status request shows that the
        // remaining emulator can still work over it.
        EXPECT_EQ(late.emulator()->CpuStatus(&status), ORV_EMU_OK);

        ASSERT_EQ(late.activate(false), 1);
        // Checked before the targets are destroyed, so it is the last deactivation that has to
        // return the link, and not a destructor.
        EXPECT_TRUE(broker.live.empty());
        second.reset();
        first.reset();
        EXPECT_TRUE(broker.live.empty());
    }
}

// When the emulator's module object goes back to the broker, the target no longer hands the emulator
// out and the parts of its activation that held it are gone: nobody reaches into a released module. The
// flash module made for the emulator goes back first, while the emulator is still there; every object
// after it goes with the emulator out of reach.
TEST_F(KivTargetActivateTest, TheEmulatorIsNoLongerHandedOutWhenItsModuleIsReleased) {
    CountingBroker broker;
    ASSERT_TRUE(broker.ready());
    KivTargetOrvEmu target("U1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_NE(target.emulator(), nullptr);
    ASSERT_NE(target.flashAccess().module(), nullptr);
    struct Release {
        bool emulatorHandedOut;
        bool activationAlive;
    };
    std::vector<Release> releases;
    // The hook looks at the target from inside activate(false), where the order of release can be
    // seen. After the call returns, emulator and activation are both null whatever the order was.
    broker.onRelease = [&](IOrvInterface*) {
        releases.push_back({target.emulator() != nullptr, target.activation() != nullptr});
    };
    ASSERT_EQ(target.activate(false), 1);
    // The hook writes to a local vector that is destroyed before the target and the broker, so it
    // is removed before anything they release later could reach it.
    broker.onRelease = nullptr;
    ASSERT_GE(releases.size(), 2u); // the flash module, then the emulator (the link may stay)
    for (std::size_t i = 1; i < releases.size(); ++i) {
        EXPECT_FALSE(releases[i].emulatorHandedOut) << "release " << i;
        EXPECT_FALSE(releases[i].activationAlive) << "release " << i;
    }
}

TEST_F(KivTargetActivateTest, AFailedEmulatorResetIsSilentAndStillEndsTheConnection) {
    // The status poller logs the processor's state from its own thread whenever it changes, at its own
    // pace: those lines are not the reset's.
    SystemLogLines systemLog;
    KivTargetOrvEmu target("R1", orvEmuKind);
    target.setSystemLog(&SystemLogLines::write, &systemLog);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    // Drops what connecting and activating have logged, so that whatever remains after the
    // deactivation belongs to the reset.
    systemLog.clear();
    target.requestEmulatorReset();
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_FALSE(target.isConnected());
    EXPECT_TRUE(systemLog.without("CPU status").empty()); // the emulator without hardware refuses the reset

    // The same request to an emulator that accepts it is reported.
    CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
    KivTargetOrvEmu near("R2", orvEmuKind);
    near.setSystemLog(&SystemLogLines::write, &systemLog);
    connect(near);
    ASSERT_EQ(near.activate(true), 1);
    EXPECT_TRUE(near.isConnected());
    systemLog.clear();
    near.requestEmulatorReset();
    ASSERT_EQ(near.activate(false), 1);
    EXPECT_FALSE(near.isConnected());
    // The whole list is compared, not searched: a successful reset is reported exactly once, with
    // the target's name in front.
    EXPECT_EQ(systemLog.without("CPU status"), std::vector<std::string>{"R2: Emulator reset executed"});
    EXPECT_EQ(near.activate(true), 0); // nothing to build on until it connects again
}

TEST_F(KivTargetActivateTest, DeactivationEndsTheConnectionAndTheNextActivationConnectsFirst) {
    KivTargetOrvEmu target("D1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_TRUE(target.isConnected());
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_FALSE(target.isConnected()) << "the emulator and the link are gone";
    EXPECT_EQ(target.emulator(), nullptr);
    // The target object still exists but has no emulator, which is the same situation as before
    // the first connection, and activation refuses in the same way.
    EXPECT_EQ(target.activate(true), 0);

    connect(target);
    EXPECT_TRUE(target.isConnected());
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_NE(target.getOrvEmu(), nullptr);
    ASSERT_EQ(target.activate(false), 1);
}

// A virtual-I/O service that records what the target asks of it and keeps one command line.
struct VioRecord {
    std::vector<std::string> calls;
    std::string commandLine = "tty com1";
};
VioRecord vioRecord;

class RecordingVio final : public KivVioService {
public:
    // A null partner means the link is being taken down and is noted as "none", so the recorded
    // list tells linking from unlinking.
    void link(const char* name, IOrvInterface* partner) override {
        vioRecord.calls.push_back(std::string("link ") + name + (partner != nullptr ? "" : " none"));
    }
    void start() override { vioRecord.calls.push_back("start"); }
    void stop() override { vioRecord.calls.push_back("stop"); }
    // Only the question "cmd" is answered, by printing the command line to the terminal that was
    // passed. Other lines, such as a restored "tty com1", are just recorded.
    int execute(const char* command, IOrvTerminal* out) override {
        vioRecord.calls.push_back(std::string("execute ") + command);
        if (std::string(command) == "cmd" && out != nullptr)
            out->Puts(vioRecord.commandLine.c_str());
        return 0;
    }
};

TEST_F(KivTargetActivateTest, VirtualIoCommandLineSurvivesDeactivationWhenItFits) {
    CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
    // The factory is shared by the targets of the process, so the test sets it back to null at its
    // end. Otherwise later targets would get this service too.
    KivTargetOrvEmu::setVioFactory(
        []() -> std::unique_ptr<KivVioService> { return std::make_unique<RecordingVio>(); });
    // Assigning an empty record also brings the default command line back, not just an empty list
    // of calls.
    vioRecord = {};
    KivTargetOrvEmu target("V1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_EQ(target.kind().featureMask & 0x10, 0x10u);
    ASSERT_EQ(target.activate(false), 1);
    // The order is part of the check. The partners are linked before the start, the command line
    // is asked for while they are still linked, since the answer comes back over a terminal, and
    // the stop comes after the unlinking.
    EXPECT_EQ(vioRecord.calls,
              (std::vector<std::string>{"link IOrvSym", "link IOrvEmu", "link IOrvTerminal", "start",
                                        "execute cmd", "link IOrvSym none", "link IOrvEmu none",
                                        "link IOrvTerminal none", "stop"}));
    std::string saved;
    ASSERT_TRUE(target.getProperty("VIO_CMD", saved));
    EXPECT_EQ(saved, "tty com1");

    // The saved line runs at the next activation; a line too long to keep leaves the saved one.
    vioRecord.calls.clear();
    // 1200 characters exceed the limit of 999 named in the log line. The second deactivation
    // therefore has nothing it can store and must leave the property as the first one wrote it,
    // rather than cut the text or clear it.
    vioRecord.commandLine = std::string(1200, 'x');
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_NE(std::find(vioRecord.calls.begin(), vioRecord.calls.end(), "execute tty com1"),
              vioRecord.calls.end());
    ASSERT_TRUE(target.getProperty("VIO_CMD", saved));
    EXPECT_EQ(saved, "tty com1");
    EXPECT_TRUE(log.contains("longer than 999 characters"));
    KivTargetOrvEmu::setVioFactory(nullptr);
}

// The spaces of the universe: number, server name and space name.
struct SpaceRow {
    std::uint16_t number;
    std::string server;
    std::string description;
    bool operator==(const SpaceRow&) const = default;
};

// Walks the slots from 0 upwards and skips the empty ones. The rows come out in slot order, and
// the expected lists in the test below have to be written in that order to compare equal.
std::vector<SpaceRow> spacesOf(const KivTargetOrvEmu& target) {
    std::vector<SpaceRow> rows;
    const auto* universe = target.activation()->universe;
    for (std::int32_t i = 0; i < CpuAddressUniverse::maxSpaces; ++i)
        if (CpuAddressSpace* space = universe->getSpace(i))
            rows.push_back({space->getIndex(), space->name(), space->getDescription()});
    return rows;
}

// GoogleTest finds this function through the namespace of SpaceRow and uses it in failure
// messages, which would otherwise show the raw bytes of the row.
void PrintTo(const SpaceRow& row, std::ostream* out) {
    *out << row.number << " " << row.server << " \"" << row.description << "\"";
}

TEST_F(KivTargetActivateTest, SpacesFollowTheMemoryMapOfTheCpuDefinition) {
    struct Case {
        const char* cpu;
        const char* ui;
        std::vector<SpaceRow> spaces;
        // The defaults are given separately from the spaces because they need not follow from
        // them. For codedata.def with its user-interface definition the data default is 5 although
        // the Ram memory has space 6; for cache.def it is 6 although the map has no such space.
        std::int32_t codeSpace, dataSpace;
        bool stackPointer;
    } cases[] = {
        // One memory without a kind serves code and data: space 0 under its name, 5 and 6 without one.
        {"single.def",
         nullptr,
         {{0, "M1CpuAddressRAM", "RAM"},
          {2, "M1CpuAddress.memCpu", "_REG"},
          {5, "M1CpuAddress", ""},
          {6, "M1CpuAddress:1", ""}},
         5,
         6,
         false},
        {"codedata.def",
         "codedata-ui.def",
         {{2, "M1CpuAddress.memCpu", "_REG"}, {5, "M1CpuAddressProg", "Prog"}, {6, "M1CpuAddressRam", "Ram"}},
         5,
         5,
         false},
        // Kinds compare without case; the stack pointer's class too.
        {"cache.def",
         nullptr,
         {{1, "M1CpuAddressPorts", "Ports"},
          {2, "M1CpuAddress.memCpu", "_REG"},
          {5, "M1CpuAddressProg", "Prog"}},
         5,
         6,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        // The target is left active and its destructor ends the round. The next round uses the
        // name M1 again, so the destructor has to free the registered names.
        KivTargetOrvEmu target("M1", orvEmuKind);
        connect(target);
        // Put in after connecting and before activating, because activation is the step that
        // builds the memories and spaces from the definition.
        target.setCpuDef(compileFixture(c.cpu));
        if (c.ui != nullptr)
            target.setUiDef(compileFixture(c.ui));
        ASSERT_EQ(target.activate(true), 1);
        EXPECT_EQ(spacesOf(target), c.spaces);
        EXPECT_EQ(target.getDefaultCodeSpace(), c.codeSpace);
        EXPECT_EQ(target.getDefaultDataSpace(), c.dataSpace);
        // The stack pointer shows in two bits, 0x0400 and 0x0800. Either one counts as present
        // here, while the test of the shipped target asks for both.
        EXPECT_EQ((target.kind().featureMask & 0x0C00) != 0, c.stackPointer);
        EXPECT_NE(target.activation()->codeDataSrc, nullptr);
        // Holds for cache.def too, where no space 6 is made: with at least one memory to use,
        // neither data source stays empty.
        EXPECT_NE(target.activation()->dataDataSrc, nullptr);
    }
}

// A frame-relative address is measured from the frame value the family's unwinder keeps: the C166's caller
// program counter, the C2x/C5x's innermost frame value (in 16 bits), an ARM frame's base; families whose
// address style takes none, and families without an unwinder, measure it from the stack pointer.
TEST_F(KivTargetActivateTest, FrameRelativeAddressesAreMeasuredFromTheUnwindersFrameValue) {
    const std::uint32_t sp = 0x20000800;
    struct Case {
        const char* family;
        std::function<std::uint32_t(KivStackFrame&)> base; // none: the stack pointer
    } cases[] = {
        {"C166", [](KivStackFrame& stack) { return dynamic_cast<KivStackFrameC166&>(stack).callerPC(); }},
        {"C5x",
         [](KivStackFrame& stack) {
             return std::uint32_t{dynamic_cast<KivStackFrameC50&>(stack).topmostFp()};
         }},
        {"ARM7", [](KivStackFrame& stack) { return stack.getFrameSP(); }},
        {"Cortex", nullptr},
        {"CR16", nullptr},
        {"NoUnwinder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        KivTargetOrvEmu target("F1", orvEmuKind);
        connect(target);
        // Only the family name changes. Emulator and processor definition remain those of the
        // Cortex connection, so the same register 13 supplies the stack pointer in each round.
        target.SelectedTarget = c.family;
        ASSERT_EQ(target.activate(true), 1);
        const KivTargetActivation& graph = *target.activation();
        const std::uint32_t index = 13;
        ASSERT_EQ(target.emulator()->CpuRegListSet(1, &index, &sp), ORV_EMU_OK);
        // The stack pointer was written directly in the emulator. The processor layer has to learn
        // the current state before it will read registers, so without this poll the address could
        // not be worked out from it.
        graph.cpu->pollStatus();
        // Null for a family without an unwinder, and then the universe's stack gate must be
        // unconnected. Cortex and CR16 have an unwinder and still measure from the stack pointer,
        // so the presence of one does not decide the base.
        auto* stack = dynamic_cast<KivStackFrame*>(target.parts().callStack);
        EXPECT_EQ(connectedTo("F1.addrUniv-stack"), stack != nullptr ? "F1.KivStack" : "-");
        const std::optional<std::uint32_t> linear =
            graph.universe->getLinearAddress(CpuAddress{0x10, CPU_ADDR_FRAME, CPU_SPACE_STACK});
        ASSERT_TRUE(linear);
        if (c.base) {
            ASSERT_NE(stack, nullptr);
            const std::uint32_t expected = c.base(*stack) + 0x10;
            // The sum wraps to 16 bits for the C5x: a frame value of 0xFFF8 plus 0x10 would be
            // 0x10008 and must come out as 0x0008. The other families keep the full 32 bits.
            EXPECT_EQ(*linear, std::string(c.family) == "C5x" ? expected & 0xFFFF : expected);
        } else {
            // With the stack pointer at 0x20000800, the offset 0x10 gives 0x20000810.
            EXPECT_EQ(*linear, sp + 0x10);
        }
    }
}

// The unwinder reads the stack through the data memory; the 80186 family's through the code memory.
TEST_F(KivTargetActivateTest, TheUnwinderReadsTheStackThroughItsFamilysMemory) {
    for (const auto& [family, memory] : {std::pair{"ARM7", "U1Data"}, std::pair{"TOLK186", "U1Code"}}) {
        SCOPED_TRACE(family);
        KivTargetOrvEmu target("U1", orvEmuKind);
        connect(target);
        target.SelectedTarget = family;
        // This definition has separate code and data memories, which makes the two choices
        // distinguishable. With a single memory both families would show the same server.
        target.setCpuDef(compileFixture("split.def"));
        ASSERT_EQ(target.activate(true), 1);
        EXPECT_EQ(connectedTo("U1.KivStack.mem"), memory);
    }
}

// The shipped C3x definitions number the registers as expressions do; the CPU layer reads the program
// counter and the stack pointer by the module's codes the universe makes of them, as "?" does.
TEST_F(KivTargetActivateTest, TheCpuLayerReadsTheC3xRegistersByTheModulesCodes) {
    KivTargetOrvEmu target("C3", orvEmuKind);
    connect(target);
    target.SelectedTarget = "C3x"; // the family whose definitions it takes; Voidrel stands for its module
    std::string error;
    auto cpu = manager.load((std::string(KIV_BIN_DIR) + "/def/C3x/C3xcpu.def").c_str(), &error);
    ASSERT_TRUE(cpu) << error;
    auto emu = manager.load((std::string(KIV_BIN_DIR) + "/def/C3x/C3xemu.def").c_str(), &error);
    ASSERT_TRUE(emu) << error;
    // The target takes over both definitions, so the local pointers are empty from here on.
    target.setCpuDef(std::move(cpu));
    target.setEmuDef(std::move(emu));
    ASSERT_EQ(target.activate(true), 1);
    const KivTargetActivation& graph = *target.activation();
    ASSERT_EQ(graph.universe->getStyle(), CpuAddressUniverseOrvEmu::STYLE_C3X);
    EXPECT_EQ(graph.cpu->pcRegisterId(), 0x2420u);
    EXPECT_EQ(graph.cpu->spRegisterId(), 0x2120u);
    // The expression number 20 must turn into 0x2120, the same code the processor layer uses for
    // the stack pointer. If the two conversions differed, a typed register and the layer would
    // read different registers.
    EXPECT_EQ(graph.universe->getLinearAddress(CpuAddress{20, CPU_ADDR_REGISTER, CPU_SPACE_REG}),
              std::optional<std::uint32_t>(graph.cpu->spRegisterId()));
}

TEST_F(KivTargetActivateTest, ACacheElementIsAsWideAsItsMemoryUnitInBytes) {
    KivTargetOrvEmu target("M2", orvEmuKind);
    connect(target);
    target.setCpuDef(compileFixture("cache.def"));
    ASSERT_EQ(target.activate(true), 1);
    auto* cache = dynamic_cast<KivDataSrcCache*>(server("M2Prog-cache"));
    ASSERT_NE(cache, nullptr);
    // A unit of 12 bits does not fit into one byte, so the element size is rounded up to 2.
    EXPECT_EQ(cache->getElementSize(), 2u); // 12 bits
    EXPECT_EQ(connectedTo("M2Prog-cache-dataSrc"), "M2Prog");
    // Where a memory has a cache, the space keeps two ways in: cacheDataSrc leads to the cache and
    // dataSrc past it to the memory. Ports has no cache, so its cacheDataSrc gate goes straight to
    // the memory.
    EXPECT_EQ(connectedTo("M2CpuAddressProg.cacheDataSrc"), "M2Prog-cache");
    EXPECT_EQ(connectedTo("M2CpuAddressProg.dataSrc"), "M2Prog");
    EXPECT_EQ(connectedTo("M2CpuAddressPorts.cacheDataSrc"), "M2Ports");
}

TEST_F(KivTargetActivateTest, WithoutMemoriesBothDataSourcesStayEmpty) {
    KivTargetOrvEmu target("M3", orvEmuKind);
    connect(target);
    target.setCpuDef(compileFixture("nomemory.def"));
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_TRUE(log.contains("No code memory defined - assume same as data"));
    EXPECT_TRUE(log.contains("No data memory defined - assume same as code"));
    EXPECT_EQ(target.activation()->codeDataSrc, nullptr);
    // The three bits 0x0100, 0x0020 and 0x0002 are set for the shipped target and have to be clear
    // when there is no memory at all. Activation itself still succeeds.
    EXPECT_EQ(target.kind().featureMask & 0x0122, 0u);
    EXPECT_EQ(connectedTo("M3.KivSymAccGlobals.memory"), "-");
}

TEST_F(KivTargetActivateTest, TheSelectedConfigurationOverridesAMemoryWhateverTheCaseOfItsName) {
    KivTargetOrvEmu target("O1", orvEmuKind);
    connect(target);
    target.setCpuDef(compileFixture("split.def"));
    target.setEmuDef(compileFixture("override-emu.def"));
    std::string error;
    // The choice needs the emulator definition that lists the configurations, and it has to be
    // made before activation, which fixes the memory records. Checking "Small" first separates a
    // wrong choice from an override that was not applied.
    ASSERT_EQ(target.chooseConfiguration(false, error), 1) << error;
    EXPECT_EQ(target.SelectedConfiguration, "Small");
    ASSERT_EQ(target.activate(true), 1);
    auto* data = dynamic_cast<KivLoMemoryOrvEmu*>(server("O1Data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->record().max, 0x2000003Fu);
    auto* code = dynamic_cast<KivLoMemoryOrvEmu*>(server("O1Code"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->record().max, 0xFFFFFu);
}

TEST_F(KivTargetActivateTest, TypedLinesReachTheCommandChainThroughTheTerminal) {
    // Supplies a recording set for the one row it knows and null for the others.
    KivTargetOrvEmu::setCommandSetFactory(
        [](const KivChainRow& row, const std::string& setName) -> KivComParser* {
            return std::string(row.suffix) == ".KivComParserGui" ? new NamedSet(setName) : nullptr;
        });
    // The lines seen by the recording sets are kept in one place shared by the sets, so what an
    // earlier test left there is removed.
    NamedSet::clear();
    KivTargetOrvEmu target("Q1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    // The command sets have been made by now, so the factory is no longer needed and later targets
    // are not affected by it.
    KivTargetOrvEmu::setCommandSetFactory(nullptr);
    auto seen = [] { return NamedSet::seen(); };
    // The shell reads its terminal on another thread. Waiting until it is blocked in a read makes
    // sure the line is typed at a reader that is ready.
    ASSERT_TRUE(eventually([&] { return target.activation()->terminal->readerWaiting(); }));
    target.termPuts("GO");
    // The command is carried out on the shell's thread after termPuts has returned, so the result
    // is polled for and not checked at once.
    EXPECT_TRUE(eventually([&] { return !seen().empty(); }));
    EXPECT_EQ(seen(), std::vector<std::string>{"Q1.KivComParserGui: GO"});
    ASSERT_EQ(target.activate(false), 1);
    target.termPuts("STOP"); // no terminal any more: nothing happens
}

TEST_F(KivTargetActivateTest, CommandSetsFollowTheHeadInTheirOrder) {
    // Gives a recording set for whatever row it is asked about, so that the order and the wiring
    // of the complete chain can be seen without the real command sets.
    KivTargetOrvEmu::setCommandSetFactory(
        [](const KivChainRow&, const std::string& setName) -> KivComParser* {
            return new NamedSet(setName);
        });
    struct Case {
        const char* cpu;
        bool banks;
        std::vector<std::string> tail; // the sets after the Multi set
    } cases[] = {
        {nullptr, false, {}},
        // The processor's definition lists the commands of its family.
        {"commands-cpu.def", true, {"H1.KivComParserBank", "H1.KivComParserTargetDep"}},
        {"breakpoints-cpu.def", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu != nullptr ? c.cpu : "shipped");
        KivTargetOrvEmu target("H1", orvEmuKind);
        connect(target);
        if (c.cpu != nullptr)
            target.setCpuDef(compileFixture(c.cpu));
        ASSERT_EQ(target.activate(true), 1);
        EXPECT_EQ(target.bankManager() != nullptr, c.banks);
        // The address universe shows code addresses with their bank through the same banks.
        std::string shown;
        // An address with a bank is shown with the bank in front, so the text does not begin with
        // "0x". Without banks it does, and the comparison with the expected flag covers both.
        ASSERT_TRUE(target.activation()->universe->formatAddress(
            shown, 0x100, CpuAddress{0x100, CPU_ADDR_LINEAR, CPU_SPACE_CODE}));
        EXPECT_EQ(shown.rfind("0x", 0) != 0, c.banks) << shown;
        std::vector<std::string> chain = {"H1.MainCommandHandler",    "H1.KivComParserGui",
                                          "H1.KivComParserCpu",       "H1.KivComParserMem",
                                          "H1.KivComParserFileIO",    "H1.KivComParserBreak",
                                          "H1.KivComParserHLL",       "H1.NewTrace",
                                          "H1.KivComParserMapper",    "H1.KivComParserHSetup",
                                          "H1.KivComParserCoverage",  "H1.KivComParserDebug",
                                          "H1.KivComParserCommDebug", "H1.KivComParserMulti"};
        chain.insert(chain.end(), c.tail.begin(), c.tail.end());
        const std::vector<std::string>& slaves = target.activation()->slaveNames;
        const auto head = std::find(slaves.begin(), slaves.end(), "H1.MainCommandHandler");
        ASSERT_NE(head, slaves.end());
        // The slice is cut to the slaves that are really there. If activation made fewer sets than
        // expected, the comparison fails with both lists shown instead of reading past the end.
        EXPECT_EQ(std::vector<std::string>(
                      head, head + std::min<std::ptrdiff_t>(slaves.end() - head, chain.size())),
                  chain);
        // The place in the list of slaves and the links are separate facts. Here each set has to
        // lead to its neighbour, and the last one to nothing, so a command that no set takes runs
        // off the end of the chain.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            EXPECT_EQ(connectedTo(chain[i] + ".nextHandler"), chain[i + 1]);
        EXPECT_EQ(connectedTo(chain.back() + ".nextHandler"), "-");
        // Checks the common gates at the last set of the chain, whichever that is in this case.
        // The first two lead to servers with the target's prefix; .kivTarget gets an empty suffix,
        // so the expected name is plain "H1".
        for (const char* gate : {".kivEval", ".addrUniv", ".kivTarget"})
            EXPECT_EQ(connectedTo(chain.back() + gate),
                      std::string("H1") + (gate == std::string(".kivEval")    ? ".KivEval"
                                           : gate == std::string(".addrUniv") ? ".addrUniv"
                                                                              : ""));
        EXPECT_EQ(target.kind().featureMask & 0x0001, 0u); // no trace object
    }
    KivTargetOrvEmu::setCommandSetFactory(nullptr);
}

TEST_F(KivTargetActivateTest, EmulatorDefinitionSetsPacketSizeAndBreakpointInstruction) {
    struct Case {
        const char* emu;
        std::uint32_t packet;
        bool softBreakpoints;
    } cases[] = {
        {nullptr, 4096, false}, {"breakpoints-emu.def", 0x2000, true}, {"hugepacket-emu.def", 4096, false}};
    // The usual packet size is 4096. A definition may change it, as 0x2000 shows, but the value in
    // hugepacket-emu.def is not taken over and the usual size stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emu != nullptr ? c.emu : "shipped");
        KivTargetOrvEmu target("E1", orvEmuKind);
        connect(target);
        if (c.emu != nullptr)
            target.setEmuDef(compileFixture(c.emu));
        ASSERT_EQ(target.activate(true), 1);
        EXPECT_EQ(target.activation()->image->packetSize(), c.packet);
        KivLoDrmOrvEmu* drm = target.activation()->drm;
        // Software breakpoints count as available when the break object exists and the layer is
        // not set to hardware breakpoints; one of the two alone is not enough.
        EXPECT_EQ(drm->softBrk() != nullptr && !drm->hardwareBreakpoints(), c.softBreakpoints);
    }
}

// The processor's break instruction wins over the emulator's; without one the emulator's serves.
TEST_F(KivTargetActivateTest, BreakInstructionComesFromTheProcessorFirst) {
    struct Case {
        const char* cpu;
        const char* emu;
        std::vector<std::uint8_t> code;
    } cases[] = {
        {"breakpoints-cpu.def", "breakpoints-emu.def", {0xF0, 0x00, 0xF0, 0xE7}},
        {"breakpoints-cpu.def", nullptr, {0xF0, 0x00, 0xF0, 0xE7}},
        {"banked.def", "breakpoints-emu.def", {0x00, 0xBE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " " + (c.emu != nullptr ? c.emu : "shipped"));
        KivTargetOrvEmu target("B1", orvEmuKind);
        connect(target);
        target.setCpuDef(compileFixture(c.cpu));
        if (c.emu != nullptr)
            target.setEmuDef(compileFixture(c.emu));
        ASSERT_EQ(target.activate(true), 1);
        KivLoDrmOrvEmu* drm = target.activation()->drm;
        ASSERT_NE(drm->softBrk(), nullptr);
        EXPECT_FALSE(drm->hardwareBreakpoints());
        // The instruction is asked for per breakpoint, so one has to be added first; its index is
        // then looked up by address.
        ASSERT_TRUE(drm->softBrk()->add(0x100, 0, -1, nullptr, 0));
        std::uint8_t code[4] = {};
        std::int32_t length = 0;
        drm->softBrk()->getCode(drm->softBrk()->indexOf(0x100), &length, code);
        // The clamp keeps the copy inside the four-byte buffer even if the reported length is
        // wrong, so such a case ends as a failed comparison.
        EXPECT_EQ(std::vector<std::uint8_t>(code, code + std::clamp(length, 0, 4)), c.code);
    }
}

// The real set of the processor's own commands, made at activation with the descriptors of its definition.
TEST_F(KivTargetActivateTest, ProcessorCommandsAreReadAtActivation) {
    KivTargetOrvEmu target("D1", orvEmuKind);
    connect(target);
    target.setCpuDef(compileFixture("commands-cpu.def"));
    ASSERT_EQ(target.activate(true), 1);
    // No command-set factory is installed in this test, so activation has to make the real class.
    // The cast would give null for any other kind of set under this name.
    auto* set = dynamic_cast<KivComParserTargetDep*>(server("D1.KivComParserTargetDep"));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->loaded());
    EXPECT_EQ(set->descriptorCount(), 1);
    EXPECT_EQ(connectedTo("D1.KivComParserTargetDep.kivCommand"), "D1.MainCommandHandler");
}

// Records how the target looked when its graph went: already shut down, still marked active.
class WitnessSlave : public KivSlaveBase {
public:
    WitnessSlave(KivTargetOrvEmu* target, std::vector<std::string>* events)
        : target_(target), events_(events) {}
    // Runs when the target's list of slaves is emptied, which makes the destructor a probe into
    // the middle of activate(false). The target pointer has to be valid then, which holds because
    // the target owns the list.
    ~WitnessSlave() override {
        events_->push_back(std::string(KivTarget::stateText(target_->getState())) +
                           (target_->isActive() ? " active" : " inactive"));
    }

private:
    KivTargetOrvEmu* target_;
    std::vector<std::string>* events_;
};

TEST_F(KivTargetActivateTest, RepeatedCyclesLeaveTheRegistriesAsTheyWere) {
    KivTargetOrvEmu target("C1", orvEmuKind);
    connect(target);
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_EQ(target.activate(false), 1);
    // The reference lists are taken after one full cycle and not before it, since the
    // system-variable accessor that comes with the connection stays registered after a
    // deactivation.
    const std::vector<std::string> servers = registryNames(false);
    const std::vector<std::string> gates = registryNames(true);
    // Declared after the target and therefore destroyed first. That is sound because each witness
    // is destroyed by the activate(false) of its own round.
    std::vector<std::string> events;
    for (int cycle = 0; cycle < 50; ++cycle) {
        connect(target);
        ASSERT_EQ(target.activate(true), 1);
        // The list takes over the new object and destroys it with the other slaves; the test does
        // not delete it.
        target.slaves().add(new WitnessSlave(&target, &events));
        ASSERT_EQ(target.activate(false), 1);
        // Compares the names themselves and not just how many there are, so a server replaced by
        // one of another name would show as well. ASSERT stops at the first round that differs.
        ASSERT_EQ(registryNames(false), servers);
        ASSERT_EQ(registryNames(true), gates);
    }
    // One entry for each of the 50 rounds. The state already reads Shutdown while the active flag
    // is still set, so code that runs in a slave's destructor cannot take isActive() as a sign
    // that the graph is whole.
    EXPECT_EQ(events, std::vector<std::string>(50, "Shutdown active"));
    EXPECT_FALSE(target.isActive());
}

TEST_F(KivTargetActivateTest, PeripheralRegistersComeFromTheManagerInTheirGroups) {
    KivTargetOrvEmu target("P1", orvEmuKind);
    connect(target);
    target.setCpuDef(compileFixture("peripherals.def"));
    ASSERT_EQ(target.activate(true), 1);
    KivRegManager& registers = *target.regManager();
    ASSERT_EQ(registers.getRegisterCount(), 1); // a register with a class is the processor's own
    RegDef reg;
    ASSERT_EQ(registers.getRegister(registers.firstRegister(), &reg), 1);
    EXPECT_STREQ(reg.name, "TCNT");
    EXPECT_EQ(reg.space, 6u);
    // Starts at a value that is no group, so a call that reported success without filling it in
    // could not pass for group 0.
    int group = -1;
    char groupName[40] = "";
    ASSERT_EQ(registers.getMembership(registers.firstRegister(), 0, &group), 1);
    registers.getGroupName(group, groupName, sizeof groupName);
    EXPECT_STREQ(groupName, "Timer");
    KivExprValue key;
    // The name also has to be known to the symbol accessor for peripherals, which is the way an
    // expression reaches the register.
    EXPECT_TRUE(target.activation()->devSymAcc->parseKey(&key, "TCNT"));
    ASSERT_EQ(target.activate(false), 1);
    // The register manager belongs to the activation, so the reference taken above is no longer
    // valid here.
    EXPECT_EQ(target.regManager(), nullptr);
}

// Works on plain functions that turn text into values, so it needs neither the fixture nor a
// target.
TEST(KivTargetFamilyTest, FamilyTextChoosesModelUnwinderAndTraceChunks) {
    struct Row {
        const char* target;
        std::int32_t model;
        const char* unwinder;
        const char* stackPointer;
        std::int32_t dspModel;
        const char* chunks;
    } rows[] = {
        {"TMS320C28x", 2, "KivStackFrameC50", "+2;SP", 6, "chunk=512"},
        {"C54x", 10, "KivStackFrameC50", "+2;SP", 5, "chunk=512"},
        {"2xlp", 2, "KivStackFrameC50", "+2;AR0", 2, "chunk=512"},
        {"C50", 2, "KivStackFrameC50", "+2;AR0", 1, "chunk=512"},
        {"C2x", 2, "KivStackFrameC50", "+2;AR0", 3, "chunk=512"},
        {"C3x", 8, "KivStackFrameC3x", "+4;SP", 0, "chunk=512"},
        {"CR32", 3, "KivStackFrameCR32", "+4;SP,ISP", 0, "chunk=512"},
        {"CR16", 4, "KivStackFrameCR16", "+2;SP,ISP", 0, "chunk=512"},
        {"TOLK186", 1, "KivStackFrame186", "+2;CS:IP", 0, "chunk=512"},
        {"Tricore", 7, "KivStackFrameTricore", "-4;A10", 0, "chunk=512"},
        {"C166", 14, "KivStackFrameC166", "-2;R0", 0, "chunk=512"},
        {"Z8ARM", 11, "KivStackFrameARM", "*-4;SP", 0, "chunk=512"},
        {"Z8", 13, "KivStackFrameZ8", "-1;SP", 0, "chunk=32"},
        {"Z8Encore", 13, "KivStackFrameZ8", "-1;SP", 0, "chunk=512"},
        {"Cortex", 11, "KivStackFrameARM", "*-4;SP", 0, "chunk=512"},
        {"Cortex-Z8", 13, "KivStackFrameZ8", "-1;SP", 0, "chunk=512"},
        {"Plain", 0, nullptr, nullptr, 0, "chunk=512"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const KivCpuFamily family = cpuFamilyOf(row.target);
        EXPECT_EQ(family.targetModel, row.model);
        // EXPECT_STREQ accepts null on both sides as equal, which the "Plain" row needs: an
        // unknown family has neither an unwinder nor a stack pointer text.
        EXPECT_STREQ(family.unwinder, row.unwinder);
        EXPECT_STREQ(family.stackPointer, row.stackPointer);
        EXPECT_EQ(family.dspModel, row.dspModel);
        EXPECT_STREQ(family.traceChunks, row.chunks);
        EXPECT_EQ(family.segmented, std::string(row.target) == "TOLK186");
    }
    // The text is multiplied by 1000 and the fraction dropped: 33.3333 becomes 33333.3 and then
    // 33333. Text that is not a number gives no value at all, which keeps it apart from a clock of
    // 0.
    EXPECT_EQ(traceClockKHz("33.3333"), 33333u);
    EXPECT_EQ(traceClockKHz("100"), 100000u);
    EXPECT_EQ(traceClockKHz("fast"), std::nullopt);
    EXPECT_EQ(memoryKindSpace("xdata"), 8u);
    EXPECT_EQ(memoryKindSpace("AIO4"), 24u);
    // An unknown kind and an empty one both give 0, so a caller cannot tell them apart from the
    // result.
    EXPECT_EQ(memoryKindSpace("Flash"), 0u);
    EXPECT_EQ(memoryKindSpace(""), 0u);
}

} // namespace
