// The source window under the offscreen platform over a program the cross compiler made: its display
// mode commands and their refusals, the tab-width, font and colour commands answered by the scripted
// responder, its settings in the profile, and colours edited while two windows are open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <fstream>

#include "CodeListingRig.h"
#include "KivCode/KivCodeView.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/Responder.h"
#include "ui/parts/ColorScheme.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

// Opens source windows by name over one compiled listing and checks what their commands do to the
// model, the profile and the colour scheme. Each test starts from an empty ini file and a
// KivConfig published through the process-wide gate; open() then joins a window to the rig's
// servers and paints it. Dialogs and message boxes are answered by the responder, so an answer has
// to be queued before the command that raises the box. Windows opened in one test share the rig,
// the evaluator and the config, so settings left by one window reach a later one of the same name.
class KivCodeViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.symbols.opened, 0);
        std::ofstream(folder.file("kiv.ini")) << "";
        profile = std::make_unique<platform::Profile>(folder.file("kiv.ini"));
        config = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile);
        kivConfigGate.connect(config.get());
        eval.symServer().connect(&rig.symbols.server);
        eval.addrUniv().connect(&rig.universe);
    }
    // The gate outlives the fixture while config is one of its members, so it has to let go before
    // config is destroyed.
    void TearDown() override { kivConfigGate.disconnect(); }

    // The name is also the profile section the window keeps its settings under, so two windows
    // opened with one name see the same settings, and "source.1" gets its special treatment by
    // name alone.
    std::unique_ptr<KivCodeView> open(const std::string& name) {
        std::unique_ptr<KivCodeView> view(createCodeView(nullptr, name, {}));
        KivCodeViewModel& model = view->model();
        model.code.symServer.connect(&rig.symbols.server);
        model.code.dataSrc.connect(&rig.memory);
        model.code.asmServer.connect(&rig.assembler);
        model.code.addrUniv.connect(&rig.universe);
        model.code.srcServer.connect(&rig.sources);
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&eval);
        // The size is counted in the view's own character cells, 80 columns by 20 lines, so it
        // does not depend on the font the platform supplies.
        view->resize(view->charWidth() * 80, view->lineHeight() * 20);
        view->show();
        QApplication::processEvents();
        view->grab();
        model.showAddress(codeAt(rig.addressOf("mix")), 0);
        // grab() renders at once, so the rows around mix are painted before the caller looks at
        // the model.
        view->grab();
        return view;
    }
    // Queues the answer for one warning box; call it once before each command that should be
    // refused.
    static void expectBox(const std::string& caption, const std::string& text) {
        // The strings are captured by value because the check runs after this function has
        // returned.
        ui::Responder::instance().answerMessage([caption, text](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, caption);
            EXPECT_EQ(box.text, text);
            EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
            return int(platform::AnswerOk);
        });
    }

    // The rig is declared before eval, which connects to its symbols and universe, so eval is
    // destroyed first.
    CodeListingRig rig{"Gui.kivCode"};
    KivEval eval{"Gui.eval"};
    TempFolder folder;
    std::unique_ptr<platform::Profile> profile;
    // Holds on to the profile it was built from, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<KivConfig> config;
};

TEST_F(KivCodeViewGuiTest, DisplayModeCommandsSwitchAndAreRefusedWhileSticking) {
    auto view = open("Gui:Source.2");
    KivCodeViewModel& model = view->model();
    ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeMixed);
    EXPECT_TRUE(view->execute(KivCodeView::cmdDisassembly));
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeDisassembly);
    // The menu is asked for before the actions are looked at, so their checks and enabled states
    // belong to the current mode.
    view->contextMenu();
    EXPECT_TRUE(view->action(KivCodeView::cmdDisassembly)->isChecked());
    EXPECT_FALSE(view->action(KivCodeView::cmdMixed)->isChecked());
    view->execute(KivCodeView::cmdSource);
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    // The coverage marks need a coverage server.
    view->contextMenu();
    EXPECT_FALSE(view->action(KivCodeView::cmdMarkExecuted)->isEnabled());

    view->execute(KivCodeView::cmdStickWithModule);
    EXPECT_EQ(model.stick, 1);
    expectBox("Operation Now Allowed", onlySourceModeText);
    view->execute(KivCodeView::cmdMixed);
    expectBox("Operation Now Allowed", onlySourceModeText);
    view->execute(KivCodeView::cmdDisassembly);
    // Both refused commands must leave the mode as it was, not merely show the box.
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    // Letting go is confirmed.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "Confirm the Operation");
        return int(platform::AnswerYes);
    });
    view->execute(KivCodeView::cmdStickWithModule);
    EXPECT_EQ(model.stick, 0);

    // The refusal depends on the window's name: the same command stuck Source.2 above.
    auto follower = open("Gui:source.1");
    expectBox("Operation Now Allowed", source1CannotStickText);
    follower->execute(KivCodeView::cmdStickWithModule);
    EXPECT_EQ(follower->model().stick, 0);
}

