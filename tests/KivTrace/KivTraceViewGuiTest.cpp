/*
 * Drives a trace view as a user would and checks its model, its painted pixels and the focus
 * messages it sends. open() builds a document on the fixture's cursor, hands it to a view and
 * sizes the window to a wanted number of rows. Keys, clicks and commands then act on the view;
 * dialogs and message boxes are answered by callbacks that must be queued before the command that
 * opens them. paint() draws into an image and leaves the drawn cells behind, so it has to run
 * before rowTexts(). The expected values rest on sample i having the address 0x100 + 2 * i.
 */
#include "KivTrace/KivTraceQueryDlg.h"
#include "KivTrace/KivTraceView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>

#include "TraceWindowFixture.h"
#include "core/KivMessages.h"
#include "ui/Commands.h"
#include "ui/Dc.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

// Adds a real view and its input helpers to a base fixture that supplies the source and the
// cursor. The trace has 10 samples unless a test calls setCount() before open().
struct TraceViewWindow : tracewindow::TraceView {
    void open(int rows) {
        auto document = std::make_unique<KivTraceDoc>("T:TRACE");
        // Connected before the document moves into the view, so the first update already finds a
        // trace; without a cursor the view reports that it is not configured.
        document->cursorGate.connect(&cursor);
        view = std::make_unique<KivTraceView>(std::move(document));
        view->resize(400, 100);
        view->show();
        view->initialUpdate();
        // Room for exactly the rows asked for below the header.
        const int height = view->firstRowY() + rows * view->lineHeight();
        // The view is taller than its viewport by whatever surrounds the viewport. Adding that
        // difference to the wanted height leaves exactly the header and the rows inside.
        view->resize(400, view->height() - view->viewport()->height() + height);
        // Lets pending resize events through, so that the row count checked next belongs to the
        // new size.
        QApplication::processEvents();
        // A fatal failure in a helper only leaves the helper; the test that called open() goes on.
        ASSERT_EQ(view->model().visibleRows, rows);
    }
    // Draws off screen through the view's own page drawing. The magenta background makes a pixel
    // that the view left untouched stand out from the colours the tests expect.
    QImage paint() {
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        ui::Dc dc(&image);
        view->drawPage(dc, image.rect());
        return image;
    }
    // The colour at the left edge of screen row r, between the cell texts' lines.
    QRgb rowColour(const QImage& image, int r) {
        return image.pixel(1, view->firstRowY() + r * view->lineHeight() + 2);
    }
    // Gives the cell texts of one screen row in drawing order, the sample number first. A row
    // without cells, such as one below the last filtered sample, gives an empty list.
    std::vector<std::string> rowTexts(int r) {
        std::vector<std::string> texts;
        for (const auto& cell : view->drawnCells())
            if (cell.row == r)
                texts.push_back(cell.text);
        return texts;
    }
    void key(Qt::Key code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
    }
    // Row 0 is the first row below the header, not sample 0: the sample hit depends on the top
    // index. Keys go to the view itself, but a click goes to the viewport, whose coordinates these
    // are. The default x of 2 falls in the leftmost column.
    void clickRow(int r, int x = 2) {
        const QPointF at(x, view->firstRowY() + r * view->lineHeight() + 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
    }
    // Answers the next message box and keeps what it said.
    void answerBox() {
        ui::Responder::instance().answerMessage([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + "|" + request.text);
            return int(platform::AnswerOk);
        });
    }
    void enterText(const char* text) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [text](QDialog& dialog) {
            // Runs while the dialog is open, so the text is in place before the dialog is
            // accepted.
            ui::findControl<QComboBox>(&dialog, 1269)->setEditText(QString::fromLatin1(text));
        });
    }
    QString actionText(int id) {
        // Texts such as "Filter (ON)" depend on the state, so the action is updated before its
        // text is read.
        view->commands().update(id);
        return view->commands().action(id)->text();
    }
    // Destroys the view and its document while the cursor in the base fixture still exists.
    ~TraceViewWindow() override { view.reset(); }

    std::vector<std::string> boxes;

    std::unique_ptr<KivTraceView> view;
};

