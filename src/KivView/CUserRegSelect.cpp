/*
 * Asks for the file in which changed user registers are to be saved. The caller prepares the
 * history box and fileName before the first show; accept() writes the name and the do-not-ask
 * choice back. Both stay as they were when the user declines.
 */
#include "KivView/CUserRegSelect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

CUserRegSelect::CUserRegSelect(QWidget* parent)
    : QDialog(parent), name_(new KivComboBoxHist(this)),
      doNotAsk_(
          new QCheckBox(QStringLiteral("Do not ask and always save to this file in this session"), this)),
      doNotSave_(new QPushButton(QStringLiteral("Do not save\nthis time"), this)) {
    setWindowTitle(QStringLiteral("Select User Register file to save changed registers"));
    ui::setControlId(name_, IDC_NAME);
    name_->setEditable(true);
    ui::setControlId(doNotAsk_, IDC_DO_NOT_ASK);
    ui::setControlId(doNotSave_, 2);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    ui::setControlId(save, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    ui::setControlId(browse, IDC_BROWSE);
    auto* clear = new QPushButton(QStringLiteral("ClearHist"), this);
    ui::setControlId(clear, IDC_CLEARHIST);
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name: "), this));
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(browse);
    layout->addLayout(nameRow);
    layout->addWidget(doNotAsk_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(doNotSave_);
    layout->addLayout(buttons);
    // Goes through the accept() override, which collects the values before the dialog ends.
    connect(save, &QPushButton::clicked, this, [this] { accept(); });
    connect(doNotSave_, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] { name_->browse(false); });
    connect(clear, &QPushButton::clicked, this, [this] { name_->clearHistory(); });
    // Always saving and not saving this time exclude each other, so checking the box disables the
    // declining button and unchecking it enables the button again.
    connect(doNotAsk_, &QCheckBox::toggled, this, [this](bool on) { doNotSave_->setEnabled(!on); });
}

void CUserRegSelect::showEvent(QShowEvent* event) {
    // The history is loaded once, at the first show, so its storage has to be set by then.
    if (!started_) {
        started_ = true;
        name_->loadHistory();
        // Applied after loadHistory so that the caller's name is the one shown; an empty name
        // leaves the text as the history load left it.
        if (!fileName.empty())
            name_->setEditText(QString::fromStdString(fileName));
    }
    QDialog::showEvent(event);
}

void CUserRegSelect::accept() {
    name_->getText(fileName);
    doNotAsk = doNotAsk_->isChecked();
    // Runs on acceptance only: declining the dialog does not reach unloadHistory.
    name_->unloadHistory();
    QDialog::accept();
}
