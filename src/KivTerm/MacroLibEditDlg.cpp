/*
 * Edits a working copy of a macro library: fill copies the entries into rows_, the handlers change
 * only that copy, and accept writes it back. rows_ and the items of list_ run in parallel, so
 * selected_ indexes both; code that changes the number or order of rows calls showRows and then
 * selectRow to keep them in step. Cancel leaves the library as it was, and the next run replaces
 * the edited rows. The target column and its controls are shown only when targetName is set.
 */
#include "KivTerm/MacroLibEditDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "ui/Responder.h"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// The handlers of the title field, the check boxes and the target box hang on textEdited, clicked
// and activated, which setText, setChecked and setCurrentIndex do not raise. selectRow can
// therefore fill the controls without their values being written back to a row halfway through.
MacroLibEditDlg::MacroLibEditDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Macro Set Customization"));
    auto* grid = new QGridLayout(this);
    auto button = [this](const char* text, int id, auto handler) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::number(id));
        // Return in a field means OK, not the first button of the dialog (Browse).
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto check = [this](const char* text, int id) {
        auto* box = new QCheckBox(QString::fromLatin1(text), this);
        box->setObjectName(QString::number(id));
        QObject::connect(box, &QCheckBox::clicked, this, [this] { optionsChanged(); });
        return box;
    };
    grid->addWidget(new QLabel(QStringLiteral("File: "), this), 0, 0);
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("1210"));
    // A file may be typed as well as browsed for; Add (or OK) makes it an entry.
    file_->setPlaceholderText(QStringLiteral("macro file to add"));
    grid->addWidget(file_, 0, 1, 1, 2);
    grid->addWidget(button("Add", 1319, [this] { addTyped(); }), 0, 3);
    grid->addWidget(button("Browse ....", 1318, [this] { browse(); }), 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Title:"), this), 1, 0);
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("1027"));
    QObject::connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (selected_ >= 0) {
            rows_[static_cast<std::size_t>(selected_)].title = text.toStdString();
            list_->topLevelItem(selected_)->setText(0, text);
        }
    });
    grid->addWidget(title_, 1, 1, 1, 3);
    targetLabel_ = new QLabel(QStringLiteral("Target:"), this);
    targetLabel_->setObjectName(QStringLiteral("1656"));
    grid->addWidget(targetLabel_, 2, 0);
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("1405"));
    QObject::connect(target_, &QComboBox::activated, this, [this] { targetChanged(); });
    grid->addWidget(target_, 2, 1, 1, 3);
    silent_ = check("Execute silently", 1622);
    inFolder_ = check("Execute in macro's directory (dodir)", 1623);
    ignoreErrors_ = check("Ignore errors", 1145);
    // Stored with the entry, but not offered.
    ignoreErrors_->setEnabled(false);
    ignoreErrors_->hide();
    showAll_ = check("Toolbar shows all macros", 1625);
    grid->addWidget(silent_, 3, 0, 1, 2);
    grid->addWidget(inFolder_, 3, 2, 1, 2);
    grid->addWidget(showAll_, 4, 0, 1, 2);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1621"));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // This signal also comes from changes made by code. Emptying the list reports a null item,
    // which gives row -1 and is ignored; selectRow sets selected_ before it moves the current
    // item, so its own change is not handled a second time.
    QObject::connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const int row = item != nullptr ? list_->indexOfTopLevelItem(item) : -1;
        if (row != selected_ && row >= 0)
            selectRow(row);
    });
    grid->addWidget(list_, 5, 0, 6, 4);
    grid->addWidget(button("Edit", 4,
                           [this] {
                               if (selected_ >= 0 && openFile)
                                   openFile(rows_[static_cast<std::size_t>(selected_)].file);
                           }),
                    5, 4);
    grid->addWidget(button("Up", 3, [this] { moveSelected(-1); }), 6, 4);
    grid->addWidget(button("Down", 6, [this] { moveSelected(1); }), 7, 4);
    grid->addWidget(button("DEL", 1028, [this] { deleteSelected(); }), 8, 4);
    grid->addWidget(button("Delete All", 1030, [this] { deleteAll(); }), 9, 4);
    QPushButton* ok = button("OK", 1, [this] { accept(); });
    // With auto-default off for the buttons, this is what makes Return reach accept.
    ok->setDefault(true);
    grid->addWidget(ok, 11, 3);
    grid->addWidget(button("Cancel", 2, [this] { reject(); }), 11, 4);
}

// The rows are read anew for each showing, so edits abandoned with Cancel do not come back.
int MacroLibEditDlg::run() {
    fill();
    return ui::execModal(*this);
}

