// The form part of the bus events view: the buttons that activate, suspend, clear, load, save and list
// the setup, the setup file's name and the description, and the refresh tick that keeps their state.

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivTrace/events/CevServEngine.h"
#include "KivView/events/CevUI.h"
#include "core/KivMessages.h"
#include "platform/UserFiles.h"
#include "ui/Responder.h"

namespace {

constexpr std::size_t ListLimit = 10240;
// The run state's categories that tell the view to look again: the CPU's state and the setup.
constexpr std::uint32_t RefreshAgeMask = KivState::CPU_STATE | KivState::SETUP_STATE;

int formMessage(QWidget* parent, const std::string& text, const char* caption, platform::MessageIcon icon,
                platform::MessageButtons buttons = platform::MessageButtons::Ok) {
    return ui::messageBox(parent, platform::MessageRequest{text, caption, buttons, icon});
}

// Where each control of the form stands, its top relative to the top of the form.
struct FormPlace {
    int id;
    int x, y, w, h;
};
constexpr FormPlace formPlaces[] = {
    {CevUI::ActivateId, 0, 0, 80, 24},          {CevUI::SuspendId, 88, 0, 80, 24},
    {CevUI::ClearId, 176, 0, 80, 24},           {CevUI::ListId, 264, 0, 80, 24},
    {CevUI::SetupGroupId, 0, 30, 440, 84},      {CevUI::NameLabelId, 8, 52, 80, 20},
    {CevUI::NameId, 90, 50, 250, 22},           {CevUI::LoadId, 350, 49, 80, 24},
    {CevUI::DescriptionLabelId, 8, 82, 80, 20}, {CevUI::DescriptionId, 90, 80, 250, 22},
    {CevUI::SaveId, 350, 79, 80, 24},
};

} // namespace

void CevUI::createForm() {
    const struct {
        int id;
        const char* caption;
        void (CevUI::*handler)();
    } buttons[] = {{ActivateId, "Activate", &CevUI::onActivate}, {SuspendId, "Suspend", &CevUI::onSuspend},
                   {ClearId, "Clear", &CevUI::onClear},          {ListId, "List ...", &CevUI::onList},
                   {LoadId, "Load ...", &CevUI::onLoad},         {SaveId, "Save ...", &CevUI::onSave}};
    // The group box goes first so the fields in it lie above it.
    controls_[SetupGroupId] = new QGroupBox(QStringLiteral("Current setup"), this);
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        connect(button, &QPushButton::clicked, this, b.handler);
        controls_[b.id] = button;
    }
    static_cast<QPushButton*>(controls_[ActivateId])->setDefault(true);
    controls_[NameLabelId] = new QLabel(QStringLiteral("Name:"), this);
    controls_[DescriptionLabelId] = new QLabel(QStringLiteral("Description:"), this);
    auto* name = new QLineEdit(this);
    name->setReadOnly(true);
    controls_[NameId] = name;
    auto* description = new QLineEdit(this);
    connect(description, &QLineEdit::editingFinished, this, [this, description] {
        if (engine_ != nullptr)
            engine_->setDescription(description->text().toStdString());
    });
    controls_[DescriptionId] = description;
    for (const FormPlace& place : formPlaces)
        controls_[place.id]->setObjectName(QString::number(place.id));
    placeForm(0);
}

void CevUI::placeForm(int top) {
    for (const FormPlace& place : formPlaces)
        controls_[place.id]->setGeometry(place.x, top + place.y, place.w, place.h);
}

bool CevUI::commit() {
    std::string error;
    if (engine_->commitEditBoxes(error))
        return true;
    formMessage(this, error, "Wrong value", platform::MessageIcon::Error);
    return false;
}

void CevUI::onActivate() {
    if (engine_ == nullptr || !commit())
        return;
    std::string error;
    // Events the emulator would not enable are no active setup: it stays to be activated.
    if (!engine_->activate(error)) {
        formMessage(this, error, "Krestovan", platform::MessageIcon::Warning);
        return;
    }
    static_cast<QPushButton*>(control(ActivateId))->setText(QStringLiteral("Reload"));
}

void CevUI::onSuspend() {
    if (engine_ == nullptr)
        return;
    std::string error;
    if (!engine_->suspend(&error)) {
        formMessage(this, error, "Krestovan", platform::MessageIcon::Warning);
        return;
    }
    static_cast<QPushButton*>(control(ActivateId))->setText(QStringLiteral("Activate"));
    control(SuspendId)->setEnabled(false);
}

void CevUI::onClear() {
    if (engine_ == nullptr)
        return;
    if (formMessage(this, "You are about to erase this setup. Are you sure?", "Warning!",
                    platform::MessageIcon::Error,
                    platform::MessageButtons::OkCancel) == platform::AnswerCancel)
        return;
    engine_->clear();
    static_cast<QLineEdit*>(control(NameId))->clear();
    static_cast<QLineEdit*>(control(DescriptionId))->clear();
    engine_->setDescription(std::string());
    showControlValues();
    update();
}

