/*
 * Drives the dialogs of the diagnostics program through their controls: the tests find a control
 * by its id, click it or set its text, and then check captions, list rows, log lines and the calls
 * noted by a fake broker. Messages and modal dialogs are answered by handlers, which must be set
 * before the click that raises them. Log text goes from the stream to the list on the window's
 * thread, so several checks wait for it. Rectangles pass between dialogs through Sondrel.ini in a
 * temporary folder. The title and button rules are checked without a window.
 */
#include "diag/Sondrel/CIdentificationDlg.h"
#include "diag/Sondrel/CTestSelectionDlg.h"
#include "diag/Sondrel/ConnectionClass.h"
#include "diag/Sondrel/SondrelDlg.h"
#include "diag/test_interface/OrvTestBase.h"
#include "ui/DialogControls.h"

#include "ModalDriver.h"
#include "SondrelBench.h"
#include "StrovikFirmware.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/OrvAPILocator.h"
#include "platform/Profile.h"
#include "platform/ShellOpen.h"
#include "ui/Clipboard.h"
#include "ui/Responder.h"

#include <QFileDialog>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <thread>

using namespace sondrel;

namespace {

TEST(SondrelDlgGui, ShowsItsControlsNotConnectedAndEndsWithDone) {
    CSondrelDlg dialog;
    // The kind is kept and read back at the end, but it does not bring up the Test HOZ51 button,
    // which stays hidden and disabled.
    dialog.setEmulatorKind("HOZ51");
    dialog.show();

    struct Expected {
        int id;
        const char* caption;
        bool enabled;
        bool visible;
    };
    // The hidden Test Trace and Test HOZ51 buttons are looked up like the others: both exist and
    // are merely not shown. isVisible is true only for a control whose window is shown, hence the
    // show() above.
    for (const Expected& c :
         {Expected{IDC_Connect, "Connect ...", true, true},
          Expected{IDC_GetInfo, "Get Info ...", false, true},
          Expected{IDC_UpdateFirmware, "Update Firmware ...", false, true},
          Expected{IDC_TestConnection, "Test\nConnection...", false, true},
          Expected{IDC_JtagCmd, "JTAG Cmd ...", false, true},
          Expected{IDC_TestJtag, "Test JTAG ...", false, true},
          Expected{IDC_TestTrace, "Test Trace ...", false, false},
          Expected{IDC_TestHoz51, "Test HOZ51..", false, false}, Expected{IDC_Help, "Help", true, true},
          Expected{IDC_ClearLog, "Clear Log", true, true}, Expected{IDC_SaveLog, "Save Log ...", true, true},
          Expected{IDC_CopyLog, "Copy Log to\nthe Clipboard", true, true},
          Expected{IDC_Done, "Done", true, true}}) {
        auto* button = ui::findControl<QPushButton>(&dialog, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text().toStdString(), c.caption);
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(button->isVisible(), c.visible) << c.id;
    }
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, IDC_Status)->text(), "Not connected");
    EXPECT_FALSE(ui::findControl<QComboBox>(&dialog, IDC_TestChoice)->isEnabled());
    EXPECT_EQ(ui::findControl<QComboBox>(&dialog, IDC_TestChoice)->currentText(), "All Tests");
    EXPECT_EQ(dialog.emulatorKind(), "HOZ51");
    EXPECT_EQ(dialog.windowTitle(), "Sondrel 1.00");

    ui::findControl<QPushButton>(&dialog, IDC_Done)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SondrelDlgGui, OnANewProfileEveryControlShowsAndNoneLiesOnAnother) {
    TempFolder folder;
    // The new folder holds no stored rectangle, so the dialog opens in a size of its own.
    CSondrelDlg dialog(0, folder.path().string());
    dialog.show();
    // Pending layout work is done here; a geometry read earlier could still be the one from before
    // the layout.
    QApplication::processEvents();
    std::vector<QWidget*> shown;
    // isVisibleTo leaves out the controls hidden on purpose, such as Test Trace, whose rectangle
    // may lie anywhere. Children that are not widgets fail the cast and are skipped.
    for (QObject* child : dialog.children())
        if (auto* control = qobject_cast<QWidget*>(child); control && control->isVisibleTo(&dialog))
            shown.push_back(control);
    ASSERT_EQ(shown.size(), 16u) << "the status label and 15 controls";
    for (QWidget* control : shown) {
        const QRect at = control->geometry();
        EXPECT_TRUE(dialog.rect().contains(at)) << control->objectName().toStdString();
        EXPECT_GE(at.width(), control->minimumSizeHint().width()) << control->objectName().toStdString();
        EXPECT_GE(at.height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
        // Two rectangles that merely touch share no pixel, so neighbours without a gap still pass.
        for (QWidget* other : shown)
            EXPECT_TRUE(other == control || !at.intersects(other->geometry()))
                << control->objectName().toStdString() << " lies on " << other->objectName().toStdString();
    }
    // Made as small as it goes, the two groups of buttons still stand apart.
    dialog.resize(1, 1);
    QApplication::processEvents();
    const QRect help = ui::findControl<QWidget>(&dialog, IDC_Help)->geometry();
    // bottom() is the last pixel row that belongs to Help, so strictly less means that the two
    // buttons share no row.
    EXPECT_LT(help.bottom(), ui::findControl<QWidget>(&dialog, IDC_ClearLog)->geometry().top());
    ui::findControl<QPushButton>(&dialog, IDC_Done)->click();
}

TEST(SondrelDlgGui, ConnectShowsTheLinkEnablesItsCommandsAndDoneGivesEverythingBack) {
    sondreltest::SondrelBroker broker;
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    link.setProduct("Strovik-USB");
    broker.connect.found = link.asInterface();

    CSondrelDlg dialog;
    // At level 10 the log line notes the skipped verification; the status field further down shows
    // the connection text without OK: and without that note.
    dialog.setInternalLevel(10);
    dialog.connection().useHost(&broker);
    dialog.show();
    auto* list = ui::findControl<QListWidget>(&dialog, IDC_Log);
    auto* choice = ui::findControl<QComboBox>(&dialog, IDC_TestChoice);
    // Choice 1 and an earlier line are set up so that Connect has something to undo: afterwards
    // the choice is back at 0 and the list holds one line, the connect line.
    choice->setCurrentIndex(1);
    dialog.log() << "an earlier line\n";
    ui::findControl<QPushButton>(&dialog, IDC_Connect)->click();
    // A Strovik over USB: the update sequence starts (its ticks are tested on their own).
    EXPECT_TRUE(dialog.updateSequence().timerActive());
    dialog.stopUpdateSequence();

    EXPECT_TRUE(waitFor([&] { return list->count() == 1; }));
    EXPECT_EQ(list->item(0)->text(), "OK: Emu=Strovik;Port=USB Strovik:5001;FLASH verification skipped");
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, IDC_Status)->text(), "Emu=Strovik;Port=USB Strovik:5001");
    EXPECT_EQ(choice->currentIndex(), 0);
    for (int id :
         {IDC_GetInfo, IDC_UpdateFirmware, IDC_TestConnection, IDC_JtagCmd, IDC_TestJtag, IDC_TestChoice})
        EXPECT_TRUE(ui::findControl<QWidget>(&dialog, id)->isEnabled()) << id;
    EXPECT_EQ(ui::findControl<QPushButton>(&dialog, IDC_TestJtag)->text(), "Test JTAG ...");
    EXPECT_EQ(broker.connect.logStream, static_cast<std::ostream*>(&dialog.log()));
    EXPECT_TRUE(dialog.connection().startsUpdateSequence());

    // A second Connect closes the open link first; finding nothing leaves the dialog not connected.
    broker.connect.found = nullptr;
    ui::findControl<QPushButton>(&dialog, IDC_Connect)->click();
    // calls[0] is the first Connect, so index 1 is what the second click did first.
    EXPECT_EQ(broker.connect.calls[1], "Disconnect");
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, IDC_Status)->text(), "Not connected");
    EXPECT_TRUE(waitFor([&] { return list->count() == 0; }));
    for (int id :
         {IDC_GetInfo, IDC_UpdateFirmware, IDC_TestConnection, IDC_JtagCmd, IDC_TestJtag, IDC_TestChoice})
        EXPECT_FALSE(ui::findControl<QWidget>(&dialog, id)->isEnabled()) << id;

    broker.connect.found = link.asInterface();
    // Another product on the same emulator and link: the short caption shows that the product is
    // read again at the new Connect.
    link.setProduct("HOZ51");
    ui::findControl<QPushButton>(&dialog, IDC_Connect)->click();
    EXPECT_EQ(ui::findControl<QPushButton>(&dialog, IDC_TestJtag)->text(), "Test ...");

    // Done: the link closed, nobody left holding the log stream, the connection module given back.
    ui::findControl<QPushButton>(&dialog, IDC_Done)->click();
    EXPECT_EQ(broker.connect.calls.back(), "Disconnect");
    EXPECT_EQ(broker.connect.logStream, nullptr);
    // One entry after three clicks on Connect: the module is made once, kept between connections
    // and given back at Done.
    EXPECT_EQ(broker.released, std::vector<std::string>{"IOrvConnect"});
    EXPECT_EQ(broker.live, 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(SondrelDlgGui, AMissingConnectionModuleIsShownAndLeavesTheDialogNotConnected) {
    sondreltest::SondrelBroker broker;
    broker.offerConnect = false;
    CSondrelDlg dialog;
    dialog.connection().useHost(&broker);
    dialog.show();
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown = box.text;
        return 1;
    });
    ui::findControl<QPushButton>(&dialog, IDC_Connect)->click();
    EXPECT_EQ(shown, "INTERNAL ERROR: Cannot obtain IOrvConnect interface");
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, IDC_Status)->text(), "Not connected");
}

