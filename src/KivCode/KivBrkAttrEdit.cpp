/*
 * Binds two radio pairs and a number field to the attribute model and lets OK close the dialog
 * only when the model agrees. The constructor builds the controls, connects them and then fills
 * them from the model. A radio click goes to the model first, and showValues() then brings the
 * controls in line with what the model decided. The priority travels differently: it is read from
 * its field only in accept(). The model is held by reference, so it must outlive the dialog.
 */
#include "KivCode/KivBrkAttrEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// A radio carries two numbers: its control id, such as 1522, and its group id, 0 or 1 by position.
// The group id is what idClicked reports and what the model's Type and Service enums use, so the
// order of the two arguments must match those enums.
QButtonGroup* radioGroup(QGroupBox* box, const char* first, int firstId, const char* second, int secondId) {
    auto* group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    int value = 0;
    for (const auto& [text, id] : {std::pair{first, firstId}, std::pair{second, secondId}}) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), box);
        ui::setControlId(radio, id);
        group->addButton(radio, value++);
        layout->addWidget(radio);
    }
    return group;
}

} // namespace

KivBrkAttrEdit::KivBrkAttrEdit(KivBrkAttrEditModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Breakpoint attributes"));
    auto* typeBox = new QGroupBox(QStringLiteral("Type of breakpoint"), this);
    types_ = radioGroup(typeBox, "Software", idSoftware, "Hardware", idHardware);
    auto* serviceBox = new QGroupBox(QStringLiteral("Type of service"), this);
    services_ = radioGroup(serviceBox, "Halt CPU", idHaltCpu, "Execute monitor", idExecuteMonitor);
    priority_ = new QLineEdit(this);
    ui::setControlId(priority_, idPriority);
    priority_->setAlignment(Qt::AlignRight);
    // The validator limits typing only roughly; 0 or 999 can still be entered and is refused by
    // setPriorityText() on OK.
    priority_->setValidator(new QIntValidator(0, 999999, priority_));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(typeBox, 0, 0);
    layout->addWidget(serviceBox, 0, 1);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(new QLabel(QStringLiteral("Monitor priority:"), this));
    priorityRow->addWidget(priority_);
    layout->addLayout(priorityRow, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &KivBrkAttrEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A radio click reads the choice into the model and shows the values it leads to.
    connect(types_, &QButtonGroup::idClicked, this, [this](int type) {
        model_.chooseType(type);
        showValues();
    });
    connect(services_, &QButtonGroup::idClicked, this, [this](int service) {
        model_.chooseService(service);
        showValues();
    });
    initDialog();
}

void KivBrkAttrEdit::initDialog() {
    model_.initDialog();
    // Set here and not in showValues(), so a number already typed survives a click on a radio.
    priority_->setText(QString::number(model_.priority));
    showValues();
}

void KivBrkAttrEdit::showValues() {
    // button() returns null for an id outside the group, such as the model's initial -1.
    if (QAbstractButton* type = types_->button(model_.type))
        type->setChecked(true);
    if (QAbstractButton* service = services_->button(model_.service))
        service->setChecked(true);
    priority_->setEnabled(model_.priorityEnabled());
}

void KivBrkAttrEdit::accept() {
    std::string error;
    // The text must be parsed first, because ok() works with the stored priority. On an error the
    // dialog stays open with the text selected for retyping.
    if (!model_.setPriorityText(priority_->text().toStdString(), error)) {
        ui::messageBox(this, {error, "", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
        priority_->setFocus();
        priority_->selectAll();
        return;
    }
    const auto confirm = [this] {
        return ui::messageBox(this, {serviceChangeText, serviceChangeCaption, platform::MessageButtons::YesNo,
                                     platform::MessageIcon::Question}) == platform::AnswerYes;
    };
    // The model calls confirm only if the service word would change. Answering No gives Kept, and
    // the dialog stays open with the choices as they are.
    if (model_.ok(confirm) == KivBrkAttrEditModel::Ok::Closed)
        QDialog::accept();
}