TEST_F(TraceViewWindow, PaintsCellsFocusTagAndTheEndOfTrace) {
    setCount(3);
    open(5);
    // Field 1 is the address, so 0x102 matches sample 1 only.
    ASSERT_EQ(cursor.addSearchValue(1, 0x102), 1); // sample 1 is tagged
    // A new age shows the end with the focus on the last sample.
    EXPECT_EQ(view->model().focusIndex, 2u);
    const QImage image = paint();
    // The cells are the sample number followed by the three fields Addr, Ind and _Raw.
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"     1", "0102", "00", "      1010"}));
    EXPECT_EQ(rowTexts(2)[1], "0104");
    EXPECT_EQ(rowColour(image, 0), qRgb(255, 255, 255));
    // The tag colour keeps red in its lowest byte, while qRgb() takes red first, so the bytes are
    // unpacked one by one: 0x0000FF would be pure red.
    const std::uint32_t tag = view->tagColour();
    EXPECT_EQ(rowColour(image, 1), qRgb(tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF));
    EXPECT_EQ(rowColour(image, 2), qRgb(255, 255, 0));   // the focus row
    EXPECT_EQ(rowColour(image, 3), qRgb(127, 127, 255)); // " ** end of trace ** "
    EXPECT_EQ(rowColour(image, 4), qRgb(192, 192, 192)); // grey to the bottom
}