void MacroLibEditDlg::fill() {
    rows_.clear();
    target_->clear();
    const bool targets = hasTargetColumn();
    targetLabel_->setVisible(targets);
    targetLabel_->setEnabled(targets);
    showAll_->setVisible(targets);
    showAll_->setEnabled(targets);
    target_->setVisible(targets);
    target_->setEnabled(targets);
    if (targets) {
        QStringList names{QString::fromLatin1(allTargets)};
        // Names are asked for by rising index until null comes back, so the function behind
        // targetName must end its list with null.
        for (int i = 0; const char* name = targetName(i); ++i)
            names << QString::fromLatin1(name);
        // The list is sorted; "- All targets" comes first.
        names.sort();
        target_->addItems(names);
        target_->setCurrentIndex(0);
    }
    // The dialog is reused: a showing without targets has one column less.
    list_->setColumnCount(targets ? 3 : 2);
    list_->setHeaderLabels(targets ? QStringList{"Title", "Target", "File"} : QStringList{"Title", "File"});
    if (library != nullptr)
        for (int i = 0, n = library->getCount(); i < n; ++i)
            rows_.push_back(
                {library->getTitle(i), library->getTargets(i), library->getFile(i), library->getOptions(i)});
    showRows();
    // With an empty library, row 0 is out of range, and selectRow resets the fields instead.
    selectRow(0);
}

// Rebuilds the list from rows_ in the same order, so that an item's index is its row's index. The
// old items are gone afterwards and no selection is restored; callers follow with selectRow.
void MacroLibEditDlg::showRows() {
    list_->clear();
    const int fileColumn = hasTargetColumn() ? 2 : 1;
    for (const Row& row : rows_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, qs(row.title));
        if (hasTargetColumn())
            item->setText(1, qs(row.target));
        item->setText(fileColumn, qs(row.file));
    }
    list_->header()->resizeSections(QHeaderView::ResizeToContents);
}

// Makes a row current and loads it into the fields. An index out of range, such as 0 with no rows
// or -1, means no selection: the fields are emptied, and "Execute in macro's directory" is checked
// because that is also what addRow gives a new row.
void MacroLibEditDlg::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        selected_ = -1;
        title_->clear();
        file_->clear();
        silent_->setChecked(false);
        ignoreErrors_->setChecked(false);
        inFolder_->setChecked(true);
        return;
    }
    // Set before setCurrentItem, whose signal handler compares against it.
    selected_ = row;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    list_->setCurrentItem(list_->topLevelItem(row));
    title_->setText(qs(r.title));
    file_->setText(qs(r.file));
    silent_->setChecked((r.options & IMacroLib::executeSilently) != 0);
    ignoreErrors_->setChecked((r.options & IMacroLib::ignoreErrors) != 0);
    inFolder_->setChecked((r.options & IMacroLib::inMacroFolder) != 0);
    // A row open to every target leaves the combo box as it was.
    if (hasTargetColumn() && (r.options & IMacroLib::tiedToTargets) != 0) {
        // findText gives -1 for a target that is no longer configured; the box then shows its
        // first item, while the row keeps its own target text.
        const int index = target_->findText(qs(r.target));
        target_->setCurrentIndex(index >= 0 ? index : 0);
    }
}

// Builds the option word of the selected row anew from the controls. "Execute silently" and the
// macro's directory give 1 + 4 = 5, and a chosen target adds 128 for 133. The hidden ignoreErrors_
// box takes part as well: selectRow loaded the bit into it, so a click on another box does not
// lose it.
void MacroLibEditDlg::optionsChanged() {
    if (selected_ < 0)
        return;
    std::uint32_t options = 0;
    if (silent_->isChecked())
        options |= IMacroLib::executeSilently;
    if (ignoreErrors_->isChecked())
        options |= IMacroLib::ignoreErrors;
    if (inFolder_->isChecked())
        options |= IMacroLib::inMacroFolder;
    const QString target = target_->currentText();
    if (hasTargetColumn() && !target.isEmpty() && target != QString::fromLatin1(allTargets))
        options |= IMacroLib::tiedToTargets;
    rows_[static_cast<std::size_t>(selected_)].options = options;
}

void MacroLibEditDlg::targetChanged() {
    if (selected_ < 0 || !hasTargetColumn())
        return;
    const QString target = target_->currentText();
    // The entry for all targets is only a label; the row stores it as an empty list, which is how
    // the library expresses it.
    const std::string text = target == QString::fromLatin1(allTargets) ? "" : target.toStdString();
    rows_[static_cast<std::size_t>(selected_)].target = text;
    list_->topLevelItem(selected_)->setText(1, qs(text));
    // The tiedToTargets bit depends on the target box, so the options are worked out again after
    // each choice.
    optionsChanged();
}

