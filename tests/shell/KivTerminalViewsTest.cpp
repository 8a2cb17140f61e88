/*
 * Opens command and virtual-I/O windows through the window manager and checks how they are tied to
 * their target. A fake target directory replaces the fixture's own: it hands out a scripted chain,
 * target and state for T1, and empty bindings for other names. It also records what the windows
 * ask for and which terminal and frame they register, and the tests read these records back. The
 * windows hold pointers into the directory, so they must be gone before it is.
 */
#include "ShellGuiFixture.h"

#include <QKeyEvent>
#include <map>
#include <thread>

#include "../KivTerm/ShellFakes.h"
#include "KivManager/KivTarget.h"
#include "KivTerm/KivTerm2View.h"
#include "core/KivIStream.h"
#include "core/KivSlave.h"
#include "shell/KivFormFrame.h"

namespace {

// A directory whose target T1 gives its command windows a scripted chain, a target with a macro folder
// and a run state, and its virtual-I/O window a recording vio object.
class BindingTargets : public KivShellTargetList {
public:
    explicit BindingTargets(const std::string& folder) : target("T1", folder) {}

    // The window name is recorded before the target is checked, so windows of unknown targets are
    // listed too. The binding for T1 points at members of this object, which must therefore
    // outlive the window's shell.
    KivShellBinding bindCommandWindow(const std::string& name, const std::string& window,
                                      KivSlaves&) override {
        boundWindows.push_back(window);
        if (name != "T1")
            return {};
        return {&chain, &target, &state};
    }
    // The returned function keeps a pointer to this object. It records each command and answers
    // "Linux DCC" whenever output is wanted, which is what puts the T1 window into Linux mode; T3
    // gets an empty function and stays out of it.
    KivVioCommand bindVioWindow(const std::string& name, KivIStream* in, KivOStream*) override {
        if (name != "T1")
            return {};
        vioInput = in != nullptr ? in->name() : "";
        return [this](const char* command, std::string* output) -> const char* {
            vioCommands.push_back(command);
            if (output != nullptr)
                *output = "Linux DCC";
            return nullptr;
        };
    }

    void setCommandTerminal(const std::string& name, KivTargetTerminal* terminal) override {
        terminals[name] = terminal;
    }
    // The entry is cleared only if it still holds the terminal that is going, so closing a second
    // window cannot unregister the first.
    void forgetCommandTerminal(const std::string& name, KivTargetTerminal* terminal) override {
        if (terminals[name] == terminal)
            terminals[name] = nullptr;
    }

    void setVioFrame(const std::string& name, KivVioFrame* frame) override { vioFrames[name] = frame; }
    // As with terminals, a frame that is not the registered one leaves the entry alone.
    void forgetVioFrame(const std::string& name, KivVioFrame* frame) override {
        if (vioFrames[name] == frame)
            vioFrames[name] = nullptr;
    }

    FakeChain chain{"T1.chain"};
    FakeTarget target;
    FakeState state;
    std::vector<std::string> boundWindows;
    std::string vioInput;
    std::vector<std::string> vioCommands;
    std::map<std::string, KivTargetTerminal*> terminals;
    std::map<std::string, KivVioFrame*> vioFrames;
};

class TerminalViewsTest : public ShellGuiTest {
protected:
    // The base set-up comes first because its target list is copied here. T3 is added to that list
    // but gets no bindings, since the bind functions answer only to T1.
    void SetUp() override {
        ShellGuiTest::SetUp();
        binding = std::make_shared<BindingTargets>(dir.path());
        binding->list = targets->list;
        binding->list.push_back(target("T3", 0xFFFF));
        setKivShellTargets(binding);
    }
    void TearDown() override {
        // The windows' shells go before the chain and target they are connected to.
        frame.reset();
        // Windows queued for deletion are destroyed at this point, while the chain and target
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellGuiTest::TearDown();
        binding.reset();
    }
    // Null means either that no window has this title or that its widget is not a terminal view.
    KivTerm2View* view(const std::string& title) {
        QMdiSubWindow* child = window(title);
        return child != nullptr ? dynamic_cast<KivTerm2View*>(child->widget()) : nullptr;
    }

