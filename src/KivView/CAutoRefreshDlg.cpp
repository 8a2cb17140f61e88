/*
 * Lets the user turn auto refresh on or off and choose its mode and interval. The public values
 * carry everything to and from the caller: they are copied into the controls at the first show and
 * read back by readControls. That happens at each click on the enable box as well as on OK, so the
 * values already follow the controls before the dialog is accepted.
 */
#include "KivView/CAutoRefreshDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "ui/DialogControls.h"

CAutoRefreshDlg::CAutoRefreshDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Auto Refresh Options"));
    auto* layout = new QVBoxLayout(this);
    enable_ = new QCheckBox(
        QStringLiteral("Enable Auto Refresh.\n(Closing window automatically disables Auto Refresh)"), this);
    ui::setControlId(enable_, IDC_ENABLE);
    layout->addWidget(enable_);
    group_ = new QGroupBox(QStringLiteral("Refresh Mode :"), this);
    ui::setControlId(group_, IDC_MODE_GROUP);
    auto* groupLayout = new QVBoxLayout(group_);
    const char* texts[] = {"Never stop CPU to refresh window",
                           "Stop CPU briefly only for non real-time accessible data",
                           "Always stop CPU to refresh window"};
    const int ids[] = {IDC_MODE0, IDC_MODE1, IDC_MODE2};
    for (int i = 0; i < 3; ++i) {
        // All three buttons have the group box as parent, which makes them exclusive: checking one
        // unchecks the others.
        modes_[i] = new QRadioButton(QString::fromUtf8(texts[i]), group_);
        ui::setControlId(modes_[i], ids[i]);
        groupLayout->addWidget(modes_[i]);
    }
    layout->addWidget(group_);
    auto* row = new QHBoxLayout;
    intervalLabel_ = new QLabel(QStringLiteral("Refresh interval (secs):"), this);
    ui::setControlId(intervalLabel_, IDC_INTERVAL_LABEL);
    interval_ = new QLineEdit(this);
    ui::setControlId(interval_, IDC_INTERVAL);
    row->addWidget(intervalLabel_);
    row->addWidget(interval_);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAutoRefreshDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The clicked signal comes from the user only, not from setChecked, so showEvent has to call
    // enableControls itself.
    connect(enable_, &QCheckBox::clicked, this, [this] { enableControls(); });
}

void CAutoRefreshDlg::showEvent(QShowEvent* event) {
    // Only the first show loads the values; a later one keeps what the controls hold.
    if (!started_) {
        started_ = true;
        // Off, the window refreshes in no mode: the dialog offers the first one.
        if (!enabled)
            mode = 0;
        enable_->setChecked(enabled);
        // A mode outside 0 to 2, such as 3, checks the first button, which keeps the index inside
        // modes_.
        modes_[mode >= 0 && mode <= 2 ? mode : 0]->setChecked(true);
        interval_->setText(QString::number(seconds, 'g', 6));
        // Must follow the three lines above: it reads the controls back first, and would otherwise
        // overwrite the caller's values with those of unfilled controls.
        enableControls();
    }
    QDialog::showEvent(event);
}

void CAutoRefreshDlg::readControls() {
    enabled = enable_->isChecked();
    for (int i = 0; i < 3; ++i)
        if (modes_[i]->isChecked())
            mode = i;
    // Text that is no number counts as 0 seconds, which the window takes as its shortest interval.
    bool ok = false;
    // The conversion uses the C locale whatever the system's is: "0.5" gives 0.5, while "0,5"
    // fails and so gives 0.
    const double value = interval_->text().trimmed().toDouble(&ok);
    seconds = ok ? value : 0;
}

void CAutoRefreshDlg::enableControls() {
    readControls();
    for (QWidget* control :
         std::initializer_list<QWidget*>{modes_[0], modes_[1], modes_[2], interval_, group_, intervalLabel_})
        control->setEnabled(enabled);
}

void CAutoRefreshDlg::accept() {
    readControls();
    QDialog::accept();
}
