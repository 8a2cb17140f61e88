// Source-level stepping on a table-driven CPU: every instruction's kind, length and successors come from
// a table that both the instruction-information server and the CPU read, so that each decision of the
// engine (where it runs to, what it single-steps) is seen exactly.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "CommandFakes.h"
#include "FakeStackFrame.h"
#include "HllRig.h"
#include "KivCommand/KivComParserHLL.h"
#include "KivDrm/KivBreakList.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "OracleTool.h"
#include "StubLoCpu.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "TraceFakes.h"
#include "interfaces/IOrvXTrace.h"
#include "orvemu/BankManager.h"

namespace {

using Kind = KivInstrInfo::Kind;

struct Program {
    std::map<std::uint32_t, KivInstrInfo> code;
    // Where a jump or an indirect instruction really goes when it runs; its addr1 otherwise.
    std::map<std::uint32_t, std::uint32_t> taken;
    std::set<std::uint32_t> lines;
};

class TableAsmInfo : public KivAsmInfo {
public:
    explicit TableAsmInfo(const Program& program) : KivAsmInfo("Step.asmInfo"), program_(program) {}
    ~TableAsmInfo() { shutdown(); }
    std::int32_t getInfo(const std::uint8_t*, std::uint32_t address, KivInstrInfo& info) override {
        const auto at = program_.code.find(address);
        if (at == program_.code.end())
            return 0;
        info = at->second;
        return 1;
    }

private:
    const Program& program_;
};

class StepDrm : public KivLoDrm {
public:
    StepDrm() : KivLoDrm("Step.drm") {
        tempList = &temporaries;
        userList = &users;
    }
    ~StepDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return 0;
    }
    KivBreakList temporaries, users;
};

// Runs the table: a run goes instruction by instruction until a temporary or user breakpoint, or stays
// running for ever when the test says so; every run, single step and line step is logged.
class TableCpu : public StubLoCpuOf<KivLoCpu> {
public:
    TableCpu(const Program& program, StepDrm& drm)
        : StubLoCpuOf<KivLoCpu>("Step.cpu"), program_(program), drm_(drm) {}
    std::int32_t isSupported(std::int32_t feature) override { return features.count(feature) ? 1 : 0; }
    bool getPcLinear(std::uint32_t& address) override {
        address = pc;
        return true;
    }
    std::int32_t step() override {
        log.push_back("ss " + hex(pc));
        execute();
        return 0;
    }
    std::int32_t lineStep() override {
        log.push_back("cpu line step");
        return 0;
    }
    std::int32_t stop() override {
        log.push_back("stop");
        setStatus(STATUS_POWER);
        return 0;
    }
    std::int32_t go(std::uint32_t mode) override {
        std::uint32_t till = 0;
        drm_.temporaries.findNext(&till);
        log.push_back("go " + std::to_string(mode) + " till " + hex(till));
        // A started run answers 1, as the CPU layers do.
        if (runsForever) {
            setStatus(STATUS_POWER | STATUS_RUNNING);
            return 1;
        }
        for (int i = 0; i < 1000; ++i) {
            execute();
            if (drm_.temporaries.find(pc) != 0 || drm_.users.find(pc) != 0)
                break;
        }
        return 1;
    }
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return text;
    }

    std::uint32_t pc = 0;
    std::vector<std::uint32_t> returns;
    std::set<std::int32_t> features{KivLoCpu::FEATURE_RUN, 2};
    std::vector<std::string> log;
    bool runsForever = false;

private:
    void execute() {
        const auto at = program_.code.find(pc);
        if (at == program_.code.end())
            return;
        const KivInstrInfo& info = at->second;
        const auto taken = program_.taken.find(pc);
        switch (info.kind) {
        case Kind::Call:
            returns.push_back(pc + info.length);
            pc = info.addr2 == pc + info.length ? info.addr1 : info.addr2;
            break;
        case Kind::Ret:
            pc = returns.empty() ? 0 : returns.back();
            if (!returns.empty())
                returns.pop_back();
            break;
        default:
            pc = taken != program_.taken.end() ? taken->second : info.addr1;
        }
    }
    const Program& program_;
    StepDrm& drm_;
};