// Help opens the first help file present in the current folder, the program folder; without one it says
// which file it missed. F1 does the same as the button.
TEST(SondrelDlgGui, HelpOpensTheFirstHelpFilePresentAndSaysWhenThereIsNone) {
    TempFolder folder;
    // The current folder and the opener program belong to the whole process, so both are
    // remembered and put back at the end; with EXPECT checks alone on the way, a failed check does
    // not skip that.
    const std::filesystem::path previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const std::string openerPath = folder.file("opener.sh");
    // A small script takes the place of the viewer: it appends its first argument, the file to
    // open, as a line to opener.sh.out. $0 is the script's own path, so the output lands in the
    // temporary folder.
    std::ofstream(openerPath) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.out\"\n";
    std::filesystem::permissions(openerPath, std::filesystem::perms::owner_all);
    const std::string previousOpener = platform::setShellOpenProgram(openerPath);
    // Reads the output anew at each call; while the script has not run, the file is missing and
    // the list is empty.
    auto opened = [&] {
        std::ifstream out(openerPath + ".out");
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    };

    CSondrelDlg dialog;
    dialog.show();
    std::vector<std::string> shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown.push_back(box.text + (box.icon == platform::MessageIcon::Error ? " (error)" : ""));
        return 1;
    });
    auto* help = ui::findControl<QPushButton>(&dialog, IDC_Help);

    help->click();
    EXPECT_THAT(shown, testing::ElementsAre("Cannot find Sondrel.pdf file (error)"));
    EXPECT_TRUE(opened().empty());

    // Only the documentation folder's PDF, then also the program folder's PDF, which comes first.
    std::filesystem::create_directory(folder.path() / "Docs");
    std::ofstream(folder.file("Docs/Sondrel.pdf")) << "%PDF";
    help->click();
    // The opener runs as a process of its own, so its output can turn up some time after the
    // click.
    EXPECT_TRUE(waitFor([&] { return opened().size() == 1; }));
    std::ofstream(folder.file("Sondrel.pdf")) << "%PDF";
    // F1 is the dialog's shortcut, which takes keys only once its window is the active one: on a busy
    // machine that comes after the first clicks.
    dialog.activateWindow();
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }));
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(help, &f1);
    EXPECT_TRUE(waitFor([&] { return opened().size() == 2; }));
    EXPECT_THAT(opened(), testing::ElementsAre("Docs/Sondrel.pdf", "Sondrel.pdf"));
    // Still the one message from the first click: with a help file present nothing more is
    // reported.
    EXPECT_EQ(shown.size(), 1u);

    platform::setShellOpenProgram(previousOpener);
    std::filesystem::current_path(previousFolder);
}