TEST_F(KivCodeViewGuiTest, TabWidthIsEnteredAndCheckedWhenTheWidthIsWrong) {
    auto view = open("Gui:Source.2");
    const auto enter = [](const char* text) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [text](QDialog& dialog) {
            // Expecting "8" on each opening also proves that the refused entries before it changed
            // nothing.
            EXPECT_EQ(static_cast<KivEntryDlg&>(dialog).text, "8");
            static_cast<KivEntryDlg&>(dialog).text = text;
            if (auto* box = dialog.findChild<QComboBox*>())
                box->setEditText(text);
        });
    };
    for (const char* wrong : {"0", "32", "not a number"}) {
        enter(wrong);
        // The box carries the rejected text as it was typed, even when it is no number.
        expectBox("Incorrect tab width!", wrong);
        view->execute(KivCodeView::cmdTabWidth);
        EXPECT_EQ(view->model().tabWidth, 8) << wrong;
    }
    enter("4");
    view->execute(KivCodeView::cmdTabWidth);
    EXPECT_EQ(view->model().tabWidth, 4);
}

TEST_F(KivCodeViewGuiTest, SettingsAreKeptPerWindowInTheProfile) {
    {
        auto view = open("Gui:Source.2");
        view->model().setTabWidthText("5");
        view->execute(KivCodeView::cmdSource);
        view->grab(); // the title names the file the window then sticks with
        view->execute(KivCodeView::cmdStickWithModule);
        ASSERT_EQ(view->model().stick, 1);
        // The font dialog answered with OK keeps its font as the 60-byte record.
        ui::Responder::instance().answerDialog(QDialog::Accepted);
        view->execute(KivCodeView::cmdFont);
        // The colour editor left with Cancel changes nothing.
        ui::Responder::instance().answerDialog(QDialog::Rejected);
        view->execute(KivCodeView::cmdColors);
    }
    // The first window is closed by now, so these reads see what it left in the profile.
    std::uint8_t font[ui::LogFont::size] = {};
    EXPECT_TRUE(config->readBytes(1, "Gui:Source.2", "Font", font, int(sizeof font)));
    std::string stuck;
    config->readString(1, "Gui:Source.2", "StickModule", stuck);
    // The folder part of the path depends on the build, so just the file name is matched here; the
    // reopened window must later give back the whole string.
    EXPECT_NE(stuck.find("listing.c"), std::string::npos) << stuck;

    auto again = open("Gui:Source.2");
    EXPECT_EQ(again->model().tabWidth, 5);
    EXPECT_EQ(again->model().stick, 1);
    EXPECT_EQ(again->model().fileName, stuck);
    // The reopened window asks for source by itself, as open() gives no mode command.
    EXPECT_TRUE(again->model().sourceRequested);

    // The source.1 window never sticks, whatever its settings say.
    config->writeString(1, "Gui:source.1", "StickModule", stuck);
    auto follower = open("Gui:source.1");
    EXPECT_EQ(follower->model().stick, 0);
}

TEST_F(KivCodeViewGuiTest, AFontRecordIsTakenOnlyWhole) {
    ui::LogFont stored = ui::makeCourierLogFont();
    stored.height = 17;
    stored.faceName = "Monospace";
    const auto bytes = stored.toBytes();
    config->writeBytes(1, "Gui:Source.2", "Font", bytes.data(), int(bytes.size()));
    EXPECT_EQ(open("Gui:Source.2")->logFont().height, 17);
    // A record of another size, or one cut short, leaves the default font.
    config->writeBytes(1, "Gui:Source.3", "Font", bytes.data(), int(bytes.size()) - 1);
    config->writeString(1, "Gui:Source.4", "Font", "60 17 0 0 0");
    for (const char* name : {"Gui:Source.3", "Gui:Source.4"}) {
        const ui::LogFont font = open(name)->logFont();
        // Height and face are both compared because a record applied in part would show as 17 or
        // "Monospace".
        EXPECT_EQ(font.height, ui::makeCourierLogFont().height) << name;
        EXPECT_EQ(font.faceName, ui::makeCourierLogFont().faceName) << name;
    }
}

TEST_F(KivCodeViewGuiTest, AnEditedColourRepaintsEveryCodeWindowAtTheNextTick) {
    auto first = open("Gui:Source.2");
    auto second = open("Gui:Source.3");
    ColorScheme& scheme = ColorScheme::instance();
    const char* labels = KivCodeViewModel::colourItems[KivCodeViewModel::ColourLabels].name;
    // The scheme is a singleton shared with other tests, so the old colour is kept here and put
    // back at the end.
    const std::uint32_t before = scheme.getColor(labels);
    scheme.setColor(labels, 0x123456);
    for (KivCodeView* view : {first.get(), second.get()}) {
        const std::uint32_t paints = view->model().paintCount();
        // The tick is called by hand instead of waiting for a timer; after it the model of each
        // window must hold the new colour.
        view->timerStep();
        EXPECT_EQ(view->model().colours[KivCodeViewModel::ColourLabels], 0x123456u);
        view->grab();
        EXPECT_GT(view->model().paintCount(), paints);
    }
    scheme.setColor(labels, before);
}

} // namespace
