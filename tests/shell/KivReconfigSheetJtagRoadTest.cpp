// Reconfiguring activated targets on a JTAG emulator through the program's own sheet: the chain tab
// shows the emulator's board and device, OK sets the chosen processor in the emulator, Cancel sets
// nothing, and a second target on the same board is offered only what the first leaves.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "../KivManager/ModuleTargetRig.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivReconfigPages.h"
#include "KivSetup/KivPropertyJtagConf.h"
#include "TempFolder.h"
#include "core/KivProcessGates.h"
#include "interfaces/IOrvEmu.h"
#include "shell/KivReconfigSheetDlg.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using Jtag = KivPropertyJtagConf;
// The connection's own reconfiguration: the chain tab alone.
constexpr std::int32_t chainOnly = 0x99;

// Gives "?" when the emulator does not supply the parameter, which keeps that case apart from an
// empty value. The target must already have an emulator.
std::string parameter(KivTargetOrvEmu& target, const char* name) {
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    return target.emulator()->ParamGetValue(name, value) != 0 ? value : "?";
}

// Returns the offered names in list order, or an empty vector when the dialog has no such list.
std::vector<std::string> processors(QDialog& dialog) {
    std::vector<std::string> names;
    auto* list = ui::findControl<QComboBox>(&dialog, Jtag::IDC_PROCESSOR);
    for (int i = 0; list != nullptr && i < list->count(); ++i)
        names.push_back(list->itemText(i).toStdString());
    return names;
}

// Lets activated targets run their reconfiguration through the real sheet dialog, with a board
// file written to a temporary folder. onBoard prepares a target, the test queues an answer for the
// dialog, and reconfigure then opens the sheet.
class KivReconfigSheetJtagRoad : public ModuleTargetTest {
protected:
    KivReconfigSheetJtagRoad() {
        kivManagerGate.connect(&targets);
        targets.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            return new KivTargetOrvEmu(std::string(name), kind);
        });
        // Of these three entries the sheet offers CPU1 and CPU2 but not the BYPASS one. The
        // members are already built when the constructor body runs, so the board path is ready
        // here.
        std::ofstream(board) << ";@@Title@@: Lab board\nCPU1 ARM9\nskip BYPASS\nCPU2 ARM7\n";
    }
    ~KivReconfigSheetJtagRoad() override {
        // The runner is set through a free function and would outlast this fixture, so it is
        // cleared. The pending count must then be 0, which proves that each queued answer was used
        // and no expected dialog failed to appear.
        setReconfigSheetRunner({});
        kivManagerGate.disconnect();
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    }

    // Creates and activates a target, then gives its emulator the board file and a device. It
    // returns a value, so the fatal ASSERT macros cannot be used; failures are recorded with
    // EXPECT and null is returned, which callers must check.
    KivTargetOrvEmu* onBoard(const char* name, const char* device) {
        auto* target = static_cast<KivTargetOrvEmu*>(targets.createTarget(name, orvEmuKind));
        EXPECT_NE(target, nullptr);
        if (target == nullptr)
            return nullptr;
        // The connection's own reconfiguration runs without the sheet, as in a run without windows.
        setReconfigSheetRunner({});
        activate(*target);
        // Installed only after activation, so that later reconfigure calls do open the sheet.
        setReconfigSheetRunner(runReconfigSheetDialog);
        if (target->emulator() == nullptr)
            return nullptr;
        // The emulator is available only once the target is activated, so its parameters cannot be
        // set earlier.
        EXPECT_EQ(target->emulator()->ParamSet("BoardCfg", board.c_str()), 1);
        EXPECT_EQ(target->emulator()->ParamSet("BoardDID", device), 1);
        return target;
    }

    CurrentFolder jtag{std::string(KIV_EMULATOR_CONFIGS) + "/jtag"};
    KivManager targets{"SheetJtagRoad.KivManager"};
    // Must stay declared before the board path, whose initializer calls it; members are built in
    // declaration order.
    TempFolder folder;
    std::string board = folder.file("board.cfg");
};

TEST_F(KivReconfigSheetJtagRoad, TheChainTabSetsTheEmulatorsDevice) {
    KivTargetOrvEmu* first = onBoard("A1", "CPU1");
    ASSERT_NE(first, nullptr);
    // Serves both the cancelled and the confirmed run. Finding CPU1 selected again the second time
    // shows that the cancelled choice of CPU2 left no trace.
    const auto pickSecond = [this](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "A1:configuration");
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), Jtag::Title);
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, Jtag::IDC_FILE)->text().toStdString(), board);
        EXPECT_EQ(processors(dialog), (std::vector<std::string>{"CPU1", "CPU2"}));
        auto* list = ui::findControl<QComboBox>(&dialog, Jtag::IDC_PROCESSOR);
        EXPECT_EQ(list->currentText(), "CPU1");
        list->setCurrentIndex(1);
    };
    ui::Responder::instance().answerDialog(QDialog::Rejected, pickSecond);
    // Cancel makes reconfigure return 0 and the emulator keeps CPU1; the confirmed run below
    // returns 1 and stores CPU2.
    EXPECT_EQ(first->reconfigure(chainOnly), 0);
    EXPECT_EQ(parameter(*first, "BoardDID"), "CPU1");

    ui::Responder::instance().answerDialog(QDialog::Accepted, pickSecond);
    EXPECT_EQ(first->reconfigure(chainOnly), 1);
    EXPECT_EQ(parameter(*first, "BoardDID"), "CPU2");
    EXPECT_EQ(parameter(*first, "BoardCfg"), board);

    // The board the program shares between its targets: the second target is offered what is left.
    KivTargetOrvEmu* second = onBoard("A2", "");
    ASSERT_NE(second, nullptr);
    // Set before the second target's sheet opens, so that the board counts as shared. The first
    // target now holds CPU2, which leaves CPU1 as the only offer.
    targets.setBoardConfigName(board);
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(processors(dialog), std::vector<std::string>{"CPU1"});
        EXPECT_FALSE(ui::findControl<QRadioButton>(&dialog, Jtag::IDC_SINGLE)->isEnabled());
    });
    // The second target began with an empty device and the dialog is confirmed untouched, so CPU1
    // comes from the sheet's own selection of the one remaining processor.
    EXPECT_EQ(second->reconfigure(chainOnly), 1);
    EXPECT_EQ(parameter(*second, "BoardDID"), "CPU1");
    EXPECT_EQ(parameter(*second, "BoardCfg"), board);
    // Configuring the second target must not disturb the device already held by the first.
    EXPECT_EQ(parameter(*first, "BoardDID"), "CPU2");

    // Both targets are deactivated explicitly, while the manager and the emulators they use still
    // exist.
    EXPECT_EQ(second->activate(false), 1);
    EXPECT_EQ(first->activate(false), 1);
}

} // namespace
