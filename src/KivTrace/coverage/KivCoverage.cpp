/*
 * Builds the coverage form and turns clicks into server commands. A button passes its control id
 * to onCommand, which copies the check boxes into the model where the command depends on them, has
 * the model build and run the command text, and then redraws the form from the model. The widgets
 * and the model's fields hold the same options twice: takeOptions copies from form to model,
 * showModel from model to form, so the first has to run before the second or a fresh click is
 * lost. Settings are read in initialUpdate and written back in the destructor.
 */
#include "KivTrace/coverage/KivCoverage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

using M = KivCoverageModel;

constexpr unsigned timerRefresh = 1;

// Ties a check box to the model field it mirrors. showModel and takeOptions both walk the table
// through the member pointer, so a new row is shown and read back without further code here.
struct Box {
    int id;
    const char* caption;
    std::int32_t KivCoverageModel::*field;
};
// The rows stand in the order they appear on the form. IDC_ADD has to stay first, because the
// constructor places boxes[0] above the report group and leaves that id out of the group.
const Box boxes[] = {
    {M::IDC_ADD, "Add new data to existing one", &KivCoverageModel::addData},
    {M::IDC_SAVE_TIME, "Save current time", &KivCoverageModel::saveTime},
    {M::IDC_SAVE_ADDR, "Save physical addresses (needed for re-load)", &KivCoverageModel::saveAddr},
    {M::IDC_SAVE_SOURCES, "Save source lines itself", &KivCoverageModel::saveSources},
    {M::IDC_SAVE_LINES, "Save source names and line numbers", &KivCoverageModel::saveLines},
    {M::IDC_SAVE_NEG, "Save data from non-executed code ranges", &KivCoverageModel::saveNeg},
};

// The buttons showModel greys out or enables by the model's isEnabled; a button missing here would
// stay enabled in every server state.
const int buttonIds[] = {M::IDC_ENABLE, M::IDC_DISABLE, M::IDC_CLEAR,  M::IDC_LOAD,
                         M::IDC_SAVE,   M::IDC_REFRESH, M::IDC_SUSPEND};

const char* const fileFilter = "Coverage Files (*.cvr);;All Files (*)";

} // namespace

KivCoverage::KivCoverage(QWidget* parent)
    : QWidget(parent), timers_(this, [this](unsigned id) {
          if (id == timerRefresh)
              tick();
      }) {
    setObjectName("KivCoverage");
    auto* layout = new QVBoxLayout(this);
    auto* commands = new QGridLayout;
    // The id is stored on the control so that findControl can reach it later, and is captured by
    // value because this lambda's parameters are gone by the time a click arrives.
    auto button = [&](int id, const char* caption, int row, int column) {
        auto* control = new QPushButton(caption, this);
        ui::setControlId(control, id);
        connect(control, &QPushButton::clicked, this, [this, id] { onCommand(id); });
        commands->addWidget(control, row, column);
    };
    button(M::IDC_ENABLE, "Enable", 0, 0);
    button(M::IDC_DISABLE, "Disable", 0, 1);
    button(M::IDC_CLEAR, "Clear", 0, 2);
    button(M::IDC_REFRESH, "Refresh", 1, 0);
    button(M::IDC_SUSPEND, "Suspend", 1, 1);
    button(M::IDC_LOAD, "Load ...", 1, 2);
    layout->addLayout(commands);

    auto box = [&](const Box& each, QLayout* into) {
        auto* control = new QCheckBox(each.caption, this);
        ui::setControlId(control, each.id);
        into->addWidget(control);
    };
    box(boxes[0], layout);
    auto* report = new QGroupBox("Save Report (can be re-loaded)", this);
    auto* reportLayout = new QVBoxLayout(report);
    for (const Box& each : boxes)
        if (each.id != M::IDC_ADD)
            box(each, reportLayout);
    auto* save = new QPushButton("Save ...", report);
    ui::setControlId(save, M::IDC_SAVE);
    connect(save, &QPushButton::clicked, this, [this] { onCommand(M::IDC_SAVE); });
    reportLayout->addWidget(save);
    reportLayout->addWidget(
        new QLabel("NOTE: Coverage report is a text file.\nIt can be post-processed if needed.", report));
    layout->addWidget(report);

    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(new QLabel("Status: ", this));
    status_ = new QLineEdit(this);
    status_->setReadOnly(true);
    ui::setControlId(status_, M::IDC_STATUS);
    statusLine->addWidget(status_);
    layout->addLayout(statusLine);
    layout->addStretch();
    new HotKeyFilter(this);
}

// A window that never went through initialUpdate writes nothing, since its model still holds the
// built-in defaults and would overwrite the stored settings with them.
KivCoverage::~KivCoverage() {
    if (!settingsRead_)
        return;
    // Boxes clicked since the last command exist only in the widgets. They can still be read here,
    // as QWidget deletes its children after this body has run.
    takeOptions();
    if (KivKey<KivConfig> config{kivConfigGate})
        model_.writeSettings(*config);
}

