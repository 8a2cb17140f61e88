// The watch window on the offscreen platform, used as a user would: typing an expression, a click on a
// row's image with the range dialog answered, Space on a running CPU, a drop from another window, and the
// colours a stop leaves in the value column.

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include "CalcProgram.h"
#include "GlobalsFixture.h"
#include "KivExpr/KivExpansionRangeDialog.h"
#include "KivView/KivWatchView.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "WatchRig.h"
#include "core/KivMessages.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

#include <gtest/gtest.h>

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QPoint rowPoint(KivWatchView& view, int row, int x) {
    const QRect rect = view.visualItemRect(view.topLevelItem(row));
    return {x, rect.center().y()};
}

void click(KivWatchView& view, QPoint at, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
    if (type == QEvent::MouseButtonPress) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &release);
    }
}

void key(QWidget& widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(&widget, &press);
}

std::unique_ptr<KivWatchView> openView(KivEval& eval) {
    auto view = std::make_unique<KivWatchView>();
    view->model().evalGate.connect(&eval);
    view->resize(view->charWidth() * 70, 300);
    view->show();
    settle();
    return view;
}

// Whether some pixel of the rectangle has the colour's hue.
bool drawnIn(const QImage& image, const QRect& rect, QColor colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40 &&
                std::abs(pixel.blue() - colour.blue()) < 40 && pixel != QColor(Qt::white))
                return true;
        }
    return false;
}

class KivWatchViewGui : public ::testing::Test {
protected:
    KivWatchViewGui() : rig(0x400) {}
    void SetUp() override {
        if (KivRefreshMsg == 0)
            registerKivMessages(
                [](std::string_view name) { return static_cast<unsigned>(ui::registerMessage(name)); },
                [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        ASSERT_TRUE(program().write(temp.file("watch.kdb")));
        loadProgramMemory(rig.memory);
        ASSERT_TRUE(rig.open(temp.file("watch.kdb")));
        view = openView(rig.eval);
    }
    void refreshMessage() {
        ui::MessageEvent message(int(KivRefreshMsg), 0, 0);
        QApplication::sendEvent(view.get(), &message);
        settle();
    }

    TempFolder temp;
    WatchRig rig;
    std::unique_ptr<KivWatchView> view;
};

TEST_F(KivWatchViewGui, TypedExpressionsShowTheirValueAddressAndType) {
    for (const char* text : {"g_i", "g_s", "g_i"}) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [text](QDialog& dialog) {
            dialog.findChild<QComboBox*>()->setEditText(text);
        });
        view->execute(KivWatchView::cmdAdd);
    }
    settle();
    // The second "g_i" selected the first instead of adding a row.
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->currentItem(), view->topLevelItem(0));
    QTreeWidgetItem* row = view->topLevelItem(0);
    EXPECT_EQ(row->text(0), "g_i");
    EXPECT_EQ(row->text(1), "-7");
    EXPECT_EQ(row->text(3), "int");
    EXPECT_EQ(view->headerItem()->text(1), "Value");
    EXPECT_EQ(view->columnWidth(1), 14 * view->charWidth());

    // A click on the image expands; a double-click there opens no dialog (strict mode would fail it).
    click(*view, rowPoint(*view, 1, 4));
    settle();
    ASSERT_EQ(view->topLevelItemCount(), 4);
    EXPECT_EQ(view->topLevelItem(2)->text(0), "    g_s.x");
    click(*view, rowPoint(*view, 1, 4), QEvent::MouseButtonDblClick);
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);

    // A double-click on the expression changes it.
    ui::Responder::instance().answerDialog(
        QDialog::Accepted, [](QDialog& dialog) { dialog.findChild<QComboBox*>()->setEditText("  g_u "); });
    click(*view, rowPoint(*view, 0, 40), QEvent::MouseButtonDblClick);
    settle();
    EXPECT_EQ(view->topLevelItem(0)->text(0), "g_u");
    EXPECT_EQ(view->topLevelItem(0)->text(1), "0x80000000");

    // Return on a structure that has no value beeps instead of opening the value dialog.
    view->setCurrentItem(view->topLevelItem(1));
    key(*view, Qt::Key_Return);
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    // Delete removes the row alone: its children move to the top level.
    key(*view, Qt::Key_Delete);
    settle();
    ASSERT_EQ(view->topLevelItemCount(), 3);
    EXPECT_EQ(view->topLevelItem(1)->text(0), "g_s.x");
}

