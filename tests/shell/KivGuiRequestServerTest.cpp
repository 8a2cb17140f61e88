// What target code asks of the windows through kivGuiRequestsGate, from a worker thread as a command's
// thread asks: the file dialog of a browsing command, and the window requests handed to the GUI manager.

#include "ShellGuiFixture.h"

#include <QFileDialog>
#include <QLabel>
#include <atomic>
#include <optional>
#include <thread>

#include "KivManager/KivGuiRequests.h"
#include "shell/KivGuiRequestServer.h"

namespace {

class KivGuiRequestServerTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        server = std::make_unique<KivGuiRequestServer>(*manager);
        kivGuiRequestsGate.connect(server.get());
    }
    void TearDown() override {
        kivGuiRequestsGate.disconnect();
        server.reset();
        ShellGuiTest::TearDown();
    }

    // Browses from a worker while the GUI thread keeps handling events.
    std::optional<std::string> browse(const std::string& name, const std::string& extension) {
        std::atomic<bool> done = false;
        std::optional<std::string> chosen;
        std::thread worker([&] {
            KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
            if (gui)
                chosen = gui->browseForFile("BROWSE FOR " + name, name, extension);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 10000));
        worker.join();
        return chosen;
    }

    std::unique_ptr<KivGuiRequestServer> server;
};

TEST_F(KivGuiRequestServerTest, BrowsingOpensTheDialogInThePatternsFolderAndGivesTheChosenFile) {
    dir.write("prog.elf", "");
    dir.write("other.elf", "");
    const std::string pattern = dir.file("*.elf");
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
        EXPECT_FALSE(gui->onGuiThread());
        gui->openNamed("T1:watch.1");
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_NE(window("T1:watch.1"), nullptr);
    EXPECT_TRUE(server->onGuiThread());
}

} // namespace
