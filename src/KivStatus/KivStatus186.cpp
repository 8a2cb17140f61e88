/*
 * Builds a fixed status form of register edits, flag boxes and status lines, and keeps it in step
 * with its model. The constructor hands each control to place, which records its rectangle in
 * dialog units, and layOut turns the units into pixels once everything is recorded. The model
 * reports changes through pictureChanged and cellsChanged, which look controls up by id. Edits go
 * to the model when they lose the focus, flags when they are clicked, and clicks on line buttons
 * or value fields ask openWindow for another window.
 */
#include "KivStatus/KivStatus186.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "KivManager/KivTarget.h"
#include "KivStatus/RunStatePicture.h"
#include "ui/CEditColored.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

constexpr unsigned timer186Status = 1;
constexpr int idGoStop = 1300;
constexpr int idUpdate = 1338;

// An edit that reports when it loses the focus.
class FocusEdit : public ui::CEditColored {
public:
    explicit FocusEdit(QWidget* parent) : ui::CEditColored(parent) {}
    std::function<void()> onLeave;

protected:
    // The base class finishes its own focus handling first. The callback runs on every loss of
    // focus, whether or not the text was changed.
    void focusOutEvent(QFocusEvent* event) override {
        ui::CEditColored::focusOutEvent(event);
        if (onLeave)
            onLeave();
    }
};

// One line of the lower part of the form, with y in dialog units. A non-zero button turns the
// caption into a push button with that id; value is the id of the field beside it.
struct Line {
    const char* label;
    int button; // 0: a plain label
    int value;
    int y;
    const char* widest; // the longest text the value shows
};

// The lines are 12 units apart and their controls 11 high, which leaves one unit between them. The
// widest texts reserve room now, so a later value does not outgrow its field.
constexpr Line statusLines[] = {
    {"Cpu power:", 0, KivStatus186Model::idCpuPower, 136, "???"},
    {"Power src:", KivStatus186Model::idPowerButton, KivStatus186Model::idPowerSource, 148, "External"},
    {"Clock src:", KivStatus186Model::idClockButton, KivStatus186Model::idClockSource, 160, "External 99.9"},
    {"Events:", KivStatus186Model::idEventsButton, KivStatus186Model::idEvents, 172, "E1:xE2:xE3:x"},
    {"Counters:", KivStatus186Model::idCountersButton, KivStatus186Model::idCounters, 184, "C1:xC2:x"},
    {"Trace:", KivStatus186Model::idTraceButton, KivStatus186Model::idTrace, 196, "65535 (FULL)"},
    {"Sequencer:", KivStatus186Model::idSequencerButton, KivStatus186Model::idSequencer, 208, "Triggered"},
    {"Break:", KivStatus186Model::idBreakButton, KivStatus186Model::idBreak, 220, "Triggered"},
};

} // namespace

