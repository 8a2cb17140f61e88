/*
 * Lets the user choose a start-up configuration; StartupFileSelectModel holds the choice, the
 * selected entry and the texts, and this window displays them. Handlers pass the user's input to
 * the model first, then showState() asks it which controls to enable. fillTree() rebuilds the tree
 * from the model's groups, and OK closes the window only if the model agrees.
 */
#include "CStartupFileSelect.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "StartupSelect.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

// makeFileControls() hides choices_[2], so makeChoices() must run before it, and layOut() needs
// the widgets of all three make functions. The model is shown before the handlers are connected,
// so filling the controls does not write back to it.
CStartupFileSelect::CStartupFileSelect(StartupFileSelectModel& model, StartupSelectUi& chooser,
                                       QWidget* parent)
    : QDialog(parent), model_(model), chooser_(chooser) {
    setWindowTitle(QStringLiteral("Startup Configuration Selection"));
    setSizeGripEnabled(true);
    QButtonGroup* group = makeChoices();
    makeFileControls();
    QPushButton* cancel = makeButtons();
    layOut(cancel);
    showModel();
    connectChoicesAndTree(group);
    connectMacroAndAdvanced();
    connect(ok_, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    showState();
}

QButtonGroup* CStartupFileSelect::makeChoices() {
    const struct {
        int id;
        const char* text;
    } radios[] = {
        {IDC_OWN, "My board is not listed - I want to create my own board configuration."},
        {IDC_PREDEFINED, "Please select one of the predefined board configurations."},
        {IDC_MACRO, "Use the following macro file when starting the debugger"},
    };
    auto* group = new QButtonGroup(this);
    // The loop index is both the place in choices_ and the button's id in the group, so idClicked
    // hands setChoice() the same 0 to 2 that showModel() uses to check a button.
    for (int i = 0; i < 3; ++i) {
        choices_[i] = new QRadioButton(QString::fromUtf8(radios[i].text), this);
        ui::setControlId(choices_[i], radios[i].id);
        group->addButton(choices_[i], i);
    }
    return group;
}

void CStartupFileSelect::makeFileControls() {
    tree_ = new QTreeWidget(this);
    ui::setControlId(tree_, IDC_TREE);
    tree_->setHeaderHidden(true);
    file_ = new QLineEdit(this);
    ui::setControlId(file_, IDC_FILE);
    file_->setReadOnly(true);
    advanced_ = new QPushButton(QStringLiteral("Advanced ..."), this);
    ui::setControlId(advanced_, IDC_ADVANCED);
    advanced_->hide();
    macro_ = new QLineEdit(this);
    ui::setControlId(macro_, IDC_MACRO_EDIT);
    browse_ = new QPushButton(QStringLiteral("..."), this);
    ui::setControlId(browse_, IDC_MACRO_BROWSE);
    // The macro choice belongs to the template but is not offered.
    choices_[2]->hide();
    macro_->hide();
    browse_->hide();
}

// Returns the Cancel button.
QPushButton* CStartupFileSelect::makeButtons() {
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok_, IDC_OK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    return cancel;
}

void CStartupFileSelect::layOut(QPushButton* cancel) {
    auto* box = new QGroupBox(
        QStringLiteral("Available Predefined Configurations (sorted by processor manufacturer)"), this);
    ui::setControlId(box, 1657);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(tree_);
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("File:"), this);
    ui::setControlId(fileLabel, 1492);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(advanced_);
    boxLayout->addLayout(fileRow);
    // Both widgets of this row are hidden, and a layout gives hidden widgets no room.
    auto* macroRow = new QHBoxLayout;
    macroRow->addWidget(macro_, 1);
    macroRow->addWidget(browse_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(choices_[0]);
    layout->addWidget(choices_[1]);
    layout->addWidget(box, 1);
    layout->addWidget(choices_[2]);
    layout->addLayout(macroRow);
    layout->addLayout(buttons);
}

void CStartupFileSelect::showModel() {
    fillTree();
    choices_[model_.choice()]->setChecked(true);
    macro_->setText(QString::fromStdString(model_.macroText));
    file_->setText(QString::fromStdString(model_.fileText));
}

void CStartupFileSelect::connectChoicesAndTree(QButtonGroup* group) {
    connect(group, &QButtonGroup::idClicked, this, [this](int choice) {
        model_.setChoice(choice);
        showState();
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Group rows carry -1 and count as no entry, just like an empty selection: a click on a
        // group label calls selectEntry(-1), a click on an entry stored with 4 calls
        // selectEntry(4). The file text is fetched from the model after that.
        model_.selectEntry(item != nullptr ? item->data(0, IndexRole).toInt() : -1);
        file_->setText(QString::fromStdString(model_.fileText));
        showState();
    });
}

void CStartupFileSelect::connectMacroAndAdvanced() {
    connect(macro_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.macroText = text.toStdString();
        showState();
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        std::string chosen;
        if (chooser_.chooseStartupMacro(model_.macroInitialFile(), chosen)) {
            // setText() does not send textEdited, so the model has to be given the chosen name
            // here.
            model_.macroText = chosen;
            macro_->setText(QString::fromStdString(chosen));
        }
        showState();
    });
    connect(advanced_, &QPushButton::clicked, this, [this] {
        chooser_.runStartupFileEditor(model_);
        // The editor may have written or renamed configurations of the folder.
        model_.refreshConfigs();
        // The refresh has to come first, as fillTree() takes the groups from the model. The tree's
        // signals are blocked while it is filled, so the file text and the enabled states are
        // updated directly afterwards.
        fillTree();
        file_->setText(QString::fromStdString(model_.fileText));
        showState();
    });
}

// Rebuilds the tree and makes the model's selected entry current. Without the blocker, clear()
// would report that the current row is gone, the handler would call selectEntry(-1), and the
// comparison with selected() would come too late. Only entries are compared, so a group row is
// never made current here.
void CStartupFileSelect::fillTree() {
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    for (const StartupConfigGroup& node : model_.groups()) {
        auto* item = new QTreeWidgetItem(tree_, {QString::fromStdString(node.label)});
        item->setData(0, IndexRole, -1);
        for (const auto& [text, index] : node.entries) {
            auto* entry = new QTreeWidgetItem(item, {QString::fromStdString(text)});
            entry->setData(0, IndexRole, index);
            if (index == model_.selected())
                tree_->setCurrentItem(entry);
        }
    }
    tree_->expandAll();
}

// Has to follow a change to the model, since the model alone decides what is enabled.
void CStartupFileSelect::showState() {
    tree_->setEnabled(model_.treeEnabled());
    macro_->setEnabled(model_.macroEnabled());
    browse_->setEnabled(model_.macroEnabled());
    advanced_->setEnabled(model_.advancedEnabled());
    ok_->setEnabled(model_.okEnabled());
}

// When the model refuses, it supplies the caption and message shown here, and the window stays
// open for another choice.
void CStartupFileSelect::onOk() {
    std::string caption, message;
    if (model_.ok(caption, message)) {
        accept();
        return;
    }
    ui::messageBox(this, {message, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
}
