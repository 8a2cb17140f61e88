// The trace layer of a module target activated on the emulator without hardware, whose trace is a series
// of trace files in a temporary folder: samples read through the layer, a step that moves to the next
// file, and a save that the trace-file reader reads back sample for sample.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivLo/KivLoCpu.h"
#include "KivManager/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoTraceOrvEmu.h"

namespace {

constexpr std::uint16_t sampleBytes = 4;

// Writes "<base>_<run>.trc" with count samples whose bytes are run, index, index, index.
void writeRun(const TempFolder& folder, int run, std::uint32_t count) {
    TraceMem samples;
    samples.SetSize(sampleBytes);
    samples.SetMaxCount(count);
    ASSERT_TRUE(samples.Init());
    samples.SetCount(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* sample = samples.GetSamplePtr(i);
        sample[0] = static_cast<std::uint8_t>(run);
        sample[1] = sample[2] = sample[3] = static_cast<std::uint8_t>(i);
    }
    TraceFileIO file;
    char error[64] = {};
    ASSERT_TRUE(file.Write(samples, folder.file("tdummy_" + std::to_string(run) + ".trc").c_str(), error))
        << error;
}

std::vector<std::uint8_t> read(KivTraceSrc& trace, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count * sampleBytes, 0xEE);
    EXPECT_TRUE(trace.getSamples(0, bytes.data(), count));
    return bytes;
}

class KivTargetTraceTest : public ModuleTargetTest {
protected:
    void activateWithTrace(KivTargetOrvEmu& target, bool withTrace) {
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.connect(false), 1);
        target.setTraceDef(withTrace ? compileFixture("trace.def") : nullptr);
        ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", folder.file("tdummy").c_str()), 1);
        ASSERT_EQ(target.activate(true), 1);
    }

    TempFolder folder;
};

TEST_F(KivTargetTraceTest, TheEmulatorsTraceFilesAreReadThroughTheTraceLayer) {
    writeRun(folder, 0, 5);
    writeRun(folder, 1, 3);
    KivTargetOrvEmu target("TR1", orvEmuKind);
    activateWithTrace(target, true);
    auto* trace = dynamic_cast<KivLoTraceOrvEmu*>(target.parts().loTrace);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->name(), "TR1.KivLoTraceOrvEmu-server");
    EXPECT_EQ(target.traceHooks(), trace);

    KivTraceIndex count = 0;
    EXPECT_EQ(trace->getCount(count), 5u);
    EXPECT_EQ(trace->getSampleSize(), sampleBytes);
    EXPECT_FALSE(trace->isRecording());
    const std::vector<std::uint8_t> run0 = read(*trace, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(run0.begin() + 16, run0.end()),
              (std::vector<std::uint8_t>{0, 4, 4, 4}));
    EXPECT_TRUE(log.contains("Cannot load [X]Trace... DLL")) << "no trace module for Cortex here";

    // A step records the next run; the CPU layer tells the trace layer before and after.
    KivLoCpu* cpu = target.parts().loCpu;
    ASSERT_NE(cpu, nullptr);
    ASSERT_GE(cpu->step(), 0);
    EXPECT_TRUE(log.contains("OrvTrace::CpuRunningNotify(TRUE)"));
    EXPECT_TRUE(log.contains("OrvTrace::CpuRunningNotify(FALSE)"));
    ASSERT_TRUE(waitUntil([&] { return trace->getCount(count) == 3; }));
    EXPECT_EQ(read(*trace, 3)[0], 1) << "the samples of run 1";

    // Saved through the layer base's adapter, the file reads back sample for sample.
    char error[64] = {};
    ASSERT_TRUE(trace->KivLoTrace::save(folder.file("saved.trc").c_str(), error, sizeof error)) << error;
    TraceFileIO saved;
    ASSERT_TRUE(saved.Read(folder.file("saved.trc").c_str(), error)) << error;
    std::uint32_t savedCount = 0;
    saved.Status(&savedCount);
    ASSERT_EQ(savedCount, 3u);
    std::vector<std::uint8_t> back(3 * sampleBytes);
    ASSERT_EQ(saved.GetSamples(0, 3, back.data()), 3);
    EXPECT_EQ(back, read(*trace, 3));

    EXPECT_EQ(target.activate(false), 1);
    EXPECT_EQ(target.traceHooks(), nullptr);
}

TEST_F(KivTargetTraceTest, WithoutATraceDescriptionThereIsNoTraceLayer) {
    KivTargetOrvEmu target("TR2", orvEmuKind);
    activateWithTrace(target, false);
    EXPECT_EQ(target.parts().loTrace, nullptr);
    EXPECT_EQ(target.traceHooks(), nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