KivInstrInfo linear(std::uint32_t at) {
    return {Kind::Linear, 2, 0, 0, at + 2, 0};
}
KivInstrInfo call(std::uint32_t at, std::uint32_t target) {
    return {Kind::Call, 4, 0, 0, target, at + 4};
}
KivInstrInfo jump(std::uint32_t target) {
    return {Kind::Jump, 2, 0, 0, target, 0};
}
KivInstrInfo ret() {
    return {Kind::Ret, 2, 0, 0, 0, 0};
}

// A caller with lines at 0x100, 0x108 and 0x110, a function with source at 0x200 (lines 0x200, 0x204),
// library code without source at 0x300, and a loop at 0x120 that jumps back within its line.
Program sampleProgram() {
    Program p;
    p.code[0x100] = linear(0x100);
    p.code[0x102] = linear(0x102);
    p.code[0x104] = call(0x104, 0x200); // the second line calls the function with source
    p.code[0x108] = call(0x108, 0x300); // the third calls library code
    p.code[0x10C] = linear(0x10C);
    p.code[0x10E] = linear(0x10E);
    p.code[0x110] = linear(0x110);
    p.code[0x112] = jump(0x100);
    p.code[0x200] = linear(0x200);
    p.code[0x202] = linear(0x202);
    p.code[0x204] = ret();
    for (std::uint32_t a = 0x300; a < 0x340; a += 2)
        p.code[a] = linear(a);
    p.code[0x340] = ret();
    p.code[0x120] = linear(0x120);
    p.code[0x122] = jump(0x120);
    p.taken[0x122] = 0x120;
    p.lines = {0x100, 0x104, 0x108, 0x110, 0x200, 0x204, 0x120};
    return p;
}

struct StepRig {
    explicit StepRig(Program p) : program(std::move(p)) {
        SymDbBuilder db({"f"});
        for (std::uint32_t line : program.lines)
            db.add(kivdb::LINE, {line, 1, 0, 0, line, 0});
        EXPECT_TRUE(db.write(temp.file("step.kdb")));
        EXPECT_EQ(server.open(temp.file("step.kdb")), 0);
        set.cpuGate.connect(&cpu);
        set.drmGate.connect(&drm);
        set.asmInfoGate.connect(&info);
        set.symGate.connect(&server);
        set.stackGate.connect(&stack);
        cpu.setStatus(KivLoCpu::STATUS_POWER);
    }
    ~StepRig() {
        set.cpuGate.disconnect();
        set.drmGate.disconnect();
        set.asmInfoGate.disconnect();
        set.symGate.disconnect();
        set.stackGate.disconnect();
    }
    std::string run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        result = set.execute(line.c_str(), input, &out);
        return out.str();
    }

    GateLocking locking;
    TempFolder temp;
    Program program;
    KivSymBase server{"Step.sym"};
    StepDrm drm;
    TableCpu cpu{program, drm};
    TableAsmInfo info{program};
    FakeStackFrame stack{"Step.stack"};
    KivComParserHLL set{"Step.KivComParserHLL"};
    std::int32_t result = 0;
};

class BreakInput : public KivCommandInput {
public:
    std::int32_t isBreak() override { return 1; }
};

