// The watch window on the demo's main road: the demo program loaded on the emulator without hardware and
// stopped at its breakpoint on record; the window shows stopAfter, channels expanded to its structures and
// their members, and channels[1].samples[3] as gdb prints them on the same file.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QApplication>
#include <filesystem>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "GdbValues.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/KivWatchView.h"
#include "TempFolder.h"

namespace {

// Checks the values drawn in a real watch widget against what gdb reads from the same ELF file. A
// scripted session sets the breakpoint, runs and waits, then calls back with the live target; the
// callback builds the view, expands the entries and collects the rows that have no children. Those
// expressions go to gdb in one list, and the answers are matched by position. A failed assertion
// inside the callback leaves just the callback, so the session result is still checked afterwards.
TEST(KivWatchMainRoadOracle, TheDemoStopShowsTheWatchedValuesGdbPrints) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            // Set first, so that a session that never reached the callback can be told from one
            // whose checks failed inside it.
            visited = true;
            std::unique_ptr<KivWatchView> view(createWatchView(&target, "WATCH", "Demo:Watch.1"));
            view->resize(view->charWidth() * 80, 400);
            view->show();
            QApplication::processEvents();
            KivWatchModel& model = view->model();
            model.insertExpression(0, "stopAfter", -1, 0);
            model.insertExpression(1, "channels", -1, 0);
            model.expandEntry(1);
            // Four rows are stopAfter, channels and its two elements. Later steps use fixed row
            // numbers, so a wrong count must stop the callback here.
            ASSERT_EQ(model.size(), 4) << model.columnText(1, 1);
            EXPECT_EQ(model.columnText(2, 0), "    channels[0]");
            EXPECT_EQ(model.columnText(3, 0), "    channels[1]");
            // The lower entry is expanded first: opening row 2 inserts its members below it and
            // would push channels[1] away from row 3.
            model.expandEntry(3);
            model.expandEntry(2);
            model.insertExpression(model.size(), "channels[1].samples[3]", -1, 0);
            QApplication::processEvents();

            // Every row without children, the members of both structures among them.
            std::vector<std::string> leaves;
            for (int i = 0; i < model.size(); ++i)
                if (!KivWatchModel::hasChildren(model.entry(i).item.resultKind))
                    leaves.push_back(model.entry(i).item.expression);
            for (const char* member :
                 {"channels[0].id", "channels[0].flags", "channels[1].id", "channels[1].flags"})
                EXPECT_NE(std::find(leaves.begin(), leaves.end(), member), leaves.end()) << member;
            const std::vector<std::string> printed = gdb(elf, leaves),
                                           hexPrinted = gdb(elf, leaves, "print/x");
            // The loop below indexes all three lists together, so their sizes must agree first.
            ASSERT_EQ(printed.size(), leaves.size());
            ASSERT_EQ(hexPrinted.size(), leaves.size());
            for (std::size_t i = 0; i < leaves.size(); ++i) {
                SCOPED_TRACE(leaves[i]);
                int row = 0;
                // The search needs no end check, because each expression was taken from this same
                // model.
                while (model.entry(row).item.expression != leaves[i])
                    ++row;
                // The text is taken from the widget and not from the model, so drawing is tested
                // too. Expanded members are top-level items as well, which makes the model row the
                // item index.
                expectSameValue(view->topLevelItem(row)->text(1).toStdString(), printed[i], hexPrinted[i]);
            }
            // The arrays of samples show gdb's addresses.
            const std::vector<std::string> address = gdb(elf, {"&channels[1].samples"}, "print/x");
            ASSERT_EQ(address.size(), 1u);
            int samples = 0;
            while (samples < model.size() && model.entry(samples).item.expression != "channels[1].samples")
                ++samples;
            // The search stops at the size when nothing matches, so this must hold before the row
            // is read.
            ASSERT_LT(samples, model.size());
            // Both sides are compared as numbers, so leading zeros or letter case do not matter.
            // Any text gdb prints before the 0x is cut off first.
            EXPECT_EQ(std::stoul(model.columnText(samples, 1), nullptr, 16),
                      std::stoul(address[0].substr(address[0].find("0x")), nullptr, 16));
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