// Lists an ordinary test, a hidden one and an entry without a bar; records what it is told to run.
class ListedTests final : public OrvTestBase {
public:
    // Counts the entry without a bar too, for which Descr answers 0, so a caller has to skip an
    // index that lies below the count.
    int Count() override { return 3; }
    int Descr(int index, char* name, char* description) override {
        static const char* const entries[] = {"Reliability|Test of connection reliability",
                                              "-Secret|Hidden test", "NoBar"};
        // The range is checked first, because entries[index] must not be read outside the three
        // entries.
        if (index < 0 || index > 2 || !std::strchr(entries[index], '|'))
            return 0;
        // The bar splits an entry: for Reliability it is at offset 11, so the name gets 11
        // characters and the description starts right after the bar. A caller may pass null for
        // the part it does not need, and longer text is cut to the buffer size.
        const char* bar = std::strchr(entries[index], '|');
        if (name)
            std::snprintf(name, ORV_TEST_DESCR_SIZE, "%.*s", int(bar - entries[index]), entries[index]);
        if (description)
            std::snprintf(description, ORV_TEST_DESCR_SIZE, "%s", bar + 1);
        return 1;
    }
    int Execute(const char* command) override {
        ran.push_back(command);
        return 1;
    }
    std::vector<std::string> ran;
};

