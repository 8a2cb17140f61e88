/*
 * Drives a shown trace view with mouse, tooltip and menu events and checks what they do to the
 * columns. The fixture builds a document on the shared cursor, hands it to a view and turns a
 * column and row into a point of the viewport. Events are sent synchronously, so a test can read
 * the view's model right after each one. Modal dialogs block the command that opens them, so their
 * handlers are set up before the command runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "KivTrace/KivTraceView.h"
#include "KivTrace/KivTraceViewFieldDlg.h"
#include "TraceWindowFixture.h"
#include "ui/Commands.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// The fixture's columns: "#", Addr, Ind, Time.
constexpr std::int32_t timeColumn = 3;

struct TraceColumnsWindow : tracewindow::TraceView {
    void SetUp() override {
        tracewindow::TraceView::SetUp();
        auto document = std::make_unique<KivTraceDoc>("T:TRACE");
        // The gate is connected first, because document is empty once it has been moved into the
        // view.
        document->cursorGate.connect(&cursor);
        view = std::make_unique<KivTraceView>(std::move(document));
        view->resize(600, 200);
        view->show();
        view->initialUpdate();
        // Lets the pending show and resize events arrive before a test works out coordinates.
        QApplication::processEvents();
    }
    // The view and its document go while the fixture's cursor, which the document's gate is
    // connected to, still exists.
    void TearDown() override { view.reset(); }

    // The middle of column c, in the header or in screen row `row`.
    QPoint columnPoint(std::int32_t c, int row) {
        // Adds up the header widths left of the column. Column numbers are compared, not places in
        // the header, since the two differ once a field is skipped. A negative row means the
        // header line, and an unknown column gives the point (0, 0).
        int x = 0;
        for (const KivTraceHeaderItem& item : view->model().header) {
            if (item.column == c)
                return {x + item.width / 2, row < 0 ? 2 : view->firstRowY() + row * view->lineHeight() + 2};
            x += item.width;
        }
        return {};
    }
    void mouse(QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent returns only after the view has handled the event, so no event loop has to run
        // in between.
        QApplication::sendEvent(view->viewport(), &event);
    }
    QAction* menuAction(const char* text) {
        // The label must match exactly, with the mnemonic mark: "&Hex", not "Hex". An unknown
        // label gives null, which the tests assert on.
        for (QAction* action : view->columnMenu()->actions())
            if (action->text() == QLatin1String(text))
                return action;
        return nullptr;
    }

    std::unique_ptr<KivTraceView> view;
};

TEST_F(TraceColumnsWindow, HeaderClickPopsTheColumnMenuWithTheColumnsMarks) {
    ASSERT_EQ(view->model().header.size(), 4u);
    mouse(QEvent::MouseButtonPress, columnPoint(timeColumn, -1));
    // The press records the column that the menu's commands then work on.
    EXPECT_EQ(view->model().clickedColumn, timeColumn);
    ASSERT_TRUE(view->columnMenu()->isVisible());
    QAction* hex = menuAction("&Hex");
    QAction* cycles = menuAction("CPU cycles");
    QAction* nsec = menuAction("nsec");
    ASSERT_TRUE(hex && cycles && nsec);
    // A time stamp has no hexadecimal form. Its starting format, 10, has no unit bits set, which
    // is what checks the cycles item.
    EXPECT_FALSE(hex->isEnabled());
    EXPECT_TRUE(cycles->isChecked());
    EXPECT_FALSE(nsec->isChecked());
    nsec->trigger();
    // Triggering an action from code does not close the menu, so it is hidden before the next
    // clicks.
    view->columnMenu()->hide();
    EXPECT_EQ(view->model().header[timeColumn].text, "Time (abs) [ns]");

    // Each double-click on a time stamp moves its mode on, the third back to absolute.
    std::vector<std::string> headers;
    for (int i = 0; i < 3; ++i) {
        // Row 1 of the screen is a time stamp cell, not the header, so this press does not ask for
        // the column menu.
        mouse(QEvent::MouseButtonPress, columnPoint(timeColumn, 1));
        mouse(QEvent::MouseButtonDblClick, columnPoint(timeColumn, 1));
        headers.push_back(view->model().header[timeColumn].text);
    }
    // Only the mode moves on; the unit chosen from the menu, ns, stays in every header.
    EXPECT_EQ(headers, (std::vector<std::string>{"Time (rel) [ns]", "Time (dt) [ns]", "Time (abs) [ns]"}));
    // A double-click elsewhere changes no format.
    const std::vector<std::uint32_t> formats = view->model().columnFormat;
    mouse(QEvent::MouseButtonPress, columnPoint(1, 1));
    mouse(QEvent::MouseButtonDblClick, columnPoint(1, 1));
    EXPECT_EQ(view->model().columnFormat, formats);
}

TEST_F(TraceColumnsWindow, DoubleClickOnANumberPopsTagAndFilterAndOnTheSampleNumberGoesToASample) {
    // The column menu starts with the same items as a submenu.
    QAction* first = view->columnMenu()->actions().value(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->menu(), view->tagFilterMenu());
    EXPECT_EQ(first->text().toStdString(), "Tag and Filter");

    constexpr std::int32_t addrColumn = 1;
    view->model().top(); // row 1 shows sample 1
    mouse(QEvent::MouseButtonPress, columnPoint(addrColumn, 1));
    mouse(QEvent::MouseButtonDblClick, columnPoint(addrColumn, 1));
    ASSERT_TRUE(view->tagFilterMenu()->isVisible());
    // The double-click also puts the focus on the sample in the clicked row.
    EXPECT_EQ(view->model().focusIndex, 1u);
    std::vector<std::string> texts;
    for (QAction* action : view->tagFilterMenu()->actions())
        texts.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)"));
    // The value comes from the clicked cell, 0x0102 in sample 1. The "And" items are disabled, as
    // no tag or filter has been set so far.
    EXPECT_EQ(texts, (std::vector<std::string>{"Tag only Addr = 0x0102", "And Tag with Addr = ... (disabled)",
                                               "Filter only Addr = 0x0102",
                                               "And Filter with Addr = ... (disabled)"}));
    view->tagFilterMenu()->actions().value(2)->trigger();
    // Has to be hidden here: the last check of this test expects that the double-click on the
    // sample number did not open this menu.
    view->tagFilterMenu()->hide();
    EXPECT_TRUE(view->model().filterOn);

    // The sample number asks where to go.
    view->onCommand(KivTraceView::FilterCommand);
    std::vector<std::string> asked;
    // Registered before the double-click, because the dialog is answered while that event is still
    // being handled. The title goes into asked, so its size tells that one dialog came up.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        asked.push_back(dialog.windowTitle().toStdString());
        ui::findControl<QComboBox>(&dialog, 1269)->setEditText(QStringLiteral("6"));
    });
    mouse(QEvent::MouseButtonPress, columnPoint(0, 0));
    mouse(QEvent::MouseButtonDblClick, columnPoint(0, 0));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(view->model().focusIndex, 6u);
    EXPECT_FALSE(view->tagFilterMenu()->isVisible());
}

TEST_F(TraceColumnsWindow, HeaderTooltipOnlyOverTheHeader) {
    const auto tipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        return QToolTip::text().toStdString();
    };
    // The row is asked first: QToolTip::text() returns the text of the tip on show, and one left
    // from the header would spoil the empty answer.
    EXPECT_EQ(tipAt(columnPoint(1, 2)), "");
    EXPECT_EQ(tipAt(columnPoint(1, -1)), KivTraceView::headerTip);
}

TEST_F(TraceColumnsWindow, ColumnDialogAddsMovesDeletesAndOkReplacesTheColumns) {
    // Gives the time column a format other than its default, so that the reset after OK can be
    // seen.
    view->model().clickedColumn = timeColumn;
    ASSERT_TRUE(view->onCommand(traceColumnNsec));
    // Works on the dialog once it shows: the hidden "_Raw" is on offer; Addr is added twice.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's own event loop, while the command below is still waiting for
        // the dialog to close. It captures nothing and finds the dialog as the active modal
        // widget.
        auto* dialog = dynamic_cast<KivTraceViewFieldDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* available = ui::findControl<QListWidget>(dialog, KivTraceViewFieldDlg::AvailableList);
        auto* chosen = ui::findControl<QListWidget>(dialog, KivTraceViewFieldDlg::ChosenList);
        const auto press = [&](int id) { ui::findControl<QPushButton>(dialog, id)->click(); };
        // All five fields are on offer, while only the four shown ones start out as chosen.
        ASSERT_EQ(available->count(), 5);
        EXPECT_EQ(available->item(3)->text(), "_Raw");
        ASSERT_EQ(chosen->count(), 4);
        available->setCurrentRow(1);
        press(KivTraceViewFieldDlg::AddButton);
        press(KivTraceViewFieldDlg::AddButton);
        chosen->setCurrentRow(0);
        press(KivTraceViewFieldDlg::MoveDownButton);
        // The selection moves along with its line, so the delete that follows takes the same line
        // out.
        EXPECT_EQ(chosen->currentRow(), 1);
        press(KivTraceViewFieldDlg::DeleteButton); // the "#" column
        // After a delete the selection keeps its row, where the next line has moved up: row 1 now
        // holds "Ind".
        EXPECT_EQ(chosen->currentItem()->text(), "Ind");
        press(KivTraceViewFieldDlg::MoveUpButton);
        std::vector<std::string> lines;
        for (int i = 0; i < chosen->count(); ++i)
            lines.push_back(chosen->item(i)->text().toStdString());
        // From #, Addr, Ind, Time, Addr, Addr the move gives Addr, # and the rest; the delete
        // drops #, and the move up puts Ind before Addr.
        EXPECT_EQ(lines, (std::vector<std::string>{"Ind", "Addr", "Time", "Addr", "Addr"}));
        dialog->accept();
    });
    ASSERT_TRUE(view->onCommand(KivTraceView::FieldsCommand));
    // These are field numbers, not columns: "_Raw" is field 3, which makes Time field 4.
    EXPECT_EQ(view->model().columnField, (std::vector<std::int32_t>{2, 1, 4, 1, 1}));
    // A new list starts at the default formats: the time stamp is decimal cycles again.
    EXPECT_EQ(view->model().columnFormat, (std::vector<std::uint32_t>{0, 0, 10, 0, 0}));
    EXPECT_EQ(view->model().header[2].text, "Time (abs) [cyc]");

    // Cancel changes nothing.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<KivTraceViewFieldDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ui::findControl<QPushButton>(dialog, KivTraceViewFieldDlg::DeleteButton)->click();
        dialog->reject();
    });
    view->onCommand(KivTraceView::FieldsCommand);
    // Whatever the button did to the dialog's own list, reject leaves the five fields of the model
    // alone.
    EXPECT_EQ(view->model().columnField.size(), 5u);
}

} // namespace