// An empty window offers what adds and none of what acts on a row, which would do nothing; a selected row
// has them all.
TEST_F(KivWatchViewGui, TheRowCommandsAreOfferedOnlyWithARow) {
    const int rowCommands[] = {KivWatchView::cmdDelete,    KivWatchView::cmdDeleteAll, KivWatchView::cmdEdit,
                               KivWatchView::cmdIncrement, KivWatchView::cmdDecrement, KivWatchView::cmdWrite,
                               KivWatchView::cmdRead,      KivWatchView::cmdReadAll};
    for (const int command : rowCommands)
        EXPECT_FALSE(view->execute(command)) << command << " ran in an empty window";
    ui::Responder::instance().answerDialog(
        QDialog::Accepted, [](QDialog& dialog) { dialog.findChild<QComboBox*>()->setEditText("g_i"); });
    EXPECT_TRUE(view->execute(KivWatchView::cmdAdd));
    settle();
    ASSERT_EQ(view->topLevelItemCount(), 1);
    view->setCurrentItem(view->topLevelItem(0));
    QMenu* popup = view->contextMenu().actions().front()->menu();
    Q_EMIT popup->aboutToShow();
    for (const int command : rowCommands)
        EXPECT_TRUE(view->action(command)->isEnabled()) << command;
}

TEST_F(KivWatchViewGui, EachFormatCommandSetsItsFormatForTheRowOrForAll) {
    view->model().insertExpression(0, "g_i", -1, 0);
    view->model().insertExpression(1, "g_s", -1, 0);
    const struct {
        int selected, all;
        std::int32_t format;
    } commands[] = {
        {KivWatchView::cmdBin, KivWatchView::cmdAllBin, 1},
        {KivWatchView::cmdHex, KivWatchView::cmdAllHex, 2},
        {KivWatchView::cmdDecimal, KivWatchView::cmdAllDecimal, 3},
        {KivWatchView::cmdTypeDependent, KivWatchView::cmdAllTypeDependent, 0},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.format);
        view->setCurrentItem(view->topLevelItem(1));
        view->execute(c.all);
        EXPECT_EQ(view->model().entry(0).viewFormat, c.format);
        EXPECT_EQ(view->model().entry(1).viewFormat, c.format);
        view->execute(KivWatchView::cmdHex);
        view->setCurrentItem(view->topLevelItem(0));
        view->execute(c.selected);
        EXPECT_EQ(view->model().entry(0).viewFormat, c.format);
        EXPECT_EQ(view->model().entry(1).viewFormat, 2) << "only the selected row";
        view->updateCommands();
        for (const auto& other : commands)
            EXPECT_EQ(view->action(other.selected)->isChecked(), other.format == c.format) << other.format;
    }
}

TEST_F(KivWatchViewGui, SpaceOnARunningCpuAsksAndReadsWithTheCpuStopped) {
    RunningCpu cpu(rig.name("cpu"));
    view->model().cpuGate.connect(&cpu);
    view->model().insertExpression(0, "g_i", -1, 0);
    view->setCurrentItem(view->topLevelItem(0));
    rig.memory.put(0x100, bytesOf<std::int32_t>(77));
    std::string caption;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption;
        return int(platform::AnswerOk);
    });
    key(*view, Qt::Key_Space);
    settle();
    EXPECT_EQ(caption, "Reading will stop CPU for a moment!");
    EXPECT_EQ(view->topLevelItem(0)->text(1), "77");
    EXPECT_EQ(cpu.calls, (std::vector<std::string>{"stop held=1", "go"}));
    // Checked "Access in RUN mode": no question, and the menu shows it checked.
    view->updateCommands();
    EXPECT_FALSE(view->action(KivWatchView::cmdRunAccess)->isChecked());
    EXPECT_FALSE(view->action(KivWatchView::cmdHex)->isChecked());
    EXPECT_TRUE(view->action(KivWatchView::cmdTypeDependent)->isChecked());
    view->execute(KivWatchView::cmdRunAccess);
    view->updateCommands();
    EXPECT_TRUE(view->action(KivWatchView::cmdRunAccess)->isChecked());
    key(*view, Qt::Key_Space);
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    // The keypad's plus and minus step the value; the other plus does not.
    key(*view, Qt::Key_Plus, Qt::KeypadModifier);
    key(*view, Qt::Key_Plus, Qt::KeypadModifier);
    key(*view, Qt::Key_Minus, Qt::KeypadModifier);
    key(*view, Qt::Key_Plus);
    settle();
    EXPECT_EQ(view->topLevelItem(0)->text(1), "78");
    // A layer that reads while running keeps the item checked.
    cpu.readsWhileRunning = true;
    view->execute(KivWatchView::cmdRunAccess);
    view->updateCommands();
    EXPECT_TRUE(view->action(KivWatchView::cmdRunAccess)->isChecked());
    view->model().cpuGate.disconnect();
}