TEST(SondrelTestSelectionGui, HiddenTestsAfterTheBangAndTheNameWithoutItsDash) {
    ListedTests tests;
    CTestSelectionDlg dialog(tests.asInterface());
    dialog.show();
    auto* list = ui::findControl<QListWidget>(&dialog, CTestSelectionDlg::IDC_Tests);
    auto* line = ui::findControl<QLineEdit>(&dialog, CTestSelectionDlg::IDC_CommandLine);
    auto* run = ui::findControl<QPushButton>(&dialog, 1);
    // Of the three entries one is listed: -Secret is hidden by its dash, and Descr refuses NoBar.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Test of connection reliability");

    run->click(); // an empty line runs nothing
    EXPECT_TRUE(tests.ran.empty());
    // A lone ! is not run as a command: it fills the list again with the hidden tests. NoBar stays
    // out, so the count is 2 and not 3.
    line->setText("!");
    run->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(tests.ran.empty());
    // Choosing a row replaces the command line with the test's name; here the ! gives way to
    // Secret.
    list->setCurrentRow(1);
    EXPECT_EQ(line->text(), "Secret");
    list->setCurrentRow(0);
    EXPECT_EQ(line->text(), "Reliability");
    // The line goes to Execute as typed, arguments included, and the dialog stays open for the
    // next run. Button 1 runs the line, button 2 closes the dialog.
    line->setText("Reliability -time 5");
    run->click();
    EXPECT_EQ(tests.ran, std::vector<std::string>{"Reliability -time 5"});
    EXPECT_TRUE(dialog.isVisible());
    ui::findControl<QPushButton>(&dialog, 2)->click();
    EXPECT_FALSE(dialog.isVisible());
}

// dialog is declared last, so it is destroyed first, while the broker and the link that its
// connection uses still exist. After the constructor the dialog is connected to a Strovik product
// and the update sequence stands still.
struct ConnectedDialog {
    ConnectedDialog() : link(firmware) {
        link.setProduct("Strovik-USB");
        link.setParameter("*info", "USB 207");
        broker.connect.found = link.asInterface();
        dialog.connection().useHost(&broker);
        dialog.show();
        dialog.onConnect();
        // A Strovik over USB starts the update sequence; its Get Info would mix into what the commands
        // create and release.
        dialog.stopUpdateSequence();
    }
    std::vector<std::string> lines() {
        dialog.log().flush();
        return dialog.log().lines();
    }
    sondreltest::SondrelBroker broker;
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link;
    CSondrelDlg dialog;
};

