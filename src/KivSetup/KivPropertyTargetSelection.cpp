/*
 * Shows the rows of a TargetSelectionModel and turns clicks into calls on it. Control runs from a
 * button through run() into the model, which can call back through SheetHost, and ends in
 * showRows(), which redraws list, check box and buttons from the model's state. The selected row
 * travels from list to model in the currentItemChanged handler and back in showRows(). A sheet has
 * to be given with setSheet() before an operation can press its OK.
 */
#include "KivPropertyTargetSelection.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "KivSetupDialogs.h"
#include "KivSetupWindows.h"
#include "ui/DialogControls.h"
#include "ui/WaitCursor.h"
#include "ui/WrappingCheckBox.h"

// Forwards to the GUI manager's host and presses the sheet's OK itself.
class KivPropertyTargetSelection::SheetHost : public TargetSelectionHost {
public:
    SheetHost(KivPropertyTargetSelection& page, TargetSelectionHost* outer) : page_(page), outer_(outer) {}
    // With no outer host the GUI counts as available, and the window, macro and target calls below
    // do nothing.
    bool guiAvailable() override { return outer_ == nullptr || outer_->guiAvailable(); }
    void closeWindows(const std::string& pattern) override {
        if (outer_ != nullptr)
            outer_->closeWindows(pattern);
    }
    void openWindow(const std::string& name) override {
        if (outer_ != nullptr)
            outer_->openWindow(name);
    }
    void prepareTargetMacro(const std::string& target) override {
        if (outer_ != nullptr)
            outer_->prepareTargetMacro(target);
    }
    void activeTargetsChanged(const std::string& current) override {
        if (outer_ != nullptr)
            outer_->activeTargetsChanged(current);
    }
    void clearCurrentTarget() override {
        if (outer_ != nullptr)
            outer_->clearCurrentTarget();
    }
    // Looks at page_.sheet_ at the time of the call, so a sheet set after construction is found.
    // False means there was no sheet to press.
    bool pressSheetOk() override {
        if (page_.sheet_ == nullptr)
            return false;
        if (auto* dialog = qobject_cast<QDialog*>(page_.sheet_))
            dialog->accept();
        else
            page_.sheet_->close();
        return true;
    }

private:
    KivPropertyTargetSelection& page_;
    TargetSelectionHost* outer_;
};

namespace {

// The disc is dark green for an active row and grey for an inactive one. showRows() also stores
// the state under ImageRole, where it can be read back as a number.
QIcon stateImage(bool active) {
    QPixmap image(16, 16);
    image.fill(QColor(0, 255, 128));
    QPainter painter(&image);
    painter.setBrush(active ? QColor(0, 160, 0) : QColor(160, 160, 160));
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(image);
}

} // namespace

