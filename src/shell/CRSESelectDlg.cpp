#include "shell/CRSESelectDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "KivManager/RseFileHeader.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

constexpr const char* errorPrefix = "ERROR: ";

} // namespace

CRSESelectDlg::CRSESelectDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Register Set"));
    name_ = new KivComboBoxHist(this);
    ui::setControlId(name_, IDC_NAME);
    name_->setEditable(true);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    ui::setControlId(browse, IDC_BROWSE);
    description_ = new QLineEdit(this);
    ui::setControlId(description_, IDC_DESCRIPTION);
    auto* clear = new QPushButton(QStringLiteral("ClearHist"), this);
    ui::setControlId(clear, IDC_CLEARHIST);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok_, IDOK_BUTTON);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDCANCEL_BUTTON);

    auto* nameRow = new QGridLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name: "), this), 0, 0);
    nameRow->addWidget(name_, 0, 1);
    nameRow->addWidget(browse, 0, 2);
    nameRow->setColumnStretch(1, 1);
    auto* group = new QGroupBox(QStringLiteral("Description"), this);
    (new QVBoxLayout(group))->addWidget(description_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // Only a file the user picks from the list is read again: OK moves the typed name to the top of the
    // history, which changes the current entry too, and reading the file then would replace the
    // description the user just wrote.
    connect(name_, &QComboBox::activated, this, [this] { checkFile(); });
    connect(browse, &QPushButton::clicked, this, [this] { onBrowse(); });
    connect(clear, &QPushButton::clicked, this, [this] { name_->clearHistory(); });
    connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string CRSESelectDlg::description() const {
    return description_->text().toStdString();
}

void CRSESelectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_)
        return;
    started_ = true;
    name_->loadHistory();
    checkFile();
    if (load)
        description_->setEnabled(false);
    else
        ok_->setText(QStringLiteral("Save"));
}

void CRSESelectDlg::checkFile() {
    std::string name;
    name_->getText(name);
    description_->setText(QString::fromStdString(rseFileDescription(name, load)));
}

void CRSESelectDlg::onBrowse() {
    if (name_->browse(load) != 0)
        checkFile();
}

void CRSESelectDlg::accept() {
    // Enter in the name field shows the description of what was typed instead of closing.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && (focus == name_ || name_->isAncestorOf(focus))) {
        checkFile();
        return;
    }
    const std::string text = description();
    if (text.starts_with(errorPrefix)) {
        ui::messageBox(this, {text, "", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    // Puts the name on top of the history and saves it.
    name_->unloadHistory();
    QDialog::accept();
}
