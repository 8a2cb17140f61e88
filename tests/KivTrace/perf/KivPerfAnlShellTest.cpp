// The performance window as the program opens it: the GUI manager gives the kind a frame of its own over
// the window of a target whose emulator has measuring hardware, and closing that frame asks the window
// first, so a window that stays keeps its frame as it was.

#include <QMdiSubWindow>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

// Before the fixture, whose message names include one spelled as the CPU layer's address type.
#include "KivTrace/perf/PrfAnl.h"
#include "orvemu/KivLoCpuOrvEmu.h"

#include "CurrentFolder.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "ShellTargetFixture.h"
#include "core/KivMessages.h"
#include "platform/MessageSink.h"
#include "shell/KivPerfAnlWindow.h"
#include "shell/WindowPlacement.h"

namespace {

const KivTargetKind moduleKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

class KivPerfAnlShellTest : public ShellTargetTest<KivTargetOrvEmu> {
protected:
    void SetUp() override {
        ShellTargetTest::SetUp();
        registerPerfAnlWindow(*manager);

        // The shipped configuration with the test emulator library, which has measuring hardware, as the
        // Cortex family's emulator; definitions are looked for in the current folder first.
        const std::filesystem::path folder = dir.file("defs");
        std::filesystem::create_directories(folder);
        std::ifstream in(std::string(KIV_BIN_DIR) + "/def/Config.def", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string definition = text.str();
        const std::string dll = "Dll = \"Voidrel\";";
        ASSERT_NE(definition.find(dll), std::string::npos);
        definition.replace(definition.find(dll), dll.size(),
                           "Dll = \"" + std::string(KIV_TESTLIB_DIR) + "/VioEmu.so\";");
        std::ofstream(folder / "Config.def") << definition;
        here = std::make_unique<CurrentFolder>(folder);

        // A file dialog would wait for a user: the test is told instead.
        KivPerfAnlFrame::setFileChooser([this](QWidget*, bool, std::string&) {
            ++fileDialogs;
            return false;
        });

        createTarget("T1", moduleKind);
        ASSERT_EQ(target->connect(false), 1);
        ASSERT_EQ(target->activate(true), 1);
    }
    void TearDown() override {
        KivPerfAnlFrame::setFileChooser({});
        if (previousSink)
            platform::setMessageSink(previousSink);
        ShellTargetTest::TearDown();
        here.reset();
    }
    bool placementSaved(const std::string& title) {
        std::uint8_t bytes[WindowPlacement::recordSize];
        return config->readBytes(1, title.c_str(), "Placement", bytes, WindowPlacement::recordSize);
    }
    // The boxes the window shows, answered in turn (No once the answers run out).
    void answerBoxes() {
        previousSink = platform::setMessageSink([this](const platform::MessageRequest& box) {
            asked.push_back(box.text);
            if (answers.empty())
                return int{platform::AnswerNo};
            const int button = answers.front();
            answers.pop_front();
            return button;
        });
    }

    std::unique_ptr<CurrentFolder> here;
    platform::MessageSink previousSink;
    std::vector<std::string> asked;
    std::deque<int> answers;
    int fileDialogs = 0;
};

TEST_F(KivPerfAnlShellTest, AWindowThatStaysKeepsItsFrameAsItWas) {
    ASSERT_EQ(manager->openNamed("T1:PERFORMANCEANALYSIS"), 1);
    settle();
    auto* child = dynamic_cast<KivPerfAnlMdiFrame*>(window("T1:performanceanalysis"));
    ASSERT_NE(child, nullptr) << ::testing::PrintToString(titles());
    auto* perf = dynamic_cast<KivPerfAnlFrame*>(child->widget());
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(perf->statusText(1).toStdString(), "Analysis disabled") << "the emulator measures";

    // A measurement in progress.
    std::string error;
    ASSERT_TRUE(target->getPerfAnl()->addRange("main", "0x100", "0x1FF", true, error)) << error;
    perf->button(1528)->click();
    ASSERT_EQ(perf->statusText(1).toStdString(), "Analysis enabled");
    // The run refreshes the target's windows, and the window's answer to the refresh is one tick of the
    // measurement: it is capturing now. A tick more would find the emulator's single pass done and end
    // the measurement, leaving nothing in progress to ask about.
    ASSERT_GE(target->activation()->cpu->go(0), 0);
    ASSERT_EQ(perf->statusText(1).toStdString(), "Capturing data");
    // Further ticks would end the measurement before the window is closed: its own timer's, once a
    // second, and a later refresh of the run, which a slow machine may deliver only now.
    perf->killTimer();
    struct HoldTicks : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            return KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg);
        }
    } holdTicks;
    perf->installEventFilter(&holdTicks);

    const std::string inProgress = "Performance Analysis is in progress.\nDo you really want to close the "
                                   "window and abort analysis session ?";
    answerBoxes();
    child->close();
    settle();
    EXPECT_EQ(window("T1:performanceanalysis"), child);
    EXPECT_TRUE(child->isVisible());
    EXPECT_FALSE(placementSaved("T1:performanceanalysis")) << "the frame did not go";
    EXPECT_EQ(asked, std::vector<std::string>{inProgress});

    // Asked once each, though the frame and then the window close.
    asked.clear();
    answers = {platform::AnswerYes, platform::AnswerNo};
    child->close();
    settle();
    EXPECT_EQ(asked, (std::vector<std::string>{inProgress,
                                               "Would you like to save the changes made in a new file ?"}));
    EXPECT_EQ(window("T1:performanceanalysis"), nullptr);
    EXPECT_TRUE(placementSaved("T1:performanceanalysis"));
    EXPECT_EQ(fileDialogs, 0);
    target->activation()->cpu->stop();
}

} // namespace
