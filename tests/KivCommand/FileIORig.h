/*
 * Assembles a complete load environment for one test and drives it with command lines. A line goes
 * to the file set, then to the memory set if the first answers 0, and works on the emulator
 * through the linked target, evaluator and address spaces. The helpers read and write the
 * emulator's memory and registers directly, past those layers, so results can be checked
 * independently. SetUp connects the gates and compiles a small program; TearDown disconnects them
 * while the objects at both ends still live.
 */
#pragma once
// A module target over the emulator without hardware, found through the broker, with the servers a
// program load reaches: symbols, program image, evaluator, memory, CPU and debug-resource layers, an
// address universe with a code and a data space, a state and a flash stand-in. The "File I/O" and the
// memory sets are linked to it as the chain links them, and a script runs lines through both.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../KivLoad/StandInFlashAccess.h"
#include "../orvemu/VoidrelModule.h"
#include "KivAsm/KivAsm.h"
#include "KivCommand/KivComParserFileIO.h"
#include "KivCommand/KivComParserMem.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivFiles/SymCache.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "OracleTool.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"

namespace fileio {

using Bytes = std::vector<std::uint8_t>;

// ARM keeps the program counter in r15 and the stack pointer in r13.
constexpr std::uint32_t pcRegister = 15;
constexpr std::uint32_t spRegister = 13;

class VoidrelTarget : public KivTargetOrvEmu {
public:
    explicit VoidrelTarget(IOrvEmu* emu)
        : KivTargetOrvEmu("FIO", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          emu_(emu) {}
    // In this body virtual calls still reach the overrides below and banks still exists; once the
    // base destructor runs, neither holds.
    ~VoidrelTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return emu_; }
    // The emulator is borrowed: the target never deletes it, and replacing it leaves the old one
    // untouched.
    void setEmulator(IOrvEmu* emu) { emu_ = emu; }
    BankManager* bankManager() override { return &banks; }
    BankManager banks;

private:
    IOrvEmu* emu_;
};

// Debug resources that take line marks when asked to, counting the bitmaps.
class LineMarkDrm : public KivLoDrm {
public:
    LineMarkDrm() : KivLoDrm("FIO.drm") {}
    ~LineMarkDrm() override { shutdown(); }
    std::int32_t isSupported(std::int32_t feature) override {
        return feature == HardwareLines && lines ? 1 : 0;
    }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    // Every code is answered with 0, but only code 4 adds to the bitmap count.
    std::int32_t controlExt(std::int32_t code, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        bitmaps += code == 4 ? 1 : 0;
        return 0;
    }
    bool lines = true;
    int bitmaps = 0;
};

// An input that asks to stop at its n-th poll, from a folder of its own.
class ShellInput : public KivCommandInput {
public:
    // The poll is counted before the comparison: with breakAt 3 the first two polls answer 0, the
    // third and all later ones 1. With breakAt 0 it never asks to stop but still counts. Nothing
    // resets polls between commands.
    std::int32_t isBreak() override { return ++polls >= breakAt && breakAt > 0 ? 1 : 0; }
    std::string currentFolder() override { return folder; }
    int polls = 0;
    int breakAt = 0;
    std::string folder;
};

// The program a test compiles: code at 0x1000, initialised data after it.
inline const char* programSource = "int counter = 0x12345678;\n"
                                   "unsigned char table[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
                                   "int work(int n) {\n"
                                   "    int sum = 0;\n"
                                   "    for (int i = 0; i < n; ++i)\n"
                                   "        sum += table[i & 7] + counter;\n"
                                   "    return sum;\n"
                                   "}\n"
                                   "void _start(void) {\n"
                                   "    counter = work(5);\n"
                                   "    for (;;) {\n"
                                   "    }\n"
                                   "}\n";

// Builds the program into folder/name with the debugging switch; empty when the cross compiler is missing
// or failed.
inline std::string compileProgram(const TempFolder& folder, const std::string& name,
                                  const std::string& debug = "-gdwarf-2") {
    const std::string source = folder.file(name + ".c");
    // The unnamed stream closes at the end of this statement, so the source is on disk before the
    // compiler starts.
    std::ofstream(source) << programSource;
    const std::string elf = folder.file(name);
    bool ok = false;
    // -nostdlib leaves out the startup code, so the program's own _start is the entry, and -Ttext
    // puts the code at 0x1000.
    captureOutput({"arm-none-eabi-gcc", debug, "-nostdlib", "-Ttext=0x1000", "-o", elf, source}, &ok);
    return ok ? elf : std::string();
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An nm line such as "00001000 T work" has eight hex digits, a type letter and the name from
// column 11. The whole name must match; 0 means it was not found.
inline std::uint32_t symbolAddress(const std::string& elf, const std::string& symbol) {
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", elf}));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 11 && line.substr(11) == symbol)
            return std::uint32_t(std::stoul(line.substr(0, 8), nullptr, 16));
    return 0;
}

inline std::uint32_t elfEntry(const std::string& elf) {
    const std::string header = captureOutput({"arm-none-eabi-readelf", "-h", elf});
    const std::size_t at = header.find("Entry point address:");
    // The label is 20 characters long, and stoul skips the blanks after it and accepts the 0x
    // prefix.
    return at == std::string::npos ? 0 : std::uint32_t(std::stoul(header.substr(at + 20), nullptr, 16));
}

class Rig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Filverto"))
            KIV_TOOL_MISSING() << "the converter is missing";
        ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
        ASSERT_EQ(voidrel.emu->KivInit(nullptr), ORV_EMU_OK);
        std::filesystem::create_directories(temp.path() / "cache");
        ASSERT_EQ(cache.setDirectory(temp.file("cache").c_str()), nullptr);
        installTargetDependencies(state);
        memory.stateGate().connect(&state);
        cpu.setRegisterIds(pcRegister, spRegister, false);
        image.symbolGate().connect(&symbols);
        // Both spaces read through the same memory object, directly and as their cache source, so
        // code and data addresses reach the same emulator memory.
        for (CpuAddressSpace* space : {&code, &data}) {
            space->dataSrc().connect(&memory);
            space->cacheDataSrc().connect(&memory);
        }
        code.setIndex(CPU_SPACE_CODE);
        data.setIndex(CPU_SPACE_DATA);
        universe.addSpace(&code);
        universe.addSpace(&data);
        eval.addrUniv().connect(&universe);
        target.symGate().connect(&symbols);
        // The parts are plain pointers to members of this fixture, which keeps ownership of them.
        KivTargetParts& parts = target.parts();
        parts.state = &state;
        parts.memory[0] = &memory;
        parts.loCpu = &cpu;
        parts.addressUniverse = &universe;
        parts.symServer = &symbols;
        parts.symDataSrc = &image;
        parts.sourceServer = &sources;
        parts.eval = &eval;
        parts.loDrm = &drm;
        const KivCommandLinks links{nullptr, &eval, &universe, &target};
        set.connectLinks(links);
        mem.connectLinks(links);
        set.setConverter(ObjectFileConverter(&cache, KIV_BIN_DIR));
        set.setFlash(&flashAccess);
        elf = compileProgram(temp, "prog.elf");
        if (elf.empty())
            KIV_TOOL_MISSING() << "the cross compiler is missing";
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so it may meet gates that were
    // never connected.
    void TearDown() override {
        set.connectLinks({});
        set.servers().disconnect();
        mem.connectLinks({});
        // Members are destroyed in reverse order, so the state, memory and servers go before
        // target. Clearing the parts keeps it from holding pointers to destroyed objects.
        target.parts() = {};
        target.symGate().disconnect();
        eval.addrUniv().disconnect();
        for (CpuAddressSpace* space : {&code, &data}) {
            space->dataSrc().disconnect();
            space->cacheDataSrc().disconnect();
        }
        image.symbolGate().disconnect();
        memory.stateGate().disconnect();
    }

    // Runs one line through the file set, or the memory set when the file set does not know it.
    std::int32_t execute(const std::string& line, std::string& output) {
        std::ostringstream out;
        std::int32_t result = set.execute(line.c_str(), &input, &out);
        // Only 0 passes the line on; any other result, a failure included, is final. Both sets
        // write to the same stream.
        if (result == 0)
            result = mem.execute(line.c_str(), &input, &out);
        output = out.str();
        return result;
    }
    std::string run(const std::string& line, std::int32_t expected = 1) {
        std::string output;
        EXPECT_EQ(execute(line, output), expected) << line << "\n" << output;
        return output;
    }
    Bytes emulatorMemory(std::uint32_t address, std::size_t count) {
        Bytes back(count);
        EXPECT_EQ(voidrel.emu->MemRead(0, 1, address, std::uint32_t(count), back.data()), ORV_EMU_OK);
        return back;
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on with the failure
    // recorded.
    void clearMemory(std::uint32_t address, std::size_t count) {
        const Bytes zeros(count, 0);
        ASSERT_EQ(voidrel.emu->MemWrite(0, 1, address, std::uint32_t(count), zeros.data()), ORV_EMU_OK);
    }
    std::uint32_t pc() {
        std::uint32_t number = pcRegister, value = 0;
        EXPECT_EQ(voidrel.emu->CpuRegListGet(1, &number, &value), ORV_EMU_OK);
        return value;
    }
    void setPc(std::uint32_t value) {
        std::uint32_t number = pcRegister;
        ASSERT_EQ(voidrel.emu->CpuRegListSet(1, &number, &value), ORV_EMU_OK);
    }

    // First: it turns the gates' locking on for the others and off again after them.
    RecordingGuiRequests gui;
    ProgramLogCapture log;
    TempFolder temp;
    SymCache cache;
    VoidrelModule voidrel;
    // Takes the pointer at construction, so voidrel must be declared before it; SetUp checks for
    // null only later.
    VoidrelTarget target{voidrel.emu};
    KivState state{"FIO.state"};
    KivLoMemoryOrvEmu memory{target, "FIO.mem", 0, MemoryMapRecord{}};
    KivLoCpuOrvEmu cpu{target, "FIO.cpu"};
    KivSymBase symbols{"FIO.KivSym"};
    KivSymDataSrc image{"FIO.KivSymDataSrc", 1, 0};
    KivSymSourceServer sources{"FIO.source"};
    KivEval eval{"FIO.KivEval"};
    LineMarkDrm drm;
    CpuAddressUniverseOrvEmu universe{"ARM7TDMI", "FIO.univ"};
    CpuAddressSpace code{"FIO.Code", "Code"};
    CpuAddressSpace data{"FIO.Data", "Data"};
    StandInFlashAccess flash;
    KivLoadFlashOf<StandInFlashAccess> flashAccess{flash};
    ShellInput input;
    std::string elf; // the program, built for the test
    KivComParserFileIO set{"FIO.KivComParserFileIO", [] { return clockNow; }};
    KivComParserMem mem{"FIO.KivComParserMem"};

public:
    // Shared by all tests in the process and not reset by the fixture, so a value set in one test
    // stays for the next.
    static inline std::int64_t clockNow = 0;
};

} // namespace fileio