// A last column narrower than its text (a source line is longer than its field's width) draws the text on
// into the room the row has beside it, where the other columns keep their widths.
TEST_F(TraceViewWindow, TheLastColumnsTextRunsOnIntoTheRoomBesideIt) {
    setCount(3);
    open(4);
    // A reference into the model, so the width set further down takes effect at the next paint.
    std::vector<KivTraceHeaderItem>& header = view->model().header;
    ASSERT_GE(header.size(), 2u);
    // The last column starts where the widths of the columns before it end.
    int start = 0;
    for (std::size_t c = 0; c + 1 < header.size(); ++c)
        start += header[c].width;
    // The first and last column of ink in row 0 (white: neither focus nor tagged) from the column's start.
    auto inkSpan = [&](const QImage& image) {
        // Without any ink the span stays inverted, with right at -1, which the assertion after the
        // first paint catches.
        int left = image.width(), right = -1;
        for (int y = view->firstRowY(); y < view->firstRowY() + view->lineHeight(); ++y)
            for (int x = start; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    const auto [wholeLeft, wholeRight] = inkSpan(paint());
    ASSERT_GE(wholeRight, wholeLeft) << "the last column shows nothing";
    const int whole = wholeRight - wholeLeft + 1;
    // Half the ink's width is certain to be too small for the text, so only drawing past the
    // column can show it whole.
    const int narrow = whole / 2;
    header.back().width = narrow;
    const QImage image = paint();
    // Makes sure that the window edge does not cut the text, which would look like a cut at the
    // column.
    ASSERT_GT(image.width(), start + 2 * whole) << "no room beside the last column";
    const int lastColumn = int(header.size()) - 1;
    const auto cell = std::find_if(
        view->drawnCells().begin(), view->drawnCells().end(),
        [&](const KivTraceView::Cell& each) { return each.row == 0 && each.column == lastColumn; });
    ASSERT_NE(cell, view->drawnCells().end());
    EXPECT_EQ(cell->text, "      1000");
    EXPECT_EQ(cell->rect.left(), start);
    // QRect::right() is the last pixel inside, so the cell reaches the edge of the image although
    // its column is narrower.
    EXPECT_EQ(cell->rect.right(), image.width() - 1);
    const auto [left, right] = inkSpan(image);
    EXPECT_EQ(right - left + 1, whole) << "the text is cut at the column's edge";
    // The column covers start to start + narrow - 1, so start + narrow is the first pixel beyond
    // it.
    EXPECT_GE(right, start + narrow) << "nothing drawn beyond the column";
}

TEST_F(TraceViewWindow, KeysAndClicksMoveTheRowsAndTheScrollBar) {
    open(4);
    key(Qt::Key_Home);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // The range ends at the last sample, 9, and not at 10 - 4 = 6, so any sample can be scrolled
    // to the top.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 9);
    key(Qt::Key_PageDown);
    // A page is one row less than the four visible, so the former bottom row becomes the top one.
    EXPECT_EQ(view->model().topIndex, 3u);
    EXPECT_EQ(view->verticalScrollBar()->value(), 3);
    view->verticalScrollBar()->setValue(5); // a thumb released there
    EXPECT_EQ(view->model().topIndex, 5u);
    paint();
    // Top sample 5 has the address 0x100 + 2 * 5 = 0x10A.
    EXPECT_EQ(rowTexts(0)[1], "010A");
    clickRow(2);
    // Screen row 2 below top sample 5 is sample 7.
    EXPECT_EQ(view->model().focusIndex, 7u);
    key(Qt::Key_Down);
    EXPECT_EQ(view->model().focusIndex, 8u);
    key(Qt::Key_End);
    // End puts the last sample in the last row: samples 6 to 9 fill the four rows.
    EXPECT_EQ(view->model().topIndex, 6u);
    EXPECT_EQ(view->model().focusIndex, 9u);
}

TEST_F(TraceViewWindow, WithoutACursorOnlyTheHeaderAndNotConfigured) {
    // Built by hand because open() would connect the cursor.
    view = std::make_unique<KivTraceView>(std::make_unique<KivTraceDoc>("T:TRACE"));
    view->initialUpdate();
    EXPECT_EQ(view->status().pane, "Not configured");
    QImage image(200, 100, QImage::Format_RGB32);
    ui::Dc dc(&image);
    view->drawPage(dc, image.rect());
    EXPECT_TRUE(view->drawnCells().empty());
}

TEST_F(TraceViewWindow, CommandsFindAndSwitchTheTraceWithTheirEnabling) {
    open(4);
    // A separate command set with bare actions, so the view's update and command handlers are
    // called directly and not through its own menu.
    ui::Commands commands(view.get(), *view);
    QAction* activate = commands.add(KivTraceView::ActivateCommand, "Activate");
    QAction* deactivate = commands.add(KivTraceView::DeactivateCommand, "Deactivate");
    QAction* clear = commands.add(KivTraceView::ClearCommand, "Clear");
    // Enabling is computed on request, so this must run again after a command before the actions
    // are checked.
    const auto update = [&] {
        for (QAction* action : {activate, deactivate, clear}) {
            ui::CommandUi command(*action);
            view->onUpdateCommand(command);
        }
    };
    update();
    EXPECT_TRUE(activate->isEnabled());
    EXPECT_FALSE(deactivate->isEnabled());
    EXPECT_FALSE(clear->isEnabled()); // this source cannot clear its buffer
    EXPECT_TRUE(view->onCommand(KivTraceView::ActivateCommand));
    EXPECT_TRUE(source.recording);
    update();
    EXPECT_FALSE(activate->isEnabled());
    EXPECT_TRUE(deactivate->isEnabled());
    view->onCommand(KivTraceView::DeactivateCommand);
    EXPECT_FALSE(source.recording);

    // 0x104 is the address of sample 2. Going to the top first gives the search a start before the
    // match.
    ASSERT_EQ(cursor.addSearchValue(1, 0x104), 1);
    view->model().top();
    EXPECT_TRUE(view->onCommand(KivTraceView::FindNextCommand));
    EXPECT_EQ(view->model().focusIndex, 2u);
    view->onCommand(KivTraceView::FindNextCommand); // no further match: the focus stays
    EXPECT_EQ(view->model().focusIndex, 2u);
}

TEST_F(TraceViewWindow, ClicksKeysAndFindsPublishTheFocusAndAPostedFocusIsFollowed) {
    // GuiFocus gets its number from this registration, and posting or receiving a focus depends on
    // it.
    registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                        [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
    ASSERT_NE(GuiFocus, 0u);
    open(4);
    // One published focus. Kind 1 carries the address and kind 2 the sample number; kind 4 appears
    // for odd samples with 0x2000 plus the sample number.
    struct Sent {
        std::string pattern;
        std::int32_t kind;
        std::uint32_t value;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    view->setFocusSink(
        [&](const std::string& pattern, std::int32_t kind, std::uint32_t value, QWidget* sender) {
            EXPECT_EQ(sender, view.get()); // the manager leaves the sender out
            sent.push_back({pattern, kind, value});
        });
    // Home and End move the focus to the first and the last sample, and publish it as Up and Down do. The
    // window opens with the focus on the last sample.
    const std::uint32_t last = view->model().focusIndex;
    ASSERT_GT(last, 2u);
    key(Qt::Key_Home);
    EXPECT_EQ(view->model().focusIndex, 0u);
    EXPECT_EQ(sent, (std::vector<Sent>{{"T:*", 1, 0x100}}));
    sent.clear();
    key(Qt::Key_Home);
    EXPECT_TRUE(sent.empty()); // a focus that stays where it was is not published again
    key(Qt::Key_End);
    EXPECT_EQ(view->model().focusIndex, last);
    // With 10 samples last is 9: address 0x112, and because 9 is odd also 0x2009.
    std::vector<Sent> expected{{"T:*", 1, 0x100 + 2 * last}};
    if (last % 2 == 1)
        expected.push_back({"T:*", 4, 0x2000 + last});
    EXPECT_EQ(sent, expected);
    sent.clear();
    // Brings sample 0 to the top, so that row 2 is sample 2; what this key publishes is thrown
    // away.
    key(Qt::Key_Home);
    sent.clear();
    clickRow(2);
    // A click also publishes the sample number, which the movement keys do not. Sample 2 is even,
    // so there is no kind 4.
    EXPECT_EQ(sent, (std::vector<Sent>{{"T:*", 2, 2}, {"T:*", 1, 0x104}}));
    sent.clear();
    key(Qt::Key_Down);
    EXPECT_EQ(sent, (std::vector<Sent>{{"T:*", 1, 0x106}, {"T:*", 4, 0x2003}}));
    sent.clear();
    // 0x10A is sample 5, which lies ahead of the focus on sample 3.
    ASSERT_EQ(cursor.addSearchValue(1, 0x10A), 1);
    EXPECT_TRUE(view->onCommand(KivTraceView::FindNextCommand));
    EXPECT_EQ(sent, (std::vector<Sent>{{"T:*", 2, 5}, {"T:*", 1, 0x10A}, {"T:*", 4, 0x2005}}));
    // Automatic Code Focus off: the keys publish nothing.
    sent.clear();
    // The command is a switch that starts on, so a single call turns it off.
    EXPECT_TRUE(view->onCommand(KivTraceView::AutoCodeFocusCommand));
    key(Qt::Key_Up);
    key(Qt::Key_End);
    EXPECT_TRUE(sent.empty());

    // A focus another window posted moves this one; with Follow trace focus off it is ignored.
    ui::postMessage(view.get(), int(GuiFocus), 2, 9);
    // A posted message waits in the event queue and moves nothing until the events are processed.
    QApplication::processEvents();
    EXPECT_EQ(view->model().focusIndex, 9u);
    ui::postMessage(view.get(), int(GuiFocus), 1, 0x102);
    QApplication::processEvents();
    // Kind 1 is looked up by address: 0x102 leads to sample 1, whereas kind 2 above named the
    // sample directly.
    EXPECT_EQ(view->model().focusIndex, 1u);
    EXPECT_TRUE(view->onCommand(KivTraceView::FollowTraceFocusCommand));
    ui::postMessage(view.get(), int(GuiFocus), 2, 6);
    QApplication::processEvents();
    EXPECT_EQ(view->model().focusIndex, 1u);
    EXPECT_TRUE(sent.empty()); // following publishes nothing back
}

TEST_F(TraceViewWindow, GoToSampleMovesThereOrSaysUnknownAddress) {
    open(4);
    enterText("7");
    EXPECT_TRUE(view->onCommand(KivTraceView::GoToSampleCommand));
    // The sample goes to the top row even though only 7, 8 and 9 are left to show in four rows.
    EXPECT_EQ(view->model().topIndex, 7u);
    EXPECT_EQ(view->model().focusIndex, 7u);
    EXPECT_EQ(view->verticalScrollBar()->value(), 7);

    // Two answers are queued, since the accepted dialog is followed by a message box about the
    // text.
    enterText("seven");
    answerBox();
    view->onCommand(KivTraceView::GoToSampleCommand);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Unknown address!|seven"}));
    EXPECT_EQ(view->model().focusIndex, 7u);

    // Cancel moves nothing and asks nothing.
    ui::Responder::instance().answerDialog(QDialog::Rejected);
    view->onCommand(KivTraceView::GoToSampleCommand);
    EXPECT_EQ(view->model().focusIndex, 7u);
}

TEST_F(TraceViewWindow, QueryDialogEditsTheSearchAndStaysOpenOnABadExpression) {
    open(4);
    // Shows samples 0 to 3 with the focus on 0, so the match at sample 2 is both on screen and
    // ahead of the focus.
    key(Qt::Key_Home);
    // This body runs inside the QueryCommand call below, while the dialog is open, so it can press
    // OK twice in one session.
    ui::Responder::instance().answerDialog([this](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trace search query"));
        auto* list = ui::findControl<QListWidget>(&dialog, KivTraceQueryDlg::list);
        ASSERT_EQ(list->count(), 3); // Addr, Ind, _Raw
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Addr:\t(any)"));
        EXPECT_FALSE(ui::findControl<QRadioButton>(&dialog, 1372)->isEnabled()); // nothing selected
        list->setCurrentRow(0);
        ui::findControl<QRadioButton>(&dialog, 1372)->click();
        auto* a = ui::findControl<QComboBox>(&dialog, KivTraceQueryDlg::comboA);
        // A comparison with one value needs only operand A, so B stays disabled.
        EXPECT_TRUE(a->isEnabled());
        EXPECT_FALSE(ui::findControl<QComboBox>(&dialog, KivTraceQueryDlg::comboB)->isEnabled());
        a->setEditText(QStringLiteral("zz"));
        // The list line follows the typing at once, before anything is evaluated.
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Addr:\tValue == (zz)"));
        auto* ok = ui::findControl<QAbstractButton>(&dialog, 1);
        ok->click();
        EXPECT_EQ(boxes, (std::vector<std::string>{
                             "Cannot evaluate this expression - please correct!|Addr: \"zz\""}));
        // The first OK ended in the message box, and the dialog has not been accepted.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        a->setEditText(QStringLiteral("260")); // 0x104, sample 2
        ok->click();
    });
    // Queued before the command, because the box appears while the dialog callback is still
    // running.
    answerBox();
    EXPECT_TRUE(view->onCommand(KivTraceView::QueryCommand));
    // The query keeps the expression as typed, not the evaluated number.
    EXPECT_EQ(view->model().searchQuery[0].aText, "260");
    std::vector<KivTraceIndex> tagged;
    for (const auto& row : view->model().paint().rows)
        if (row.tagged)
            tagged.push_back(row.index);
    EXPECT_EQ(tagged, std::vector<KivTraceIndex>{2});
    // Find next now works on what the dialog set.
    EXPECT_TRUE(view->onCommand(KivTraceView::FindNextCommand));
    EXPECT_EQ(view->model().focusIndex, 2u);
}

TEST_F(TraceViewWindow, FilterAndTagSwitchWithTheirTextsAndAFailureIsShown) {
    open(4);
    EXPECT_EQ(actionText(KivTraceView::FilterCommand), QStringLiteral("Filter (OFF)"));
    EXPECT_EQ(actionText(KivTraceView::TagCommand), QStringLiteral("Tag (ON)"));
    // No field has a condition yet, and the filter can still be switched on.
    EXPECT_TRUE(view->onCommand(KivTraceView::FilterCommand));
    EXPECT_TRUE(view->model().filterOn);
    EXPECT_EQ(actionText(KivTraceView::FilterCommand), QStringLiteral("Filter (ON)"));
    EXPECT_TRUE(view->commands().action(KivTraceView::FilterCommand)->isChecked());
    view->onCommand(KivTraceView::FilterCommand);
    view->onCommand(KivTraceView::TagCommand);
    EXPECT_EQ(actionText(KivTraceView::TagCommand), QStringLiteral("Tag (OFF)"));

    // Writes a bad expression straight into the model, past the dialog that would refuse it. The
    // filter is off at this point, so the next command tries to switch it on, fails and leaves it
    // off.
    view->model().filterQuery[0].type = KivTraceQuery::Equal;
    view->model().filterQuery[0].aText = "zz";
    answerBox();
    view->onCommand(KivTraceView::FilterCommand);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error|Trace filter setup failed"}));
    EXPECT_FALSE(view->model().filterOn);
}

TEST_F(TraceViewWindow, CellCommandsNameTheClickedValue) {
    open(4);
    key(Qt::Key_Home);
    // The cell rectangles searched below come from this paint. Column 0 is the sample number, so
    // column 1 is Addr.
    paint();
    int addrX = -1;
    for (const auto& cell : view->drawnCells())
        if (cell.row == 2 && cell.column == 1)
            addrX = cell.rect.center().x();
    ASSERT_GE(addrX, 0);
    EXPECT_EQ(actionText(KivTraceView::TagOnlyCommand), QStringLiteral("Tag only")); // nothing clicked yet
    EXPECT_FALSE(view->commands().action(KivTraceView::TagOnlyCommand)->isEnabled());
    clickRow(2, addrX);
    // The click landed in the Addr cell of sample 2, so its value 0x0104 becomes part of the
    // command's text.
    EXPECT_EQ(actionText(KivTraceView::TagOnlyCommand), QStringLiteral("Tag only Addr = 0x0104"));
    EXPECT_EQ(actionText(KivTraceView::FilterAndCommand), QStringLiteral("And Filter with Addr = ..."));
    // No filter is on yet, and the command that would extend one is disabled.
    EXPECT_FALSE(view->commands().action(KivTraceView::FilterAndCommand)->isEnabled());
    EXPECT_TRUE(view->commands().execute(KivTraceView::FilterOnlyCommand));
    EXPECT_TRUE(view->model().filterOn);
    // The cells must be drawn again after filtering. Sample 2 alone passes, so it moves up to row
    // 0 and row 1 has no cells.
    paint();
    EXPECT_EQ(rowTexts(0)[1], "0104");
    EXPECT_TRUE(rowTexts(1).empty());
}

TEST_F(TraceViewWindow, ContextMenuListsTheTraceCommands) {
    open(4);
    QStringList texts;
    for (QAction* action : view->contextMenu().actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Joined into one string, so a changed text, order or separator fails the comparison. The ON
    // and OFF parts are the states of a freshly opened view.
    EXPECT_EQ(
        texts.join(QLatin1Char('|')).toStdString(),
        "Activate|Deactivate|Clear|Control ...|-|Go to sample...|Fields ...|-|Query ...|Tag (ON)|Find prev.|"
        "Find next|-|Filter setup...|Filter (OFF)|-|Follow code focus|Follow trace focus|"
        "Automatic Code Focus|Show beginning of trace|Show source code|-|Font...");
    // No update is requested here, so the enabling has to be right once the menu has been built:
    // the trace is not recording, so it can only be activated.
    EXPECT_TRUE(view->commands().action(KivTraceView::GoToSampleCommand)->isEnabled());
    EXPECT_TRUE(view->commands().action(KivTraceView::ActivateCommand)->isEnabled());
    EXPECT_FALSE(view->commands().action(KivTraceView::DeactivateCommand)->isEnabled());
    // Outside the program nobody answers "Control ...".
    EXPECT_FALSE(view->commands().action(KivTraceView::ControlCommand)->isEnabled());
}

} // namespace
