/*
 * Opens the real Qt connection dialogs and works their controls by number, as a user would. The
 * dialogs are modal, so a test first queues a handler on the Responder, then calls the dialog
 * function; the handler runs while the dialog is open and ends it. After the call the test
 * compares the specification or history that came back. The progress window is not modal and is
 * examined directly. Settings are read from a registry in a temporary folder.
 */
#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ui/ConnectDialogWindows.h"
#include "tools/Brevoc/ui/QtConnectDialogs.h"

#include "platform/Registry.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include "TempFolder.h"
#include "TestDeviceScan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brevoc;
using ui::findControl;

namespace {

class ConnectDialogsGui : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, temp.file("registry").c_str(), 1);
        // The Responder is shared by the whole process, so answers left over from an earlier test
        // are removed first.
        ui::Responder::instance().clear();
        ui::Responder::instance().setStrict(true);
        ui::Responder::instance().setFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override {
        // An answer still waiting means that an expected dialog or message box never came up.
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
        ui::Responder::instance().clear();
        ui::Responder::instance().setFailureHandler({});
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
    }
    // The next message box is expected to say `text`.
    void expectBox(const std::string& text) {
        // `text` is captured by value: the handler runs later, when the string the caller passed
        // may be gone.
        ui::Responder::instance().answerMessage([text](const platform::MessageRequest& request) {
            EXPECT_EQ(request.text, text);
            return int(platform::AnswerOk);
        });
    }

    TempFolder temp;
    TestScan scan;
    // Declared after `scan`, which it is constructed with. The tests fill the scan before they
    // open a dialog.
    QtConnectDialogs dialogs{scan, nullptr};
};

// The user data of a row is its image number, so a free COM2 reads "COM2/1".
QStringList rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + "/" + list->item(i)->data(Qt::UserRole).toString();
    return out;
}

TEST_F(ConnectDialogsGui, AboutToConnectMovesThePickedEntryToTheFront) {
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        auto* list = findControl<QComboBox>(&dialog, 1059);
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->count(), 3);
        findControl<QRadioButton>(&dialog, 1058)->click();
        EXPECT_TRUE(list->isEnabled());
        findControl<QRadioButton>(&dialog, 1032)->click();
        EXPECT_FALSE(list->isEnabled());
        findControl<QRadioButton>(&dialog, 1058)->click();
        list->setCurrentIndex(2);
        // Qt sends activated() only when a user picks an entry, not for setCurrentIndex(), so the
        // test sends it itself.
        Q_EMIT list->activated(2);
        dialog.accept();
    });
    std::vector<std::string> history{"A", "B", "C"};
    int choice = 0;
    bool moved = false;
    ASSERT_TRUE(dialogs.aboutToConnect(history, choice, moved));
    EXPECT_EQ(history, (std::vector<std::string>{"C", "A", "B"}));
    // 2 stands for the recently used choice.
    EXPECT_EQ(choice, 2);
    EXPECT_TRUE(moved);

    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_FALSE(findControl<QRadioButton>(&dialog, 1058)->isEnabled());
        EXPECT_TRUE(findControl<QRadioButton>(&dialog, 1031)->isChecked());
        dialog.reject();
    });
    std::vector<std::string> none;
    // The recent choice is asked for with an empty history; the dialog opens with the automatic
    // one, 1031, checked instead.
    choice = 2;
    EXPECT_FALSE(dialogs.aboutToConnect(none, choice, moved));
}

