/*
 * Builds the two processor pages and carries values between their controls and their data objects.
 * On the type page a click goes straight to the data, while the clock page leaves its values in
 * the controls until onKillActive() reads them all together. onInitDialog() must run before that,
 * or the reading would overwrite the data from unfilled controls. onOK() goes through
 * onKillActive() first, so a refused frequency stops it before anything is written out.
 */
#include "KivCpu186Pages.h"

#include "PageControls.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using setup_page::control;
using setup_page::q;

namespace {

// The caller's array receives the buttons, so check() and checkedIndex() can use them later. The
// row becomes the box's layout, which lets the PCB group add its address field behind the buttons;
// a nonzero groupId gives the box itself a control identifier.
QGroupBox* pair(QWidget* parent, const char* title, QRadioButton* (&buttons)[2], int first, int second,
                const char* a, const char* b, int groupId = 0) {
    auto* group = groupId ? control<QGroupBox>(parent, groupId) : new QGroupBox(parent);
    group->setTitle(QString::fromUtf8(title));
    auto* row = new QHBoxLayout(group);
    auto* exclusive = new QButtonGroup(group);
    buttons[0] = control<QRadioButton>(group, first);
    buttons[0]->setText(QString::fromUtf8(a));
    buttons[1] = control<QRadioButton>(group, second);
    buttons[1]->setText(QString::fromUtf8(b));
    for (QRadioButton* button : buttons) {
        exclusive->addButton(button);
        row->addWidget(button);
    }
    return group;
}

// An index other than 0 or 1 clears both buttons, for example -1 for a source that is not known.
// setChecked() does not emit clicked(), so filling the page does not mark it modified.
void check(QRadioButton* (&buttons)[2], std::int32_t index) {
    for (int i = 0; i < 2; ++i) {
        // A button group keeps one button checked; none chosen means neither.
        buttons[i]->group()->setExclusive(index == 0 || index == 1);
        buttons[i]->setChecked(i == index);
    }
    buttons[0]->group()->setExclusive(true);
}

// Gives -1 when neither button is checked, which KivPropertyCpuI186Data::ok() takes as a source
// not to send.
std::int32_t checkedIndex(QRadioButton* (&buttons)[2]) {
    return buttons[0]->isChecked() ? 0 : buttons[1]->isChecked() ? 1 : -1;
}

} // namespace

KivPropertyCpu186Type::KivPropertyCpu186Type(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    // Follows the order of KivPropertyCpu186TypeData::Types and of TypeIds, because position i is
    // what a click reports and what ok() looks up; a change of order in one table alone would
    // select the wrong type.
    static constexpr const char* Texts[] = {"80186/188",    "80186/188 EA", "80186/188 EB",
                                            "80186/188 EC", "80186/188 XL", "8086/8088"};
    auto* layout = new QVBoxLayout(this);
    auto* variant = new QGroupBox(QStringLiteral("80x186 variant"), this);
    auto* column = new QVBoxLayout(variant);
    for (int i = 0; i < KivPropertyCpu186TypeData::TypeCount; ++i) {
        buttons_[i] = control<QRadioButton>(variant, TypeIds[i]);
        buttons_[i]->setText(QString::fromUtf8(Texts[i]));
        column->addWidget(buttons_[i]);
        connect(buttons_[i], &QRadioButton::clicked, this, [this, i] { data.typeClicked(i); });
    }
    layout->addWidget(variant);
    auto* noteGroup = new QGroupBox(QStringLiteral("Note"), this);
    auto* note =
        new QLabel(QStringLiteral("You may need to adjust the 16BIT jumper on the POD and/or insert "
                                  "appropriate CPU. Please refer to emulator documentation for details."),
                   noteGroup);
    note->setWordWrap(true);
    (new QVBoxLayout(noteGroup))->addWidget(note);
    layout->addWidget(noteGroup);
}

void KivPropertyCpu186Type::onSetActive() {
    // data.type is sure to be a valid button index only after activate() returns true; it may
    // still be -1 otherwise.
    if (data.activate())
        buttons_[data.type]->setChecked(true);
}

void KivPropertyCpu186Type::onOK() {
    data.ok();
}

KivPropertyCpuI186::KivPropertyCpuI186(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        pair(this, "Clock", clock_, IDC_CLOCK_INTERNAL, IDC_CLOCK_EXTERNAL, "Internal", "External"));
    layout->addWidget(
        pair(this, "Power", power_, IDC_POWER_INTERNAL, IDC_POWER_EXTERNAL, "Internal", "External"));
    group_ = pair(this, "PCB", space_, IDC_PCB_IO, IDC_PCB_MEMORY, "I/O", "Memory", IDC_PCB_GROUP);
    addrLabel_ = control<QLabel>(group_, IDC_PCB_ADDR_LABEL);
    addrLabel_->setText(QStringLiteral("Addr:"));
    addr_ = control<QLineEdit>(group_, IDC_PCB_ADDR);
    group_->layout()->addWidget(addrLabel_);
    group_->layout()->addWidget(addr_);
    layout->addWidget(group_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Frequency"), this));
    frequency_ = control<QLineEdit>(this, IDC_FREQUENCY);
    row->addWidget(frequency_);
    row->addWidget(new QLabel(QStringLiteral("Mhz"), this));
    layout->addLayout(row);
    for (QRadioButton* button : {clock_[0], clock_[1], power_[0], power_[1]})
        connect(button, &QRadioButton::clicked, this, [this] { data.modified = 1; });
    connect(frequency_, &QLineEdit::textEdited, this, [this] { data.modified = 1; });
}

void KivPropertyCpuI186::onInitDialog() {
    data.fill();
    check(clock_, data.clockSource);
    check(power_, data.powerSource);
    check(space_, data.pcbSpace);
    addr_->setText(q(data.pcbText));
    // Up to ten significant digits without trailing zeros: 20.0 shows as "20" and 16.384 as
    // "16.384".
    frequency_->setText(QString::number(data.frequency, 'g', 10));
}

void KivPropertyCpuI186::onSetActive() {
    setup_page::askWizardButtons(this, WizardBack | WizardNext);
    // Tested on every entry, since the type page can change the flag in between.
    const bool enabled = data.pcbControls != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{group_, space_[0], space_[1], addrLabel_, addr_})
        w->setEnabled(enabled);
}

bool KivPropertyCpuI186::onKillActive() {
    data.clockSource = checkedIndex(clock_);
    data.powerSource = checkedIndex(power_);
    // The space has no unset state, so no checked button counts as I/O, 0.
    data.pcbSpace = std::max(0, checkedIndex(space_));
    const std::string refused = data.read(frequency_->text().toStdString(), addr_->text().toStdString());
    if (!refused.empty()) {
        ui::messageBox(this, {refused, Title, platform::MessageButtons::Ok, platform::MessageIcon::Warning});
        frequency_->setFocus();
        return false;
    }
    return true;
}

bool KivPropertyCpuI186::onOK() {
    if (!onKillActive())
        return false;
    data.ok();
    return true;
}
