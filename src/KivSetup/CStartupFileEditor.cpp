/*
 * Edits a start-up configuration file through a two-level tree, with sections above and their
 * lines below. Changes go to file_ first and showTree() then rebuilds the tree from it, so a
 * position in the tree is also a position in file_. path_ and loadedTitle_ record the last load;
 * onOk() compares them with the combo box and the current title to decide whether to load or save
 * before closing. Choosers and clock come from services_: an unset chooser counts as cancelled,
 * but now must be set.
 */
#include "CStartupFileEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "StartupSelect.h"
#include "ui/CComboBoxHist.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

constexpr int KindRole = Qt::UserRole + 1;

} // namespace

// The controls must exist before a file is loaded, because showTree() writes to the tree, the
// title and the buttons. If the first file fails to load, its name stays in the combo box while
// path_ is empty, so OK tries it again.
CStartupFileEditor::CStartupFileEditor(StartupTarget* target, const std::string& file,
                                       const std::vector<std::string>& history, Services services,
                                       QWidget* parent)
    : QDialog(parent), target_(target), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Configuration file management"));
    makeControls(file, history);
    const Buttons buttons = makeButtons();
    layOut(buttons);
    connectTreeAndChecks();
    connectItemButtons(buttons);
    connectFileButtons(buttons);

    if (!file.empty())
        loadFile(file, true);
    showTree();
}

void CStartupFileEditor::makeControls(const std::string& file, const std::vector<std::string>& history) {
    tree_ = new QTreeWidget(this);
    ui::setControlId(tree_, IDC_TREE);
    tree_->setHeaderHidden(true);
    combo_ = new QComboBox(this);
    ui::setControlId(combo_, IDC_FILE);
    combo_->setEditable(true);
    ui::offerCompletions(*combo_);
    for (const std::string& entry : history)
        combo_->addItem(QString::fromStdString(entry));
    // Set after the items are added, since the first item put into an empty combo box becomes
    // current and would replace the text.
    combo_->setEditText(QString::fromStdString(file));
    title_ = new QLineEdit(this);
    ui::setControlId(title_, IDC_TITLE);
    expanded_ = new QCheckBox(QStringLiteral("Show expanded"), this);
    ui::setControlId(expanded_, IDC_EXPANDED);
    expanded_->setChecked(true);
    reset_ = new QCheckBox(QStringLiteral("Reset CPU"), this);
    ui::setControlId(reset_, IDC_RESET);
}

CStartupFileEditor::Buttons CStartupFileEditor::makeButtons() {
    Buttons buttons;
    auto button = [this](int id, const char* text) {
        auto* made = new QPushButton(QString::fromUtf8(text), this);
        ui::setControlId(made, id);
        // QDialog makes its push buttons auto-default, so Enter in a text field would otherwise
        // click one of them.
        made->setAutoDefault(false);
        return made;
    };
    buttons.browse = button(IDC_BROWSE, "...");
    up_ = button(IDC_UP, "Up");
    down_ = button(IDC_DOWN, "Down");
    del_ = button(IDC_DEL, "DEL");
    buttons.makeNew = button(IDC_NEW, "New");
    buttons.addDef = button(IDC_ADD_DEF, "Add DEF file");
    buttons.macro = button(IDC_MACRO, "Macro file ...");
    buttons.windows = button(IDC_WINDOWS, "Windows ...");
    buttons.saveAs = button(IDC_SAVE_AS, "Save as ...");
    buttons.clear = button(IDC_CLEAR_HIST, "ClearHist");
    buttons.ok = button(IDC_OK, "OK");
    buttons.cancel = button(IDC_CANCEL, "Cancel");
    return buttons;
}

void CStartupFileEditor::layOut(const Buttons& buttons) {
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), this));
    fileRow->addWidget(combo_, 1);
    fileRow->addWidget(buttons.browse);
    fileRow->addWidget(buttons.clear);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("Title: "), this));
    titleRow->addWidget(title_, 1);
    auto* side = new QVBoxLayout;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{expanded_, reset_, up_, down_, del_, buttons.makeNew, buttons.addDef,
                                         buttons.macro, buttons.windows, buttons.saveAs})
        side->addWidget(widget);
    side->addStretch();
    side->addWidget(buttons.ok);
    side->addWidget(buttons.cancel);
    auto* body = new QHBoxLayout;
    body->addWidget(tree_, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(titleRow);
    layout->addLayout(body);
}

