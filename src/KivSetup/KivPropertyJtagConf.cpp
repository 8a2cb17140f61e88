/*
 * Lays out the page and passes its state to and from a JtagChainChoice, which decides what is
 * chosen, enabled and listed. Each user action reads the controls into the choice, calls one of
 * its methods and shows the outcome with toControls(). The opener must fill the choice before
 * onInitDialog() opens it.
 */
#include "KivPropertyJtagConf.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/DefManager.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

KivPropertyJtagConf::KivPropertyJtagConf(std::string programFolder, QWidget* parent)
    : QWidget(parent), folder_(programFolder.empty() ? defProgramFolder() : std::move(programFolder)),
      choice_(folder_, [this](const std::string& text, const std::string& caption) {
          ui::messageBox(this, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
      }) {
    setWindowTitle(QString::fromUtf8(Title));
    single_ = new QRadioButton(QStringLiteral("Only One Device on JTAG Chain"), this);
    ui::setControlId(single_, IDC_SINGLE);
    useFile_ = new QRadioButton(QStringLiteral("Use JTAG Chain Configuration File "), this);
    ui::setControlId(useFile_, IDC_USE_FILE);
    auto* group = new QButtonGroup(this);
    group->addButton(single_);
    group->addButton(useFile_);
    file_ = new QLineEdit(this);
    ui::setControlId(file_, IDC_FILE);
    browse_ = new QPushButton(QStringLiteral("Browse ..."), this);
    ui::setControlId(browse_, IDC_BROWSE);
    processors_ = new QComboBox(this);
    ui::setControlId(processors_, IDC_PROCESSOR);
    title_ = new QPlainTextEdit(this);
    ui::setControlId(title_, IDC_TITLE);
    title_->setReadOnly(true);
    auto* layout = new QGridLayout(this);
    layout->addWidget(single_, 0, 0, 1, 3);
    layout->addWidget(useFile_, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("File:"), this), 2, 0);
    layout->addWidget(file_, 2, 1);
    layout->addWidget(browse_, 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("Processor Name:"), this), 3, 0);
    layout->addWidget(processors_, 3, 1, 1, 2);
    layout->addWidget(title_, 4, 0, 1, 3);

    // The clicked signal comes from the user only, so setChecked() in toControls() does not
    // trigger these handlers and no guard flag is needed.
    connect(single_, &QRadioButton::clicked, this, [this] {
        fromControls();
        choice_.chooseSingleDevice();
        toControls();
    });
    connect(useFile_, &QRadioButton::clicked, this, [this] {
        fromControls();
        choice_.chooseFile();
        toControls();
    });
    connect(browse_, &QPushButton::clicked, this, [this] { onBrowse(); });
}

bool KivPropertyJtagConf::onInitDialog() {
    const bool complete = choice_.open();
    toControls();
    return complete;
}

bool KivPropertyJtagConf::onOK() {
    fromControls();
    const bool accepted = choice_.accept();
    // Shown whether or not the choice was accepted, so the page also reflects what accept()
    // changed when the user has to stay on it.
    toControls();
    return accepted;
}

void KivPropertyJtagConf::fromControls() {
    choice_.useFile = useFile_->isChecked();
    choice_.fileName = file_->text().toStdString();
    // This is -1 when no processor is selected, for instance with an empty list.
    choice_.selected = processors_->currentIndex();
}

void KivPropertyJtagConf::toControls() {
    single_->setChecked(!choice_.useFile);
    useFile_->setChecked(choice_.useFile);
    single_->setEnabled(choice_.singleDeviceEnabled);
    file_->setText(QString::fromStdString(choice_.fileName));
    file_->setEnabled(choice_.fileEnabled);
    browse_->setEnabled(choice_.browseEnabled);
    processors_->clear();
    for (const std::string& name : choice_.processors)
        processors_->addItem(QString::fromStdString(name));
    // Set after the rows are added, because the first addItem() on an empty box selects row 0 by
    // itself; -1 clears that again.
    processors_->setCurrentIndex(choice_.selected);
    processors_->setEnabled(choice_.listEnabled);
    title_->setPlainText(QString::fromStdString(choice_.title));
}

// The fields are read first so that toControls() at the end does not overwrite an edit made since
// the last action.
void KivPropertyJtagConf::onBrowse() {
    fromControls();
    const std::string name = choice_.fileName;
    const std::size_t dot = name.find('.');
    QFileDialog chooser(this, QString(), QString::fromStdString(folder_ + "/*.cfg"),
                        QStringLiteral("CFG files (*.cfg);;All files (*.*)"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::ReadOnly);
    // A name typed without an extension gets the one of the present file: "chain.cfg" has its dot
    // at 5, so the suffix is "cfg". Without a dot none is set.
    if (dot != std::string::npos)
        chooser.setDefaultSuffix(QString::fromStdString(name.substr(dot + 1)));
    // Cancelling leaves the controls as they are and never reaches browsed().
    if (ui::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    choice_.browsed(chooser.selectedFiles().front().toStdString());
    toControls();
}
