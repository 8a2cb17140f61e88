// What target code asks of the windows through kivGuiRequestsGate, from a worker thread as a command's
// thread asks: the file dialog of a browsing command, and the window requests handed to the GUI manager.

#include "Eventually.h"
#include "ShellGuiFixture.h"

#include <QFileDialog>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "KivLo/KivGuiRequests.h"
#include "shell/KivGuiRequestServer.h"

namespace {

// A window that counts the refresh messages it receives.
class RefreshCounter : public QLabel {
public:
    // Qt's own event types lie below QEvent::User, so the first comparison lets only
    // application-defined events reach the match with KivRefreshMsg. A counted message ends here,
    // while everything else still goes to the label.
    bool event(QEvent* event) override {
        if (event->type() >= QEvent::User && static_cast<unsigned>(event->type()) == KivRefreshMsg) {
            ++refreshes;
            return true;
        }
        return QLabel::event(event);
    }
    int refreshes = 0;
};

// The test body plays the GUI thread. What a worker asks for through the gate can therefore be
// served only while the body handles events, and a body that simply joined the worker would block
// both threads.
class KivGuiRequestServerTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        server = std::make_unique<KivGuiRequestServer>(*manager);
        kivGuiRequestsGate.connect(server.get());
    }
    void TearDown() override {
        // The gate lets go of the server before the server is destroyed, so no key can lead to a
        // dead object. The server was built on *manager and therefore goes before the base fixture
        // is torn down.
        kivGuiRequestsGate.disconnect();
        server.reset();
        ShellGuiTest::TearDown();
    }

    // Browses from a worker while the GUI thread keeps handling events.
    std::optional<std::string> browse(const std::string& name, const std::string& extension) {
        std::atomic<bool> done = false;
        // A plain optional is enough: the worker writes it before it sets done, and it is read
        // only after the join. It stays empty when the key finds no server behind the gate.
        std::optional<std::string> chosen;
        std::thread worker([&] {
            KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
            if (gui)
                chosen = gui->browseForFile("BROWSE FOR " + name, name, extension);
            done = true;
        });
        // The dialog has to run on this thread, so events are handled until the worker reports
        // back, and only then is it joined. A timeout is recorded without leaving the function,
        // because destroying a thread that is still joinable ends the program.
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        worker.join();
        return chosen;
    }

    std::unique_ptr<KivGuiRequestServer> server;
};

TEST_F(KivGuiRequestServerTest, BrowsingOpensTheDialogInThePatternsFolderAndGivesTheChosenFile) {
    dir.write("prog.elf", "");
    dir.write("other.elf", "");
    const std::string pattern = dir.file("*.elf");
    // The answer is queued before browse starts, since the dialog opens and is answered inside
    // that call. The pattern's folder becomes the dialog's directory, and the extension ".elf"
    // becomes both the filter "*.elf (*.elf)" and the default suffix "elf", without its dot.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.windowTitle().toStdString(), "BROWSE FOR " + pattern);
        EXPECT_EQ(files.directory().absolutePath().toStdString(), dir.path());
        EXPECT_EQ(files.nameFilters(), QStringList{"*.elf (*.elf)"});
        EXPECT_EQ(files.defaultSuffix().toStdString(), "elf");
        EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFile);
        files.selectFile(QString::fromStdString(dir.file("prog.elf")));
    });
    EXPECT_EQ(browse(pattern, ".elf"), dir.file("prog.elf"));

    ui::Responder::instance().answerDialog(QDialog::Rejected);
    EXPECT_EQ(browse(pattern, ""), std::nullopt);
    // Both scripted answers must have been used up, which shows that the rejected round opened a
    // dialog too and did not give up early.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
}

TEST_F(KivGuiRequestServerTest, WithoutTheMainWindowNobodyIsAskedAndNothingIsChosen) {
    frame.reset();
    settle();
    EXPECT_EQ(browse(dir.file("*.elf"), ""), std::nullopt);
}

TEST_F(KivGuiRequestServerTest, WindowRequestsReachTheGuiManager) {
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new QLabel; });
    std::atomic<bool> done = false;
    std::thread worker([&] {
        KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
        // The same question gets opposite answers: false here on the worker, true at the end of
        // the test on the thread that runs the test body.
        EXPECT_FALSE(gui->onGuiThread());
        gui->openNamed("T1:watch.1");
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_NE(window("T1:watch.1"), nullptr);
    EXPECT_TRUE(server->onGuiThread());
}

TEST_F(KivGuiRequestServerTest, RequestsTheGuiThreadDropsReturnAtOnceAndNeverRun) {
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new RefreshCounter; });
    ASSERT_EQ(manager->openNamed("T1:watch.1"), 1);
    auto* counter = dynamic_cast<RefreshCounter*>(window("T1:watch.1")->widget());
    ASSERT_NE(counter, nullptr);
    std::atomic<bool> done = false;
    std::thread worker([&] {
        KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
        gui->refreshWindows("T1:watch.1", 5);
        done = true;
    });
    // The GUI thread handles no events here, as when it waits for the worker's thread to end.
    eventually(
        [&] {
            // Dropping is repeated because the first call may come before the worker has queued
            // its request. waitFor would not do here, as it handles events and could let the
            // request run.
            server->dropWaitingRequests();
            return done.load();
        },
        kStateLimit, std::chrono::milliseconds(1));
    worker.join();
    EXPECT_TRUE(done);
    // Handling events now gives a request that was left in the queue its chance to run, so a count
    // of 0 means it is really gone.
    settle();
    EXPECT_EQ(counter->refreshes, 0);

    // Not dropped, the same request reaches the window.
    std::thread again([&] {
        KivKey<KivGuiRequests> {
            kivGuiRequestsGate
            } -> refreshWindows("T1:watch.1", 5);
    });
    EXPECT_TRUE(waitFor([&] { return counter->refreshes == 1; }));
    again.join();
}

// A code address of the upper half of the space reaches the windows as the same number, not as a
// negative one, on its way from a worker through the GUI manager.
TEST_F(KivGuiRequestServerTest, TheFocusRequestCarriesTheAddressAtFullWidth) {
    struct FocusRecorder : QLabel {
        bool event(QEvent* event) override {
            // An event type of 0 is QEvent::None, so the check against 0 keeps such an event from
            // matching a GuiFocus that has no number yet.
            if (GuiFocus != 0 && static_cast<unsigned>(event->type()) == GuiFocus) {
                auto* message = static_cast<ui::MessageEvent*>(event);
                received.emplace_back(message->wParam(), message->lParam());
                return true;
            }
            return QLabel::event(event);
        }
        std::vector<std::pair<std::uintptr_t, std::intptr_t>> received;
    };
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new FocusRecorder; });
    manager->openNamed("T1:watch.1");
    auto* recorder = dynamic_cast<FocusRecorder*>(window("T1:watch.1")->widget());
    ASSERT_NE(recorder, nullptr);
    // Both addresses have the top bit set. Passed through a signed 32-bit value, 0x80000000 would
    // arrive as -2147483648 instead of 2147483648.
    for (const std::uint32_t address : {0x80000000u, 0xFFFF0000u}) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
            gui->sendGuiRequest16("T1:*", 1, address);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        worker.join();
        settle();
        ASSERT_FALSE(recorder->received.empty());
        // The recorder keeps the messages of earlier rounds, so the last entry is the one to
        // compare. The request's 1 arrives as wParam and the address as lParam.
        EXPECT_EQ(recorder->received.back(),
                  (std::pair<std::uintptr_t, std::intptr_t>{1, std::intptr_t(address)}));
    }
}

} // namespace
