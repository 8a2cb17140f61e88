// The coverage window under the offscreen platform over the real coverage server: buttons by state, the
// limitations note on Enable, the command texts its buttons and dialogs send, progress in the state line,
// the server's refusal in a box, and the settings it keeps when it closes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "KivTrace/coverage/CvrProgress.h"
#include "KivTrace/coverage/KivCoverage.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "KivTrace/coverage/OrvCvrgServerCommands.h"
#include "StubCvrgMon.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using M = KivCoverageModel;

// The real server, with every command text it is sent written down.
class RecordingServer : public OrvCvrgServerCommands {
public:
    explicit RecordingServer(OrvCvrgServer& server) : OrvCvrgServerCommands(server) {}
    // The text is recorded before the hook and the real command run, so both a hook and a message
    // box shown afterwards find it in the list.
    const char* execute(const char* command, std::ostream* out) override {
        sent.push_back(command);
        if (during)
            during();
        return OrvCvrgServerCommands::execute(command, out);
    }
    std::vector<std::string> sent;
    // Runs inside the window's own command, which lets a test look at the window while that
    // command is still in progress.
    std::function<void()> during;
};

class KivCoverageGuiTest : public testing::Test {
protected:
    KivCoverageGuiTest() {
        // Creates an empty settings file; the temporary stream is closed before the profile opens
        // it.
        std::ofstream(folder.file("kiv.ini")) << "";
        profile = std::make_unique<platform::Profile>(folder.file("kiv.ini"));
        config = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile);
        // The window gets no configuration handed to it, so the fixture offers one through the
        // process-wide gate.
        kivConfigGate.connect(config.get());
        server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
    }
    // The destructor body runs before the members are destroyed, so the gate never points at a
    // dead configuration.
    ~KivCoverageGuiTest() override { kivConfigGate.disconnect(); }

    // The server lookup is set before the first update, so the buttons shown at opening already
    // follow the server's state. Without it the window behaves as if there were no server.
    std::unique_ptr<KivCoverage> open(bool withServer = true) {
        auto view = std::make_unique<KivCoverage>();
        if (withServer)
            view->model().serverLookup = [this] { return &commands; };
        view->initialUpdate();
        view->show();
        return view;
    }
    static QPushButton* button(KivCoverage& view, int id) { return ui::findControl<QPushButton>(&view, id); }
    static QCheckBox* box(KivCoverage& view, int id) { return ui::findControl<QCheckBox>(&view, id); }
    static QString status(KivCoverage& view) {
        return ui::findControl<QLineEdit>(&view, M::IDC_STATUS)->text();
    }
    // Returns the identifiers in the fixed order of this list, and the expected vectors in the
    // tests must use the same order.
    static std::vector<int> enabledButtons(KivCoverage& view) {
        std::vector<int> enabled;
        for (int id : {M::IDC_ENABLE, M::IDC_DISABLE, M::IDC_CLEAR, M::IDC_REFRESH, M::IDC_SUSPEND,
                       M::IDC_SAVE, M::IDC_LOAD})
            if (button(view, id)->isEnabled())
                enabled.push_back(id);
        return enabled;
    }
    // Prepares the answer for the next file dialog and must be called before the click that opens
    // it. The path and the hook are captured by value because they are used only later. The hook
    // runs with the file already selected but the dialog not yet closed.
    void chooseFile(const std::string& path, std::function<void()> before = {}) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [path, before](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            EXPECT_EQ(files.defaultSuffix(), "cvr");
            files.selectFile(QString::fromStdString(path));
            if (before)
                before();
        });
    }

    // The order of the members matters: the configuration is built from the profile and the
    // recorder refers to the server, so each is declared after what it uses and destroyed before
    // it.
    TempFolder folder;
    std::unique_ptr<platform::Profile> profile;
    std::unique_ptr<KivConfig> config;
    StubCvrgMon monitor;
    OrvCvrgServer server;
    RecordingServer commands{server};
};

