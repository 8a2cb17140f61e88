// The command-entry window driven as a user would: the list file loaded at opening and saved at
// closing, Enter in the list, the loop whose counters keep growing while closing is ignored until
// Escape stops it; a long line that only Escape or the stop button reaches; and the library itself as the
// diagnostics program loads it, closed by the export with no object without writing its list.

#include "CCommandEntryDlg.h"

#include "SondrelBench.h"
#include "StrovikFirmware.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "diag/Sondrel/SondrelCommands.h"
#include "diag/test_interface/OrvTestBase.h"
#include "platform/UserBreak.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using orvtestgui::CCommandEntryDlg;

namespace {

class CountingTest final : public OrvTestBase {
public:
    int Execute(const char* command) override {
        ran.push_back(command);
        if (onRun)
            onRun(static_cast<int>(ran.size()));
        return 1;
    }
    std::vector<std::string> ran;
    std::function<void(int)> onRun;
};

class InFolder {
public:
    InFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder.path()); }
    ~InFolder() { std::filesystem::current_path(previous_); }
    TempFolder folder;

private:
    std::filesystem::path previous_;
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(CommandEntryGui, OpensWithItsListRunsEnterAndSavesTheListOnDone) {
    InFolder here;
    std::ofstream("JTAG.his") << "A\nB\n\nC\n";
    CountingTest test;
    CCommandEntryDlg* holder = nullptr;
    holder = new CCommandEntryDlg(test.asInterface(), "JTAG", &holder);
    QPointer<CCommandEntryDlg> dialog = holder;
    dialog->QDialog::show();
    EXPECT_EQ(dialog->windowTitle(), "JTAG Command Entry");
    auto* list = ui::findControl<QListWidget>(dialog, CCommandEntryDlg::IDC_List);
    ASSERT_EQ(list->count(), 3);
    list->setCurrentRow(1);
    EXPECT_EQ(ui::findControl<QLineEdit>(dialog, CCommandEntryDlg::IDC_CommandLine)->text(), "B");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    // The release of an Enter pressed elsewhere (in a file box of this window, closed by the press)
    // runs nothing.
    QApplication::sendEvent(list, &release);
    EXPECT_TRUE(test.ran.empty());
    QApplication::sendEvent(list, &press);
    EXPECT_TRUE(test.ran.empty()) << "the line runs when Enter is released";
    QApplication::sendEvent(list, &release);
    EXPECT_EQ(test.ran, std::vector<std::string>{"B"});
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(ui::findControl<QLineEdit>(dialog, CCommandEntryDlg::IDC_Status)->text(), "OK: B");

    // A whole Enter in the edit, pressed and released, runs its line once, not once more by the default
    // button.
    auto* edit = ui::findControl<QLineEdit>(dialog, CCommandEntryDlg::IDC_CommandLine);
    edit->setText("E");
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    EXPECT_EQ(test.ran, (std::vector<std::string>{"B", "E"}));

    edit->setText("D");
    ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Execute)->click();
    ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Done)->click();
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(readLines("JTAG.his"), (std::vector<std::string>{"A", "B", "C", "E", "D"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST(CommandEntryGui, TheWindowOpensWhereItWasLeftHoweverItWasClosed) {
    InFolder here;
    const std::string profile = here.folder.file("Sondrel.ini");
    CountingTest test;
    CCommandEntryDlg* holder = new CCommandEntryDlg(test.asInterface(), "JTAG", &holder, profile);
    holder->QDialog::show();
    // On the offscreen platform's screen of 800 x 600.
    const QRect left(140, 90, 600, 440);
    holder->setGeometry(left);
    ui::findControl<QPushButton>(holder, CCommandEntryDlg::IDC_Done)->click();
    ASSERT_EQ(holder, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    holder = new CCommandEntryDlg(test.asInterface(), "JTAG", &holder, profile);
    EXPECT_EQ(holder->geometry(), left);
    // Closed by the host (the export with no object): the list is not saved, the rectangle is.
    const QRect moved(60, 40, 620, 450);
    holder->setGeometry(moved);
    holder->discard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    holder = new CCommandEntryDlg(test.asInterface(), "JTAG", &holder, profile);
    EXPECT_EQ(holder->geometry(), moved);
    holder->discard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A list that cannot be written when the window closes is reported, not lost without a word.
TEST(CommandEntryGui, AListThatCannotBeSavedIsReported) {
    InFolder here;
    // A folder where the list file would go: it cannot be written.
    std::filesystem::create_directory("JTAG.his");
    CountingTest test;
    CCommandEntryDlg* holder = new CCommandEntryDlg(test.asInterface(), "JTAG", &holder);
    holder->QDialog::show();
    auto* edit = ui::findControl<QLineEdit>(holder, CCommandEntryDlg::IDC_CommandLine);
    edit->setText("W 01");
    Q_EMIT edit->textEdited(edit->text());
    ui::findControl<QPushButton>(holder, CCommandEntryDlg::IDC_Execute)->click();
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown = box.text;
        return int(platform::AnswerOk);
    });
    ui::findControl<QPushButton>(holder, CCommandEntryDlg::IDC_Done)->click();
    EXPECT_EQ(shown, "Cannot write the command list to JTAG.his.");
    EXPECT_EQ(holder, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(CommandEntryGui, TheLoopKeepsCountingIgnoresClosingAndStopsOnEscape) {
    InFolder here;
    std::ofstream("T.his") << "one\ntwo\n";
    CountingTest test;
    CCommandEntryDlg* holder = nullptr;
    holder = new CCommandEntryDlg(test.asInterface(), "T", &holder);
    CCommandEntryDlg* dialog = holder;
    dialog->QDialog::show();
    auto* loop = ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_AllInLoop);
    bool closedWhileLooping = true;
    std::string caption;
    // After five lines, that is in the third pass, the user tries to close the window, then presses Escape.
    test.onRun = [&](int runs) {
        if (runs != 5)
            return;
        QTimer::singleShot(0, dialog, [&] {
            caption = loop->text().toStdString();
            dialog->close();
            closedWhileLooping = !dialog->isVisible();
            EXPECT_FALSE(ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Done)->isEnabled());
            QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(ui::findControl<QListWidget>(dialog, CCommandEntryDlg::IDC_List),
                                    &escape);
        });
    };
    loop->click();
    EXPECT_EQ(caption, "ESC to stop");
    EXPECT_FALSE(closedWhileLooping);
    EXPECT_FALSE(dialog->looping());
    EXPECT_GE(dialog->model().linesRun, 5); // counted across the passes over the two lines
    EXPECT_EQ(loop->text(), "All in Loop");
    EXPECT_TRUE(ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Done)->isEnabled());
    dialog->close();
    EXPECT_EQ(holder, nullptr);
}

// A line that runs until the user stops it, asking as a long repeat does: while it runs the windows take
// no input but Escape and the stop button, so a click on Execute, Done or the host's window is dropped (a
// second line would run inside the first), a request to close a window waits for the line's end, and
// either way of stopping ends the line.
TEST(CommandEntryGui, WhileALineRunsOnlyEscapeAndTheStopButtonAreTaken) {
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "stop button" : "Escape");
        InFolder here;
        CountingTest test;
        CCommandEntryDlg* holder = nullptr;
        holder = new CCommandEntryDlg(test.asInterface(), "T", &holder);
        CCommandEntryDlg* dialog = holder;
        dialog->QDialog::show();
        auto* stop = ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_AllInLoop);
        auto click = [](QWidget* target) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        };
        // A button of the host's window, as the main dialog's JTAG Cmd, which would close this window.
        QPushButton host(QStringLiteral("JTAG Cmd"));
        host.show();
        int hostClicks = 0;
        QObject::connect(&host, &QPushButton::clicked, [&hostClicks] { ++hostClicks; });
        std::string caption;
        int asks = 0;
        bool stopped = false;
        test.onRun = [&](int runs) {
            if (runs != 1)
                return;
            caption = stop->text().toStdString();
            click(ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Execute));
            click(ui::findControl<QPushButton>(dialog, CCommandEntryDlg::IDC_Done));
            click(&host);
            host.close();
            dialog->close();
            for (; !stopped && asks < 1000; ++asks) {
                if (asks == 2 && byButton) {
                    click(stop);
                } else if (asks == 2) {
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(
                        ui::findControl<QLineEdit>(dialog, CCommandEntryDlg::IDC_CommandLine), &escape);
                }
                stopped = platform::userBreakRequested();
            }
        };
        ui::findControl<QLineEdit>(dialog, CCommandEntryDlg::IDC_CommandLine)->setText("long");
        dialog->execute();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(asks, 3) << "stopped at the first question after the request";
        EXPECT_EQ(caption, "ESC to stop");
        EXPECT_EQ(test.ran, std::vector<std::string>{"long"}) << "no second line ran inside the first";
        EXPECT_TRUE(dialog->isVisible()) << "neither Done nor closing reached the window";
        EXPECT_TRUE(host.isVisible());
        EXPECT_EQ(hostClicks, 0) << "the host's window took no input either";
        click(&host);
        EXPECT_EQ(hostClicks, 1) << "once the line ended it does";
        EXPECT_EQ(stop->text(), "All in Loop");
        EXPECT_FALSE(platform::userBreakRequested()) << "nothing answers once no line runs";
        // The requests to close, held back while the line ran, are taken now.
        EXPECT_TRUE(waitFor([&] {
            QApplication::processEvents();
            return holder == nullptr && !host.isVisible();
        }));
    }
}

TEST(CommandEntryGui, TheLibraryOpensOnTheClientAndClosesWithoutSavingOnNull) {
    InFolder here;
    sondreltest::SondrelBroker broker;
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    link.setProduct("Strovik-USB");
    broker.connect.found = link.asInterface();
    sondrel::SondrelConnection connection;
    connection.useHost(&broker);
    ASSERT_EQ(connection.createConnectModule(), "");
    connection.connect(nullptr, nullptr);

    CountingTest client;
    sondrel::CommandEntry entry(KIV_BIN_DIR);
    entry.open(client.asInterface(), connection, nullptr);
    ASSERT_TRUE(entry.loaded());
    auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "JTAG Command Entry")
                return true;
        return false;
    };
    EXPECT_TRUE(shown());
    entry.close();
    EXPECT_TRUE(waitFor([&] { return !shown(); }));
    EXPECT_FALSE(std::filesystem::exists("JTAG.his"));
    entry.unload();
}

} // namespace
