// The devices page's way out to other pages and files: the advanced header page, and configurations
// loaded from and saved to files.
#include "JtagConfigFiles.h"
#include "LoadSaveFormatDlg.h"
#include "PropPageJtagDevices.h"
#include "PropPageJtagHeader.h"
#include "UOrvBoxListViewport.h"
#include "UOrvJtagPropSheet.h"
#include "ui/Responder.h"

#include <QFileDialog>
#include <optional>

using namespace jtag_files;
using platform::MessageButtons;
using platform::MessageIcon;

namespace {

int box(QWidget* parent, const std::string& shown, const char* caption, MessageButtons buttons,
        MessageIcon icon) {
    return ui::messageBox(parent, {shown, caption, buttons, icon});
}

} // namespace

// The page's settings are saved before the sheet opens, because the advanced page is built on the
// same record. They are read back afterwards however the sheet was closed, since the result of the
// modal run is not looked at.
void PropPageJtagDevices::onMore() {
    updateControls();
    saveSettings();
    UOrvJtagPropSheet sheet("Advanced JTAG configuration", this);
    auto* page = new PropPageJtagHeader({s.jtag, cfg, s.record, s.locked}, &sheet);
    sheet.addPage(page);
    ui::execModal(sheet);
    loadSettings();
    updateControls();
}

// Returns an empty string when the dialog is cancelled or nothing is selected, which both callers
// take as a silent end. The format is cast unchecked, so a negative choice must be turned away
// before the call.
std::string PropPageJtagDevices::chooseFile(bool save, int format) {
    QString filter = QString::fromStdString(dialogFilter(fileFilter(static_cast<Format>(format))));
    QFileDialog dialog(this, save ? SaveTitle : LoadTitle, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return "";
    return dialog.selectedFiles().front().toStdString();
}

// The record may be null, as after a cancelled load on a page that had none. The selection is
// cleared first so that no index from the former chain is carried into the new one.
void PropPageJtagDevices::takeRecord(JtagCfgRecord* record) {
    s.record = record;
    selected = -1;
    loadSettings();
    // The predefined initialisations were records of the database that was there before.
    lastModeShown = -1;
    fillInitialisation();
    fillChain();
    select(selected);
    if (view)
        view->update();
    updateControls();
}

// A definition file is loaded at once and undone if refused, while a chain file is first tried
// without a target and imported only after its messages are accepted.
void PropPageJtagDevices::onLoadFile() {
    if (!cfg) {
        box(this, NoDatabaseLoad, "", MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    int format = chooseFileFormat(this, TargetDefinition);
    if (format < 0)
        return;
    std::string path = chooseFile(false, format);
    if (path.empty())
        return;

    // A definition file replaces the whole database as it loads: the one there now is kept aside until
    // the user has agreed to what the file brings.
    std::optional<DatabaseSnapshot> kept;
    // The position is noted as a path before loading, because a record pointer cannot be relied on
    // once the database has been replaced and restored.
    std::vector<int> where = s.record ? recordPath(cfg, s.record) : std::vector<int>{};
    std::string first;
    if (format == TargetDefinition) {
        kept.emplace(cfg);
        if (!kept->taken()) {
            box(this, "Cannot keep a copy of the configurations - the file is not loaded.", LoadErrorCaption,
                MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        const char* error = cfg->LoadDatabases(path.c_str());
        first = error ? error : "";
    } else if (format == ChainFile) {
        // With null for database and record this pass only yields the message; the import into the
        // record follows further down.
        first = importChainFile(path.c_str(), nullptr, nullptr);
    } else {
        first = ParImport;
    }
    if (!first.empty()) {
        bool go = false;
        if (isWarning(first))
            go = box(this, loadQuestion(first), LoadWarningCaption, MessageButtons::YesNo,
                     MessageIcon::Question) == platform::AnswerYes;
        else
            box(this, first, LoadErrorCaption, MessageButtons::Ok, MessageIcon::Error);
        // Both a plain error and a warning answered with No end here. Only a definition file has a
        // snapshot, and it is restored before the path is looked up, so the record found belongs
        // to the restored database.
        if (!go) {
            if (kept) {
                kept->restore();
                takeRecord(where.empty() ? nullptr : recordAtPath(cfg, where));
            }
            return;
        }
    }
    if (format == TargetDefinition) {
        takeRecord(configurationRecord(cfg, s.configuration.c_str()));
        return;
    }
    // A chain goes into the record the page already has; the search by title serves only a page
    // without one.
    JtagCfgRecord* record = s.record ? s.record : configurationRecord(cfg, s.configuration.c_str());
    std::string error = importChainFile(path.c_str(), cfg, record);
    if (!error.empty()) {
        box(this, error, LoadErrorCaption, MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    takeRecord(record);
}

void PropPageJtagDevices::onSaveFile() {
    if (!cfg) {
        box(this, NoDatabaseSave, "", MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    // Saved ahead of the description, and again after the dialogs, just before writing.
    saveSettings();
    const char* title = s.configuration.empty() ? nullptr : s.configuration.c_str();
    const char* description = cfg->DescribeConfiguration(title);
    // A null description becomes an empty text, since a std::string must not be built from null.
    box(this, description ? description : "", "", MessageButtons::Ok, MessageIcon::None);
    int format = chooseFileFormat(this, TargetDefinition);
    if (format < 0)
        return;
    std::string path = chooseFile(true, format);
    if (path.empty())
        return;
    saveSettings();
    std::string error;
    if (format == TargetDefinition) {
        // The file holds the user's configurations only: without them the database writes nothing and
        // says nothing, which must not pass for a saved file.
        const char* failure =
            cfg->GetRecord(cfg->GetRoot(), "UserData", 0) ? cfg->DumpDatabase(path.c_str()) : NothingToSave;
        error = failure ? failure : "";
    } else {
        // The question comes after the path is chosen, and any answer but Yes leaves without
        // writing.
        if (box(this, SaveWarning, SaveWarningCaption, MessageButtons::YesNo, MessageIcon::Question) !=
            platform::AnswerYes)
            return;
        error = format == ChainFile ? exportChainFile(path.c_str(), cfg, s.record) : ParExport;
    }
    if (!error.empty())
        box(this, error, SaveErrorCaption, MessageButtons::Ok, MessageIcon::Error);
    else
        box(this, path, SavedCaption, MessageButtons::Ok, MessageIcon::None);
}
