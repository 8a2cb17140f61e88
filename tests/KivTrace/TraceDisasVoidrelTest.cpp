// The Thumb bus trace of a program the cross compiler built, written as a trace file and read back the way
// a target reads its trace: the emulator without hardware loads the file, the module-family trace layer
// reads it from the emulator, and the trace analysis finds every instruction start, prefetch and the stop
// where objdump's listing puts them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "EmulatorPort.h"
#include "KivLo/KivState.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/TraceDisas.h"
#include "KivTrace/TraceFileIO.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ThumbBusTrace.h"
#include "VoidrelModule.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "orvemu/KivLoTraceOrvEmu.h"

// Each stage feeds the next: the listing gives the run its instructions, the run's rows become the
// trace file, and the kinds the run expects for its own samples judge the analysis at the end.
// Every setup step is an ASSERT, because a later stage would have nothing sound to work on.
TEST(ThumbTraceThroughVoidrelOracle, TheAnalysisOfTheEmulatorsTraceFileFollowsTheListing) {
    if (!std::filesystem::exists("/usr/bin/arm-none-eabi-gcc") ||
        !std::filesystem::exists("/usr/bin/arm-none-eabi-objdump"))
        KIV_TOOL_MISSING() << "the ARM cross compiler and binutils are not installed";
    TempFolder folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // source before the compiler opens it.
    std::ofstream(folder.file("prog.s")) << thumbProgram();
    bool ok = false;
    // -nostdlib keeps the C startup code out, so _start is the program's own, and -Ttext fixes the
    // code at 0x8000.
    captureOutput({"/usr/bin/arm-none-eabi-gcc", "-nostdlib", "-Wl,-Ttext=0x8000", "-o",
                   folder.file("prog.elf"), folder.file("prog.s")},
                  &ok);
    ASSERT_TRUE(ok) << "the cross compiler failed";
    ThumbListing program;
    const std::string listing =
        captureOutput({"/usr/bin/arm-none-eabi-objdump", "-d", folder.file("prog.elf")}, &ok);
    ASSERT_TRUE(ok && program.read(listing)) << listing;
    ThumbRun run;
    ASSERT_TRUE(run.run(program, program.labels.at("_start"), program.labels.at("stop")));
    {
        const auto rows = run.rows();
        TraceFileIO file;
        // Size and capacity are set before Init, and the count before the samples are copied in
        // through GetSamplePtr.
        file.SetSize(16);
        file.SetMaxCount(static_cast<std::uint32_t>(rows.size()));
        ASSERT_TRUE(file.Init());
        file.SetCount(static_cast<std::uint32_t>(rows.size()));
        for (std::uint32_t i = 0; i < rows.size(); ++i)
            std::memcpy(file.GetSamplePtr(i), rows[i].data(), 16);
        char error[64] = {};
        // The object is both the source of the samples and the writer of the file.
        ASSERT_TRUE(file.Write(file, folder.file("thumb.trc").c_str(), error)) << error;
    }

    VoidrelModule voidrel;
    ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
    ASSERT_EQ(voidrel.emu->KivInit(nullptr), ORV_EMU_OK);
    // The parameter takes the path without the .trc ending that the file was written with.
    ASSERT_EQ(voidrel.module->ParamSet("TraceSpec", folder.file("thumb").c_str()), 1);
    EmulatorPort port(voidrel.emu, "CortexM3", "Cortex");
    KivState state("V.state");
    KivLoTraceOrvEmu layer("V.KivLoTraceOrvEmu");
    layer.setTarget(&port);
    layer.stateGate().connect(&state);
    // The state changes only after the layer has its target and its state gate, so the layer is
    // fully wired by then.
    state.change(KivState::TRACE_STATE);

    ListingAsm module(program);
    ThumbTarget target(&module);
    target.pc = run.stopPc;
    TxtScan scan;
    // The local string keeps the pointer handed to the scanner valid through Compile.
    const std::string text = thumbBusDescription();
    scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
    DefComp description;
    ASSERT_EQ(description.Compile(&scan), nullptr);
    KivTraceCursorOrvEmu cursor("V.kivTraceCursor");
    cursor.setCallback(&target);
    cursor.sourceGate().connect(&layer);
    ASSERT_EQ(cursor.loadDescription(&description, nullptr), 1);
    ASSERT_EQ(cursor.first(), 0u);
    TraceDisasBase* analyser = cursor.disassembler();
    ASSERT_NE(analyser, nullptr);

    int starts = 0, prefetches = 0;
    for (std::size_t i = 0; i < run.samples.size(); ++i) {
        const ThumbRun::Sample& sample = run.samples[i];
        const auto index = static_cast<KivTraceIndex>(i);
        EXPECT_EQ(analyser->getSampleKind(index), sample.expect)
            << "sample " << i << " at 0x" << std::hex << sample.address;
        if (sample.expect == ThumbRun::Start) {
            ++starts;
            std::uint32_t address = 0;
            EXPECT_EQ(analyser->getInstruction(index, &address),
                      program.instructions.at(sample.address).length)
                << "sample " << i;
            EXPECT_EQ(address, sample.address) << "sample " << i;
        }
        prefetches += sample.expect == ThumbRun::Prefetch;
    }
    // The loop would also pass on a run with few or no samples, so these bounds make sure that
    // starts and prefetches were really compared.
    EXPECT_GT(starts, 15);
    EXPECT_GE(prefetches, 10);
    // The gates are opened from the cursor back to the state while both ends of each still exist.
    cursor.sourceGate().disconnect();
    layer.stateGate().disconnect();
}
