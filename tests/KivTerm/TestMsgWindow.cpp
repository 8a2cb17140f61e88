/*
 * Plays a test script with TESTMSG lines through a KivShell1 and checks what each of the three
 * answers does to the running test. A message request travels from the shell to the platform's
 * message sink, from there to ui::messageBox, and is answered by functions queued in
 * ui::Responder. The fixture puts the sink and the responder in place and takes them back
 * afterwards, because both are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KivTerm/KivShell1.h"
#include "ShellFakes.h"
#include "platform/MessageSink.h"
#include "ui/Responder.h"

namespace {

// The program shows the boxes of code without windows through the window layer; so does this test,
// whose responder answers them.
class TestMsgBox : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTestFolder("kivterm-testmsg-");
        target = std::make_unique<FakeTarget>("T1", folder);
        shell = std::make_unique<KivShell1>("T1.internalShell");
        shell->commandHandler.connect(&chain);
        shell->targetGate.connect(target.get());
        previous = platform::setMessageSink(
            [](const platform::MessageRequest& request) { return ui::messageBox(nullptr, request); });
        ui::Responder::instance().setStrict(true);
    }
    void TearDown() override {
        ui::Responder::instance().setStrict(false);
        ui::Responder::instance().clear();
        platform::setMessageSink(previous);
        // The shell goes before the target, since its gate is connected to it.
        shell.reset();
        target.reset();
        std::filesystem::remove_all(folder);
    }
    std::string playback(const std::string& test) {
        std::ofstream(folder / "ui.tst") << test;
        // PLAYBACK gets the path without its extension, although the file written above is ui.tst.
        std::istringstream in("TESTMODE UI\nPLAYBACK " + (folder / "ui").string() + "\n");
        std::ostringstream out;
        shell->runLines("", in, out, 1, 0, nullptr);
        return out.str();
    }

    std::filesystem::path folder;
    FakeChain chain;
    std::unique_ptr<FakeTarget> target;
    std::unique_ptr<KivShell1> shell;
    platform::MessageSink previous;
};

TEST_F(TestMsgBox, YesGoesOnNoCountsAnErrorCancelAbandonsTheTest) {
    std::vector<std::string> texts;
    for (const int answer : {platform::AnswerYes, platform::AnswerNo, platform::AnswerCancel})
        ui::Responder::instance().answerMessage([&texts, answer](const platform::MessageRequest& request) {
            EXPECT_EQ(request.caption, "Test playback message");
            EXPECT_EQ(request.buttons, platform::MessageButtons::YesNoCancel);
            texts.push_back(request.text);
            return answer;
        });
    const std::string out = playback("TESTMSG Check the LED\\nis it on?\nTESTMSG again\nTESTMSG last\nok\n");
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    ASSERT_EQ(texts.size(), 3u);
    // The script holds a backslash and an n, which the box shows as a blank and a line break.
    EXPECT_EQ(texts[0], "Check the LED \nis it on?\n\nYes - OK, No - ERROR, Cancel - ABORT the test");
    EXPECT_NE(out.find("TESTMSG error (UIERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("TESTMSG error (UIABORT"), std::string::npos) << out;
    // No and Cancel count one error each. The test is then counted as aborted and not also as
    // failed.
    EXPECT_NE(out.find("FAILED (2 error[s])"), std::string::npos) << out;
    EXPECT_TRUE(chain.lines().empty()) << "the line after the abandoning answer does not run";
    EXPECT_EQ(shell->testsAborted, 1);
    EXPECT_EQ(shell->testsFailed, 0);
}

} // namespace
