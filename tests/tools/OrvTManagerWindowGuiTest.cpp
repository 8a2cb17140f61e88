// The manager program's connection with the real JTAG configuration sheet under the offscreen platform:
// OK keeps the connection, Cancel undoes it. The sheet lives in the configuration module, which answers
// its own dialogs, so the test closes it as a user would, once it is up.

#include "UsbEmulatorShows.h"
#include "tools/OrvTManager/OrvTManager.h"

#include "core/OrvAPILocator.h"
#include "platform/ChildProcess.h"
#include "platform/DismissAnswer.h"
#include "platform/MessageSink.h"
#include "platform/UsbDevice.h"
#include "tools/OrvTManager/TManagerStore.h"

#include "TManagerTestFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Closes the sheet with OK or Cancel once it is up, and answers what it asks on the way (a chain test
// that fails on the simulated emulator asks whether to go on: Yes). The answers are queued, so that the
// boxes the sheet shows from inside its own OK are seen too.
class SheetCloser {
public:
    explicit SheetCloser(bool accept) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == handled_)
                return;
            handled_ = dialog;
            titles.push_back(dialog->windowTitle().toStdString());
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                if (QAbstractButton* button = yes ? yes : ok)
                    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(dialog, accept ? &QDialog::accept : &QDialog::reject,
                                      Qt::QueuedConnection);
        });
        timer_.start();
    }
    std::vector<std::string> titles;

private:
    QTimer timer_;
    QPointer<QDialog> handled_;
};

} // namespace

TEST(OrvTManagerWindow, TheJtagSheetDecidesWhetherTheManagerStaysConnected) {
    TManagerRegistry registry;
    const std::string usb = registry.folder.file("usb");
    ::setenv("KIV_USB_DEVICES", usb.c_str(), 1);
    platform::ChildProcess device;
    ASSERT_TRUE(device.start({KIV_STROVIK_USB, usb, "strovik", "5001"})) << device.error();
    usbEmulatorShows();
    // The chain layer keeps its configuration files beside its library: a copy of it in the test's
    // folder keeps them out of the program folder.
    const std::string modules = registry.folder.file("modules");
    std::filesystem::create_directory(modules);
    std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/OrvJtag.so", modules + "/OrvJtag.so");
    const auto previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(registry.folder.path());
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    broker->SetDllFolder(modules.c_str());
    broker->SetBaseFolder(KIV_BIN_DIR);
    // The manager program's user: the connection module asks whether to try other ports once the given
    // parameters found nothing, and the user says Yes; every other box is closed without a button.
    struct SinkBack {
        platform::MessageSink previous;
        ~SinkBack() { platform::setMessageSink(std::move(previous)); }
    } sinkBack{platform::setMessageSink([](const platform::MessageRequest& request) {
        return request.buttons == platform::MessageButtons::YesNo ? static_cast<int>(platform::AnswerYes)
                                                                  : platform::dismissAnswer(request.buttons);
    })};

    {
        orvtm::OrvTManager manager;
        SheetCloser cancel(false);
        EXPECT_EQ(manager.Connect("Emu=Strovik;Port=USB", nullptr, nullptr), nullptr);
        EXPECT_EQ(cancel.titles, std::vector<std::string>{"OrvTManager JTAG Configuration"});
        EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr)) << "the connection is undone";
    }
    {
        orvtm::OrvTManager manager;
        SheetCloser ok(true);
        IOrvInterface* connection = manager.Connect("Emu=Strovik;Port=USB", nullptr, nullptr);
        ASSERT_NE(connection, nullptr) << "the emulator was given back after the Cancel";
        EXPECT_STREQ(connection->InterfaceName(), "IOrvProtocol");
        ASSERT_FALSE(ok.titles.empty());
        EXPECT_EQ(ok.titles.front(), "OrvTManager JTAG Configuration");
        std::string specification;
        EXPECT_TRUE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, &specification));
        EXPECT_EQ(specification.rfind("Emu=Strovik;Port=USB Strovik:5001", 0), 0u) << specification;
    }
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr)) << "disconnected with the manager";
    releaseOrvAPI();
    std::filesystem::current_path(previousFolder);
    device.kill();
    ::unsetenv("KIV_USB_DEVICES");
}