void KivCoverage::initialUpdate() {
    timers_.start(timerRefresh, timerPeriod);
    model_.updateControls();
    if (KivKey<KivConfig> config{kivConfigGate})
        model_.readSettings(*config);
    settingsRead_ = true;
    // Comes last, so that the form shows both the state text just fetched and the options just
    // read.
    showModel();
}

void KivCoverage::showModel() {
    for (const Box& each : boxes)
        if (auto* control = ui::findControl<QCheckBox>(this, each.id))
            control->setChecked(model_.*each.field != 0);
    for (int id : buttonIds)
        if (auto* control = ui::findControl<QPushButton>(this, id))
            control->setEnabled(model_.isEnabled(id));
    status_->setText(QString::fromStdString(model_.statusText));
}

void KivCoverage::takeOptions() {
    for (const Box& each : boxes)
        if (auto* control = ui::findControl<QCheckBox>(this, each.id))
            model_.*each.field = control->isChecked() ? 1 : 0;
}

// The boxes are taken before the model is shown; otherwise a poll that finds a change would set a
// box the user has just clicked back to its old value.
void KivCoverage::tick() {
    if (model_.tick()) {
        takeOptions();
        showModel();
    }
}

// The refresh message polls at once instead of waiting for the timer. Its id is a runtime value,
// and the test against 0 keeps an unset id from matching an event of type 0. The cast relies on
// events of this type being MessageEvent objects.
bool KivCoverage::event(QEvent* event) {
    if (KivRefreshMsg != 0 && int(event->type()) == int(KivRefreshMsg)) {
        tick();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    return QWidget::event(event);
}

void KivCoverage::showProgress(const std::string& text) {
    status_->setText(QString::fromStdString(text));
    // Commands run synchronously, so the event loop cannot paint until they return; repaint draws
    // the text immediately.
    status_->repaint();
}

// Runs after successful commands too: an empty text only refreshes the form. On failure the form
// is brought up to date first, so the message box appears over the current state.
void KivCoverage::showFailure(const std::string& failure) {
    takeOptions();
    showModel();
    if (failure.empty())
        return;
    platform::MessageRequest box;
    box.text = failure;
    ui::messageBox(this, box);
}

void KivCoverage::runCommand(const std::string& command) {
    showFailure(model_.run(command, [this](const std::string& text) { showProgress(text); }));
}

std::string KivCoverage::chooseFile(bool save) {
    // The working directory is process-wide; it is put back after the dialog so that relative
    // paths elsewhere keep their meaning.
    const QString current = QDir::currentPath();
    QFileDialog dialog(this, save ? "Save As" : "Open");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(fileFilter);
    dialog.setDefaultSuffix("cvr");
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!model_.recentName.empty())
        dialog.selectFile(QString::fromStdString(model_.recentName));
    const bool chosen = ui::execModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(current);
    return chosen ? dialog.selectedFiles().front().toStdString() : std::string();
}

// The server is checked first so that no file is asked for in vain. The model looks it up again
// when the command runs, because it may go away while the dialog is open.
void KivCoverage::runOnFile(bool save) {
    if (model_.server() == nullptr)
        return;
    takeOptions();
    const std::string path = chooseFile(save);
    if (path.empty())
        return;
    const std::string command = save ? model_.saveCommand(path) : model_.loadCommand(path);
    showFailure(model_.runOnFile(command, path, [this](const std::string& text) { showProgress(text); }));
}

void KivCoverage::onCommand(int id) {
    // Without a server every button is disabled; a command sent all the same does nothing.
    if (id != M::IDC_CLOSE && model_.server() == nullptr)
        return;
    switch (id) {
    case M::IDC_ENABLE:
        takeOptions();
        // Has to be asked before the command runs, as the answer depends on the state still being
        // 'D'.
        if (model_.enableNeedsNote()) {
            platform::MessageRequest note;
            note.caption = M::noteCaption;
            note.text = M::limitationsNote;
            note.icon = platform::MessageIcon::Information;
            ui::messageBox(this, note);
        }
        runCommand(model_.enableCommand());
        break;
    case M::IDC_DISABLE:
        runCommand("disable");
        break;
    case M::IDC_CLEAR:
        runCommand("clear");
        break;
    case M::IDC_LOAD:
        runOnFile(false);
        break;
    case M::IDC_SAVE:
        runOnFile(true);
        break;
    case M::IDC_REFRESH:
        takeOptions();
        runCommand(model_.refreshCommand());
        break;
    case M::IDC_SUSPEND:
        runCommand("suspend");
        break;
    case M::IDC_CLOSE:
        // Inside an MDI area the enclosing subwindow is closed, not the widget in it; without such
        // a frame the widget closes itself.
        for (QWidget* frame = parentWidget(); frame != nullptr; frame = frame->parentWidget())
            if (auto* child = qobject_cast<QMdiSubWindow*>(frame)) {
                child->close();
                return;
            }
        close();
        break;
    default:
        break;
    }
}
