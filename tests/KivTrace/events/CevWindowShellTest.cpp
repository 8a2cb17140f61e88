// The bus events window as the program opens it: a module target whose processor has an events
// description gets the window from the GUI manager (by its own kind and as the target's setup window),
// and EVT lines of the target's commands make the open window draw again.

#include <QEvent>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "KivCommand/KivCommand.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/events/CevServEngine.h"
#include "KivView/events/CevUI.h"
#include "ShellTargetFixture.h"
#include "shell/KivEventsWindow.h"
#include "ui/Responder.h"

namespace {

const KivTargetKind moduleKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

const char* const description = R"(Ident = "DefEvt";
Layout { w = 320; h = 180;
    Layout { Object = Count; x = 10; y = 10; w = 60; h = 20; }
    Layout { Object = Ev; x = 200; y = 10; w = 40; h = 20; }
    Layout { Object = Cnt; x = 200; y = 100; w = 40; h = 20; }
}
EditBox { Name = Count; Index = 48; Value = "5"; }
Out { Name = Ev; Index = 64; }
In { Name = Cnt; Index = 81; }
Links { Link { To = Cnt; From = Ev; } }
)";

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the paints of a widget that take in a point of empty canvas (the blinking button repaints
// only its own part of the view).
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->region().contains(QPoint(150, 150)))
            ++paints;
        return false;
    }
};

class CevWindowShellTest : public ShellTargetTest<KivTargetOrvEmu> {
protected:
    void SetUp() override {
        ShellTargetTest::SetUp();
        registerEventsWindow(*manager);

        // The shipped configuration with the Cortex processor given the events description above;
        // definitions are looked for in the current folder first.
        folder = std::filesystem::path(dir.file("defs"));
        std::filesystem::create_directories(folder);
        std::string text = readText(std::string(KIV_BIN_DIR) + "/def/Config.def");
        const std::string at = "Defcpu = \"CortexM3\";";
        const std::size_t place = text.find(at);
        ASSERT_NE(place, std::string::npos);
        text.insert(place + at.size(), " Defevt = \"Events\";");
        std::ofstream(folder / "Config.def") << text;
        std::ofstream(folder / "Eventsevt.def") << description;
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);

        createTarget("T1", moduleKind);
        ASSERT_EQ(target->connect(false), 1);
        ASSERT_EQ(target->activate(true), 1);
        ASSERT_NE(target->getEventsEngine(), nullptr);
    }
    void TearDown() override {
        ShellTargetTest::TearDown();
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder);
    }
    // A command of the target's chain, run from a thread of its own as a target's command runs while the
    // GUI thread goes on handling events.
    std::string run(const std::string& line) {
        std::ostringstream out;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            static_cast<KivCommand*>(target->parts().commandHandler)->execute(line.c_str(), nullptr, &out);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 20000));
        worker.join();
        return out.str();
    }
    CevUI* eventsView() const {
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            if (auto* view = dynamic_cast<CevUI*>(child->widget()))
                return view;
        return nullptr;
    }

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
};

TEST_F(CevWindowShellTest, TheTargetsEngineOpensInAFrameFittedToTheSchematic) {
    ASSERT_EQ(manager->openNamed("T1:CEVUI"), 1);
    settle();
    CevUI* view = eventsView();
    ASSERT_NE(view, nullptr) << "a view in place of the placeholder";
    CevServEngine& engine = *target->getEventsEngine();
    auto* edit = view->control(CevUI::FirstControlId + engine.findObject("Count", CevEditBox));
    ASSERT_NE(edit, nullptr) << "the engine's controls are laid over the schematic";
    EXPECT_EQ(edit->geometry(), QRect(12, 12, 56, 16));

    // The schematic fills the upper part, the form sits below it, and the frame holds both at a size
    // it keeps.
    EXPECT_GE(view->height(), 180);
    EXPECT_GE(view->width(), 320);
    EXPECT_GE(view->control(CevUI::ActivateId)->y(), 180);
    QWidget* frameOfView = view->parentWidget();
    ASSERT_NE(frameOfView, nullptr);
    EXPECT_TRUE(waitFor([&] { return frameOfView->minimumSize() == frameOfView->maximumSize(); }));
    EXPECT_GE(frameOfView->height(), view->height());
    EXPECT_FALSE(frameOfView->windowFlags() & Qt::WindowMaximizeButtonHint);

    // The engine is the target's: it keeps the setup when the window closes.
    delete frameOfView;
    settle();
    EXPECT_EQ(engine.getControl(engine.findObject("Count", CevEditBox)), nullptr);
    EXPECT_EQ(target->getEventsEngine(), &engine);
}