TEST(ComParserHLLStep, StopsAndRunsOfEachCommand) {
    const struct {
        std::uint32_t pc;
        const char* command;
        std::uint32_t stop;
        std::vector<std::string> log;
        std::int32_t result;
    } cases[] = {
        // Straight-line code: one run to the next address that starts a line.
        {0x100, "LS", 0x104, {"go 2 till 0x104"}, 1},
        {0x10C, "LS", 0x110, {"go 2 till 0x110"}, 1},
        // Into the function with source, and over it.
        {0x104, "LS", 0x200, {"go 2 till 0x200"}, 1},
        {0x104, "FLS", 0x108, {"go 2 till 0x108"}, 1},
        // Into code without source: at most ten single steps, then on to the continuation.
        {0x108,
         "LS",
         0x110,
         {"ss 0x108", "ss 0x300", "ss 0x302", "ss 0x304", "ss 0x306", "ss 0x308", "ss 0x30A", "ss 0x30C",
          "ss 0x30E", "ss 0x310", "go 2 till 0x110"},
         1},
        // A return is single-stepped, and the next pass runs on to a line.
        {0x204, "LS", 0x108, {"ss 0x204"}, 1},
        // FS: linear code and calls run to the next instruction, jumps and returns are single-stepped.
        {0x100, "FS", 0x102, {"go 2 till 0x102"}, 1},
        {0x104, "FS", 0x108, {"go 2 till 0x108"}, 1},
        {0x112, "FSTEP", 0x100, {"ss 0x112"}, 1},
        // A loop that never leaves its line.
        {0x120, "LS", 0x120, {}, 1},
    };
    for (const auto& c : cases) {
        StepRig rig(sampleProgram());
        rig.cpu.pc = c.pc;
        if (c.pc == 0x204)
            rig.cpu.returns = {0x108};
        const std::string out = rig.run(c.command);
        EXPECT_EQ(rig.cpu.pc, c.stop) << c.command << " from " << std::hex << c.pc << "\n" << out;
        if (c.pc != 0x120) {
            EXPECT_EQ(rig.cpu.log, c.log) << c.command << " from " << std::hex << c.pc;
        }
        EXPECT_EQ(rig.result, c.result) << c.command;
        // Every hold of the status was given back.
        EXPECT_EQ(rig.cpu.holdStatus(KivLoCpu::Hold), 1);
    }
}

TEST(ComParserHLLStep, FailuresAndRefusals) {
    {
        // A jump back within the line: twenty passes, then the engine gives up.
        Program p = sampleProgram();
        p.lines.erase(0x120);
        StepRig rig(p);
        rig.cpu.pc = 0x120;
        EXPECT_EQ(rig.run("LS"), "ERROR: Step algorithm is looping \n");
        EXPECT_EQ(rig.result, -1);
        EXPECT_EQ(rig.cpu.log.size(), 20u);
    }
    {
        // A user breakpoint before the go-till address, which is a jump, not a line.
        Program p = sampleProgram();
        p.lines.erase(0x110);
        StepRig rig(p);
        rig.drm.users.set(0x10E, 1, nullptr);
        rig.cpu.pc = 0x10C;
        const std::string out = rig.run("FLS D");
        EXPECT_EQ(out, "GO FROM 0x0000010C TILL 0x00000112\nSTOPPED IN WRONG ADDRESS!\n");
        EXPECT_EQ(rig.cpu.pc, 0x10Eu);
        EXPECT_EQ(rig.result, 1);
    }
    {
        // The user's interrupt stops a run that does not end.
        StepRig rig(sampleProgram());
        rig.cpu.runsForever = true;
        rig.cpu.pc = 0x100;
        BreakInput input;
        const std::string out = rig.run("FLS D", &input);
        EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"go 2 till 0x104", "stop"}));
        EXPECT_NE(out.find("CPU STOPPED AFTER BREAK\n"), std::string::npos) << out;
        EXPECT_EQ(rig.result, 1);
    }
    {
        // The CPU layer's own line step serves LS, never LS I.
        StepRig rig(sampleProgram());
        rig.cpu.features.insert(KivLoCpu::FEATURE_LINE_STEP);
        rig.cpu.pc = 0x100;
        rig.run("LS");
        EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"ss 0x100", "cpu line step"}));
        rig.cpu.log.clear();
        rig.cpu.pc = 0x100;
        const std::string out = rig.run("LS I");
        EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"go 2 till 0x104"}));
        EXPECT_TRUE(
            out.starts_with("Info for addr  0x00000100\n  Kind       = 1 (Linear)\n  Length     = 2\n"
                            "  addr1      = 0x00000102 (CONTINUATION ADDR)\n  addr2      = 0x00000000\n"))
            << out;
    }
    {
        StepRig rig(sampleProgram());
        rig.cpu.features.erase(2);
        rig.cpu.pc = 0x112;
        EXPECT_EQ(rig.run("FS"), "This CPU cannot execute SINGLE STEP - STOPPING\n");
        EXPECT_EQ(rig.result, 1);
        rig.cpu.features.erase(KivLoCpu::FEATURE_RUN);
        EXPECT_EQ(rig.run("LS"), "This CPU cannot run - command ignored\n");
        EXPECT_EQ(rig.result, -1);
        rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
        EXPECT_EQ(rig.run("FLS"), "CPU is running - command ignored\n");
        EXPECT_EQ(rig.result, 1);
    }
    {
        // Without symbols only FS steps.
        StepRig rig(sampleProgram());
        rig.set.symGate.disconnect();
        rig.cpu.pc = 0x100;
        EXPECT_EQ(rig.run("LS"), "No access to symbols - cannot step\n");
        EXPECT_EQ(rig.result, -1);
        EXPECT_EQ(rig.run("FS"), "");
        EXPECT_EQ(rig.cpu.pc, 0x102u);
        rig.set.asmInfoGate.disconnect();
        EXPECT_EQ(rig.run("FS"), "ERROR: Command not allowed in this configuration\n");
        rig.set.asmInfoGate.connect(&rig.info);
        rig.set.drmGate.disconnect();
        EXPECT_EQ(rig.run("FS"), "Cannot set breakpoints in this configuration\n");
        rig.set.cpuGate.disconnect();
        EXPECT_EQ(rig.run("FS"), "No access to CPU\n");
        EXPECT_EQ(rig.result, -1);
    }
}