TEST(SondrelDlgGui, TestConnectionRunsTheLinkTestsOrOpensTheSelection) {
    ConnectedDialog c;
    ui::findControl<QPushButton>(&c.dialog, IDC_TestConnection)->click();
    std::vector<std::string> lines = c.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Test Connection DONE - NO ERRORS."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PerfTest - finished"), lines.end());

    ui::findControl<QComboBox>(&c.dialog, IDC_TestChoice)->setCurrentIndex(1);
    int listed = 0;
    // Runs while the selection dialog is open: row 0 puts Reliability into the command line,
    // button 1 runs it, and button 2 closes the dialog so that the command can return.
    ui::Responder::instance().answerDialog([&](QDialog& selection) {
        auto* list = ui::findControl<QListWidget>(&selection, CTestSelectionDlg::IDC_Tests);
        listed = list->count();
        list->setCurrentRow(0);
        ui::findControl<QPushButton>(&selection, 1)->click();
        ui::findControl<QPushButton>(&selection, 2)->click();
    });
    // Without this the lines of the first run would satisfy the check for Reliability - finished
    // and break the one for DONE.
    c.dialog.log().clear();
    EXPECT_TRUE(c.dialog.onTestConnection(false));
    EXPECT_EQ(listed, 6);
    lines = c.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reliability - finished"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Test Connection DONE - NO ERRORS."), lines.end());
}

TEST(SondrelDlgGui, TestJtagShowsTheChainLayersSheetAndGivesBothObjectsBack) {
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* modules = getOrvAPI();
    ASSERT_NE(modules, nullptr);
    ConnectedDialog c;
    // The broker passes requests for the JTAG objects on to the real module library, and release
    // sends them back there, so an object is freed by the library that made it.
    c.broker.extra = [&](const std::string& interfaceName, const std::string& className) {
        return modules->ObjectCreate(interfaceName.c_str(), className.c_str(), "");
    };
    c.broker.release = [&](IOrvInterface* object) { modules->ObjectRelease(object); };
    {
        // The sheet is modal, so its answer is arranged before the click; the block ends the
        // driver's life right after it.
        ModalDriver driver;
        driver.expect("JTAG Configuration", [](QWidget& sheet) { static_cast<QDialog&>(sheet).reject(); });
        ui::findControl<QPushButton>(&c.dialog, IDC_TestJtag)->click();
    }
    // IUOrvJtag is asked for after IOrvJtag and goes back before it.
    EXPECT_EQ(c.broker.released, (std::vector<std::string>{"IUOrvJtag", "IOrvJtag"}));
    EXPECT_EQ(c.broker.live, 1); // the connection module
    releaseOrvAPI();
}

TEST(SondrelDlgGui, LogLinesOfEveryThreadReachTheListInOrder) {
    CSondrelDlg dialog;
    dialog.show();
    auto* list = ui::findControl<QListWidget>(&dialog, IDC_Log);
    // progress is flushed without a line end, so the line stays open; the text from the other
    // thread completes it, and one list row results instead of two. The join below keeps done
    // ahead of three.
    dialog.log() << "one\n"
                 << "progress" << std::flush;
    std::thread([&] { dialog.log() << " done\n"; }).join();
    dialog.log() << "three\n";
    // The newest line is shown as soon as the window's thread gets to it.
    EXPECT_TRUE(waitFor([&] { return list->currentRow() == 2; }));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "one");
    EXPECT_EQ(list->item(1)->text(), "progress done");
    EXPECT_EQ(list->item(2)->text(), "three");
}

// The program's own thread writes a few lines at once and goes on to wait for a device without
// returning to the window's events: what it flushed is on the screen meanwhile.
TEST(SondrelDlgGui, FlushedLinesAreShownBeforeTheWritingThreadGoesBackToItsEvents) {
    CSondrelDlg dialog;
    dialog.show();
    auto* list = ui::findControl<QListWidget>(&dialog, IDC_Log);
    // Four line ends make four rows, the last one empty. There is no wait here: the flush itself
    // has to bring the list up to date on the window's thread.
    dialog.log() << "Get info:\n-----\nEmulator: Connected\n\n" << std::flush;
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentRow(), 3) << "the newest line, not only the first of the burst";
}

