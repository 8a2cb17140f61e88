// The window commands on the real GUI manager: typed into the GUI shell window, or run by a target's
// set on a worker thread, they move, tile, list and close the document windows.

// The command headers come before the fixture's, whose registered clipboard format is named CpuAddress
// as well.
#include "../KivCommand/CommandFakes.h"
#include "KivCommand/KivComParserGui.h"

#include "ShellGuiFixture.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <filesystem>
#include <future>
#include <thread>

#include "KivTerm/KivTerm2View.h"
#include "TempFolder.h"
#include "shell/KivGuiWindowRequests.h"

namespace {

class WindowRequestServer final : public KivGuiWindowRequests {
public:
    explicit WindowRequestServer(KivGuiManager& manager) : KivGuiWindowRequests("KivGuiRequests", manager) {}
    ~WindowRequestServer() { shutdown(); }
    void refreshWindows(const std::string& pattern, std::uint32_t mask) override {
        (void)pattern;
        (void)mask;
    }
    void openNamed(const std::string& name) override { (void)name; }
    void sendGuiRequest18(const std::string& pattern) override { (void)pattern; }
    void postGuiRequest20(std::uint32_t mask) override { (void)mask; }
};

class WindowCommandsGuiTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        server = std::make_unique<WindowRequestServer>(*manager);
        kivGuiRequestsGate.connect(server.get());
        set.evalGate.connect(&eval);
    }
    void TearDown() override {
        kivGuiRequestsGate.disconnect();
        server.reset();
        ShellGuiTest::TearDown();
    }
    // Runs the line on a worker thread, as a command chain does, while the GUI thread serves it.
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        auto result = std::async(std::launch::async, [this, line] {
            std::ostringstream out;
            const std::int32_t answer = set.execute(line.c_str(), nullptr, &out);
            return std::make_pair(answer, out.str());
        });
        EXPECT_TRUE(
            waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    std::unique_ptr<WindowRequestServer> server;
    FakeEval eval;
    KivComParserGui set{"GuiTest.KivComParserGui"};
};

TEST_F(WindowCommandsGuiTest, CommandsOpenMoveTileListAndCloseWindows) {
    EXPECT_EQ(run("WINOPEN T1:memory.1").first, 1);
    QMdiSubWindow* memory = window("T1:memory.1");
    ASSERT_NE(memory, nullptr);
    const QSize size = memory->size();
    EXPECT_EQ(run("WINOPEN T1:memory.1 30 40").first, 1);
    EXPECT_EQ(memory->pos(), QPoint(30, 40));
    EXPECT_EQ(memory->size(), size) << "a position without a size leaves the size";

    EXPECT_EQ(run("WINOPEN T1:source").first, 1);
    EXPECT_EQ(run("WINTILE Vertical").first, 1);
    QMdiSubWindow* source = window("T1:source.1");
    ASSERT_NE(source, nullptr);
    const QSize client = frame->getMDIClient()->viewport()->size();
    EXPECT_EQ(source->geometry().top(), 0);
    EXPECT_EQ(memory->geometry().top(), 0);
    EXPECT_EQ(source->height(), client.height());
    EXPECT_EQ(source->width() + memory->width(), client.width()) << "side by side, filling the client";

    EXPECT_EQ(run("WINTILE horizontal").first, 1);
    EXPECT_EQ(source->width(), client.width());
    EXPECT_EQ(source->height() + memory->height(), client.height()) << "one above the other";

    // The window the user activates last stands on top.
    frame->getMDIClient()->setActiveSubWindow(source);
    frame->getMDIClient()->setActiveSubWindow(memory);
    EXPECT_EQ(run("WINORDER"), std::make_pair(1, std::string("|T1:memory.1|\n|T1:source.1|\n")));

    EXPECT_EQ(run("WINCLOSE T1:memory.1").first, 1);
    settle();
    EXPECT_EQ(window("T1:memory.1"), nullptr);
}

TEST_F(WindowCommandsGuiTest, CustomizeOpensTheColourEditorAndSavesAndUsesHotKeySets) {
    // The editor opens beside the window the command was typed in and the command ends: the lines typed
    // after it are commands again, not keys for the editor. Asked for again, the same editor comes up.
    const auto editors = [] { return shownDialogs("Colors Customization"); };
    EXPECT_EQ(run("CUSTOMIZE color LIST"), std::make_pair(1, std::string()));
    EXPECT_EQ(run("CUSTOMIZE color"), std::make_pair(1, std::string()));
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_FALSE(editors().front()->isModal());
    EXPECT_TRUE(editors().front()->testAttribute(Qt::WA_ShowWithoutActivating));
    editors().front()->reject();
    settle();
    EXPECT_TRUE(editors().empty());

    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    EXPECT_EQ(run("CUSTOMIZE hotkeys SAVE Copy1"),
              std::make_pair(1, std::string("Configuration \"Copy1\" saved to Copy1.key file\n")));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Copy1.key"));
    const auto refused = run("CUSTOMIZE hotkeys SAVE ../Copy1");
    EXPECT_EQ(refused.first, -1);
    EXPECT_EQ(refused.second, "ERROR: Invalid name ../Copy1 (only letters and digits are allowed)\n");
    const auto listed = run("CUSTOMIZE hotkeys");
    EXPECT_NE(listed.second.find("Available names of configurations:\n"), std::string::npos) << listed.second;
    EXPECT_NE(listed.second.find("\nCopy1\n"), std::string::npos) << listed.second;
    EXPECT_EQ(run("CUSTOMIZE hotkeys USE Absent1").first, -1);
    std::filesystem::current_path(previous);
}

TEST_F(WindowCommandsGuiTest, GuiShellWindowTypesWindowCommandsWithoutATarget) {
    manager->openNamed("T1:source");
    ASSERT_EQ(manager->openNamed("GUISHELL"), 1);
    KivTerm2View* shell = nullptr;
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
        if (auto* view = dynamic_cast<KivTerm2View*>(child->widget()))
            shell = view;
    ASSERT_NE(shell, nullptr);
    std::thread typist([shell] { shell->typeInput("WINCLOSE T1:source.1"); });
    EXPECT_TRUE(waitFor([&] { return window("T1:source.1") == nullptr; }));
    typist.join();
}

} // namespace