TEST(ComParserHLLStep, StepOut) {
    {
        // STEPOUT plants the return address and returns while the CPU runs.
        StepRig rig(sampleProgram());
        rig.cpu.runsForever = true;
        rig.stack.frames = {{0x202, 0, {}}, {0x108, 0, {}}};
        rig.cpu.pc = 0x202;
        EXPECT_EQ(rig.run("STEPOUT"), "");
        EXPECT_EQ(rig.result, 1);
        EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"go 2 till 0x108"}));
        EXPECT_TRUE(rig.cpu.isRunning());
        EXPECT_EQ(rig.stack.getFramePC(), 0x202u);
    }
    {
        // FSTEPOUT to a return address in the middle of a line: run there, then a line step over.
        StepRig rig(sampleProgram());
        rig.stack.frames = {{0x202, 0, {}}, {0x10C, 0, {}}};
        rig.cpu.pc = 0x202;
        rig.cpu.returns = {0x10C};
        EXPECT_EQ(rig.run("FSOUT"), "");
        EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"go 2 till 0x10C", "go 2 till 0x110"}));
        EXPECT_EQ(rig.cpu.pc, 0x110u);
        EXPECT_EQ(rig.cpu.holdStatus(KivLoCpu::Hold), 1);
    }
    {
        StepRig rig(sampleProgram());
        rig.stack.frames = {{0x202, 0, {}}};
        EXPECT_EQ(rig.run("SOUT"), "Cannot unpack stack\n");
        EXPECT_EQ(rig.result, -1);
    }
}

// The extended trace module: its commands go into the CPU's log, so their order against the runs shows.
class RecordingXTrace final : public XTraceStandIn {
public:
    explicit RecordingXTrace(std::vector<std::string>& log) : log_(log) {}
    const char* Execute(const char* command, IOrvInterface* output) override {
        log_.push_back(std::string(command) + (output != nullptr ? " with terminal" : ""));
        return "an answer nobody reads";
    }

private:
    std::vector<std::string>& log_;
};

