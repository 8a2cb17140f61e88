// Trace files as a user meets them on the demo, with the demo target's trace window open on a virtual
// display: after TRACE LOAD the commands and the window show the file's samples, all of them, whatever
// the trace held before and however often a file is loaded; a file that holds no sample is said. What
// the window shows is read through the widget probe, what the commands print from the session log.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

// The sample count of a trace file, from its header.
std::uint32_t samplesIn(const fs::path& file) {
    const std::string bytes = readWholeFile(file);
    if (bytes.size() < 72)
        return 0;
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<unsigned char>(bytes[68 + i]);
    return count;
}

// The file with the header's count and capacity set to others, the samples kept or dropped.
void rewriteHeader(const fs::path& from, const fs::path& to, std::uint32_t count, std::uint32_t capacity,
                   bool keepSamples) {
    std::string bytes = readWholeFile(from);
    bytes.resize(keepSamples ? bytes.size() : 256);
    for (int i = 0; i < 4; ++i) {
        bytes[68 + i] = static_cast<char>(count >> (8 * i));
        bytes[76 + i] = static_cast<char>(capacity >> (8 * i));
    }
    std::ofstream(to, std::ios::binary) << bytes;
}

class TraceFilesE2E : public KrestovanWithProbe {
protected:
    // The status pane of the trace window once it says `wanted`; what it said last otherwise.
    std::string windowSays(const std::string& wanted) {
        std::string said;
        eventually([&] {
            for (const ProbeControl& label : probe.read().controls)
                if (label.window.rfind("Demo:trace", 0) == 0 && label.className == "QLabel" &&
                    label.text.find(" in the buffer") != std::string::npos)
                    said = label.text;
            return said == wanted;
        });
        return said;
    }

    const fs::path demo = bin / "demo";
    std::unique_ptr<RunningKrestovan> program;
};

// The demo's second stop records 17 samples; each trace file then loaded is what both the commands and
// the window show, to its last sample, the second load over the first as well as the first over the
// recording. A file whose header claims the whole 32-bit capacity loads its samples all the same.
TEST_F(TraceFilesE2E, AfterALoadTheCommandsAndTheWindowShowEveryFileSample) {
    const fs::path longer = demo / "demotrace_1.trc";
    const fs::path shorter = demo / "demotrace_0.trc";
    ASSERT_EQ(samplesIn(longer), 46u);
    ASSERT_EQ(samplesIn(shorter), 17u);
    fs::create_directories(run);
    rewriteHeader(longer, run / "claims-all.trc", 46, 0xFFFFFFFF, true);
    rewriteHeader(longer, run / "no-samples.trc", 0, 46, false);
    program = startDemoSession(bin, run, dir.file("cache"), "",
                               "LOAD " + (demo / "demo.elf").string() +
                                   "\nBREAK SET record\nGO\nWTS 5s\nGO\nWTS 5s\nWINOPEN Demo:TRACE\n");
    ASSERT_TRUE(program);
    EXPECT_EQ(windowSays("samples 0 .. 16 in the buffer"), "samples 0 .. 16 in the buffer");
    EXPECT_EQ(answerTo("TRACE"), "Trace status:\n  Trace is inactive.\n  Samples 0 .. 16\n");

    struct Load {
        fs::path file;
        std::uint32_t last;
    };
    for (const Load& load : {Load{longer, 45}, Load{shorter, 16}, Load{run / "claims-all.trc", 45}}) {
        SCOPED_TRACE(load.file.string());
        const std::string range = std::to_string(load.last);
        EXPECT_EQ(answerTo("TRACE LOAD " + load.file.string()),
                  "Loading trace from file " + load.file.string() + "\nDone.\n");
        EXPECT_EQ(answerTo("TRACE"), "Trace status:\n  Trace is inactive.\n  Samples 0 .. " + range + "\n");
        // The listing numbers its rows in six places.
        const std::string last = answerTo("TRACE LIST " + range + " TO " + range);
        EXPECT_NE(last.find("\n" + std::string(6 - range.size(), ' ') + range + " "), std::string::npos)
            << last;
        const std::string pane = "samples 0 .. " + range + " in the buffer";
        EXPECT_EQ(windowSays(pane), pane);
    }

    // A file that holds no sample is said; the trace, the file's, is empty in the window as well.
    const fs::path empty = run / "no-samples.trc";
    EXPECT_EQ(answerTo("TRACE LOAD " + empty.string()), "Loading trace from file " + empty.string() +
                                                            "\nThe trace file " + empty.string() +
                                                            " holds no samples: the trace is empty\nDone.\n");
    EXPECT_EQ(answerTo("TRACE"), "Trace status:\n  Trace is inactive.\n  Trace is empty.\n");
    EXPECT_TRUE(eventually([&] {
        for (const ProbeControl& label : probe.read().controls)
            if (label.window.rfind("Demo:trace", 0) == 0 && label.className == "QLabel" &&
                label.text == "Trace buffer empty")
                return true;
        return false;
    }));
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
}

} // namespace
