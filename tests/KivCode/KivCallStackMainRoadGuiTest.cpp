// The call-stack window on the demo's main road: the demo program loaded on the emulator without
// hardware, stopped at the breakpoint gdb places on record, with the registers and stack that the same
// program has at that point under qemu written into the emulator. The window, WHERE and the unwinder
// then show the frames that gdb's backtrace shows.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include "Regex.h"
#include <QApplication>
#include <filesystem>
#include <memory>
#include <sstream>

#include "../KivLoad/QemuSnapshot.h"
#include "KivCode/KivCallStackView.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

using namespace kivtest;

std::string run(KivTargetOrvEmu& target, const std::string& line) {
    std::ostringstream out;
    static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
    return out.str();
}

TEST(KivCallStackMainRoadOracle, TheDemoStopShowsGdbsFrames) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::uint32_t breakpoint = gdbBreakAddress(elf, "record");
    ASSERT_NE(breakpoint, 0u);
    TempFolder work;
    const std::optional<GdbStop> stop = stopUnderQemu(elf, breakpoint, (work.path() / "stack.bin").string());
    if (!stop)
        KIV_TOOL_MISSING() << "qemu-arm or gdb-multiarch did not stop the demo program";
    ASSERT_EQ(stop->frames.size(), 3u);
    EXPECT_EQ(stop->frames[0].function, "record");
    EXPECT_EQ(stop->frames[1].function, "main");
    EXPECT_EQ(stop->frames[2].function, "_start");

    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoToBreakpoint(
        KIV_BIN_DIR, elf, work.path().string(), breakpoint, transcript, [&](KivTargetOrvEmu& target) {
            visited = true;
            auto* stack = dynamic_cast<KivStackFrame*>(target.parts().callStack);
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->name(), target.name() + ".KivStack");
            writeSnapshot(target, *stop);

            std::unique_ptr<KivCallStackView> view(
                createCallStackView(&target, target.name() + ":Callstack"));
            view->resize(600, 200);
            view->show();
            QApplication::processEvents();
            const std::vector<KivCallStackRow>& rows = view->rows().rows();
            ASSERT_EQ(rows.size(), stop->frames.size()) << transcript.str();
            ASSERT_EQ(view->topLevelItemCount(), int(rows.size()));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const GdbFrame& frame = stop->frames[i];
                SCOPED_TRACE(frame.function);
                const std::uint32_t start = symbolAddress(elf, frame.function);
                char location[64];
                std::snprintf(location, sizeof location, "%s+0x%X", frame.function.c_str(), frame.pc - start);
                EXPECT_EQ(rows[i].location, frame.pc == start ? frame.function : std::string(location));
                EXPECT_EQ(view->topLevelItem(int(i))->text(0).toStdString(), rows[i].location);
                // The line of the frame's PC itself, as gdb's line table gives it (its backtrace names
                // the line of the call instead).
                char at[32];
                std::snprintf(at, sizeof at, "info line *0x%x", frame.pc);
                const std::string line = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", at, elf});
                RegexMatch numbered;
                ASSERT_TRUE(regexSearch(line, numbered, Regex("Line ([0-9]+) of \"(.*)\""))) << line;
                const std::string expected = "{\"" + numbered[2].str() + "\"}@" + numbered[1].str();
                // The symbol server finds no source for a PC behind the last line record of the program,
                // where _start's return address lies (its line record is merged with the line's first).
                if (i + 1 < rows.size())
                    EXPECT_EQ(rows[i].source, expected);
                else
                    EXPECT_TRUE(rows[i].source.empty() || rows[i].source == expected) << rows[i].source;
                // A narrow column shows the line all the same: the path gives up its start, and the tip
                // holds the position whole.
                if (!rows[i].source.empty()) {
                    const QString whole = QString::fromStdString(rows[i].source);
                    const QString lineText = whole.mid(whole.lastIndexOf('@'));
                    for (const int width : {view->columnWidth(1), 160, 90}) {
                        view->setColumnWidth(1, width);
                        const QString shown = view->topLevelItem(int(i))->text(1);
                        EXPECT_TRUE(shown.endsWith(lineText)) << shown.toStdString();
                        EXPECT_TRUE(shown == whole || shown.startsWith("{\"...") || shown == "..." + lineText)
                            << shown.toStdString();
                        EXPECT_EQ(view->topLevelItem(int(i))->toolTip(1), whole);
                    }
                    view->setColumnWidth(1, 2000);
                    EXPECT_EQ(view->topLevelItem(int(i))->text(1), whole);
                }
                EXPECT_EQ(KivCallStackRows::addressOf(rows[i].address), frame.pc) << rows[i].address;
                // The frame address: gdb's canonical frame address, also from an existence test.
                EXPECT_TRUE(stack->getStackFrame(std::int32_t(i), false));
                EXPECT_EQ(stack->getFrameSP(), frame.cfa);
            }
            EXPECT_EQ(view->currentItem(), view->topLevelItem(0));

            // WHERE lists the same frames.
            std::istringstream listing(run(target, "WHERE 10"));
            std::vector<std::string> lines;
            for (std::string line; std::getline(listing, line);)
                lines.push_back(line);
            ASSERT_EQ(lines.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_NE(lines[i].find(" = " + rows[i].location), std::string::npos) << lines[i];
                EXPECT_EQ(KivCallStackRows::addressOf(lines[i].substr(0, lines[i].find(' '))),
                          stop->frames[i].pc);
                if (!rows[i].source.empty()) {
                    EXPECT_TRUE(lines[i].ends_with(" = " + rows[i].source)) << lines[i];
                }
            }

            // CS reaches the unwinder's own call-stack object, which the program's load filled.
            // Its levels' program counters are the return addresses as the link register held them: a
            // call from Thumb code sets bit 0, which gdb leaves out.
            std::string expectedLevels;
            for (std::size_t i = 0; i < stop->frames.size(); ++i) {
                char level[64];
                std::snprintf(level, sizeof level, "%2d: 0x%08X\n     cfa = 0x%08X\n", int(i),
                              stop->frames[i].pc | (i > 0 ? 1u : 0u), stop->frames[i].cfa);
                expectedLevels += level;
            }
            EXPECT_EQ(run(target, "CS 3"), expectedLevels);

            // The innermost frame's caller is known: step-out is offered, and the return address is read.
            EXPECT_TRUE(stack->getStackFrame(1, true));
            EXPECT_EQ(stack->getFramePC(), stop->frames[1].pc);
            std::uint32_t returnAddress = 0;
            target.getVariableValue("__RET_ADDR__", &returnAddress);
            EXPECT_EQ(returnAddress, stop->frames[1].pc);
            stack->getStackFrame(0, true);

            // At _start's first instruction with no return address the innermost frame has no caller.
            GdbStop entry = *stop;
            entry.registers["pc"] = symbolAddress(elf, "_start");
            entry.registers["lr"] = 0;
            writeSnapshot(target, entry);
            EXPECT_TRUE(stack->getStackFrame(0, true));
            EXPECT_FALSE(stack->getStackFrame(1, true));
            view->refreshCheck();
            ASSERT_EQ(view->rows().rows().size(), 1u);
            EXPECT_EQ(view->rows().rows()[0].location, "_start");
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
