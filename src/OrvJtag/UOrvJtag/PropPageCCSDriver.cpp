/*
 * Edits the settings a Code Composer Studio driver takes from a configuration record. Values
 * travel from the record into the settings at open, from there to the controls, and back the same
 * way at leave. Until then edits stay in the page.
 */
#include "PropPageCCSDriver.h"

#include "ui/DialogControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

PropPageCCSDriver::PropPageCCSDriver(IOrvJtag* jtagObject, IOrvJtagCfg* database, QWidget* parent)
    : QWidget(parent), jtag(jtagObject), cfg(database) {
    setWindowTitle("CCS Driver Settings");
    auto* page = new QVBoxLayout(this);
    info = new QLineEdit(this);
    info->setReadOnly(true);
    ui::setControlId(info, IdInfo);
    page->addWidget(info);
    auto* group = new QGroupBox("Code Composer Studio Drivers Settings", this);
    auto* column = new QVBoxLayout(group);
    const char* const labels[3] = {"Use Fast Memory Access\n(default - should be used in most cases)",
                                   "Use Normal Memory Access\n(slower than above)",
                                   "Use Slow Memory Access\n(use for slow memories only)"};
    // The ids do not rise with the row, so they come from a table and not from a first id plus the
    // index.
    const int ids[3] = {IdFast, IdNormal, IdSlow};
    for (int i = 0; i < 3; ++i) {
        methods[i] = new QRadioButton(labels[i], group);
        ui::setControlId(methods[i], ids[i]);
        column->addWidget(methods[i]);
    }
    enableOptions = new QCheckBox("Use the Following Driver Options\n(advanced/maintenance only)", group);
    ui::setControlId(enableOptions, IdEnableOptions);
    column->addWidget(enableOptions);
    options = new QLineEdit(group);
    ui::setControlId(options, IdOptions);
    column->addWidget(options);
    useReset = new QCheckBox("Use EMU0/EMU1 as CPU Reset\n(applicable to some OMAP/DM boards only)", group);
    ui::setControlId(useReset, IdUseReset);
    // Kept, not offered: its value is carried through unchanged.
    useReset->hide();
    useReset->setEnabled(false);
    column->addWidget(useReset);
    page->addWidget(group);
    page->addStretch(1);
    connect(enableOptions, &QCheckBox::clicked, this, [this] {
        // The typed options are read along with the check box, so switching the field off and on
        // does not lose them.
        readControls();
        options->setEnabled(settings.enableOptions != 0);
    });
}

void PropPageCCSDriver::open() {
    // Starts from the default settings, so nothing from an earlier opening remains where there is
    // no configuration to load.
    settings = CcsDriverSettings{};
    if (cfg)
        settings.load(cfg, record);
    showSettings();
}

void PropPageCCSDriver::showSettings() {
    for (int i = 0; i < 3; ++i)
        methods[i]->setChecked(settings.accessMethod == i);
    enableOptions->setChecked(settings.enableOptions != 0);
    options->setText(QString::fromStdString(settings.options));
    options->setEnabled(settings.enableOptions != 0);
    useReset->setChecked(settings.useReset != 0);
}

void PropPageCCSDriver::readControls() {
    // If no button is checked, the access method keeps its loaded number.
    for (int i = 0; i < 3; ++i)
        if (methods[i]->isChecked())
            settings.accessMethod = i;
    // The reset option is left out on purpose: the settings still hold its loaded value, and store
    // gets it back from there.
    settings.enableOptions = enableOptions->isChecked() ? 1 : 0;
    settings.options = options->text().toStdString();
}

// The controls are read in any case, but the record is written only if both the chain object and
// the configuration exist.
void PropPageCCSDriver::leave() {
    readControls();
    if (jtag && cfg)
        settings.store(cfg, record);
}