    std::shared_ptr<BindingTargets> binding;
};

TEST_F(TerminalViewsTest, CommandWindowRunsItsStartUpListThroughTheTargetThenReadsLinesIntoTheChain) {
    // The macro goes into the folder that SetUp gave to the fake target, so the bare name "begin"
    // can be found only by way of that target.
    dir.write("begin.mac", "ok\n");
    ASSERT_EQ(manager->openNamed("T1:command", {"begin"}), 1);
    EXPECT_EQ(binding->boundWindows, std::vector<std::string>{"T1:command.1"});
    EXPECT_TRUE(binding->chain.waitFor("ok")) << "the start-up macro was found through the target";

    KivTerm2View* terminal = view("T1:command.1");
    ASSERT_NE(terminal, nullptr);
    // The line is typed from a second thread while this one waits for it to reach the chain. The
    // join comes before the test ends, so the thread cannot outlive the terminal it uses.
    std::thread typist([terminal] { terminal->typeInput("typed line"); });
    EXPECT_TRUE(waitFor([&] {
        for (const std::string& line : binding->chain.lines())
            if (line == "typed line")
                return true;
        return false;
    }));
    typist.join();
}

// A target's first command window is its main command terminal: a line typed through it reaches the
// chain; a second window does not take its place, and the first one going takes it with it.
TEST_F(TerminalViewsTest, FirstCommandWindowIsTheTargetsMainCommandTerminal) {
    ASSERT_EQ(manager->openNamed("T1:Command.1"), 1);
    KivTargetTerminal* main = binding->terminals["T1"];
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(manager->openNamed("T1:command.2"), 1);
    EXPECT_EQ(binding->terminals["T1"], main);
    EXPECT_TRUE(main->typeLine("from the frame"));
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> lines = binding->chain.lines();
        return std::find(lines.begin(), lines.end(), "from the frame") != lines.end();
    }));

    // The second window is still open here, yet the entry becomes null: the role of main terminal
    // is not passed on.
    delete window("T1:command.1");
    settle();
    EXPECT_EQ(binding->terminals["T1"], nullptr);
}

TEST_F(TerminalViewsTest, CommandWindowOfAnUnknownTargetHasAShellWithoutChain) {
    // The directory returns an empty binding for T2. The shell still registers its server under
    // the full window name, and nothing reaches T1's chain.
    ASSERT_EQ(manager->openNamed("T2:command"), 1);
    EXPECT_NE(KivGateManager::instance()->findServer("T2:command.1.command"), nullptr);
    EXPECT_TRUE(binding->chain.lines().empty());
}

TEST_F(TerminalViewsTest, VioWindowTakesTheTargetsVirtualIoObject) {
    ASSERT_EQ(manager->openNamed("T1:vio"), 1);
    KivTerm2View* terminal = view("T1:vio");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(binding->vioInput, "T1:vio.in") << "the channel reads the window's input stream";
    EXPECT_TRUE(terminal->linuxMode());
    terminal->setFocus();
    settle();
    // The key is sent straight to the view, which should turn it into the channel command "input
    // add a".
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(terminal, &press);
    EXPECT_NE(std::find(binding->vioCommands.begin(), binding->vioCommands.end(), "input add a"),
              binding->vioCommands.end());

    // The target keeps the window's frame, which comes back from hiding when the target asks.
    KivVioFrame* vioFrame = binding->vioFrames["T1"];
    ASSERT_NE(vioFrame, nullptr);
    auto* vioWindow = dynamic_cast<KivFormFrame*>(window("T1:vio"));
    ASSERT_NE(vioWindow, nullptr);
    vioWindow->hide();
    vioWindow->setHiddenFrame(true);
    // The request comes from another thread and is joined at once. This thread is blocked
    // meanwhile, so posting must return without waiting for the window to show; visibility is
    // checked afterwards.
    std::thread([vioFrame] { vioFrame->postFrameMessage(); }).join();
    EXPECT_TRUE(waitFor([&] { return vioWindow->isVisible(); }));

    ASSERT_EQ(manager->openNamed("T3:vio"), 1);
    ASSERT_NE(view("T3:vio"), nullptr);
    EXPECT_FALSE(view("T3:vio")->linuxMode()) << "a target without virtual I/O";
    delete window("T1:vio");
    settle();
    EXPECT_EQ(binding->vioFrames["T1"], nullptr);
}

} // namespace