// Keeps the text set on it and, through opens and empties, lets a test choose which clipboard step
// fails.
class RecordingClipboard : public ui::Clipboard {
public:
    bool open() override { return opens; }
    bool empty() override { return empties; }
    bool setText(const std::string& value) override {
        text = value;
        return true;
    }
    bool opens = true;
    bool empties = true;
    std::string text;
};

TEST(SondrelDlgGui, LogCommandsCopySaveAndClearTheLines) {
    TempFolder folder;
    CSondrelDlg dialog;
    dialog.show();
    // Three lines, the last one empty; it must survive in the copy and in the saved file.
    dialog.log() << "a\nbb\n\n";
    auto click = [&](int id) { ui::findControl<QPushButton>(&dialog, id)->click(); };

    RecordingClipboard board;
    ui::Clipboard* previous = ui::setClipboard(&board);
    click(IDC_CopyLog);
    EXPECT_EQ(board.text, "a\nbb\n\n");
    board.empties = false;
    std::string message;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        message = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    click(IDC_CopyLog);
    EXPECT_EQ(message, "Cannot empty the Clipboard");
    // board is a local object, so the previous clipboard has to be back before the test ends; no
    // later step here copies.
    ui::setClipboard(previous);

    // A file that does not exist yet can be chosen.
    const std::string path = folder.file("new.log");
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& files) {
        static_cast<QFileDialog&>(files).selectFile(QString::fromStdString(path));
    });
    click(IDC_SaveLog);
    std::ifstream saved(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The file frames the log with a head, which carries the connection state, and a foot; the
    // lines between are the same text as in the copy.
    EXPECT_EQ(text, "Sondrel LOG START\n-----------------\nEmulator: Not connected\n-----------------\n"
                    "a\nbb\n\n---------------\nSondrel LOG END\n");

    const std::string unwritable = folder.file("no/such/folder/x.log");
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& files) {
        static_cast<QFileDialog&>(files).selectFile(QString::fromStdString(unwritable));
    });
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        message = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    click(IDC_SaveLog);
    EXPECT_EQ(message, "Cannot write the log file " + unwritable + ": No such file or directory");

    // A FIFO chosen as the log is refused at once, not opened to wait for a reader; a name typed without
    // an extension is the log file of that name.
    const std::string fifo = folder.file("pipe.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& files) {
        auto& chooser = static_cast<QFileDialog&>(files);
        // The box asks before it names a file that is there; here the user's Yes is given ahead.
        chooser.setOption(QFileDialog::DontConfirmOverwrite);
        chooser.selectFile(QString::fromStdString(fifo));
    });
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        message = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    click(IDC_SaveLog);
    EXPECT_EQ(message, "Cannot write the log file " + fifo + ": a FIFO, not a file");
    // No file is picked here: what counts is the suffix log, which the box adds to a name typed
    // without one.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& files) {
        EXPECT_EQ(static_cast<QFileDialog&>(files).defaultSuffix(), "log");
    });
    click(IDC_SaveLog);

    click(IDC_ClearLog);
    // Both stores are emptied, the stream's lines and the list's rows, and the stream still takes
    // text afterwards.
    EXPECT_TRUE(dialog.log().lines().empty());
    EXPECT_EQ(ui::findControl<QListWidget>(&dialog, IDC_Log)->count(), 0);
    dialog.log() << "after\n";
    EXPECT_EQ(dialog.log().lines(), std::vector<std::string>{"after"});
}

TEST(SondrelDlgGui, LogOptionFourCopiesTheLogIntoTheProgramLog) {
    TempFolder folder;
    // The dialog is destroyed at the end of its pass, so the closing line is in the file before it
    // is read below. Both options use the same folder, and the line of option 1 must not turn up
    // in the file.
    for (int option : {1, 4}) {
        CSondrelDlg dialog(option, folder.path().string());
        dialog.log() << "line of option " << option << '\n';
    }
    std::ifstream saved(folder.file("SondrelAll.log"));
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, testing::StartsWith("\n\n **************** SondrelAll.log - started "));
    EXPECT_THAT(text,
                testing::HasSubstr("\n\nline of option 4\n\n\n **************** SondrelAll.log - closed "));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("option 1")));
    EXPECT_THAT(text, testing::EndsWith("\n\n\n"));
}

