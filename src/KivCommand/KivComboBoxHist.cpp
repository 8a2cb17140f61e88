/*
 * Connects a history combo box to the settings store through two callbacks that read or write one
 * entry per call, under the scope and object name given to setStorage. That call has to come
 * before loadHistory, since both callbacks refuse while there is no store. Unloading sets the edit
 * text aside, and getText answers from that copy until the next load. A browsed file is only added
 * to the history here; unloadHistory and clearHistory make the save calls.
 */
#include "KivCommand/KivComboBoxHist.h"

#include <QFileDialog>
#include <QFileInfo>

#include "core/KivConfig.h"
#include "ui/Responder.h"

namespace {

std::string entryKey(int index) {
    return "Entry" + std::to_string(index);
}

} // namespace

KivComboBoxHist::KivComboBoxHist(QWidget* parent) : ui::CComboBoxHist(parent) {
    setLimit(10);
    setLoadFunction(
        [this](int& count, int index, std::string& text) { return loadEntry(count, index, text); });
    setSaveFunction(
        [this](int& count, int index, std::string& text) { return saveEntry(count, index, text); });
}

void KivComboBoxHist::setStorage(KivConfig* store, std::uint32_t scope, std::string objectName) {
    store_ = store;
    scope_ = scope;
    objectName_ = std::move(objectName);
}

void KivComboBoxHist::setFileType(std::string description, std::string extension) {
    description_ = std::move(description);
    extension_ = std::move(extension);
}

// Entries are read whole, whatever their length.
bool KivComboBoxHist::loadEntry(int& count, int index, std::string& text) {
    if (store_ == nullptr)
        return false;
    // The count is read with entry 0 and handed back through the reference, so later indexes
    // depend on the caller passing it in again. A failed read gives -1, so index 0 already fails
    // the test below and loading ends with no entries.
    if (index == 0) {
        std::int32_t stored = 0;
        count =
            store_->readCount(static_cast<int>(scope_), objectName_.c_str(), "Count", stored) ? stored : -1;
    }
    if (index >= count)
        return false;
    text.clear();
    store_->readString(static_cast<int>(scope_), objectName_.c_str(), entryKey(index).c_str(), text);
    return true;
}

bool KivComboBoxHist::saveEntry(int count, int index, const std::string& text) {
    if (store_ == nullptr)
        return false;
    // The count is written once, with the first entry; with three entries the keys are Count,
    // Entry0, Entry1 and Entry2.
    if (index == 0)
        store_->writeInt(static_cast<int>(scope_), objectName_.c_str(), "Count", count);
    store_->writeString(static_cast<int>(scope_), objectName_.c_str(), entryKey(index).c_str(), text);
    return true;
}

void KivComboBoxHist::loadHistory() {
    ui::CComboBoxHist::loadHistory();
    loaded_ = true;
}

void KivComboBoxHist::unloadHistory() {
    // Taken from the control before loaded_ drops, because from then on getText returns this copy.
    kept_ = ui::CComboBoxHist::getText();
    loaded_ = false;
    addEntry(kept_);
    saveHistory(false);
}

void KivComboBoxHist::getText(std::string& text) const {
    text = loaded_ ? ui::CComboBoxHist::getText() : kept_;
}

// The dialog is told where to start; the process's working folder is never changed, so other threads
// resolving relative paths meanwhile see the folder they expect.
std::int32_t KivComboBoxHist::browse(bool open) {
    // Without a description from setFileType there is no filter or title to build, so no dialog
    // opens.
    if (description_.empty())
        return 0;
    std::string initial;
    getText(initial);
    const QString filter = QString::fromStdString(description_ + " (*." + extension_ + ");;All files (*)");
    QFileDialog dialog(this, QString::fromStdString("Select " + description_));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(extension_));
    dialog.setNameFilter(filter);
    if (!initial.empty()) {
        const QFileInfo info(QString::fromStdString(initial));
        // A bare name such as "a.rse" has the path ".", so the dialog keeps its own starting
        // folder; "sets/a.rse" moves it to the absolute path of "sets".
        if (info.path() != QStringLiteral("."))
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    addEntry(dialog.selectedFiles().front().toStdString());
    return 1;
}

void KivComboBoxHist::clearHistory() {
    // Read before the clear so that the current text survives as the one entry put back.
    const std::string text = ui::CComboBoxHist::getText();
    clear();
    addEntry(text);
    saveHistory(false);
}