TEST_F(KivCoverageGuiTest, WithoutAServerEveryButtonIsDisabledAndACommandDoesNothing) {
    auto view = open(false);
    EXPECT_EQ(enabledButtons(*view), std::vector<int>{});
    EXPECT_EQ(status(*view), "Disabled");
    view->onCommand(M::IDC_ENABLE); // no note, no command
    EXPECT_EQ(status(*view), "Disabled");
}

TEST_F(KivCoverageGuiTest, EnableShowsTheNoteThenRunsAndTheButtonsFollowTheState) {
    auto view = open();
    EXPECT_EQ(enabledButtons(*view), std::vector<int>{M::IDC_ENABLE});
    box(*view, M::IDC_ADD)->setChecked(true);
    bool noted = false;
    // The answer is set up ahead of the click, because the note appears while the click is still
    // being handled.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& note) {
        noted = true;
        EXPECT_EQ(note.caption, "CodeCoverage");
        EXPECT_EQ(note.icon, platform::MessageIcon::Information);
        EXPECT_EQ(note.text, M::limitationsNote);
        EXPECT_TRUE(commands.sent.empty()); // the command runs after the note is closed
        return static_cast<int>(platform::AnswerOk);
    });
    button(*view, M::IDC_ENABLE)->click();
    // The checks inside the answer run only if the note is shown, so the flag proves that it was.
    EXPECT_TRUE(noted);
    EXPECT_EQ(commands.sent, std::vector<std::string>{"enable /add"});
    EXPECT_EQ(status(*view), "Enabled (0 ranges)");
    EXPECT_EQ(enabledButtons(*view), (std::vector<int>{M::IDC_DISABLE, M::IDC_CLEAR, M::IDC_REFRESH,
                                                       M::IDC_SUSPEND, M::IDC_SAVE, M::IDC_LOAD}));

    // The target runs: the timer sees the change count grow.
    server.RunStarted();
    // The range arrives while the target runs, so the state line says Active without a count, and
    // Save and Load are not offered.
    server.AddRange(0x100, 0x1FF, 1);
    view->tick();
    EXPECT_EQ(status(*view), "Active");
    EXPECT_EQ(enabledButtons(*view),
              (std::vector<int>{M::IDC_DISABLE, M::IDC_CLEAR, M::IDC_REFRESH, M::IDC_SUSPEND}));
    server.RunStopped();
    view->tick();
    // The range added during the run is counted now that it has stopped, with the singular form
    // for one.
    EXPECT_EQ(status(*view), "Enabled (1 range)");

    button(*view, M::IDC_DISABLE)->click();
    EXPECT_EQ(commands.sent.back(), "disable");
    EXPECT_EQ(status(*view), "Disabled");
    // Enable again: the note every time the server is disabled.
    box(*view, M::IDC_ADD)->setChecked(false);
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    button(*view, M::IDC_ENABLE)->click();
    EXPECT_EQ(commands.sent.back(), "enable");
}