TEST(SondrelIdentificationGui, AKnownNumberIsFixedBelowLevelTwoAndNineCharactersAreRefused) {
    struct Case {
        int level;
        const char* prn;
        bool editable;
    };
    // An empty number can be edited at the levels 0 and 1 shown here; 1a2b is fixed at 1 and -2
    // and free at 2 and 10.
    for (const Case& c : {Case{1, "", true}, Case{1, "1a2b", false}, Case{0, "", true}, Case{2, "1a2b", true},
                          Case{10, "1a2b", true}, Case{-2, "1a2b", false}}) {
        CIdentificationDlg dialog(c.level, c.prn);
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, CIdentificationDlg::IDC_Prn)->isEnabled(), c.editable)
            << c.level << " " << c.prn;
    }

    CIdentificationDlg dialog(2, "1a2b");
    dialog.show();
    auto* edit = ui::findControl<QLineEdit>(&dialog, CIdentificationDlg::IDC_Prn);
    // Nine characters, one more than is taken: the dialog stays open, and prn() keeps the old
    // number until a valid one is accepted.
    edit->setText("123456789");
    std::string message;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        message = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    ui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.prn(), "1a2b");

    edit->setText("12345678");
    ui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.prn(), "12345678");
}

TEST(SondrelDlgGui, ReopensWithTheRectangleItWasLeftWith) {
    TempFolder folder;
    {
        CSondrelDlg dialog(0, folder.path().string());
        dialog.show();
        // setGeometry takes width and height, but the profile stores the right and bottom edges:
        // 40 + 700 = 740 and 50 + 420 = 470.
        dialog.setGeometry(40, 50, 700, 420);
        ui::findControl<QPushButton>(&dialog, IDC_Done)->click();
    }
    CSondrelDlg again(0, folder.path().string());
    EXPECT_EQ(again.geometry(), QRect(40, 50, 700, 420));
    platform::Profile profile(folder.file("Sondrel.ini"));
    EXPECT_EQ(profile.getString("SondrelMain", "Rect", ""), "40,50,740,470");
}

// A stored rectangle is what a profile says, written by another screen, by hand or by a run that went
// wrong: the dialogs open inside the screen, no larger than it, and store only a place that is on it.
TEST(SondrelDlgGui, StoredRectanglesAreFittedToTheScreenBeforeTheyAreUsedOrStoredAgain) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // stored holds left, top, right and bottom. The two places off the screen hold a rectangle of
    // 700 by 420, so the place alone is wrong, not the size; in the last case the width,
    // 4294967295, does not fit into an int.
    struct Case {
        const char* what;
        const char* stored;
        bool keptAsStored;
    } cases[] = {
        {"on the screen: as stored", "40,50,740,470", true},
        {"larger than any screen", "0,0,2000000000,2000000000", false},
        {"off every screen, above and left", "-2000000000,-2000000000,-1999999300,-1999999580", false},
        {"off every screen, below and right", "31072,31072,31772,31492", false},
        {"the widest numbers the field holds", "-2147483648,-2147483648,2147483647,2147483647", false},
    };
    // Starts from zeros: a missing entry gives an empty rectangle, which QRect does not count as
    // contained, so the checks below fail for it. It is applied to what the dialogs stored and not
    // to the cases, whose differences could overflow.
    const auto rectOf = [](const std::string& text) {
        int left = 0, top = 0, right = 0, bottom = 0;
        std::sscanf(text.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        return QRect(left, top, right - left, bottom - top);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        {
            platform::Profile profile(folder.file("Sondrel.ini"));
            ASSERT_TRUE(profile.writeString("SondrelMain", "Rect", c.stored));
            ASSERT_TRUE(profile.writeString("TestSelection", "Rect", c.stored));
        }
        {
            CSondrelDlg dialog(0, folder.path().string());
            EXPECT_TRUE(screen.contains(dialog.geometry()))
                << dialog.geometry().x() << ',' << dialog.geometry().y();
            if (c.keptAsStored) {
                EXPECT_EQ(dialog.geometry(), QRect(40, 50, 700, 420));
            }
            ListedTests tests;
            // Both dialogs use one file: the main one is given the folder, the selection the file
            // itself, and their sections keep them apart.
            CTestSelectionDlg selection(tests.asInterface(), folder.file("Sondrel.ini"));
            EXPECT_TRUE(screen.contains(selection.geometry()));
            // Moved off the screen while it stood: what is stored is on the screen all the same.
            selection.move(-50000, 90000);
        }
        const platform::Profile profile(folder.file("Sondrel.ini"));
        const QRect main = rectOf(profile.getString("SondrelMain", "Rect", ""));
        EXPECT_TRUE(screen.contains(main)) << profile.getString("SondrelMain", "Rect", "");
        if (c.keptAsStored) {
            EXPECT_EQ(profile.getString("SondrelMain", "Rect", ""), c.stored);
        }
        EXPECT_TRUE(screen.contains(rectOf(profile.getString("TestSelection", "Rect", ""))))
            << profile.getString("TestSelection", "Rect", "");
    }
}