// The model comes first in the work, because its entries decide which edits and flag captions are
// made. All controls have to be placed before layOut, and the picture must exist before
// pictureChanged.
KivStatus186::KivStatus186(QWidget* parent)
    : QWidget(parent), model_(this), timers_(this, [this](unsigned id) {
          if (id == timer186Status)
              model_.statusStep();
      }) {
    // Registers: two columns of label and edit, flags in two rows.
    int left = 0, right = 0;
    for (const KivStatus186Model::Entry& entry : model_.entries()) {
        if (entry.kind == KivStatus186Model::RegisterEdit) {
            // The first 8 registers fill the left column from y = 5, the others the right one from
            // y = 31. The third has y = 5 + 13 * 2 = 31, so the ninth stands level with it.
            const bool first = left < 8;
            const int x = first ? 5 : 55;
            const int y = first ? 5 + 13 * left++ : 31 + 13 * right++;
            // Id 0 keeps a caption out of controls_, so updates skip it. The 2 units centre its
            // height of 8 on the edit's 12.
            place(0, new QLabel(entry.name, this), x, y + 2, 14, 8);
            auto* edit = new FocusEdit(this);
            const int id = entry.control;
            edit->onLeave = [this, edit, id] {
                // Marks the typing as ended. Otherwise cellsChanged would take the edit for one
                // still being typed in when the focus returns, and would stop refreshing it.
                edit->setModified(false);
                model_.editLeft(id, edit->text().toStdString());
            };
            place(id, edit, x + 15, y, 25, 12, "FFFF");
        }
    }
    // Gives the order on the form, which need not be the order of the model's entries; the caption
    // is looked up by id and stays empty if no entry has it.
    static const int flagOrder[] = {1289, 1148, 1156, 1161, 1164, 1168, 1170, 1173};
    for (int i = 0; i < 8; ++i) {
        const int id = flagOrder[i];
        const char* name = "";
        for (const auto& entry : model_.entries())
            if (entry.control == id)
                name = entry.name;
        auto* box = new QCheckBox(name, this);
        connect(box, &QCheckBox::clicked, this, [this, id](bool ticked) { model_.flagClicked(id, ticked); });
        // Four flags to a row: i = 5 gives x = 5 + 25 * 1 = 30 and y = 121.
        place(id, box, 5 + 25 * (i % 4), i < 4 ? 111 : 121, 24, 10);
    }
    auto* picture = new QLabel(this);
    picture->setFrameShape(QFrame::Panel);
    picture->setFrameShadow(QFrame::Sunken);
    picture->setScaledContents(true);
    place(KivStatus186Model::idPicture, picture, 75, 5, 23, 21);
    auto* goStop = new QPushButton(this);
    goStop->setFlat(true);
    goStop->setEnabled(false);
    // Shares its place with the picture and is stacked above it as the later child. Being flat and
    // without text, it leaves the picture visible.
    place(idGoStop, goStop, 75, 5, 25, 20);
    auto* update = new QPushButton("Updt", this);
    update->setDefault(true);
    connect(update, &QPushButton::clicked, this, [this] { model_.update(); });
    place(idUpdate, update, 48, 7, 23, 14);
    for (const Line& line : statusLines) {
        if (line.button != 0) {
            auto* button = new QPushButton(line.label, this);
            const int id = line.button;
            connect(button, &QPushButton::clicked, this, [this, id] { open(id); });
            place(id, button, 7, line.y, 43, 11);
        } else {
            auto* label = new QLabel(line.label, this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            place(0, label, 7, line.y, 43, 11);
        }
        auto* value = new QLabel(this);
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        // A QLabel has no clicked signal, so eventFilter watches for the mouse press instead.
        value->installEventFilter(this);
        place(line.value, value, 55, line.y, 45, 11, line.widest);
    }
    // Shown until the model has a text for this field, since cellsChanged passes over empty label
    // texts. The cast relies on the loop above having placed a QLabel under this id.
    static_cast<QLabel*>(control(KivStatus186Model::idClockSource))->setText("Internal xx.x");
    place(0, new QLabel("PC", this), 5, 241, 12, 8);
    auto* pc = new FocusEdit(this);
    pc->setReadOnly(true);
    pc->onLeave = [this, pc] {
        pc->setModified(false);
        model_.editLeft(KivStatus186Model::idPc, pc->text().toStdString());
    };
    place(KivStatus186Model::idPc, pc, 18, 239, 29, 12, "FFFFF");
    place(0, new QLabel("RUN", this), 52, 241, 16, 8);
    auto* run = new QLineEdit(this);
    run->setReadOnly(true);
    place(KivStatus186Model::idRun, run, 69, 239, 31, 12, "FFFFF");
    // Runs after the last place call; a control added later would keep no computed geometry.
    layOut();
    // The main window's hot keys first, wherever the focus is on the form.
    new HotKeyFilter(this);
    // Also fills the cells, because pictureChanged ends with cellsChanged.
    pictureChanged();
    timers_.start(timer186Status, 500);
}

KivStatus186::~KivStatus186() = default;

QPoint KivStatus186::at(int x, int y) const {
    return {static_cast<int>(x * unitX_), static_cast<int>(y * unitY_)};
}

QSize KivStatus186::extent(int width, int height) const {
    const QPoint corner = at(width, height);
    return {corner.x(), corner.y()};
}

// Only records the rectangle, in dialog units; the widget has no proper geometry until layOut. A
// repeated id would replace the earlier control in the lookup.
QWidget* KivStatus186::place(int id, QWidget* widget, int x, int y, int width, int height,
                             const char* widest) {
    placed_.push_back({widget, QRect(x, y, width, height), widest});
    if (id != 0)
        controls_[id] = widget;
    return widget;
}

void KivStatus186::layOut() {
    // The form is drawn in dialog units of the font it was made for; a wider font would cut its texts
    // short, so the units grow until the longest text of every control fits in it.
    const QFontMetrics metrics(font());
    // A dialog unit is a quarter of the average character width and an eighth of the character
    // height: 7 by 16 pixels give 1.75 and 2.0.
    unitX_ = metrics.averageCharWidth() / 4.0;
    unitY_ = metrics.height() / 8.0;
    for (const Placed& each : placed_) {
        QString text = QString::fromUtf8(each.widest);
        int room = 0; // what the control draws around its text
        if (auto* button = qobject_cast<QPushButton*>(each.widget)) {
            text = button->text();
            room = 10;
        } else if (auto* box = qobject_cast<QCheckBox*>(each.widget)) {
            text = box->text();
            // The size hint less the text is what the current style needs for the tick box and its
            // spacing.
            room = box->sizeHint().width() - box->fontMetrics().horizontalAdvance(text);
        } else if (auto* label = qobject_cast<QLabel*>(each.widget)) {
            if (text.isEmpty())
                text = label->text();
            room = 2 * label->frameWidth() + 4;
        } else if (auto* edit = qobject_cast<QLineEdit*>(each.widget)) {
            const QMargins margins = edit->textMargins();
            // The frame and the cursor's room on either side of the text.
            room = margins.left() + margins.right() + 8;
        }
        // Controls without text, such as the picture, put no demand on the units.
        if (text.isEmpty())
            continue;
        const int width = each.widget->fontMetrics().horizontalAdvance(text) + room;
        const int height = each.widget->fontMetrics().height() + 2;
        // One factor per axis serves the whole form, so the controls keep their relative places. A
        // text needing 86 pixels in a field of 43 units raises 1.75 to 2.0 for all of them. The
        // recorded widths and heights must not be zero, as they divide here.
        unitX_ = std::max(unitX_, double(width) / each.units.width());
        unitY_ = std::max(unitY_, double(height) / each.units.height());
    }
    for (const Placed& each : placed_)
        each.widget->setGeometry(
            QRect(at(each.units.x(), each.units.y()), extent(each.units.width(), each.units.height())));
    // The frame fits the whole form.
    setMinimumSize(sizeHint());
    resize(sizeHint());
}

QSize KivStatus186::sizeHint() const {
    // The last flag ends at 5 + 75 + 24 = 104 and the bottom edits at 239 + 12 = 251, so 107 by
    // 261 leaves a small margin. The result follows the units and is meaningful after layOut.
    return extent(107, 261);
}

QWidget* KivStatus186::control(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second : nullptr;
}

// The title belongs to the surrounding frame once the form has a parent; before that the form's
// own title is used.
std::string KivStatus186::frameTitle() const {
    const QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
    return frame->windowTitle().toStdString();
}

// The model turns the control id and the frame title into a window name. An empty name, or no
// openWindow handler, makes the click do nothing.
void KivStatus186::open(int id) {
    const std::string name = KivStatus186Model::windowFor(id, frameTitle());
    if (!name.empty() && openWindow)
        openWindow(name);
}

// Finds the id of the pressed value field by its pointer and treats the press like a click on a
// line button. The event is passed on, not consumed.
bool KivStatus186::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        for (const auto& [id, widget] : controls_)
            if (widget == watched) {
                open(id);
                break;
            }
    return QWidget::eventFilter(watched, event);
}