TEST_F(KivCoverageGuiTest, SaveAndLoadSendTheirOptionsAndQuotedPathsAndKeepTheRecentName) {
    auto view = open();
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    button(*view, M::IDC_ENABLE)->click();
    // The gap from 0x8100 to 0x81FF keeps the two ranges apart, so the later load has to bring
    // back exactly two.
    server.AddRange(0x8000, 0x80FF, 1);
    server.AddRange(0x8200, 0x820F, 1);

    box(*view, M::IDC_SAVE_TIME)->setChecked(false);
    box(*view, M::IDC_SAVE_SOURCES)->setChecked(false);
    box(*view, M::IDC_SAVE_NEG)->setChecked(false);
    const std::string path = folder.file("first run.cvr");
    chooseFile(path);
    button(*view, M::IDC_SAVE)->click();
    // Lines were off from the start, which gives /nofiles, and the time box cleared above gives
    // /notime. The address box is still checked and adds nothing.
    EXPECT_EQ(commands.sent.back(), "save \"" + path + "\" /nofiles /notime");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(view->model().recentName, path);

    // Clearing first makes sure that the two ranges counted after the load come from the file,
    // even with /add.
    button(*view, M::IDC_CLEAR)->click();
    EXPECT_EQ(status(*view), "Enabled (0 ranges)");
    box(*view, M::IDC_ADD)->setChecked(true);
    chooseFile(path);
    button(*view, M::IDC_LOAD)->click();
    EXPECT_EQ(commands.sent.back(), "load \"" + path + "\" /add");
    EXPECT_EQ(status(*view), "Enabled (2 ranges)");

    // The target starts while the dialog is open: the server refuses, the box shows its text, and the
    // recent name stays.
    const std::string other = folder.file("second.cvr");
    // Save was enabled at the click, and the run starts only inside the dialog. The button state
    // can't prevent the command, so the refusal has to come from the server.
    chooseFile(other, [this] { server.RunStarted(); });
    bool refused = false;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        refused = true;
        EXPECT_EQ(box.text, "Coverage is active");
        EXPECT_EQ(box.caption, "");
        return static_cast<int>(platform::AnswerOk);
    });
    button(*view, M::IDC_SAVE)->click();
    EXPECT_TRUE(refused);
    EXPECT_EQ(status(*view), "Active"); // the controls were refreshed before the box
    EXPECT_EQ(view->model().recentName, path);
    // The refused save must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(KivCoverageGuiTest, ProgressShowsInTheStateLineWhileACommandRuns) {
    auto view = open();
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    button(*view, M::IDC_ENABLE)->click();
    std::int64_t now = 50;
    // The clock refers to a local variable of this test, so it is taken back right after the
    // click.
    CvrProgress::instance().setClock([&] { return now; });
    QString during;
    commands.during = [&] {
        // The first report at second 50 shows nothing; the one at 51 falls in a new second and
        // reaches the state line. The text is read here because the end of the command replaces it
        // with the state.
        CvrProgress::instance().report(1, 0x400);
        ++now;
        CvrProgress::instance().report(1, 0xC00);
        during = status(*view);
    };
    button(*view, M::IDC_REFRESH)->click();
    CvrProgress::instance().setClock(nullptr);
    EXPECT_EQ(commands.sent.back(), "refresh");
    EXPECT_EQ(during, "Scanning coverage data at 0xC00 ...");
    EXPECT_EQ(status(*view), "Enabled (0 ranges)");
}

TEST_F(KivCoverageGuiTest, TheOptionsAreReadAtOpeningAndWrittenAtClosing) {
    config->writeInt(0, "CvrgWin", "SaveNeg", 1);
    config->writeInt(0, "CvrgWin", "SaveTime", 0);
    // The address option is not stored, so its checked box below shows the default used for a
    // missing key.
    config->writeString(0, "CvrgWin", "RecentName", "/w/a b.cvr");
    {
        // The view lives only in this block: its destruction closes the window and writes the
        // settings, which are read back afterwards.
        auto view = open();
        EXPECT_TRUE(box(*view, M::IDC_SAVE_NEG)->isChecked());
        EXPECT_FALSE(box(*view, M::IDC_SAVE_TIME)->isChecked());
        EXPECT_TRUE(box(*view, M::IDC_SAVE_ADDR)->isChecked());
        EXPECT_EQ(view->model().recentName, "/w/a b.cvr");
        box(*view, M::IDC_SAVE_LINES)->setChecked(true);
        box(*view, M::IDC_ADD)->setChecked(true);
    }
    std::int32_t lines = 0, add = 0, neg = 0;
    EXPECT_TRUE(config->readInt(0, "CvrgWin", "SaveLines", lines));
    EXPECT_TRUE(config->readInt(0, "CvrgWin", "Add", add));
    // This option was not touched in the window, so closing has to write back the value it was
    // opened with.
    EXPECT_TRUE(config->readInt(0, "CvrgWin", "SaveNeg", neg));
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(add, 1);
    EXPECT_EQ(neg, 1);
}

} // namespace
