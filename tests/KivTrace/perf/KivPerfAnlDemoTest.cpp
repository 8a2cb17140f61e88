// Performance analysis on the demo's main road: the demo program loaded on the emulator without hardware,
// which has no measuring hardware, and then the same target's evaluator naming the program's functions
// for the trace emulator's hardware, checked against arm-none-eabi-nm.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../../KivLoad/DemoSession.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "OracleTool.h"
#include "PerfFakes.h"
#include "PerfTraceEmu.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "platform/MessageSink.h"

namespace {

struct NmSymbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

NmSymbol nmSized(const std::string& elf, const std::string& name) {
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", "-S", elf}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, size, kind, symbol;
        if (fields >> address >> size >> kind >> symbol && symbol == name)
            return {static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                    static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))};
    }
    return {};
}

} // namespace

TEST(PrfAnlDemoOracle, TheDemoTargetHasNoMeasuringHardwareAndItsEvaluatorNamesTheRanges) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const NmSymbol record = nmSized(elf, "record");
    const NmSymbol average = nmSized(elf, "average");
    ASSERT_NE(record.size, 0u);
    ASSERT_NE(average.size, 0u);
    std::vector<platform::MessageRequest> boxes;
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            // The session answers boxes of its own until here.
            const platform::MessageSink previous =
                platform::setMessageSink([&](const platform::MessageRequest& r) {
                    boxes.push_back(r);
                    return int{platform::AnswerOk};
                });
            PrfAnl* engine = target.getPerfAnl();
            ASSERT_NE(engine, nullptr);
            EXPECT_FALSE(engine->isConnected());
            {
                KivPerfAnlFrame frame(engine, target.perfAnlTarget(), "Demo:PerformanceAnalysis");
                EXPECT_EQ(frame.statusText(1).toStdString(), "Target does not support Performance Analysis");
                frame.button(1528)->click();
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, "Target does not support Performance Analysis");
            }

            // The same target's evaluator and processor state, with measuring hardware that replays a trace.
            PerfTraceEmu emu;
            ASSERT_TRUE(engine->connect(&emu));
            char end[64];
            std::snprintf(end, sizeof end, "record + %u", record.size - 1);
            std::string error;
            EXPECT_TRUE(engine->addRange("record", "record", end, true, error)) << error;
            // average lies just before record: its range stops short, as the hardware wants a gap.
            std::snprintf(end, sizeof end, "average + %u", average.size - 4);
            EXPECT_TRUE(engine->addRange("average", "average", end, true, error)) << error;
            PrfAnlItem item;
            ASSERT_TRUE(engine->getItem(0, item));
            EXPECT_EQ(item.start, record.address & ~1u);
            EXPECT_EQ(item.end, (record.address & ~1u) + record.size - 1);
            ASSERT_TRUE(engine->getItem(1, item));
            EXPECT_EQ(item.start, average.address & ~1u);

            ASSERT_TRUE(engine->activate(error)) << error;
            const std::uint32_t r = record.address & ~1u;
            const std::uint32_t a = average.address & ~1u;
            emu.trace = {r, r + 2, r + 4, a, a + 2, r + 6, 0x10, 0x10, 0x10, 0x10};
            ASSERT_TRUE(engine->readResults());
            // The target sets "TRCFREQ" to 0 at activation and has no "CLKFREQ": ten megahertz, said once.
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(
                boxes[1].text,
                "Cannot get clock frequency !\nUsing default 10.0 MHz frequency for timing evaluations.");
            EXPECT_EQ(engine->totalTime(), 1.0);
            ASSERT_TRUE(engine->getItem(0, item));
            EXPECT_EQ(item.calls, 2u);
            EXPECT_DOUBLE_EQ(item.total, 0.4);
            EXPECT_DOUBLE_EQ(item.min, 0.1);
            EXPECT_DOUBLE_EQ(item.max, 0.3);
            EXPECT_EQ(item.share, 40.0);
            ASSERT_TRUE(engine->getItem(1, item));
            EXPECT_EQ(item.calls, 1u);
            EXPECT_DOUBLE_EQ(item.total, 0.2);
            engine->connect(nullptr);
            platform::setMessageSink(previous);
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited);
}

// The LOAD command evaluates the ranges again with the symbols it brought, and tells the engine's windows;
// a range that named nothing while no symbols were loaded lands where nm puts its function.
TEST(PrfAnlDemoOracle, TheLoadCommandMovesTheRangesToTheNewSymbols) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const NmSymbol record = nmSized(elf, "record");
    ASSERT_NE(record.size, 0u);
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            PrfAnl* engine = target.getPerfAnl();
            ASSERT_NE(engine, nullptr);
            PerfTraceEmu emu;
            ASSERT_TRUE(engine->connect(&emu));
            RecordingWindow window;
            engine->registerWindow(&window);
            auto* commands = static_cast<KivCommand*>(target.parts().commandHandler);
            const auto run = [&](const std::string& line) {
                std::ostringstream output;
                const int result = commands->execute(line.c_str(), nullptr, &output);
                transcript << "> " << line << "\n" << output.str();
                return result;
            };

            // Symbols loaded and dropped again: the ranges were evaluated once, with them.
            EXPECT_EQ(run("LOAD " + elf + " /NOCODE /NOSYM"), 1);
            ASSERT_EQ(window.posted.size(), 1u);
            EXPECT_EQ(window.posted[0].message, PRF_ANL_RANGES_MESSAGE);
            EXPECT_EQ(window.posted[0].wParam, PRF_ANL_RANGES_TAG);
            std::string error;
            ASSERT_TRUE(engine->addRange("record", "record", "record + 1", false, error)) << error;
            PrfAnlItem item;
            ASSERT_TRUE(engine->getItem(0, item));
            EXPECT_EQ(item.start, 0u) << "nothing is named record without symbols";

            EXPECT_EQ(run("LOAD " + elf + " /NOCODE"), 1);
            EXPECT_EQ(window.posted.size(), 2u);
            ASSERT_TRUE(engine->getItem(0, item));
            EXPECT_EQ(item.start, record.address & ~1u);
            EXPECT_EQ(item.end, (record.address & ~1u) + 1);

            // A load that fails leaves the ranges and the windows alone.
            EXPECT_NE(run("LOAD " + work.path().string() + "/missing.elf /NOCODE"), 1);
            EXPECT_EQ(window.posted.size(), 2u);
            engine->unregisterWindow(&window);
            engine->connect(nullptr);
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}