TEST_F(ConnectDialogsGui, SelectInterfaceBuildsTheSpecificationAsTheUserClicks) {
    scan.usb = {{"USB Strovik 1", ImageUsb}, {"USB Strovik 2 (in use)", ImageUsbInUse}};
    scan.serial = {{2, SerialPortState::Free}};
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        auto* list = findControl<QListWidget>(&dialog, 1001);
        auto* status = findControl<QLineEdit>(&dialog, 1034);
        EXPECT_EQ(rows(list),
                  (QStringList{"USB Strovik 1/5", "USB Strovik 2 (in use)/6", "COM2/1", "Ethernet/2"}));
        EXPECT_EQ(status->text(), "Port=USB Strovik 1");
        // Each item draws the image of its kind; a device in use another one.
        std::vector<QImage> drawn;
        for (int row = 0; row < list->count(); ++row) {
            ASSERT_FALSE(list->item(row)->icon().isNull()) << row;
            drawn.push_back(list->item(row)->icon().pixmap(16, 16).toImage());
        }
        // Rows 0 and 1 are both USB devices and differ only in being in use; the other two
        // comparisons are between kinds.
        EXPECT_NE(drawn[0], drawn[1]);
        EXPECT_NE(drawn[0], drawn[2]);
        EXPECT_NE(drawn[2], drawn[3]);
        // The address is the driver's to find on this system: the field only shows it.
        EXPECT_FALSE(findControl<QLineEdit>(&dialog, 1032)->isEnabled());
        // Unlike the combo box, the list reports a row set by code, so nothing has to be sent by
        // hand.
        list->setCurrentRow(2);
        EXPECT_EQ(status->text(), "Port=COM2;Baud=9600");
        // isVisibleTo() asks whether the control would show if the dialog did, so the check does
        // not depend on the dialog being on screen.
        EXPECT_TRUE(findControl<QWidget>(&dialog, 1023)->isVisibleTo(&dialog));
        auto* speeds = findControl<QComboBox>(&dialog, 1024);
        // Index 4 of the speeds is 115200, as the status line then confirms.
        speeds->setCurrentIndex(4);
        Q_EMIT speeds->activated(4);
        EXPECT_EQ(status->text(), "Port=COM2;Baud=115200");
        list->setCurrentRow(3);
        EXPECT_FALSE(findControl<QWidget>(&dialog, 1023)->isVisibleTo(&dialog));
        EXPECT_TRUE(findControl<QWidget>(&dialog, 1028)->isVisibleTo(&dialog));
        // Port 0 stands for the default, so the status line says 2000.
        findControl<QSpinBox>(&dialog, 1026)->setValue(0);
        EXPECT_EQ(status->text(), "Port=NET localhost:2000");
        auto* ip = findControl<QLineEdit>(&dialog, 1025);
        ip->setText("10.1.1.1");
        // setText() does not send textEdited(), which Qt keeps for typing, so it is sent here.
        Q_EMIT ip->textEdited("10.1.1.1");
        EXPECT_EQ(status->text(), "Port=NET 10.1.1.1:2000");
        list->setCurrentRow(1);
        EXPECT_EQ(status->text(), "Port=USB Strovik 2 (in use)");
        // The selection goes back to a free device before accept(), because the one in use cannot
        // be connected.
        list->setCurrentRow(0);
        dialog.accept();
    });
    std::string specification;
    ASSERT_TRUE(dialogs.selectInterface("Port=USB,COM,NET", specification));
    EXPECT_EQ(specification, "Port=USB Strovik 1");
}

TEST_F(ConnectDialogsGui, ConnectWithoutAPortAsksForOneAndAutoDetectIsNotThere) {
    ui::Responder::instance().answerDialog([this](QDialog& dialog) {
        EXPECT_EQ(findControl<QListWidget>(&dialog, 1001)->count(), 0);
        auto* autoDetect = findControl<QPushButton>(&dialog, 1021);
        EXPECT_FALSE(autoDetect->isEnabled());
        // The answer must be queued before the click, because the message box opens and closes
        // inside it.
        expectBox("Not implemented yet");
        // click() does nothing on a disabled button, so it is enabled to reach the message behind
        // it.
        autoDetect->setEnabled(true);
        autoDetect->click();
        expectBox("Select communication port first");
        // Without a port accept() shows the message and leaves the dialog open; only the reject()
        // below ends it.
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays";
        dialog.reject();
    });
    std::string specification = "Emu=Strovik";
    EXPECT_FALSE(dialogs.selectInterface("Emu=Strovik", specification));
    // A cancelled dialog leaves the caller's text as it was.
    EXPECT_EQ(specification, "Emu=Strovik");
}

TEST_F(ConnectDialogsGui, ServerButtonFillsTheServerHostSetting) {
    // Set before the dialog is opened, so that the dialog finds the host when it is built.
    platform::RegistryKey::open("SOFTWARE\\Orvane Systems\\Brevoc\\Settings", true)
        ->setString("ServerHost", "lab");
    scan.serial = {{1, SerialPortState::Free}};
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        auto* server = findControl<QPushButton>(&dialog, 1030);
        EXPECT_TRUE(server->isVisibleTo(&dialog));
        // The advanced button is hidden, since the choices contain neither Log nor _hist.
        EXPECT_FALSE(findControl<QPushButton>(&dialog, 1022)->isVisibleTo(&dialog));
        server->click();
        dialog.accept();
    });
    std::string specification;
    ASSERT_TRUE(dialogs.selectInterface("Port=COM;KivServer", specification));
    EXPECT_EQ(specification, "KivServer=lab:2000;Port=COM1;Baud=9600");
}

