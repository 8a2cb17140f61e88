/*
 * Opens the real trace frame and view over the fixture's sample source and cursor, then drives
 * them by button clicks, view commands and registered messages. Each test calls open first, which
 * builds the document, the view and the frame in that order. What a test does on one side is read
 * back on the other: a click on the bar shows in the view's model, a command or message in the
 * frame's texts and buttons. The font test also connects a configuration to a gate shared by the
 * whole process, and disconnects it at its end.
 */
#include "KivTrace/KivTraceFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <array>

#include "KivTrace/KivTraceView.h"
#include "TempFolder.h"
#include "TraceWindowFixture.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/LogFont.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

struct TraceFrameWindow : tracewindow::TraceView {
    void open(bool connected) {
        // The refresh and focus messages the frame answers are the program's registered ones.
        registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                            [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        // The gate is connected while the document is still in hand, because the view takes it
        // over below; later the tests reach it through view->document(). Left unconnected, the
        // window comes up as "Not configured".
        auto document = std::make_unique<KivTraceDoc>("T:TRACE");
        if (connected)
            document->cursorGate.connect(&cursor);
        view = new KivTraceView(std::move(document));
        frame = std::make_unique<KivTraceFrame>(view);
        frame->resize(700, 300);
        frame->show();
        view->initialUpdate();
        // Delivers the pending show and layout events, so the first check sees a window that has
        // settled.
        QApplication::processEvents();
    }
    void TearDown() override { frame.reset(); }
    QPushButton* button(int id) { return ui::findControl<QPushButton>(frame.get(), id); }
    std::string stateText() {
        return ui::findControl<QLabel>(frame.get(), KivTraceFrame::StateText)->text().toStdString();
    }

    // Not deleted by this fixture, and stale once the frame is reset, until open sets it again.
    KivTraceView* view = nullptr;
    std::unique_ptr<KivTraceFrame> frame;
};

TEST_F(TraceFrameWindow, BarAndPaneFollowTheTraceState) {
    open(true);
    // Ids as plain numbers, so a button whose id changes is missed here even if the constants used
    // elsewhere change with it.
    const int ids[] = {32854, 32857, 32860, 32859, 32858, 1068, 32856, 1567, 1574, 32784};
    for (const int id : ids)
        EXPECT_NE(button(id), nullptr) << id;
    EXPECT_EQ(frame->paneText().toStdString(), "samples 0 .. 9 in the buffer");
    EXPECT_EQ(stateText(), "Inactive");
    EXPECT_TRUE(button(KivTraceView::ActivateCommand)->isEnabled());
    EXPECT_FALSE(button(KivTraceView::DeactivateCommand)->isEnabled());

    button(KivTraceView::ActivateCommand)->click();
    EXPECT_TRUE(source.recording);
    EXPECT_EQ(frame->paneText().toStdString(), "Collecting data");
    EXPECT_EQ(stateText(), "Active");
    EXPECT_FALSE(button(KivTraceView::ActivateCommand)->isEnabled());
    EXPECT_TRUE(button(KivTraceView::DeactivateCommand)->isEnabled());

    // A change the frame did not make shows at its next tick or refresh message.
    source.recording = false;
    // Not recording and without samples gives a third pane text, different from the idle window
    // with samples 0 .. 9 above.
    setCount(0);
    ui::sendMessage(frame.get(), static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(frame->paneText().toStdString(), "Trace buffer empty");
    EXPECT_EQ(stateText(), "Inactive");
}

TEST_F(TraceFrameWindow, BarButtonsRunTheViewsCommandsAndShowItsState) {
    open(true);
    QPushButton* tag = button(KivTraceView::TagCommand);
    QPushButton* filter = button(KivTraceView::FilterCommand);
    EXPECT_EQ(tag->text().toStdString(), "Tag (ON)");
    EXPECT_TRUE(tag->isChecked());
    EXPECT_EQ(filter->text().toStdString(), "Filter (OFF)");
    EXPECT_FALSE(filter->isChecked());
    EXPECT_EQ(button(KivTraceView::QueryCommand)->text().toStdString(), "Query...");

    filter->click();
    EXPECT_TRUE(view->model().filterOn);
    EXPECT_EQ(filter->text().toStdString(), "Filter (ON)");
    EXPECT_TRUE(filter->isChecked());
    tag->click();
    EXPECT_FALSE(view->model().tagOn);
    EXPECT_EQ(tag->text().toStdString(), "Tag (OFF)");
    EXPECT_FALSE(tag->isChecked());
    // The same commands from the view's menu show on the bar too.
    view->commands().execute(KivTraceView::FilterCommand);
    // The click above had switched the filter on, so this second run of the same command switches
    // it off, and the bar follows without having been clicked.
    EXPECT_EQ(filter->text().toStdString(), "Filter (OFF)");
    EXPECT_FALSE(filter->isChecked());

    // Query... and Filter setup... open the condition dialog on their own list.
    std::vector<std::string> titles;
    for (const int id : {int(KivTraceView::QueryCommand), int(KivTraceView::FilterSetupCommand)}) {
        // The answer is set up before the click, because the dialog opens and is answered while
        // click() is still running.
        ui::Responder::instance().answerDialog(QDialog::Rejected, [&](QDialog& dialog) {
            titles.push_back(dialog.windowTitle().toStdString());
        });
        button(id)->click();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Trace search query", "Trace filter query"}));
}

TEST_F(TraceFrameWindow, WithoutATraceNotConfiguredAndControlGoesToTheApplication) {
    open(false);
    EXPECT_EQ(frame->paneText().toStdString(), "Not configured");
    EXPECT_FALSE(button(KivTraceView::ActivateCommand)->isEnabled());
    // Nothing to set conditions on.
    EXPECT_FALSE(button(KivTraceView::QueryCommand)->isEnabled());
    EXPECT_FALSE(button(KivTraceView::FilterSetupCommand)->isEnabled());
    int opened = 0;
    frame->setControlHandler([&] { ++opened; });
    button(KivTraceFrame::ControlButton)->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(TraceFrameWindow, TheViewTakesANewConnectionAtItsNextRefresh) {
    open(true);
    ASSERT_EQ(view->model().header.size(), 4u);
    view->model().searchQuery[0].type = KivTraceQuery::Equal;
    view->model().searchQuery[0].aText = "0x104";
    // The query is set before the connection goes, so the checks below can tell whether it
    // outlives both the loss and the return of the cursor.
    view->document().cursorGate.disconnect();
    EXPECT_EQ(ui::sendMessage(view, static_cast<int>(KivRefreshMsg)), 0);
    EXPECT_TRUE(view->model().header.empty());
    EXPECT_EQ(frame->paneText().toStdString(), "Not configured");

    view->document().cursorGate.connect(&cursor);
    ui::sendMessage(view, static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(view->model().header.size(), 4u);
    EXPECT_EQ(frame->paneText().toStdString(), "samples 0 .. 9 in the buffer");
    // The search the user set is loaded into the cursor again.
    EXPECT_EQ(view->model().searchQuery[0].aText, "0x104");
    // The text kept in the model does not show that the cursor has the condition. The search does:
    // from sample 0 it passes sample 1 and stops at sample 2, whose address is 0x104.
    view->model().focusIndex = 0;
    EXPECT_TRUE(view->onCommand(KivTraceView::FindNextCommand));
    EXPECT_EQ(view->model().focusIndex, 2u);
}

TEST_F(TraceFrameWindow, FocusSentToTheFrameMovesTheView) {
    open(true);
    // GuiFocus gets its value at run time, when open registers the messages, so open must come
    // first. The second value sent, 6, becomes the focus index.
    ui::sendMessage(frame.get(), static_cast<int>(GuiFocus), 2, 6);
    EXPECT_EQ(view->model().focusIndex, 6u);
}

TEST_F(TraceFrameWindow, FontChosenWithOkIsStoredAndReadAtTheNextOpen) {
    TempFolder folder;
    platform::Profile profile{folder.file("trace.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    // Connected before open, since the window looks up its stored font while opening.
    kivConfigGate.connect(&config);
    open(true);
    const int rowsBefore = view->model().visibleRows;

    // Cancel keeps the font and stores nothing.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's own event loop: onCommand below does not return until the
        // dialog closes, so the timer has to be set before it.
        auto* dialog = dynamic_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->testOption(QFontDialog::MonospacedFonts));
        dialog->reject();
    });
    // True means the command was handled, even though the dialog was cancelled.
    EXPECT_TRUE(view->onCommand(KivTraceView::FontCommand));
    std::array<std::uint8_t, ui::LogFont::size> bytes{};
    EXPECT_FALSE(config.readBytes(1, "T:TRACE", "Font", bytes.data(), ui::LogFont::size));

    QFont larger = view->font();
    // Qt reports a pixel size of -1 for a font set in points, hence the fixed 40; otherwise 12
    // pixels, say, become 36. Either way the lines must grow enough that fewer rows fit the same
    // frame.
    larger.setPixelSize(view->font().pixelSize() > 0 ? view->font().pixelSize() * 3 : 40);
    view->applyFont(larger);
    EXPECT_LT(view->model().visibleRows, rowsBefore);
    ASSERT_TRUE(config.readBytes(1, "T:TRACE", "Font", bytes.data(), ui::LogFont::size));
    const int height = view->lineHeight();

    // The old window goes first; otherwise open would build the second one while the first still
    // exists.
    frame.reset();
    open(true);
    // This view is new, so the larger line height can only have come from the stored font.
    EXPECT_EQ(view->lineHeight(), height);
    // The gate points at the local config, so the window and then the connection end here;
    // TearDown would run after config is gone.
    frame.reset();
    kivConfigGate.disconnect();
}

} // namespace