TEST(SondrelTitle, NamesAnInternalBuildByItsThirdNumber) {
    // The minor number has two digits. A third or a fourth number other than zero makes the build
    // internal, and the third is then written even as 00.
    EXPECT_EQ(sondrelTitle(3, 5, 0, 0), "Sondrel 3.05");
    EXPECT_EQ(sondrelTitle(3, 5, 2, 0), "Sondrel 3.05.02 - INTERNAL");
    EXPECT_EQ(sondrelTitle(3, 5, 0, 1), "Sondrel 3.05.00 - INTERNAL");
}

// One field covers several commands: getInfo is compared with updateFirmware too, and jtag with
// the test choice, JTAG Cmd and Test JTAG.
struct ButtonCase {
    ConnectionClass kind;
    const char* linkName;
    bool strovikProduct;
    bool getInfo, testConnection, jtag;
    const char* testJtagCaption;
};

TEST(SondrelButtonRule, EnablesCommandsByConnectionClass) {
    EXPECT_EQ(connectionClass(false, "Strovik", 3), ConnectionClass::None);
    // At firmware 1 STROVIK stays Strovik while Quark becomes BootMode, so that emulator name
    // counts for more than the firmware. An unknown name at firmware 2 gives None.
    EXPECT_EQ(connectionClass(true, "STROVIK", 1), ConnectionClass::Strovik);
    EXPECT_EQ(connectionClass(true, "Quark", 1), ConnectionClass::BootMode);
    EXPECT_EQ(connectionClass(true, "QVTnet", 2), ConnectionClass::QvtnetFamily);
    EXPECT_EQ(connectionClass(true, "WEX", 2), ConnectionClass::WexFamily);
    EXPECT_EQ(connectionClass(true, "other", 2), ConnectionClass::None);

    // Without a Strovik product the JTAG commands stay enabled and just the caption shortens.
    // QvtnetFamily loses Test Connection over TCP and keeps the rest; BootMode and WexFamily have
    // Get Info and Update Firmware alone.
    for (const ButtonCase& c : {
             ButtonCase{ConnectionClass::None, "", false, false, false, false, "Test JTAG ..."},
             ButtonCase{ConnectionClass::Strovik, "USB", true, true, true, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::Strovik, "USB", false, true, true, true, "Test ..."},
             ButtonCase{ConnectionClass::BootMode, "USB", false, true, false, false, "Test JTAG ..."},
             ButtonCase{ConnectionClass::QvtnetFamily, "PPORT", false, true, true, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::QvtnetFamily, "TCP", false, true, false, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::WexFamily, "PPORT", false, true, false, false, "Test JTAG ..."},
         }) {
        const ButtonStates s = buttonStates(c.kind, c.linkName, c.strovikProduct);
        EXPECT_EQ(s.getInfo, c.getInfo);
        EXPECT_EQ(s.updateFirmware, c.getInfo);
        EXPECT_EQ(s.testConnection, c.testConnection) << c.linkName;
        EXPECT_EQ(s.testChoice, c.jtag);
        EXPECT_EQ(s.jtagCmd, c.jtag);
        EXPECT_EQ(s.testJtag, c.jtag);
        EXPECT_EQ(std::string(s.testJtagShort ? "Test ..." : "Test JTAG ..."), c.testJtagCaption);
    }
}

} // namespace