QString CevUI::chooseFile(bool save) {
    QFileDialog dialog(this, save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("Event Files (*.evt)"));
    dialog.setDefaultSuffix(QStringLiteral("evt"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving makes new files: only the file that is loaded must exist.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.selectFile(static_cast<QLineEdit*>(control(NameId))->text());
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void CevUI::showFileName(const QString& path) {
    static_cast<QLineEdit*>(control(NameId))->setText(QFileInfo(path).completeBaseName());
}

void CevUI::onLoad() {
    if (engine_ == nullptr)
        return;
    const QString path = chooseFile(false);
    if (path.isEmpty())
        return;
    std::string error;
    if (!engine_->loadScript(path.toStdString(), error, true)) {
        formMessage(this, error, "Loading error", platform::MessageIcon::Error);
        return;
    }
    showFileName(path);
    showControlValues();
    update();
    commit();
}

void CevUI::onSave() {
    if (engine_ == nullptr || !commit())
        return;
    const QString path = chooseFile(true);
    if (path.isEmpty())
        return;
    // Our own text, written whole where a link leads: a file that could not be written must not look
    // saved, and a folder, a FIFO or a device is not replaced.
    std::ostringstream script;
    engine_->saveScript(script, 1);
    std::string reason;
    if (!platform::replaceFileContent(path.toStdString(), script.str(), 0666, &reason)) {
        formMessage(this, "Cannot write " + path.toStdString() + ": " + reason, "Saving error",
                    platform::MessageIcon::Error);
        return;
    }
    showFileName(path);
}

void CevUI::onList() {
    if (engine_ == nullptr || !commit())
        return;
    std::ostringstream out;
    engine_->saveScript(out, 0);
    std::string text = out.str();
    if (text.size() > ListLimit)
        text.resize(ListLimit);
    formMessage(this, text, "Current settings", platform::MessageIcon::None);
}

void CevUI::setTarget(KivLoCpu* cpuLayer, KivState* targetState) {
    cpuLayer_ = cpuLayer;
    targetState_ = targetState;
    lastStateAge_ = 0;
}

void CevUI::tick() {
    const bool running = cpuLayer_ != nullptr && cpuLayer_->isRunning();
    if (cpuLayer_ != nullptr && targetState_ != nullptr) {
        if (const std::uint32_t age = targetState_->getAge(RefreshAgeMask); age > lastStateAge_) {
            lastStateAge_ = age;
            // A stopped CPU gives the emulator's texts anew; a running one keeps the setup unless the
            // description allows changes while it runs.
            if (!running) {
                showControlValues();
                update();
            }
            const bool enable = !running || (engine_ != nullptr && engine_->isChangeInRunAllowed());
            for (int id : {SuspendId, ActivateId, ClearId})
                control(id)->setEnabled(enable);
        }
    }
    if (engine_ == nullptr)
        return;
    // EVT lines change the setup under the window: its controls show the engine's values, so that
    // Activate never sends what the window showed before.
    if (const std::uint32_t age = engine_->age(); age != seenAge_) {
        seenAge_ = age;
        showControlValues();
        update();
    }
    auto* activate = static_cast<QPushButton*>(control(ActivateId));
    if (engine_->isModified()) {
        blinkPhase_ = !blinkPhase_;
        activate->setText(blinkPhase_ ? QStringLiteral("Activate") : QString());
    } else if (engine_->isSuspended()) {
        activate->setText(QStringLiteral("Activate"));
        control(SuspendId)->setEnabled(false);
    } else {
        activate->setText(QStringLiteral("Reload"));
        control(SuspendId)->setEnabled(true);
    }
}

void CevUI::timerEvent(QTimerEvent*) {
    tick();
}

bool CevUI::event(QEvent* event) {
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        tick();
        return true;
    }
    return QWidget::event(event);
}

void CevUI::resizeParentFrame(QWidget* frame) {
    int formRight = 0, formBottom = 0;
    for (const FormPlace& place : formPlaces) {
        formRight = std::max(formRight, control(place.id)->geometry().right() + 1);
        formBottom = std::max(formBottom, control(place.id)->geometry().bottom() + 1);
    }
    std::int32_t w = 0, h = 0;
    if (engine_ != nullptr)
        engine_->getExtent(w, h);
    setFixedSize(std::max(formRight, static_cast<int>(w)), std::max(formBottom, static_cast<int>(h)) + 4);
    if (frame == nullptr)
        return;
    frame->setWindowFlags((frame->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) &
                          ~Qt::WindowMaximizeButtonHint);
    // The window manager gives a new frame its size after the view is made; the fit comes after that.
    QTimer::singleShot(0, frame, [frame] { frame->setFixedSize(frame->sizeHint()); });
}

void CevUI::showControlValues() {
    for (std::int32_t i = 1; engine_ != nullptr && i < engine_->objectCount(); ++i) {
        const CevControl* model = engine_->getControl(i);
        QWidget* widget = control(FirstControlId + i);
        if (model == nullptr || widget == nullptr)
            continue;
        const bool available = (engine_->getObject(i)->option & CevObject::NotAvailable) == 0;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // What the user is typing stays until the field is left; a field merely clicked into
            // shows the engine's text like the others.
            if (!(edit->hasFocus() && edit->isModified()) && edit->text().toStdString() != model->text)
                edit->setText(QString::fromStdString(model->text));
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setChecked(model->checked);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // A condition may have given the box another list.
            bool same = combo->count() == static_cast<int>(model->items.size());
            for (int row = 0; same && row < combo->count(); ++row)
                same =
                    combo->itemText(row).toStdString() == model->items[static_cast<std::size_t>(row)].name &&
                    combo->itemData(row).toInt() == model->items[static_cast<std::size_t>(row)].number;
            if (!same) {
                const QSignalBlocker quiet(combo);
                combo->clear();
                for (const CevValueItem& item : model->items)
                    combo->addItem(QString::fromStdString(item.name), item.number);
            }
            combo->setCurrentIndex(model->selected);
            widget->setEnabled(available && model->enabled && model->items.size() >= 2);
            continue;
        }
        widget->setEnabled(available && model->enabled);
    }
}
