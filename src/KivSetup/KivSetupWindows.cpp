/*
 * Shows the setup dialogs modally and reduces each outcome to a record, a flag or a path, with 0
 * or false for a cancelled one. The file choosers share one helper that also restores the current
 * folder. The start-up file editor gets its access to the program as a set of callbacks built just
 * before it opens. installSetupWindows has to run before programSetupDialogs can ask anything,
 * since until then its window pointer is null.
 */
#include "KivSetupWindows.h"

#include <QFileDialog>
#include <QFileInfo>
#include <array>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "CConfEditDlg.h"
#include "CStartupFileEditorDefSelect.h"
#include "CStartupFileEditorWinSelect.h"
#include "CStartupFileSelect.h"
#include "ConfEdit.h"
#include "DialogCpuSelection.h"
#include "DlgConfigSelection.h"
#include "DlgOrvEmuSetup.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/Responder.h"

DefHandle KivSetupWindows::runCpuSelection(const DefTree& tree, DefHandle first) {
    DialogCpuSelection dialog(tree, first);
    return ui::execModal(dialog) == QDialog::Accepted ? dialog.chosen() : 0;
}

DefHandle KivSetupWindows::runConfigSelection(const DefTree& tree, DefHandle first) {
    DlgConfigSelection dialog(tree, first);
    return ui::execModal(dialog) == QDialog::Accepted ? dialog.chosen() : 0;
}

bool KivSetupWindows::runOrvEmuSetup(OrvEmuSetupModel& model) {
    DlgOrvEmuSetup dialog(model);
    return ui::execModal(dialog) == QDialog::Accepted;
}

bool KivSetupWindows::runConfEdit(ConfEdit& edit) {
    CConfEditDlg dialog(edit, QString::fromStdString(edit.title()));
    return ui::execModal(dialog) == QDialog::Accepted;
}

bool KivSetupWindows::runStartupFileSelect(StartupFileSelectModel& model) {
    CStartupFileSelect dialog(model, *this);
    return ui::execModal(dialog) == QDialog::Accepted;
}

namespace {

// A window placement as the settings store keeps it: a 44-byte record.
constexpr int windowPlacementBytes = 44;

// A file dialog run modally; the dialog may change the current folder, which is the program's again
// afterwards.
bool runFileDialog(QFileDialog& chooser, std::string& chosen) {
    // When the current folder cannot be read, error stays set and the restoring below is skipped.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const bool ok = ui::execModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    // The folder is restored after a cancel too, hence before the early return; a failure to
    // restore is ignored.
    if (!error)
        std::filesystem::current_path(current, error);
    if (!ok)
        return false;
    // Written on success alone, so a caller's path survives a cancel.
    chosen = chooser.selectedFiles().front().toStdString();
    return true;
}

// path goes in as the file the dialog starts from and comes out as the chosen one.
bool chooseConfigFile(bool save, std::string& path) {
    QFileDialog chooser(nullptr, QString(), QString::fromStdString(path),
                        QStringLiteral("Configuration Files (*.cfg)"));
    if (save) {
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "board" becomes "board.cfg".
        chooser.setDefaultSuffix(QStringLiteral("cfg"));
    } else {
        // Opening demands a file that exists; saving leaves this out so that a new name can be
        // given.
        chooser.setFileMode(QFileDialog::ExistingFile);
    }
    return runFileDialog(chooser, path);
}

} // namespace

bool KivSetupWindows::chooseStartupMacro(const std::string& initialFile, std::string& chosen) {
    QFileDialog chooser(nullptr, QStringLiteral("Select Startup Macro"), QString::fromStdString(initialFile),
                        QStringLiteral("Macro files (*.mac);;All files (*.*)"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(chooser, chosen);
}

// The macro callback captures this object, so the services must not outlive it; the other
// callbacks capture nothing.
CStartupFileEditor::Services KivSetupWindows::startupEditorServices(const std::string& programFolder,
                                                                    const std::string& startFolder) {
    CStartupFileEditor::Services services;
    services.now = [] {
        const std::time_t now = std::time(nullptr);
        // localtime_r fills this local record rather than the static one localtime shares between
        // callers.
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
    services.chooseOpen = [](std::string& path) { return chooseConfigFile(false, path); };
    services.chooseSave = [](std::string& path) { return chooseConfigFile(true, path); };
    services.chooseDefFile = [](std::string& file) {
        CStartupFileEditorDefSelect dialog;
        if (ui::execModal(dialog) != QDialog::Accepted)
            return false;
        // The selection is a static member of the dialog class, so it is read right after the OK,
        // before another run of the dialog can change it.
        file = CStartupFileEditorDefSelect::defFile;
        return true;
    };
    services.chooseMacro = [this](const std::string& initial, std::string& chosen) {
        return chooseStartupMacro(initial, chosen);
    };
    services.chooseWindows = [](std::vector<std::string>& windows) {
        CStartupFileEditorWinSelect dialog(windows);
        return ui::execModal(dialog) == QDialog::Accepted;
    };
    // Without a settings store no placement is known, and "Windows ..." then asks nothing.
    if (const bool store = static_cast<bool>(KivKey<KivConfig>{kivConfigGate}); store)
        services.hasPlacement = [](const std::string& object) {
            // The key is taken afresh for each query and tested again, because the check above was
            // made when the services were built. The bytes are discarded: what counts is whether a
            // record of this size can be read.
            KivKey<KivConfig> config{kivConfigGate};
            std::array<std::uint8_t, windowPlacementBytes> bytes{};
            return config && config->readBytes(1, object.c_str(), "Placement", bytes.data(),
                                               static_cast<int>(bytes.size()));
        };
    services.programFolder = programFolder;
    services.startFolder = startFolder;
    return services;
}

void KivSetupWindows::runStartupFileEditor(StartupFileSelectModel& model) {
    // The paths of the known configurations, in the model's order, serve as the editor's history.
    std::vector<std::string> history;
    for (const PredefinedConfig& config : model.configs())
        history.push_back(config.path);
    CStartupFileEditor editor(&model.target(), model.fileText, history,
                              startupEditorServices(model.programFolder(), model.startFolder()));
    // The result is dropped: the caller is not told whether the editor ended with OK.
    ui::execModal(editor);
}

// Created on the first call and kept until the program ends, so the pointer given to setUi stays
// valid meanwhile.
KivSetupWindows& programSetupWindows() {
    static KivSetupWindows windows;
    return windows;
}

void installSetupWindows() {
    programSetupDialogs().setUi(&programSetupWindows());
}