TEST_F(ConnectDialogsGui, AdvancedTextsAndTheParameterFileBox) {
    // The address is 0, that is unknown, so the resulting specification has no Addr part.
    scan.parallel = {{1, 0, false}};
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        // Three dialogs are nested here. Each handler queues the answer for the next one just
        // before the click that opens it, because that click returns only when the inner dialog
        // has closed.
        ui::Responder::instance().answerDialog([](QDialog& advanced) {
            EXPECT_EQ(advanced.windowTitle(), "Advanced Parameters (maintenance only)");
            EXPECT_EQ(findControl<QLineEdit>(&advanced, 1008)->text(), "1");
            EXPECT_TRUE(findControl<QLineEdit>(&advanced, 1052)->isVisibleTo(&advanced));
            ui::Responder::instance().answerDialog([](QDialog& files) {
                auto& box = static_cast<QFileDialog&>(files);
                box.selectFile("/tmp/board.par");
                files.accept();
            });
            findControl<QPushButton>(&advanced, 1056)->click();
            EXPECT_TRUE(findControl<QLineEdit>(&advanced, 1055)->text().endsWith("board.par"));
            findControl<QLineEdit>(&advanced, 1008)->setText("full");
            advanced.accept();
        });
        findControl<QPushButton>(&dialog, 1022)->click();
        dialog.accept();
    });
    std::string specification;
    ASSERT_TRUE(dialogs.selectInterface("Port=LPT;Mode=STD;Log=1;_hist=4", specification));
    // The edited "full" replaces Log=1 and _hist=4 is kept. Mode is missing because STD was the
    // only mode offered, and the file follows behind "@=".
    EXPECT_EQ(specification, "Port=LPT1;Log=full;_hist=4;@=/tmp/board.par");
}

TEST(ProgressWindowGui, CancelSaysSoAndSetsTheMark) {
    ConnectProgress progress("Emu=Strovik");
    ProgressWindow window(progress);
    EXPECT_EQ(window.windowTitle(), "Connecting ...");
    progress.setLine(0, "Trying Strovik on USB 1 ...");
    // A line set on the progress object reaches the window only with refresh().
    window.refresh();
    EXPECT_EQ(findControl<QLineEdit>(&window, 1047)->text(), "Trying Strovik on USB 1 ...");
    window.findChild<QPushButton*>()->click();
    EXPECT_TRUE(progress.cancelled());
    // The cancel button brings the window up to date itself; no refresh() is needed after the
    // click.
    EXPECT_EQ(findControl<QLineEdit>(&window, 1048)->text(), "Cancel in progress - please wait ...");
}

TEST_F(ConnectDialogsGui, TheProgressWindowShowsTheSearchUntilCancel) {
    auto display = dialogs.openProgress("");
    // Looks the windows up anew at each call, so the same function can show at the end that the
    // window is gone.
    auto windows = [] {
        QList<ProgressWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<ProgressWindow*>(widget); window && window->isVisible())
                found << window;
        return found;
    };
    ASSERT_EQ(windows().size(), 1);
    ProgressWindow* window = windows().front();
    EXPECT_EQ(window->windowTitle(), "Detecting ...");
    // show() removes the leading line break, puts the text on the line of its level and updates
    // the window. Level 1 is the middle line, 1048.
    EXPECT_EQ(display->show("\nTrying Strovik on USB ...", 1), 0);
    EXPECT_EQ(findControl<QLineEdit>(window, 1048)->text(), "Trying Strovik on USB ...");
    window->findChild<QPushButton*>()->click();
    // After the cancel the result is 1 and the text is dropped, so the first line stays empty.
    EXPECT_EQ(display->show("Trying WEX ...", 0), 1);
    EXPECT_EQ(findControl<QLineEdit>(window, 1047)->text(), "");
    // Releasing the display takes its window away, so `window` must not be used after this.
    display.reset();
    EXPECT_TRUE(windows().isEmpty());
}

} // namespace
