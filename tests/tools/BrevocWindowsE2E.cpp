// The connection module in a process that shows windows: Brevoc.so from the program folder puts up its
// dialogs and progress window (from the plug-in beside it) when a connection comes without "-nogui", and
// a user picks the simulated Strovik on USB in them.

#include "UsbEmulatorShows.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvProtocol.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"
#include "ui/DialogControls.h"

#include "ModalDriver.h"
#include "TempFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

using ui::findControl;

namespace {

// Runs the Brevoc module against a simulated USB device and plays the user in its dialogs. SetUp
// points the USB list and the registry at a temporary folder through environment variables, starts
// the device process and then gets the module from the broker, so a test begins without recent
// connections. Dialog answers are queued on a ModalDriver before Connect is called, because
// Connect returns only after its dialogs are done. Meanwhile a timer collects what the progress
// window shows into two sets, which the tests check after the search.
class BrevocWindowsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder belongs to the whole process. It is kept so that TearDown can leave
        // the temporary folder before the `folder` member is destroyed.
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", serial()}))
            << device.error();
        usbEmulatorShows();
        // Exactly one device must be listed: the tests take the first row of the list and expect
        // it to be this simulator.
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        broker->SetDllFolder(KIV_BIN_DIR);
        broker->SetBaseFolder(KIV_BIN_DIR);
        connect = static_cast<IOrvConnect*>(broker->ObjectCreate("IOrvConnect", "Brevoc", ""));
        ASSERT_NE(connect, nullptr) << broker->LastError();
        connect->SetLogStream(&log);
        // What the progress window shows while the search runs (it goes once the search ends).
        QObject::connect(&watch_, &QTimer::timeout, [this] {
            // The dialogs are modal and the progress window is not, so a visible window that is
            // not modal is taken for the progress window.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || widget->isModal())
                    continue;
                progressTitles.insert(widget->windowTitle().toStdString());
                // These are the three text lines of the window. The same text is seen on many
                // ticks; the set keeps it once.
                for (int id : {1047, 1048, 1049})
                    if (auto* line = findControl<QLineEdit>(widget, id); line && !line->text().isEmpty())
                        progressLines.insert(line->text().toStdString());
            }
        });
        // With interval 0 the timer fires whenever the event loop has nothing else to do, so even
        // texts that stand only briefly have a chance to be seen.
        watch_.start(0);
    }
    void TearDown() override {
        watch_.stop();
        // GoogleTest runs TearDown even when an assertion has ended SetUp early, so `connect` may
        // still be null here.
        if (connect)
            broker->ObjectRelease(connect);
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        std::filesystem::current_path(previousFolder_);
    }
    // The device lock is named machine-wide by the serial number: one of this process's own.
    static std::string serial() { return std::to_string(::getpid() % 100000); }

    // A failed ASSERT leaves only this helper, not the test that called it. That is why the
    // callers test `object` again before they disconnect.
    void expectConnectedToTheSimulator(IOrvInterface* object) {
        ASSERT_NE(object, nullptr) << log.str();
        EXPECT_STREQ(object->InterfaceName(), "IOrvProtocol");
        EXPECT_STREQ(connect->GetEmulatorName(object), "Strovik");
        EXPECT_STREQ(static_cast<IOrvProtocol*>(object)->GetCom()->Name(), "OrvComUSB");
    }

    TempFolder folder;
    platform::ChildProcess device;
    IOrvAPI* broker = nullptr;
    IOrvConnect* connect = nullptr;
    std::ostringstream log;
    std::set<std::string> progressTitles;
    std::set<std::string> progressLines;

private:
    std::filesystem::path previousFolder_;
    QTimer watch_;
};