void KivStatus186::cellsChanged() {
    for (const auto& [id, widget] : controls_) {
        const std::string text = model_.text(id);
        // Tested ahead of QLineEdit, so that a coloured edit gets the branch that spares typed
        // text and selection.
        if (auto* edit = dynamic_cast<ui::CEditColored*>(widget)) {
            // What the user is typing stays until the edit ends: leaving it writes the register and the
            // reload after that shows it.
            if (edit->hasFocus() && edit->isModified())
                continue;
            // A colour alone is set without the text, which would end what the user selected in it.
            if (edit->getTextColor() != model_.colour(id))
                edit->setTextColor(model_.colour(id));
            if (edit->text().toStdString() != text)
                edit->setText(QString::fromStdString(text));
        } else if (auto* box = dynamic_cast<QCheckBox*>(widget)) {
            // setChecked does not emit clicked, so this does not write the flag back to the model.
            box->setChecked(model_.checked(id));
        } else if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
            // Reaches the plain RUN field, which is read-only and so has no typing to protect.
            line->setText(QString::fromStdString(text));
        } else if (auto* label = dynamic_cast<QLabel*>(widget);
                   label != nullptr && id != KivStatus186Model::idPicture) {
            // An empty text keeps what the label shows. The picture is excluded above because
            // setting a text on a QLabel would discard its pixmap.
            if (!text.empty())
                label->setText(QString::fromStdString(text));
        }
    }
}

void KivStatus186::pictureChanged() {
    auto* picture = static_cast<QLabel*>(control(KivStatus186Model::idPicture));
    picture->setPixmap(runStatePicture(pictureResource()));
    picture->setProperty("resource", pictureResource());
    picture->setToolTip(QString::number(pictureResource()));
    cellsChanged();
}

// Returns a view without a parent, so the caller has to give it one or delete it. A missing target
// or part leaves the matching gate unconnected, and the form is created all the same.
KivStatus186* createStatus186(KivTarget* target) {
    auto* view = new KivStatus186;
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        if (parts.loCpu != nullptr)
            view->model().cpuGate.connect(parts.loCpu);
        if (parts.state != nullptr)
            view->model().stateGate.connect(parts.state);
    }
    return view;
}