class TracedTarget : public KivTargetOrvEmu {
public:
    explicit TracedTarget(IOrvXTrace* module)
        : KivTargetOrvEmu("Step", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          module_(module) {}
    ~TracedTarget() override { shutdown(); }
    IOrvXTrace* traceModule() override { return module_; }

private:
    IOrvXTrace* module_;
};

TEST(ComParserHLLStep, TraceModuleIsQuietWhileAStepRuns) {
    const struct {
        std::uint32_t pc;
        const char* command;
        std::vector<std::string> log;
    } cases[] = {
        {0x100, "LS", {"notify disable", "go 2 till 0x104", "notify enable"}},
        {0x104, "FLS D", {"notify disable", "go 2 till 0x108", "notify enable"}},
        {0x112, "FS I", {"notify disable", "ss 0x112", "notify enable"}},
        // STEPOUT returns while the CPU runs; FSTEPOUT quietens only its closing line step.
        {0x202, "STEPOUT", {"go 2 till 0x10C"}},
        {0x202, "FSTEPOUT", {"go 2 till 0x10C", "notify disable", "go 2 till 0x110", "notify enable"}},
    };
    for (const auto& c : cases) {
        StepRig rig(sampleProgram());
        RecordingXTrace module(rig.cpu.log);
        TracedTarget target(&module);
        rig.set.targetGate.connect(&target);
        rig.stack.frames = {{0x202, 0, {}}, {0x10C, 0, {}}};
        rig.cpu.returns = {0x10C};
        rig.cpu.pc = c.pc;
        rig.run(c.command);
        EXPECT_EQ(rig.result, 1) << c.command;
        EXPECT_EQ(rig.cpu.log, c.log) << c.command;
        rig.set.targetGate.disconnect();
    }
    // A refused step still gives the module its notifications back.
    StepRig rig(sampleProgram());
    RecordingXTrace module(rig.cpu.log);
    TracedTarget target(&module);
    rig.set.targetGate.connect(&target);
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    EXPECT_EQ(rig.run("LS"), "CPU is running - command ignored\n");
    EXPECT_EQ(rig.cpu.log, (std::vector<std::string>{"notify disable", "notify enable"}));
    // A status that could not be read is no run: the step says so and fails.
    rig.cpu.setStatus(KivLoCpu::STATUS_RUNNING | KivLoCpu::STATUS_FAILED);
    EXPECT_EQ(rig.run("LS"), "ERROR: Cannot read the CPU status - command ignored\n");
    EXPECT_EQ(rig.result, -1);
    rig.set.targetGate.disconnect();
}

// The cross-compiled program's code as the disassembler reads it: every Thumb instruction with its
// length, calls with their targets, branches as jumps, and the returns through a register or a pop.
Program disassembled(const std::string& elf) {
    Program program;
    std::istringstream in(captureOutput({"arm-none-eabi-objdump", "-d", elf}));
    const Regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)\s*(.*)$)");
    const Regex target(R"(^([0-9a-f]+) <)");
    for (std::string line; std::getline(in, line);) {
        RegexMatch m;
        if (!regexMatch(line, m, row))
            continue;
        const auto at = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        std::string bytes = m[2];
        std::erase(bytes, ' ');
        const auto length = static_cast<std::uint32_t>(bytes.size() / 2);
        const std::string word = m[3];
        const std::string operands = m[4];
        RegexMatch t;
        const bool direct = regexSearch(operands, t, target);
        const std::uint32_t to = direct ? static_cast<std::uint32_t>(std::stoul(t[1], nullptr, 16)) : 0;
        KivInstrInfo info{Kind::Linear, length, 0, 0, at + length, 0};
        if ((word == "bl" || word == "blx") && direct)
            info = {Kind::Call, length, 0, 0, to, at + length};
        else if ((word.starts_with("b") || word.starts_with("cb")) && direct)
            info = {Kind::Jump, length, 0, 0, to, at + length};
        else if (word == "bx" || (word == "pop" && operands.find("pc") != std::string::npos))
            info = {Kind::Ret, length, 0, 0, 0, 0};
        program.code[at] = info;
    }
    return program;
}

std::set<std::uint32_t> readelfLineStarts(const std::string& elf) {
    std::set<std::uint32_t> starts;
    std::istringstream in(captureOutput({"readelf", "--debug-dump=decodedline", elf}));
    const Regex row(R"(^\S+\s+[0-9]+\s+0x([0-9a-f]+).*$)");
    for (std::string line; std::getline(in, line);) {
        RegexMatch m;
        if (regexMatch(line, m, row))
            starts.insert(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)));
    }
    return starts;
}