TEST_F(CevWindowShellTest, TheModuleTargetsSetupWindowIsTheEventsWindow) {
    // "Control ..." of the trace bar and the setup menu entry ask for the target's "SETUP".
    ASSERT_EQ(manager->openNamed("T1:SETUP"), 1);
    settle();
    EXPECT_NE(eventsView(), nullptr);
}

TEST_F(CevWindowShellTest, ATargetWithoutAnEngineHasNoEventsWindow) {
    // T2 is listed by the shell but has no target behind it, so no engine: the kind is unavailable
    // there as a missing capability makes a kind unavailable, and nothing opens.
    EXPECT_EQ(manager->isWindowAvailable("T1:CEVUI"), 1);
    EXPECT_EQ(manager->isWindowAvailable("T2:CEVUI"), 0);
    EXPECT_EQ(manager->openNamed("T2:CEVUI"), 0);
    settle();
    EXPECT_TRUE(frame->getMDIClient()->subWindowList().isEmpty());
}

TEST_F(CevWindowShellTest, PrintingTheWindowWritesItsPictureToAPdfFile) {
    ASSERT_EQ(manager->openNamed("T1:CEVUI"), 1);
    settle();
    ASSERT_NE(eventsView(), nullptr);
    frame->getMDIClient()->setActiveSubWindow(frame->getMDIClient()->subWindowList().front());
    settle();
    const std::string pdf = dir.file("events.pdf");
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto& print = static_cast<QPrintDialog&>(dialog);
        print.printer()->setOutputFormat(QPrinter::PdfFormat);
        print.printer()->setOutputFileName(QString::fromStdString(pdf));
        dialog.done(QDialog::Accepted);
    });
    EXPECT_TRUE(frame->commands().execute(57607));
    const std::string text = readText(pdf);
    EXPECT_EQ(text.substr(0, 4), "%PDF");
    EXPECT_NE(text.find("/Image"), std::string::npos);
}

TEST_F(CevWindowShellTest, TheButtonsFollowTheTargetsCpu) {
    ASSERT_EQ(manager->openNamed("T1:CEVUI"), 1);
    settle();
    CevUI* view = eventsView();
    ASSERT_NE(view, nullptr);
    KivLoCpu* cpu = target->parts().loCpu;
    ASSERT_NE(cpu, nullptr);
    // The status thread would read the emulator's own state back; the test sets it instead.
    KivLoCpu::setStatusPollingSwitch(false);
    const std::uint32_t before = cpu->setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    view->tick();
    const bool whileRunning = view->control(CevUI::ActivateId)->isEnabled() ||
                              view->control(CevUI::ClearId)->isEnabled() ||
                              view->control(CevUI::SuspendId)->isEnabled();
    cpu->setStatus(KivLoCpu::STATUS_POWER);
    view->tick();
    const bool stopped =
        view->control(CevUI::ActivateId)->isEnabled() && view->control(CevUI::ClearId)->isEnabled();
    cpu->setStatus(before);
    KivLoCpu::setStatusPollingSwitch(true);
    EXPECT_FALSE(whileRunning) << "the description does not allow changes while the CPU runs";
    EXPECT_TRUE(stopped);
}

TEST_F(CevWindowShellTest, EvtLinesMakeTheOpenWindowDrawAgain) {
    ASSERT_EQ(manager->openNamed("T1:CEVUI"), 1);
    settle();
    CevUI* view = eventsView();
    ASSERT_NE(view, nullptr);
    PaintCounter counter;
    view->installEventFilter(&counter);
    view->tick();
    settle();
    counter.paints = 0;
    view->tick();
    settle();
    EXPECT_EQ(counter.paints, 0) << "nothing new, nothing drawn";

    EXPECT_EQ(run("EVT Cnt = Ev"), "");
    EXPECT_EQ(target->getEventsEngine()->getLink(0)->state, 1u);
    // The refresh message the GUI manager sends to every window runs the same tick as the timer.
    QEvent refresh(static_cast<QEvent::Type>(KivRefreshMsg));
    QApplication::sendEvent(view, &refresh);
    settle();
    EXPECT_GT(counter.paints, 0);
    view->removeEventFilter(&counter);
}

} // namespace