void CStartupFileEditor::connectTreeAndChecks() {
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { showButtons(); });
    // textEdited reports typing only, so the setText() in showTree() does not come back here. This
    // handler leaves file_.modified alone; onOk() finds a changed title by comparing it with
    // loadedTitle_.
    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& text) { file_.title = text.toStdString(); });
    connect(expanded_, &QCheckBox::clicked, this,
            [this](bool on) { on ? tree_->expandAll() : tree_->collapseAll(); });
    connect(reset_, &QCheckBox::clicked, this, [this](bool on) {
        file_.setReset(on, services_.now());
        showTree();
    });
}

// The buttons that change the chosen item or add one.
void CStartupFileEditor::connectItemButtons(const Buttons& buttons) {
    connect(up_, &QPushButton::clicked, this,
            [this] { edit([this](StartupCfgItem& item) { return file_.moveUp(item); }); });
    connect(down_, &QPushButton::clicked, this,
            [this] { edit([this](StartupCfgItem& item) { return file_.moveDown(item); }); });
    connect(del_, &QPushButton::clicked, this, [this] {
        edit([this](StartupCfgItem& item) {
            std::string message = file_.remove(item);
            if (message.empty())
                item = {};
            // The old position now belongs to another item or to none; clearing it makes edit()
            // fall back to the first section.
            return message;
        });
    });
    connect(buttons.makeNew, &QPushButton::clicked, this, [this] {
        file_.makeNew(services_.now());
        showTree();
    });
    connect(buttons.addDef, &QPushButton::clicked, this, [this] {
        std::string def;
        if (services_.chooseDefFile && services_.chooseDefFile(def) && !def.empty()) {
            file_.addDefFile(def);
            showTree();
        }
    });
}

// The buttons that choose files, save and close.
void CStartupFileEditor::connectFileButtons(const Buttons& buttons) {
    connect(buttons.macro, &QPushButton::clicked, this, [this] {
        const std::string current = file_.currentMacro();
        // The start folder is tried before the program folder, and if neither has the file the
        // chooser gets the bare name. With "a.mac" present only in the program folder, initial
        // becomes programFolder + "/a.mac".
        std::string initial = current;
        for (const std::string& candidate :
             {services_.startFolder + "/" + current, services_.programFolder + "/" + current})
            if (QFileInfo::exists(QString::fromStdString(candidate))) {
                initial = candidate;
                break;
            }
        std::string chosen;
        if (services_.chooseMacro && services_.chooseMacro(initial, chosen)) {
            file_.setMacro(startupMacroPath(chosen, services_.programFolder, services_.startFolder));
            showTree();
        }
    });
    connect(buttons.windows, &QPushButton::clicked, this, [this] {
        std::vector<std::string> entries;
        // Without a target or a placement lookup nothing is asked and setWindows() gets an empty
        // list; a cancelled choice returns before that call and leaves file_ alone.
        if (target_ != nullptr && services_.hasPlacement) {
            entries = startupWindowEntries(target_->name(), services_.hasPlacement);
            if (!services_.chooseWindows || !services_.chooseWindows(entries))
                return;
        }
        file_.setWindows(entries);
        showTree();
    });
    connect(buttons.saveAs, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons.browse, &QPushButton::clicked, this, [this] {
        std::string path;
        if (services_.chooseOpen && services_.chooseOpen(path)) {
            combo_->setEditText(QString::fromStdString(path));
            loadFile(path, false);
        }
    });
    connect(buttons.clear, &QPushButton::clicked, this, [this] {
        // clear() empties the edit field along with the items, so the text is kept and put back.
        const QString current = combo_->currentText();
        combo_->clear();
        combo_->setEditText(current);
    });
    connect(buttons.ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads path into file_ and redraws, whether or not it worked, before any message appears. On
// failure path_ becomes empty, so it differs from any name in the combo box and onOk() loads
// again. opening selects the wording and icon used for the constructor's file.
bool CStartupFileEditor::loadFile(const std::string& path, bool opening) {
    const std::string error = file_.load(path);
    path_ = error.empty() ? path : std::string();
    loadedTitle_ = file_.title;
    showTree();
    if (error.empty())
        return true;
    ui::messageBox(this,
                   {error, opening ? "Cannot open configuration file" : "", platform::MessageButtons::Ok,
                    opening ? platform::MessageIcon::Error : platform::MessageIcon::None});
    return false;
}

// Rebuilds the tree from file_ and restores the selection by position, not by text. With three
// sections left, a kept {3, 0} is out of range and becomes {0, -1}, the first section. The blocker
// lasts until the function returns, so showButtons() is not run on a half-built tree; select()
// calls it at the end.
void CStartupFileEditor::showTree() {
    const StartupCfgItem keep = selectedItem();
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    for (const StartupCfgSection& section : file_.sections) {
        auto* item = new QTreeWidgetItem(tree_, {QString::fromUtf8(StartupCfgFile::nameOf(section.kind))});
        item->setData(0, KindRole, section.kind);
        for (const std::string& line : section.lines)
            (new QTreeWidgetItem(item, {QString::fromStdString(line)}))
                ->setData(0, KindRole, section.kind | 0x8000);
    }
    if (expanded_->isChecked())
        tree_->expandAll();
    title_->setText(QString::fromStdString(file_.title));
    select(keep.valid() && keep.section < static_cast<int>(file_.sections.size()) ? keep
                                                                                  : StartupCfgItem{0, -1});
}

// Turns the current row into section and line numbers, with line -1 for a section row: the second
// line of the third section gives {2, 1}, the section itself {2, -1}.
StartupCfgItem CStartupFileEditor::selectedItem() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return {};
    if (item->parent() == nullptr)
        return {tree_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)), -1};
    return {tree_->indexOfTopLevelItem(item->parent()),
            item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item))};
}