void click(QWidget& dialog, int id) {
    auto* button = findControl<QAbstractButton>(&dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST_F(BrevocWindowsE2E, TheUserPicksTheEmulatorInTheDialogsAndFollowsTheSearch) {
    // Both strings stand outside the block because the dialog handler fills them during Connect
    // and they are checked after the driver is gone.
    std::string itemText;
    std::string status;
    {
        ModalDriver driver;
        driver.expect("About to Connect to an Emulator", [](QWidget& dialog) {
            // Nothing was used before: the recent choice is not offered.
            EXPECT_FALSE(findControl<QRadioButton>(&dialog, 1058)->isEnabled());
            // Button 1032 leads on to the interface dialog. With 1031, which is preset, the search
            // would start at once, as in the next test.
            click(dialog, 1032);
            static_cast<QDialog&>(dialog).accept();
        });
        driver.expect("Select Communication Interface", [&](QWidget& dialog) {
            auto* list = findControl<QListWidget>(&dialog, 1001);
            ASSERT_NE(list, nullptr);
            ASSERT_GE(list->count(), 1);
            itemText = list->item(0)->text().toStdString();
            list->setCurrentRow(0);
            // Read after the row is set, since the status line follows the selection. For serial
            // 4321 it says "Port=USB Strovik:4321".
            status = findControl<QLineEdit>(&dialog, 1034)->text().toStdString();
            static_cast<QDialog&>(dialog).accept();
        });
        IOrvInterface* object = connect->Connect("", "Emu=Strovik;Port=USB");
        expectConnectedToTheSimulator(object);
        if (object)
            connect->Disconnect(object);
    }
    EXPECT_EQ(itemText, "USB Strovik:" + serial());
    EXPECT_EQ(status, "Port=USB Strovik:" + serial());
    // The title is "Connecting ..." because a specification was picked; a search without one says
    // "Detecting ...".
    EXPECT_TRUE(progressTitles.count("Connecting ...")) << log.str();
    EXPECT_TRUE(progressLines.count("Emulator Strovik found")) << log.str();
}

TEST_F(BrevocWindowsE2E, AnAutomaticSearchIsFollowedAndTheNextConnectionOffersItAsRecent) {
    {
        ModalDriver driver;
        driver.expect("About to Connect to an Emulator", [](QWidget& dialog) {
            EXPECT_TRUE(findControl<QRadioButton>(&dialog, 1031)->isChecked());
            static_cast<QDialog&>(dialog).accept();
        });
        IOrvInterface* object = connect->Connect("", "Emu=Strovik;Port=USB");
        expectConnectedToTheSimulator(object);
        if (object)
            connect->Disconnect(object);
    }
    EXPECT_TRUE(progressTitles.count("Detecting ...")) << log.str();
    EXPECT_TRUE(progressLines.count("Emulator Strovik found")) << log.str();

    std::string recent;
    {
        // This second connection runs in the same fixture and so with the same registry folder,
        // where the first one has left its entry.
        ModalDriver driver;
        driver.expect("About to Connect to an Emulator", [&](QWidget& dialog) {
            EXPECT_TRUE(findControl<QRadioButton>(&dialog, 1058)->isEnabled());
            auto* list = findControl<QComboBox>(&dialog, 1059);
            recent = list ? list->itemText(0).toStdString() : "";
            // Cancel: nothing is connected and nothing stays open.
            static_cast<QDialog&>(dialog).reject();
        });
        EXPECT_EQ(connect->Connect("", "Emu=Strovik;Port=USB"), nullptr);
    }
    // rfind from position 0 yields 0 only if the entry starts with this text; whatever follows the
    // serial number is left open.
    EXPECT_EQ(recent.rfind("Emu=Strovik;Port=USB Strovik:" + serial(), 0), 0u) << recent;
}

TEST_F(BrevocWindowsE2E, WithNoGuiNoWindowComesUp) {
    // No dialog is expected here, so no answer is queued.
    ModalDriver driver;
    IOrvInterface* object = connect->Connect("", "-nogui;Emu=Strovik;Port=USB");
    expectConnectedToTheSimulator(object);
    if (object)
        connect->Disconnect(object);
    EXPECT_TRUE(progressTitles.empty());
}

} // namespace
