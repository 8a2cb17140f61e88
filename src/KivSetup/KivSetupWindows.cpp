#include "KivSetupWindows.h"

#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "CConfEditDlg.h"
#include "CStartupFileSelect.h"
#include "ConfEdit.h"
#include "DialogCpuSelection.h"
#include "DlgConfigSelection.h"
#include "DlgOrvEmuSetup.h"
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

bool KivSetupWindows::chooseStartupMacro(const std::string& initialFile, std::string& chosen) {
    // The dialog may change the current folder; it is the program's again afterwards.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    QFileDialog chooser(nullptr, QStringLiteral("Select Startup Macro"), QString::fromStdString(initialFile),
                        QStringLiteral("Macro files (*.mac);;All files (*.*)"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const bool ok = ui::execModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    if (!error)
        std::filesystem::current_path(current, error);
    if (!ok)
        return false;
    chosen = chooser.selectedFiles().front().toStdString();
    return true;
}

KivSetupWindows& programSetupWindows() {
    static KivSetupWindows windows;
    return windows;
}

void installSetupWindows() {
    programSetupDialogs().setUi(&programSetupWindows());
}
