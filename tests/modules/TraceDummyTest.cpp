/*
 * Tests a trace that replays recorded files instead of capturing from hardware. File names are
 * built from a base path, an optional format part and a run number, such as base_f0_1.trc, with
 * base.trc as the plain fallback. Each stop moves on to the next run and loads its file, returning
 * to run 0 when the series ends. The tests write files with different sample counts, so the count
 * reported by Status tells which file was loaded.
 */
#include "modules/emu_none/TraceDummy.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Trace files whose sample count tells them apart.
void writeDummyTrace(const std::string& path, std::uint32_t count) {
    // The smallest source the file writer needs: two-byte samples, all zero, with only their
    // number varying.
    struct Source : OrvTrace {
        std::uint32_t count = 0;
        std::uint16_t Size() override { return 2; }
        std::uint32_t Status(std::uint32_t* n) override {
            *n = count;
            return 0;
        }
        std::uint16_t GetSamples(std::uint32_t, std::uint16_t n, void* buffer) override {
            std::memset(buffer, 0, std::size_t{n} * 2);
            return n;
        }
    } source;
    source.count = count;
    TraceFileIO file;
    // A failed ASSERT in a helper ends only the helper; the test goes on and then fails at its own
    // checks.
    ASSERT_EQ(file.Write(source, path.c_str(), nullptr), 1u);
}

std::uint32_t samples(TraceDummy& trace) {
    std::uint32_t count = 0;
    trace.Status(&count);
    return count;
}

class TraceDummyTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Must stay below folder, because members are initialised in the order of their declaration
    // and this one uses it.
    std::string base = folder.file("tdummy");
};

TEST_F(TraceDummyTest, RunsAlternateWhenOnlyRunsZeroAndOneExist) {
    writeDummyTrace(base + "_f0_0.trc", 3);
    writeDummyTrace(base + "_f0_1.trc", 5);
    TraceDummy trace(base.c_str());
    EXPECT_EQ(trace.loadedFile(), base + "_f0_0.trc");
    trace.stopAndAdvance();
    EXPECT_EQ(trace.runNumber(), 1);
    EXPECT_EQ(samples(trace), 5u);
    // There is no file for run 2, so the series starts again at run 0.
    trace.stopAndAdvance();
    EXPECT_EQ(trace.runNumber(), 0);
    EXPECT_EQ(trace.loadedFile(), base + "_f0_0.trc");
    EXPECT_EQ(samples(trace), 3u);
}

TEST_F(TraceDummyTest, TheBaseFileAloneServesEveryRun) {
    writeDummyTrace(base + ".trc", 4);
    TraceDummy trace(base.c_str());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trace.loadedFile(), base + ".trc");
        EXPECT_EQ(trace.runNumber(), 0);
        EXPECT_EQ(trace.GetFormat(), 0);
        // A plain Start and Stop also advances, but with the base file alone the run number stays
        // at 0 and the same file serves again.
        trace.Start();
        trace.Stop();
    }
}

TEST_F(TraceDummyTest, FilesWithoutAFormatPartFollowTheRun) {
    writeDummyTrace(base + "_0.trc", 1);
    writeDummyTrace(base + "_1.trc", 2);
    TraceDummy trace(base.c_str());
    trace.stopAndAdvance();
    EXPECT_EQ(trace.loadedFile(), base + "_1.trc");
    EXPECT_EQ(trace.runNumber(), 1);
}

TEST_F(TraceDummyTest, SetFormatFallsBackWithoutFilesOfThatFormat) {
    writeDummyTrace(base + "_f0_0.trc", 3);
    writeDummyTrace(base + "_f2_0.trc", 6);
    TraceDummy trace(base.c_str());
    // Format 3 has no file, so the call returns 0 and format 0 stays in force; format 2 has one
    // and is loaded at once.
    EXPECT_EQ(trace.SetFormat(3), 0u);
    EXPECT_EQ(trace.GetFormat(), 0);
    EXPECT_EQ(trace.SetFormat(2), 1u);
    EXPECT_EQ(trace.GetFormat(), 2);
    EXPECT_EQ(samples(trace), 6u);
}

TEST_F(TraceDummyTest, NoFilesLeaveFormatAndRunAtZero) {
    TraceDummy trace(base.c_str());
    trace.SetFormat(5);
    trace.stopAndAdvance();
    EXPECT_EQ(trace.GetFormat(), 0);
    EXPECT_EQ(trace.runNumber(), 0);
    EXPECT_TRUE(trace.loadedFile().empty());
    // Having no recording is not an error: Init and Start still succeed. Start sets the active bit
    // and a further Init clears it, so the state follows the calls even without samples.
    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.Start(), 1u);
    std::uint32_t count = 0;
    EXPECT_EQ(trace.Status(&count) & OrvTrace::MACTIVE, OrvTrace::MACTIVE);
    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.Status(&count) & OrvTrace::MACTIVE, 0u);
}

// A file of the series that is there but does not read stands for its run: the trace is empty and says
// why, rather than showing run 0's samples as this run's; the next good file reads again.
TEST_F(TraceDummyTest, AFileThatDoesNotReadIsSaidAndNotStoodInFor) {
    writeDummyTrace(base + "_0.trc", 3);
    writeDummyTrace(base + "_2.trc", 4);
    // The temporary stream is closed at the end of this statement, so all 100 bytes are on disk
    // before the trace looks for them.
    std::ofstream(base + "_1.trc", std::ios::binary) << std::string(100, 'x');
    TraceDummy trace(base.c_str());
    EXPECT_TRUE(trace.damage().empty());
    EXPECT_EQ(samples(trace), 3u);
    trace.stopAndAdvance();
    EXPECT_EQ(trace.damage(), base + "_1.trc: Invalid file format (no header)");
    EXPECT_TRUE(trace.loadedFile().empty());
    EXPECT_EQ(samples(trace), 0u);
    // The run number moves on to the damaged file's run, which is what lets the next stop reach
    // run 2 instead of trying run 1 again.
    EXPECT_EQ(trace.runNumber(), 1);
    trace.stopAndAdvance();
    EXPECT_TRUE(trace.damage().empty());
    EXPECT_EQ(trace.loadedFile(), base + "_2.trc");
    EXPECT_EQ(samples(trace), 4u);
}

} // namespace
