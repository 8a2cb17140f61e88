// The start-up file editor as the selection dialog's "Advanced ..." opens it in the program: the file
// history of the predefined configurations, the program's own window, DEF-file and save choosers, the
// placements of the settings store, and the selection tree built again afterwards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <array>
#include <fstream>
#include <iterator>
#include <map>

#include "CStartupFileEditor.h"
#include "CStartupFileEditorDefSelect.h"
#include "CStartupFileEditorWinSelect.h"
#include "CStartupFileSelect.h"
#include "FakeStartupTarget.h"
#include "KivSetupWindows.h"
#include "StartupSelect.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

std::string fileContents(const std::string& path) {
    // Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an
    // empty string, so the checks on its contents fail instead of the read.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listTexts(const QListWidget& list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.count(); ++row)
        texts.push_back(list.item(row)->text().toStdString());
    return texts;
}

// Only the children of top-level items count, not the group nodes themselves. The fixture's two
// titles share no first word, so each stands alone under its own group: 1 + 1 = 2.
int treeEntries(const QTreeWidget& tree) {
    int entries = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        entries += tree.topLevelItem(i)->childCount();
    return entries;
}

// Members are built in the order they stand below and destroyed in reverse, so gate locking is on
// before the settings store and the windows exist and goes off after they are gone.
class StartupEditorWindows : public ::testing::Test {
protected:
    StartupEditorWindows() {
        // The directory must exist before the two streams open, because std::ofstream creates a
        // file but not its folder.
        std::filesystem::create_directories(folder.file("Cortex"));
        std::ofstream(alpha) << ";@@CfgFile@@: Alpha board\n;@@Reset@@:\nreset\n";
        std::ofstream(beta) << ";@@CfgFile@@: Beta board\n";
        kivConfigGate.connect(&config);
        // One saved source window of the target, and no memory window.
        std::array<std::uint8_t, 44> placement{};
        placement[0] = 44;
        // This one record is what hasPlacement finds later: true for "T1:source.1", false for
        // "T1:memory.1".
        config.writeBytes(1, "T1:source.1", "Placement", placement.data(), int(placement.size()));
        // The stored choice 8 stands for a configuration file and ConfigFile names alpha, so the
        // selection dialog opens on alpha with "Advanced ..." enabled.
        target.hasFlags = true;
        target.stored = 8;
        target.texts["ConfigFile"] = alpha;
    }
    ~StartupEditorWindows() override {
        // The destructor body runs before the members go, so the gate is not left connected to a
        // destroyed config. The responder is one shared instance; clearing it keeps answers left
        // by a failed test from reaching the next one.
        kivConfigGate.disconnect();
        ui::Responder::instance().clear();
    }