void MacroLibEditDlg::browse() {
    const QString folder = QDir::currentPath();
    // Until a file has been chosen, browsing starts at the file of the last row.
    if (browsePath.empty() && !rows_.empty())
        browsePath = rows_.back().file;
    QFileDialog dialog(this, QString(), qs(browsePath));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("mac"));
    dialog.setNameFilters({QStringLiteral("Macro Files (*.mac)"), QStringLiteral("All files (*)")});
    const bool chosen = ui::execModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The working directory is put back whatever the dialog did to it, since relative macro paths
    // are resolved against it.
    QDir::setCurrent(folder);
    if (!chosen)
        return;
    browsePath = dialog.selectedFiles().front().toStdString();
    addRow(browsePath, macroBaseName(browsePath));
}

// Appends a row and selects it. It starts with the macro folder option (4); when there is a
// current target, the row is tied to it and the options become 4 + 128 = 132.
void MacroLibEditDlg::addRow(const std::string& file, const std::string& title) {
    Row row{title, {}, file, IMacroLib::inMacroFolder};
    if (hasTargetColumn())
        if (const char* current = targetName(-1)) {
            row.target = current;
            row.options |= IMacroLib::tiedToTargets;
        }
    rows_.push_back(row);
    showRows();
    selectRow(static_cast<int>(rows_.size()) - 1);
}

// Also false, after a message, when the name is not that of a regular file. accept relies on this
// to keep the dialog open.
bool MacroLibEditDlg::addTyped() {
    const std::string file = file_->text().trimmed().toStdString();
    if (file.empty())
        return false;
    // A browsed file exists; a typed one is checked as well, so that no button runs a macro that is not
    // there (a folder, a device or a pipe is no macro either).
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, error)) {
        ui::messageBox(this, {"Cannot find macro " + file, windowTitle().toStdString(),
                              platform::MessageButtons::Ok, platform::MessageIcon::Warning});
        return false;
    }
    // A title typed while no entry was selected belongs to the new one; otherwise it is named as a
    // browsed file is.
    const std::string typedTitle = title_->text().trimmed().toStdString();
    addRow(file, selected_ < 0 && !typedTitle.empty() ? typedTitle : macroBaseName(file));
    return true;
}

void MacroLibEditDlg::moveSelected(int by) {
    const int to = selected_ + by;
    // selected_ needs its own test: with nothing selected, moving down gives -1 + 1 = 0, which
    // would pass as a valid position.
    if (selected_ < 0 || to < 0 || to >= static_cast<int>(rows_.size()))
        return;
    std::swap(rows_[static_cast<std::size_t>(selected_)], rows_[static_cast<std::size_t>(to)]);
    showRows();
    selectRow(to);
}

void MacroLibEditDlg::deleteSelected() {
    if (selected_ < 0)
        return;
    const int row = selected_;
    rows_.erase(rows_.begin() + row);
    showRows();
    // The row that moves up into the gap is selected, or the new last one: deleting row 2 of three
    // gives min(2, 1) = 1. Deleting the only row gives -1, which clears the fields.
    selectRow(std::min(row, static_cast<int>(rows_.size()) - 1));
}

void MacroLibEditDlg::deleteAll() {
    rows_.clear();
    showRows();
    // No row is left, so this empties the fields. The emptied File field also keeps accept from
    // adding the last shown file again.
    selectRow(0);
}

void MacroLibEditDlg::accept() {
    // A file typed but not yet added is what the user asks OK to keep.
    const std::string typed = file_->text().trimmed().toStdString();
    // The File field normally shows the selected row's file, so only a text that differs from it
    // counts as newly typed. If it cannot be added, the dialog stays open and the library is
    // untouched.
    if (!typed.empty() && (selected_ < 0 || rows_[static_cast<std::size_t>(selected_)].file != typed) &&
        !addTyped())
        return;
    if (library != nullptr) {
        // The counts are compared first, and the loop stops at the first difference.
        bool same = static_cast<int>(rows_.size()) == library->getCount();
        for (int i = 0; same && i < static_cast<int>(rows_.size()); ++i) {
            const Row& row = rows_[static_cast<std::size_t>(i)];
            same = row.title == library->getTitle(i) && row.file == library->getFile(i) &&
                   row.options == library->getOptions(i) &&
                   (!hasTargetColumn() || row.target == library->getTargets(i));
        }
        if (!same) {
            // The library is emptied and refilled in row order, which carries over moves and
            // deletions along with edits. add takes no targets, so they follow in a second call
            // with the index it returned.
            library->remove(-1);
            for (const Row& row : rows_) {
                const int index = library->add(row.file.c_str(), row.title.c_str(), row.options);
                if (hasTargetColumn() && (row.options & IMacroLib::tiedToTargets) != 0)
                    library->setTargets(index, row.target.c_str());
            }
        }
    }
    QDialog::accept();
}