// A line number past the end of its section makes child() return null, which leaves no row
// selected; so does {0, -1} on an empty tree. The direct call of showButtons() is needed because
// showTree() calls this with the tree's signals blocked.
void CStartupFileEditor::select(StartupCfgItem item) {
    QTreeWidgetItem* section = item.valid() ? tree_->topLevelItem(item.section) : nullptr;
    QTreeWidgetItem* chosen = section != nullptr && item.line >= 0 ? section->child(item.line) : section;
    tree_->setCurrentItem(chosen);
    showButtons();
}

void CStartupFileEditor::showButtons() {
    const StartupCfgItem item = selectedItem();
    up_->setEnabled(file_.canMoveUp(item));
    down_->setEnabled(file_.canMoveDown(item));
    del_->setEnabled(file_.canRemove(item));
    // Taken from file_ rather than from the last click, so the box also follows a load or a
    // removed section.
    reset_->setChecked(file_.find(StartupCfgFile::Reset) >= 0);
}

void CStartupFileEditor::refuse(const std::string& message) {
    ui::messageBox(this, {message, "", platform::MessageButtons::Ok, platform::MessageIcon::None});
}

// Runs one change on the selected item. change returns an empty string on success and may rewrite
// item to its new position; any other text is shown as a refusal and nothing is redrawn.
// showTree() restores the old position, so select() must come after it for the selection to follow
// the item.
void CStartupFileEditor::edit(const std::function<std::string(StartupCfgItem&)>& change) {
    StartupCfgItem item = selectedItem();
    const std::string message = change(item);
    if (!message.empty()) {
        refuse(message);
        return;
    }
    showTree();
    select(item.valid() ? item : StartupCfgItem{0, -1});
}

// Returns true only when the file was written and then loaded again. The reload sets path_ and
// loadedTitle_ to the saved file, so onOk() does not take the new name or title for a further
// change.
bool CStartupFileEditor::save() {
    if (file_.empty()) {
        refuse("No data to save");
        return false;
    }
    std::string path;
    if (!services_.chooseSave || !services_.chooseSave(path))
        return false;
    if (const std::string error = file_.save(path, services_.now()); !error.empty()) {
        refuse(error);
        return false;
    }
    combo_->setEditText(QString::fromStdString(path));
    return loadFile(path, false);
}

// Closes only with a loaded file that is not empty and has no unsaved change. While the file box
// has the focus, OK just loads the typed name and keeps the dialog open.
void CStartupFileEditor::onOk() {
    if (combo_->hasFocus()) {
        loadFile(combo_->currentText().toStdString(), false);
        return;
    }
    const std::string chosen = combo_->currentText().toStdString();
    if (chosen != path_ && !loadFile(chosen, false))
        return;
    if (file_.empty())
        return;
    if ((file_.modified || file_.title != loadedTitle_) && !save())
        return;
    // Read again because save() may have put another path in the box: opened as "a.cfg" and saved
    // as "b.cfg", the target gets "b.cfg".
    const QString text = combo_->currentText();
    if (combo_->findText(text) < 0)
        combo_->insertItem(0, text);
    if (target_ != nullptr)
        target_->writeText("ConfigFile", text.toStdString());
    accept();
}