TEST_F(KivWatchViewGui, TextsDroppedFromAnotherWindowBecomeEntries) {
    auto locals = openView(rig.eval);
    view->model().insertExpression(0, "g_s", -1, 0);
    view->model().expandEntry(0);
    settle();
    const QString text = view->dragText(1);
    EXPECT_EQ(text, "    g_s.x");
    auto dropOn = [&](KivWatchView& target, const QString& dropped, Qt::DropAction entering,
                      Qt::DropAction dropping, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QMimeData data;
        data.setText(dropped);
        const QPoint at(20, target.viewport()->height() - 5);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(target.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), entering);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(target.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Without Control a text taken in moves: the window it came from removes its entry.
        EXPECT_EQ(drop.dropAction(), dropping) << dropped.toStdString();
        settle();
    };
    dropOn(*locals, text, Qt::CopyAction, Qt::MoveAction);
    ASSERT_EQ(locals->topLevelItemCount(), 1);
    EXPECT_EQ(locals->topLevelItem(0)->text(0), "    g_s.x"); // the blanks travel with the text
    EXPECT_EQ(locals->topLevelItem(0)->text(1), "5");
    // The same text again only selects the row it made; a window offers a move once something was dropped
    // into it, until it drags a row of its own.
    // Nothing new went in: a copy, so the source keeps its entry.
    dropOn(*locals, text, Qt::MoveAction, Qt::CopyAction);
    EXPECT_EQ(locals->topLevelItemCount(), 1);
    EXPECT_EQ(locals->currentItem(), locals->topLevelItem(0));
    // With Control held a new text is copied.
    dropOn(*locals, "g_i", Qt::CopyAction, Qt::CopyAction, Qt::ControlModifier);
    EXPECT_EQ(locals->topLevelItemCount(), 2);
    // A text its source offers only to copy (a locals window's row) is copied without Control too, so
    // the source keeps it.
    QMimeData offered;
    offered.setText("g_c");
    const QPoint at(20, locals->viewport()->height() - 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(locals->viewport(), &enter);
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent over(at, Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(locals->viewport(), &over);
    EXPECT_EQ(over.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(locals->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(locals->topLevelItemCount(), 3);
}

TEST_F(KivWatchViewGui, AStopPaintsChangedValuesRedAndUnreadableOnesGrey) {
    view->model().insertExpression(0, "g_i", -1, 0);
    view->model().insertExpression(1, "g_c", -1, 0);
    refreshMessage();
    rig.memory.put(0x100, bytesOf<std::int32_t>(5));
    ++rig.memory.source().dataAge;
    refreshMessage();
    EXPECT_EQ(view->topLevelItem(0)->text(1), "5");
    EXPECT_EQ(view->valueCellColour(0), KivWatchModel::redColour);
    EXPECT_EQ(view->valueCellColour(1), 0u);
    const QRect valueCell(view->columnViewportPosition(1), view->visualItemRect(view->topLevelItem(0)).top(),
                          view->columnWidth(1), view->visualItemRect(view->topLevelItem(0)).height());
    QImage image = view->viewport()->grab().toImage();
    EXPECT_TRUE(drawnIn(image, valueCell, Qt::red));

    rig.memory.source().refuseRead = true;
    ++rig.memory.source().dataAge;
    refreshMessage();
    EXPECT_EQ(view->topLevelItem(0)->text(1), "5");
    EXPECT_EQ(view->valueCellColour(0), KivWatchModel::greyColour);
    image = view->viewport()->grab().toImage();
    EXPECT_TRUE(drawnIn(image, valueCell, QColor(0x7F, 0x7F, 0x7F)));
    EXPECT_FALSE(drawnIn(image, valueCell, Qt::red));
}

// The long array of the cross-compiled program: a click on its image asks for the range.
TEST(KivWatchViewRangeOracle, AClickOnALongArrayExpandsTheRangeTheDialogGives) {
    const std::string elf = std::string(KIV_WATCH_FIXTURES) + "/le_O0.elf";
    TempFolder temp;
    if (!convertGlobalsFixture(elf, temp.path()))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    WatchRig rig;
    loadInitialisedData(elf, rig.memory);
    ASSERT_TRUE(rig.open(temp.file("le_O0.kdb")));
    auto view = openView(rig.eval);
    view->model().insertExpression(0, "big", -1, 0);
    settle();
    std::pair<QString, QString> proposed;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        auto& range = static_cast<KivExpansionRangeDialog&>(dialog);
        proposed = {range.fromField()->text(), range.toField()->text()};
        range.fromField()->setText("10");
        range.toField()->setText("300");
    });
    click(*view, rowPoint(*view, 0, 4));
    settle();
    EXPECT_EQ(proposed, std::make_pair(QString("0"), QString("50")));
    ASSERT_EQ(view->topLevelItemCount(), 191);
    EXPECT_EQ(view->topLevelItem(1)->text(0), "    big[10]");
    EXPECT_EQ(view->topLevelItem(190)->text(0), "    big[199]");
    view->grab().save(QString(KIV_GRAB_DIR) + "/KivWatchView.png");
    // A second click collapses the whole subtree.
    click(*view, rowPoint(*view, 0, 4));
    EXPECT_EQ(view->topLevelItemCount(), 1);
}

} // namespace
