// The trace window of a target activated on the emulator without hardware: the window reads the trace
// file through a cursor and cache of its own, and its rows are the file's samples.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <cstdio>

#include "KivManager/KivTraceWindowCursor.h"
#include "KivTrace/KivTraceView.h"
#include "KivTrace/TraceFileIO.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "interfaces/IOrvEmu.h"
#include "ui/Dc.h"

namespace {

// A cycle of 0 is a fetch and 1 a read; the row checks turn it into the texts FETCH and READ.
struct BusSample {
    std::uint32_t address;
    std::uint32_t data;
    std::uint8_t cycle;
    std::uint32_t time;
};
const BusSample samples[] = {
    {0x8000, 0x2001, 0, 10},
    {0x20000000, 0xDEADBEEF, 1, 25},
    {0x8004, 0x4770, 0, 40},
};

// Pads to eight digits, so 0x8000 becomes 00008000, the form in which the drawn rows are searched.
std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class TraceWindowRoad : public ModuleTargetTest {
protected:
    // Each sample takes 16 bytes: address in 0-3, data in 4-7, cycle in 8 and time in 12-15. Bytes
    // 9-11 are not set here.
    void writeTrace() {
        TraceFileIO file;
        file.SetSize(16);
        file.SetMaxCount(3);
        ASSERT_TRUE(file.Init());
        file.SetCount(3);
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::uint8_t* sample = file.GetSamplePtr(i);
            const BusSample& s = samples[i];
            for (int b = 0; b < 4; ++b) {
                // Shifting by 8 * b stores the lowest byte first whatever the host's byte order:
                // the data 0xDEADBEEF becomes EF, BE, AD, DE in bytes 4 to 7.
                sample[b] = static_cast<std::uint8_t>(s.address >> (8 * b));
                sample[4 + b] = static_cast<std::uint8_t>(s.data >> (8 * b));
                sample[12 + b] = static_cast<std::uint8_t>(s.time >> (8 * b));
            }
            sample[8] = s.cycle;
        }
        char error[64] = {};
        ASSERT_TRUE(file.Write(file, temp.file("tdummy_0.trc").c_str(), error)) << error;
    }

    TempFolder temp;
};

TEST_F(TraceWindowRoad, RowsAreTheTraceFilesSamplesThroughTheWindowsOwnCursor) {
    KivTargetOrvEmu target("TW1", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    writeTrace();
    // The emulator is given the path without the _0.trc that writeTrace put on the file name, and
    // gets it before activate.
    ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", temp.file("tdummy").c_str()), 1);
    ASSERT_EQ(target.activate(true), 1);

    auto document = std::make_unique<KivTraceDoc>("TW1:TRACE");
    // The cursor is connected while the test still holds the document; the move below hands the
    // document to the view.
    ASSERT_TRUE(connectTraceWindowCursor(*document, &target));
    // Both names start with the document's title, TW1:TRACE, which keeps them apart from the
    // target's own TW1.KivTraceCursorOrvEmu looked up at the end.
    EXPECT_NE(KivGateManager::instance()->findServer("TW1:TRACE.kivTraceCursor"), nullptr);
    EXPECT_NE(KivGateManager::instance()->findServer("TW1:TRACE.kivTraceCache-server"), nullptr);
    KivTraceView view(std::move(document));
    view.resize(600, 200);
    view.initialUpdate();
    EXPECT_EQ(view.status().pane, "samples 0 .. 2 in the buffer");

    // The loop below compares row r with samples[r], so sample 0 has to be the first row drawn.
    view.model().top();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    {
        // The image only gives drawPage a surface; the checks read the cells it drew, not the
        // pixels.
        ui::Dc dc(&image);
        view.drawPage(dc, image.rect());
    }
    for (std::int32_t r = 0; r < 3; ++r) {
        std::string row;
        // The bar after each cell keeps a match from running across two neighbouring cells.
        for (const auto& cell : view.drawnCells())
            if (cell.row == r)
                row += cell.text + "|";
        EXPECT_NE(row.find(hex8(samples[r].address)), std::string::npos) << row;
        EXPECT_NE(row.find(hex8(samples[r].data)), std::string::npos) << row;
        EXPECT_NE(row.find(samples[r].cycle == 0 ? "FETCH" : "READ"), std::string::npos) << row;
    }
    // A click publishes the sample and the address of its bus cycle to the target's windows, which is
    // what moves the code window to the fetched instruction.
    std::vector<std::pair<std::int32_t, std::uint32_t>> sent;
    view.setFocusSink([&](const std::string& pattern, std::int32_t kind, std::uint32_t value, QWidget*) {
        EXPECT_EQ(pattern, "TW1:*");
        sent.emplace_back(kind, value);
    });
    using Sent = std::vector<std::pair<std::int32_t, std::uint32_t>>;
    // Kind 2 carries the sample's index and kind 1 the fetched address, in the order they are
    // sent.
    const Sent expected[] = {{{2, 0}, {1, 0x8000}}, {{2, 1}}, {{2, 2}, {1, 0x8004}}}; // the read has no code
    for (std::int32_t r = 0; r < 3; ++r) {
        // Two pixels below the top edge of row r, so the press lands inside that row.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, view.firstRowY() + r * view.lineHeight() + 2),
                          QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
        EXPECT_EQ(sent, expected[r]) << r;
        // Without this the next click would be compared with the messages of the earlier ones as
        // well.
        sent.clear();
    }
    // Puts the window's focus on sample 1, so that it differs from the index 0 expected of the
    // commands' cursor below.
    view.model().click(1, -1);
    EXPECT_EQ(view.model().focusIndex, 1u);
    // Moving in the window leaves the trace commands' cursor alone.
    auto* commandsCursor =
        dynamic_cast<KivTraceCursor*>(KivGateManager::instance()->findServer("TW1.KivTraceCursorOrvEmu"));
    ASSERT_NE(commandsCursor, nullptr);
    EXPECT_EQ(commandsCursor->getIndex(), 0u);
}

TEST_F(TraceWindowRoad, TargetWithoutTraceLeavesTheWindowNotConfigured) {
    auto document = std::make_unique<KivTraceDoc>("none:TRACE");
    // A null target makes the connection fail, yet the document can still be given to a view,
    // which then reports the missing cursor in its status.
    EXPECT_FALSE(connectTraceWindowCursor(*document, nullptr));
    KivTraceView view(std::move(document));
    view.initialUpdate();
    EXPECT_EQ(view.status().pane, "Not configured");
}

} // namespace
