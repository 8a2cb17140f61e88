// The bus events window's Match button under the offscreen platform: the match dialog opens on the
// button's object of the complex-events engine, and what the user chooses there reaches the engine.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EventsFixture.h"
#include "KivSetup/KivMatchDialog.h"
#include "KivView/events/CevUI.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// The inner Layout blocks place M and Ev on the schematic by object name, which gives the view a
// control to show for M.
const char* const Schematic = R"(Ident = "DefEvt";
Layout { w = 300; h = 120;
    Layout { Object = M; x = 20; y = 20; w = 80; h = 20; }
    Layout { Object = Ev; x = 200; y = 20; w = 40; h = 20; }
}
Match { Name = M; Index = 32; Pattern = 4; }
Out { Name = Ev; Index = 64; }
)";

// Runs the whole path from button to engine: the view shows the schematic, a click on M's button
// calls the installed editor, and the editor's dialog works on the engine's entries. M starts with
// the single value 0x20.
class KivCevMatchWindowTest : public ::testing::Test {
protected:
    KivCevMatchWindowTest() {
        std::string error;
        EXPECT_TRUE(engine.loadDefinition(compileText(Schematic), nullptr, error)) << error;
        engine.setEvaluator(&eval);
        EXPECT_EQ(engine.execute("M = 0x20", error, 1), 1) << error;
        // The program installs the match dialog as the Match button's editor.
        CevUI::setMatchEditor(&KivMatchDialog::editEngineMatches);
        view.setEngine(&engine);
        view.show();
        match = engine.findObject("M", CevMatch);
    }
    // The responder and the installed editor are shared beyond this fixture, so both are reset
    // here; otherwise a later test would inherit them. The view lets go of the engine while both
    // still exist.
    ~KivCevMatchWindowTest() override {
        ui::Responder::instance().clear();
        view.setEngine(nullptr);
        CevUI::setMatchEditor({});
    }
    // Control ids are the object's index counted from FirstControlId. The cast gives null for a
    // missing control or one that is no push button, so the test asserts on it before clicking.
    QPushButton* button() { return qobject_cast<QPushButton*>(view.control(CevUI::FirstControlId + match)); }
    std::vector<CevServMatch> entries() {
        std::int32_t count = 0;
        // The engine returns a pointer and a count; copying the entries keeps a result comparable
        // after the engine's own list changes.
        const CevServMatch* first = engine.getMatches(match, count);
        return first == nullptr ? std::vector<CevServMatch>{}
                                : std::vector<CevServMatch>(first, first + count);
    }

    NumberEval eval;
    CevServEngine engine;
    CevUI view;
    std::int32_t match = -1;
};

TEST_F(KivCevMatchWindowTest, TheMatchButtonEditsItsObjectsEntriesInTheMatchDialog) {
    ASSERT_NE(button(), nullptr);
    QString title;
    bool parentless = false;
    bool excludeShown = false;
    QStringList lines;
    // The answer has to be queued before the click, because the dialog runs inside click(). The
    // handler stores what it sees in the locals above, which are checked once the dialog has
    // closed.
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        title = dialog.windowTitle();
        parentless = dialog.parentWidget() == nullptr;
        auto* exclude = ui::findControl<QComboBox>(&dialog, KivMatchDialog::idExclude);
        excludeShown = exclude->isVisible();
        auto* items = ui::findControl<QListWidget>(&dialog, KivMatchDialog::idList);
        for (int i = 0; i < items->count(); ++i)
            lines << items->item(i)->text();
        // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
        // sent by hand.
        exclude->setCurrentIndex(1);
        Q_EMIT exclude->activated(1);
        ui::findControl<QLineEdit>(&dialog, KivMatchDialog::idFrom)->setText("0x40");
        ui::findControl<QLineEdit>(&dialog, KivMatchDialog::idTo)->setText("0x4F");
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idAdd)->click();
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idOk)->click();
    });
    button()->click();
    // A count of zero shows that the handler ran; without that the locals would still have their
    // initial values.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u) << "the dialog was opened";
    EXPECT_EQ(title, "M") << "titled with the object's command name";
    EXPECT_TRUE(parentless);
    EXPECT_TRUE(excludeShown);
    EXPECT_EQ(lines, QStringList{"0x20\t; 0x20"});
    // The first entry is the engine's own form of "M = 0x20": no Range flag and an empty 'To'. The
    // second carries both flags from the dialog.
    const std::vector<CevServMatch> written{
        {0, 0x20, 0, "0x20", ""},
        {CevServMatch::Range | CevServMatch::Excluding, 0x40, 0x4F, "0x40", "0x4F"}};
    EXPECT_EQ(entries(), written);

    // Cancel leaves the engine's entries as they were.
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idClearAll)->click();
    });
    button()->click();
    EXPECT_EQ(entries(), written);
}

} // namespace