// The program converted and loaded as LOAD does, its code run by the table the disassembler gives: LS
// from the first line of _start walks into main, middle and leaf and back out, FLS stays in _start, and
// every stop is an address where readelf says a source line starts.
TEST(ComParserHLLStepOracle, LineStepsStopWhereReadelfPlacesLines) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::string elf = hllFixtureElf();
    const Program program = disassembled(elf);
    const std::set<std::uint32_t> starts = readelfLineStarts(elf);
    ASSERT_FALSE(program.code.empty());
    ASSERT_FALSE(starts.empty());
    const auto address = [&](const char* name) {
        std::uint32_t value = 0;
        EXPECT_EQ(rig.eval.evaluate((std::string("&") + name).c_str(), &value), 0) << name;
        return value & ~1u;
    };
    StepDrm drm;
    TableCpu cpu(program, drm);
    TableAsmInfo info(program);
    cpu.setStatus(KivLoCpu::STATUS_POWER);
    rig.set.cpuGate.connect(&cpu);
    rig.set.drmGate.connect(&drm);
    rig.set.asmInfoGate.connect(&info);

    const auto next = [&](std::uint32_t at) { return *starts.upper_bound(at); };
    const std::uint32_t start = address("_start");
    // _start's line after the one that calls main.
    const std::uint32_t back = next(next(start));
    cpu.pc = start;
    std::vector<std::uint32_t> stops;
    for (int n = 0; n < 40 && cpu.pc != back; ++n) {
        EXPECT_EQ(rig.run("LS"), "");
        EXPECT_EQ(rig.result, 1);
        stops.push_back(cpu.pc);
    }
    std::ostringstream walk;
    for (std::uint32_t stop : stops) {
        walk << std::hex << stop << " ";
        EXPECT_TRUE(starts.contains(stop)) << std::hex << stop;
    }
    SCOPED_TRACE(walk.str());
    EXPECT_EQ(cpu.pc, back);
    // Every function is entered at its first line, and each call has returned.
    for (const char* function : {"main", "middle", "leaf"})
        EXPECT_NE(std::find(stops.begin(), stops.end(), address(function)), stops.end()) << function;
    EXPECT_EQ(cpu.returns.size(), 0u);

    // FLS passes over main: from each line of _start to the next one of _start.
    cpu.pc = start;
    for (int n = 0; n < 2; ++n) {
        const std::uint32_t from = cpu.pc;
        EXPECT_EQ(rig.run("FLS"), "");
        EXPECT_EQ(cpu.pc, next(from)) << std::hex << from;
        EXPECT_TRUE(starts.contains(cpu.pc));
    }
    rig.set.asmInfoGate.disconnect();
    rig.set.drmGate.disconnect();
    rig.set.cpuGate.disconnect();
}

// A target whose code memory has one bank window at 0xE000 of 0x2000 bytes.
class BankedTarget : public KivTargetOrvEmu {
public:
    BankedTarget()
        : KivTargetOrvEmu("Step", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}) {
        std::ostringstream out;
        EXPECT_TRUE(banks.execCommand("@ 0xE000 0x2000", nullptr, out, true));
    }
    ~BankedTarget() override { shutdown(); }
    BankManager* bankManager() override { return &banks; }
    BankManager banks;
};

TEST(ComParserHLLStep, LinesOfBankedCodeAreFoundByTheirBankedAddress) {
    Program program;
    // Bank 2's window start, a plain address below the window, and bank 1 in the window.
    program.lines = {0x0020E000, 0x100, 0x0010E010};
    StepRig rig(program);
    const struct {
        std::uint32_t address;
        std::int32_t line; // record number, -1 for none
    } banked[] = {{0x12000, 2}, {0x0020E000, 2}, {0x100, 0}, {0x10010, 1}, {0xE010, -1}, {0x12002, -1}};
    const auto lineOf = [&](std::uint32_t address) {
        const std::int32_t record = rig.set.findLineAt(address);
        if (record < 0)
            return -1;
        std::uint32_t row[kivdb::line::COLUMNS];
        rig.server.getTable(kivdb::LINE)->get(record, row);
        std::uint32_t n = 0;
        for (std::uint32_t line : program.lines) {
            if (line == row[kivdb::line::address])
                return static_cast<std::int32_t>(n);
            ++n;
        }
        return -2;
    };
    // Without a target the address is looked up as it is.
    EXPECT_EQ(lineOf(0x12000), -1);
    EXPECT_EQ(lineOf(0x100), 0);
    BankedTarget target;
    rig.set.targetGate.connect(&target);
    for (const auto& c : banked)
        EXPECT_EQ(lineOf(c.address), c.line) << std::hex << c.address;
    rig.set.targetGate.disconnect();
}

} // namespace