    struct GateLocking {
        GateLocking() { KivGateManager::setLocking(true); }
        ~GateLocking() { KivGateManager::setLocking(false); }
    } locking;
    // Must stay ahead of alpha, beta and profile, whose initialisers call folder.file().
    TempFolder folder;
    const std::string alpha = folder.file("Cortex/alpha.cfg");
    const std::string beta = folder.file("Cortex/beta.cfg");
    platform::Profile profile{folder.file("test.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    FakeStartupTarget target;
    KivSetupWindows windows;
};

TEST_F(StartupEditorWindows, AdvancedOpensTheEditorWithTheProgramsChoosersAndTheTreeIsBuiltAgain) {
    StartupFileSelectModel model(target, folder.path().string(), folder.path().string());
    ASSERT_TRUE(model.open());
    CStartupFileSelect selection(model, windows);
    selection.show();
    auto* tree = ui::findControl<QTreeWidget>(&selection, CStartupFileSelect::IDC_TREE);
    ASSERT_EQ(treeEntries(*tree), 2);
    auto* advanced = ui::findControl<QPushButton>(&selection, CStartupFileSelect::IDC_ADVANCED);
    ASSERT_TRUE(advanced->isEnabled()) << "the target's file is one of the configurations";

    const std::string made = folder.file("Cortex/gamma.cfg");
    std::vector<std::string> history;
    std::vector<std::string> offered;
    auto& responder = ui::Responder::instance();
    // The editor: its windows, a DEF file and a save under a new name, then Cancel.
    responder.answerDialog(QDialog::Rejected, [&](QDialog& dialog) {
        // Read before anything is saved, so the history holds alpha and beta but not gamma.
        auto* combo = ui::findControl<QComboBox>(&dialog, CStartupFileEditor::IDC_FILE);
        for (int i = 0; i < combo->count(); ++i)
            history.push_back(combo->itemText(i).toStdString());
        // Each click opens a dialog that takes the next queued answer, so the answers below are
        // queued in click order: windows, DEF file, save. Swapping two clicks would hand a dialog
        // the wrong handler.
        ui::findControl<QPushButton>(&dialog, CStartupFileEditor::IDC_WINDOWS)->click();
        ui::findControl<QPushButton>(&dialog, CStartupFileEditor::IDC_ADD_DEF)->click();
        ui::findControl<QPushButton>(&dialog, CStartupFileEditor::IDC_SAVE_AS)->click();
    });
    // "Select windows": two of the offered entries.
    responder.answerDialog([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select windows");
        auto* list = ui::findControl<QListWidget>(&dialog, CStartupFileEditorWinSelect::IDC_LIST);
        offered = listTexts(*list);
        list->item(0)->setSelected(true);
        list->findItems("trace", Qt::MatchExactly).value(0)->setSelected(true);
        // This answer has no result code: the handler ends the dialog through its OK button, so
        // the dialog's own code collects the selected rows.
        ui::findControl<QPushButton>(&dialog, CStartupFileEditorWinSelect::IDC_OK)->click();
    });
    // "Select DEF file with registers": OK.
    responder.answerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select DEF file with registers");
        // Nothing is picked here, so OK takes what the dialog already proposes; the saved file
        // then holds "regdef test.def".
        ui::findControl<QPushButton>(&dialog, CStartupFileEditorDefSelect::IDC_OK)->click();
    });
    // The save dialog of configuration files.
    responder.answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        // The unchecked cast relies on this being the fourth answer, the one the save chooser
        // takes.
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(files.nameFilters().join(";").toStdString(), "Configuration Files (*.cfg)");
        // gamma.cfg goes into Cortex beside the other two, which is why the rebuilt tree finds it.
        files.selectFile(QString::fromStdString(made));
    });
    // All four answers must be queued by now, since the whole nested run happens inside this
    // click. Zero pending afterwards shows that no expected dialog was left out.
    advanced->click();
    EXPECT_EQ(responder.pending(), 0u);

    EXPECT_EQ(history, (std::vector<std::string>{alpha, beta}));
    // Only source.1 has a saved placement, so it carries a number while "command" stays bare.
    EXPECT_EQ(offered, (std::vector<std::string>{"source.1", "memory", "status", "setup", "command",
                                                 "codescope", "trace", "registers", "callstack", "stack",
                                                 "locals", "watch", "symbols"}));
    const std::string written = fileContents(made);
    // Position 0 means the header is the first line. Its title still comes from alpha, though the
    // file is saved as gamma.cfg.
    EXPECT_EQ(written.find(";@@CfgFile@@: Alpha board\n"), 0u) << written;
    // The newlines around each pattern make it match a whole line. "reset" comes from alpha's own
    // section, the others from the choosers.
    for (const char* line : {"\nregdef test.def\n", "\nwinopen source.1\n", "\nwinopen trace\n", "\nreset\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    EXPECT_EQ(written.find("winopen memory"), std::string::npos);
    // The selection shows the file the editor wrote.
    EXPECT_EQ(treeEntries(*tree), 3);
}

TEST_F(StartupEditorWindows, CancelledChoosersChangeNothing) {
    CStartupFileEditor::Services services =
        windows.startupEditorServices(folder.path().string(), folder.path().string());
    auto& responder = ui::Responder::instance();
    // The argument goes both ways: offered entries in, selected ones out. On Cancel it must come
    // back untouched.
    std::vector<std::string> entries{"source.1", "watch"};
    responder.answerDialog(QDialog::Rejected);
    EXPECT_FALSE(services.chooseWindows(entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"source.1", "watch"}));
    // OK with nothing selected restores no window.
    responder.answerDialog([](QDialog& dialog) {
        ui::findControl<QPushButton>(&dialog, CStartupFileEditorWinSelect::IDC_OK)->click();
    });
    // True with an empty list is a valid choice of no windows; only the return value tells it from
    // Cancel.
    EXPECT_TRUE(services.chooseWindows(entries));
    EXPECT_TRUE(entries.empty());
    std::string def;
    responder.answerDialog(QDialog::Rejected);
    EXPECT_FALSE(services.chooseDefFile(def));
    EXPECT_TRUE(def.empty());
    std::string path;
    responder.answerDialog(QDialog::Rejected);
    EXPECT_FALSE(services.chooseOpen(path));
    ASSERT_TRUE(services.hasPlacement);
    EXPECT_TRUE(services.hasPlacement("T1:source.1"));
    EXPECT_FALSE(services.hasPlacement("T1:memory.1"));
    // Without a settings store "Windows ..." asks nothing.
    kivConfigGate.disconnect();
    // The services are fetched again because the struct above was filled while the gate was still
    // connected.
    EXPECT_FALSE(windows.startupEditorServices(folder.path().string(), folder.path().string()).hasPlacement);
}

} // namespace
