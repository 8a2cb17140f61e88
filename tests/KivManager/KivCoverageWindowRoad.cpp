// The coverage window on a module target whose trace module supplies the coverage: the window finds the
// target's server by the target's name, as the window manager gives it, and drives it through enable,
// refresh, save, clear, load and disable while the trace module hands over the ranges of a run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "KivManager/KivCoverageLookup.h"
#include "KivManager/KivManager.h"
#include "KivTrace/coverage/KivCoverage.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "XTraceModule.h"
#include "core/KivProcessGates.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using M = KivCoverageModel;

QString status(KivCoverage& view) {
    return ui::findControl<QLineEdit>(&view, M::IDC_STATUS)->text();
}

void click(KivCoverage& view, int id) {
    auto* button = ui::findControl<QPushButton>(&view, id);
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
}

void chooseFile(const std::string& path) {
    ui::Responder::instance().answerDialog(QDialog::Accepted, [path](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
    });
}

class CoverageWindowRoad : public ModuleTargetTest {
protected:
    CoverageWindowRoad() {
        kivManagerGate.connect(&targets);
        targets.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            return new KivTargetOrvEmu(std::string(name), kind);
        });
        external.arm(true);
    }
    ~CoverageWindowRoad() override { kivManagerGate.disconnect(); }

    XTraceModule external;
    KivManager targets{"CoverageWindowRoad.KivManager"};
    TempFolder folder;
};

TEST_F(CoverageWindowRoad, TheWindowDrivesTheCoverageTheTraceModuleSupplies) {
    auto* target = static_cast<KivTargetOrvEmu*>(targets.createTarget("CR1", orvEmuKind));
    ASSERT_NE(target, nullptr);
    activate(*target);
    ASSERT_NE(target->traceModule(), nullptr);

    KivCoverage view;
    view.model().serverLookup = [] { return coverageServerOf("CR1"); };
    view.initialUpdate();
    view.show();
    EXPECT_EQ(status(view), "Disabled");
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& note) {
        EXPECT_EQ(note.caption, "CodeCoverage");
        return static_cast<int>(platform::AnswerOk);
    });
    click(view, M::IDC_ENABLE);
    EXPECT_EQ(status(view), "Enabled (0 ranges)");

    // The run's ranges arrive from the trace module; a refresh that keeps the data shows them.
    ASSERT_TRUE(external.replay({0x8000, 0x801F, 0x8040, 0x805F, 0x8010, 0x8023}));
    ui::findControl<QCheckBox>(&view, M::IDC_ADD)->setChecked(true);
    click(view, M::IDC_REFRESH);
    EXPECT_EQ(status(view), "Enabled (2 ranges)");

    const std::string report = folder.file("road run.cvr");
    chooseFile(report);
    click(view, M::IDC_SAVE);
    std::ifstream saved(report);
    const std::string text(std::istreambuf_iterator<char>(saved), {});
    EXPECT_NE(text.find("0x8000,0x8023\n0x8040,0x805F\n"), std::string::npos) << text;

    click(view, M::IDC_CLEAR);
    EXPECT_EQ(status(view), "Enabled (0 ranges)");
    chooseFile(report);
    click(view, M::IDC_LOAD);
    EXPECT_EQ(status(view), "Enabled (2 ranges)");
    EXPECT_EQ(view.model().recentName, report);

    click(view, M::IDC_DISABLE);
    EXPECT_EQ(status(view), "Disabled");
    EXPECT_FALSE(external.replay({0x9000, 0x9001})) << "the trace module lets go of the server";

    // The server goes with the activation; the window stays and offers nothing.
    EXPECT_EQ(target->activate(false), 1);
    view.showModel();
    EXPECT_FALSE(ui::findControl<QPushButton>(&view, M::IDC_ENABLE)->isEnabled());
}

} // namespace
