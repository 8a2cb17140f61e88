// The raw trace of the emulator without hardware, whose trace is a series of trace files: what the
// emulator says of its trace reaches the caller, and without an emulator every operation says "none".

#include <gtest/gtest.h>

#include <string>

#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "TempFolder.h"
#include "VoidrelModule.h"
#include "orvemu/OrvEmuTargetPort.h"
#include "orvemu/OrvTraceOrvEmu.h"

namespace {

// Hands out the emulator pointer given at construction and answers the rest with fixed stubs. The
// pointer is borrowed, so the emulator must outlive this port; a null pointer gives a port that
// exists but has no emulator.
class EmulatorOnly final : public OrvEmuTargetPort {
public:
    explicit EmulatorOnly(IOrvEmu* emulator) : emu_(emulator) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return "CortexM3"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

TEST(OrvTraceOrvEmuTest, WithoutAnEmulatorNothingWasRecorded) {
    OrvTraceOrvEmu trace;
    EmulatorOnly detached(nullptr);
    // There are two ways to lack an emulator: no port at all, and a port whose emulator() returns
    // null. Both must give the same answers.
    for (OrvEmuTargetPort* target :
         {static_cast<OrvEmuTargetPort*>(nullptr), static_cast<OrvEmuTargetPort*>(&detached)}) {
        trace.setTarget(target);
        // The count starts at 9 so that the later check for 0 proves Status() wrote it even though
        // it reports an error.
        std::uint32_t count = 9;
        std::uint8_t buffer[16] = {};
        const std::uint8_t query[] = {0};
        EXPECT_EQ(trace.Init(), 0u);
        EXPECT_EQ(trace.MaxCount(), 0u);
        EXPECT_EQ(trace.Size(), 0);
        EXPECT_EQ(trace.GetFormat(), 0);
        EXPECT_EQ(trace.SetFormat(1), 0u);
        EXPECT_EQ(trace.Status(&count), OrvTrace::MERR);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(trace.GetSamples(0, 1, buffer), 0);
        EXPECT_EQ(trace.Start(), 0u);
        EXPECT_EQ(trace.Stop(), 0u);
        EXPECT_EQ(trace.SetQuery(1, query), 0);
        EXPECT_EQ(trace.FindNext(0, 1), OrvTrace::NOT_FOUND);
        EXPECT_EQ(trace.FindPrev(0, 1), OrvTrace::NOT_FOUND);
        EXPECT_EQ(trace.TraceEscape(2, sizeof buffer, buffer), 0u);
    }
}

TEST(OrvTraceOrvEmuTest, TheEmulatorsTraceGeometryAndRecordingReachTheCaller) {
    TempFolder folder;
    TraceMem recorded;
    recorded.SetSize(6);
    recorded.SetMaxCount(50);
    ASSERT_EQ(recorded.Init(), 1u);
    recorded.SetCount(40);
    // Byte b of sample i holds i * 6 + b, up to 39 * 6 + 5 = 239, so all 240 bytes differ and none
    // wraps.
    for (std::uint32_t i = 0; i < 40; ++i)
        for (int b = 0; b < 6; ++b)
            recorded.GetSamplePtr(i)[b] = static_cast<std::uint8_t>(i * 6 + b);
    TraceFileIO file;
    char error[TraceFileIO::ERROR_TEXT_SIZE + 1] = {};
    const std::string base = folder.file("run");
    ASSERT_EQ(file.Write(recorded, (base + ".trc").c_str(), error), 1u) << error;

    VoidrelModule voidrel;
    ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
    ASSERT_EQ(voidrel.emu->KivInit(nullptr), ORV_EMU_OK);
    // The parameter takes the base path without the .trc ending that was used for writing. It is
    // set before trace.Init(), which is expected to find the recording.
    ASSERT_EQ(voidrel.module->ParamSet("TraceSpec", base.c_str()), 1);
    EmulatorOnly target(voidrel.emu);
    OrvTraceOrvEmu trace;
    trace.setTarget(&target);

    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.Size(), 6);
    std::uint32_t count = 0;
    // The status is masked here because other bits may be set; without an emulator the whole value
    // had to equal MERR.
    EXPECT_EQ(trace.Status(&count) & OrvTrace::MERR, 0u);
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(trace.Start(), 1u);
    EXPECT_EQ(trace.Status(&count) & OrvTrace::MACTIVE, OrvTrace::MACTIVE);
    EXPECT_EQ(trace.Stop(), 1u);
    EXPECT_EQ(trace.Status(&count) & OrvTrace::MACTIVE, 0u);
}

} // namespace