KivPropertyTargetSelection::KivPropertyTargetSelection(TargetSelectionHost* host, QWidget* parent)
    : QWidget(parent), sheetHost_(std::make_unique<SheetHost>(*this, host)) {
    setWindowTitle(QStringLiteral("Target Selection"));
    // The model is handed *sheetHost_, so the host has to exist first. As the member declared
    // earlier it is also destroyed after the model.
    model_ =
        std::make_unique<TargetSelectionModel>(programSetupDialogs(), &programSetupWindows(), *sheetHost_);
    list_ = new QTreeWidget(this);
    ui::setControlId(list_, IDC_TARGETS);
    list_->setHeaderLabels({QStringLiteral("Target")});
    list_->setColumnWidth(0, 150);
    list_->setRootIsDecorated(false);
    struct Button {
        int id;
        const char* text;
        void (TargetSelectionModel::*operation)();
    };
    // The order matters: entry i becomes buttons_[i + 1], and showButtons() goes by the same
    // positions. IDC_DELETE is entry 0, so it is buttons_[1] and follows states.remove.
    static constexpr Button table[] = {
        {IDC_DELETE, "Delete target ...", &TargetSelectionModel::remove},
        {IDC_ACTIVATE, "Activate target", &TargetSelectionModel::activate},
        {IDC_DEACTIVATE, "Deactivate target", &TargetSelectionModel::deactivate},
        {IDC_CONFIGURE, "Configure target ...", &TargetSelectionModel::configure},
        {IDC_STARTUP, "Configure startup ...", &TargetSelectionModel::configureStartup},
    };
    auto* add = new QPushButton(QStringLiteral("Add target..."), this);
    ui::setControlId(add, IDC_ADD);
    buttons_[0] = add;
    auto* column = new QVBoxLayout;
    column->addWidget(add);
    for (std::size_t i = 0; i < std::size(table); ++i) {
        auto* button = new QPushButton(QString::fromUtf8(table[i].text), this);
        ui::setControlId(button, table[i].id);
        buttons_[i + 1] = button;
        column->addWidget(button);
        const auto operation = table[i].operation;
        connect(button, &QPushButton::clicked, this, [this, operation] { run(operation); });
    }
    column->addStretch();
    // Its sentence wraps, so that the sheet fits a small screen with its buttons in sight.
    doNotActivate_ = new ui::WrappingCheckBox(
        QStringLiteral(
            "I want to activate a desired target manually each time the debugger starts (otherwise the "
            "debugger will automatically connect to the last used target)."),
        this);
    ui::setControlId(doNotActivate_, IDC_DO_NOT_ACTIVATE);
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(column);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(doNotActivate_);

    // Adding does not go through run(), which returns early when no row is selected: the first
    // target has to be added to an empty list.
    connect(add, &QPushButton::clicked, this, [this] {
        const bool added = model_->add();
        showRows();
        if (!added)
            list_->setFocus();
    });
    // Without a current item the index is -1, which the model receives as the selection.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
        model_->selectRow(list_->indexOfTopLevelItem(list_->currentItem()));
        showButtons();
    });
    // clicked comes from the user alone. The setChecked() in showRows() does not emit it, so
    // showing the model's value does not write it back.
    connect(doNotActivate_, &QCheckBox::clicked, this, [this](bool on) { model_->setDoNotActivate(on); });

    // Comes after all controls exist, because showRows() touches the list, the check box and all
    // six buttons.
    model_->create();
    showRows();
}

// Defined here because the unique_ptr to SheetHost needs the complete class to delete it, and the
// header only declares it.
KivPropertyTargetSelection::~KivPropertyTargetSelection() = default;

void KivPropertyTargetSelection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshTargetList();
}

int KivPropertyTargetSelection::refreshTargetList() {
    const int count = model_->refresh();
    showRows();
    return count;
}

void KivPropertyTargetSelection::selectTargetRow(const std::string& name) {
    model_->selectTargetRow(name);
    showRows();
}

void KivPropertyTargetSelection::run(void (TargetSelectionModel::*operation)()) {
    if (model_->selected() < 0)
        return;
    {
        // The inner block restores the cursor before the rows are redrawn.
        ui::WaitCursor wait;
        (model_.get()->*operation)();
    }
    showRows();
}

void KivPropertyTargetSelection::showRows() {
    // Without the blocker, clear() and setCurrentItem() would emit currentItemChanged, and its
    // handler would overwrite the model's selection while the list is half built.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const TargetSelectionRow& row : model_->rows()) {
        auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(row.text)});
        item->setIcon(0, stateImage(row.active));
        item->setData(0, ImageRole, row.active ? 1 : 0);
    }
    if (model_->selected() >= 0) {
        list_->setCurrentItem(list_->topLevelItem(model_->selected()));
        list_->scrollToItem(list_->currentItem());
    }
    doNotActivate_->setChecked(model_->doNotActivate());
    showButtons();
}

void KivPropertyTargetSelection::showButtons() {
    const TargetSelectionModel::Buttons states = model_->buttons();
    // Same order as buttons_: add first, then the constructor's table.
    const bool enabled[] = {states.add,        states.remove,    states.activate,
                            states.deactivate, states.configure, states.startup};
    for (std::size_t i = 0; i < std::size(enabled); ++i)
        buttons_[i]->setEnabled(enabled[i]);
}
