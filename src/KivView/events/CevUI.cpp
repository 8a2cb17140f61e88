/*
 * Lays Qt widgets over a schematic that the engine describes, and turns what the user does with
 * them into engine calls. Attaching an engine builds the widgets from its objects and control
 * models; edits then go back through setValue under the object's index. The object widgets share
 * one id map with the form's own controls, which outlive a change of engine. A repaint draws the
 * schematic, refreshes the Info texts and puts a running drag on top. A drag runs from press
 * through move to release, where the engine decides what the drop does.
 */
#include "KivView/events/CevUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "KivTrace/events/CevServEngine.h"
#include "KivView/events/CevDrawing.h"
#include "ui/Dc.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

// Goes to setValue as the number when an edit box hands over its value as text.
constexpr std::uint32_t EditPlaceholder = 0x1234;
constexpr std::int32_t MaxUiSymbol = 16;
constexpr std::int32_t MatchGap = 4;
// Each tick flips the blinking caption, so with the timer alone a full blink takes two periods,
// 1000 ms.
constexpr int BlinkMs = 500;

int message(QWidget* parent, const std::string& text, const char* caption, platform::MessageIcon icon) {
    return ui::messageBox(parent,
                          platform::MessageRequest{text, caption, platform::MessageButtons::Ok, icon});
}

// Windows-style corner rectangles (right and bottom exclusive) as Qt rectangles.
QRect corners(int left, int top, int right, int bottom) {
    // Corners 12, 22, 108, 38 give a rectangle 96 wide and 16 high, whose last column is 107.
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

// One editor serves all views. The local static is built on first use, so installing an editor
// works even during static initialisation.
static CevUI::MatchEditor& matchEditor() {
    static CevUI::MatchEditor editor;
    return editor;
}

void CevUI::setMatchEditor(MatchEditor editor) {
    matchEditor() = std::move(editor);
}

CevUI::CevUI(QWidget* parent) : QWidget(parent) {
    // Must run before any setEngine, as placeForm dereferences the form's entries in controls_.
    createForm();
    // The main window's hot keys first, wherever the focus is on the form.
    hotKeys_ = new HotKeyFilter(this);
    startTimer(BlinkMs);
}

void CevUI::showDropRefusal(std::uint32_t result) {
    // Zero means there is nothing to report, and a result with DropFailed set brings no message
    // either, whatever other bits it holds.
    if (result == 0 || (result & CevServEngine::DropFailed) != 0)
        return;
    // The order decides when several bits are set: NotDrawn wins over NotAvailable, and any other
    // bit gets the general text.
    const char* text =
        (result & CevObject::NotDrawn) != 0
            ? "Bus Events functionality is not supported by your emulator.\nFunctional or hardware "
              "upgrade is needed."
        : (result & CevObject::NotAvailable) != 0
            ? "Trace functionality is not supported by your emulator.\nFunctional or hardware upgrade "
              "is needed."
            : "Functionality is not supported by your emulator.\nFunctional or hardware upgrade is "
              "needed.";
    message(this, text, "Functionality not supported", platform::MessageIcon::Information);
}

// Detaching calls the engine once more, so an attached engine must outlive the view.
CevUI::~CevUI() {
    setEngine(nullptr);
}

void CevUI::setEngine(CevServEngine* engine) {
    // Comes before engine_ changes, because the old engine has to drop its control models too.
    destroyControls();
    engine_ = engine;
    if (engine_ == nullptr)
        return;
    std::int32_t w = 0, h = 0;
    engine_->getExtent(w, h);
    // The form sits below the schematic.
    placeForm(h + 4);
    setMinimumSize(w, h + 32);
    // The models must exist first: createControls makes widgets only for objects whose getControl
    // is not null.
    engine_->createControls();
    createControls();
}

QWidget* CevUI::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void CevUI::destroyControls() {
    // Form controls have ids below FirstControlId and stay. erase returns the next entry, so the
    // loop goes on safely after a removal.
    for (auto it = controls_.begin(); it != controls_.end();)
        if (it->first >= FirstControlId) {
            delete it->second;
            it = controls_.erase(it);
        } else {
            ++it;
        }
    if (engine_ != nullptr)
        engine_->destroyControls();
}

void CevUI::createControls() {
    for (std::int32_t i = 1; i < engine_->objectCount(); ++i) {
        const CevObject& o = *engine_->getObject(i);
        const CevControl* model = engine_->getControl(i);
        if (model == nullptr || o.h == 0)
            continue;
        const bool available = (o.option & CevObject::NotAvailable) == 0;
        QWidget* widget = nullptr;
        switch (o.kind) {
        case CevEditBox: {
            auto* edit = new QLineEdit(QString::fromStdString(model->text), this);
            edit->setGeometry(corners(o.x + 2, o.y + 2, o.x + o.w - 2, o.y + o.h - 2));
            // Comes on Enter or when the field loses focus, not on each key. The lambda keeps the
            // index and asks the engine anew.
            connect(edit, &QLineEdit::editingFinished, this,
                    [this, i, edit] { engine_->setValue(i, edit->text().toStdString(), EditPlaceholder); });
            widget = edit;
            break;
        }
        case CevComboBox: {
            auto* combo = new QComboBox(this);
            for (const CevValueItem& item : model->items)
                combo->addItem(QString::fromStdString(item.name), item.number);
            combo->setCurrentIndex(model->selected);
            // The list drops down below the box; the box itself keeps the object's height.
            combo->setGeometry(corners(o.x + 2, o.y + 2, o.x + o.w - 2, o.y + o.h - 2));
            combo->setMaxVisibleItems(10);
            // A single item leaves nothing to choose; showControlValues applies the same limit.
            combo->setEnabled(model->items.size() >= 2);
            connect(combo, &QComboBox::activated, this, [this, i, combo](int row) {
                engine_->setValue(i, std::string(), static_cast<std::uint32_t>(combo->itemData(row).toInt()));
            });
            widget = combo;
            break;
        }
        case CevCheckBox: {
            // Such an object gets a box without a caption.
            const bool unnamed = o.copyCount > 1 || o.name.empty() || o.name[0] == '-' || o.name[0] == '_';
            auto* check = new QCheckBox(unnamed ? QString() : QString::fromStdString(o.name), this);
            check->setChecked(model->checked);
            // The height follows the shorter side: an object at 10, 20 of 60 by 14 gives a box at
            // 9, 19 of 61 by 16.
            check->setGeometry(corners(o.x - 1, o.y - 1, o.x + o.w, o.y + std::min(o.w, o.h) + 1));
            // clicked comes only from the user, so setChecked in showControlValues does not write
            // back to the engine.
            connect(check, &QCheckBox::clicked, this,
                    [this, i](bool ticked) { engine_->setValue(i, std::string(), ticked ? 1 : 0); });
            widget = check;
            break;
        }
        case CevButton:
        case CevMatch: {
            // Keeps the right end of a Match free of the button: 80 by 20 gives 16 + 4 = 20, so
            // the button is 60 wide. A plain button takes the full width.
            const std::int32_t r = o.kind == CevMatch ? std::min({o.w, o.h, MaxUiSymbol}) + MatchGap : 0;
            auto* button = new QPushButton(QString::fromStdString(o.name), this);
            button->setGeometry(corners(o.x, o.y, o.x + o.w - r, o.y + o.h));
            if (o.kind == CevMatch)
                connect(button, &QPushButton::clicked, this, [this, i] {
                    // Looked up at the click, so an editor installed after the button was made
                    // still works.
                    if (matchEditor() && engine_ != nullptr)
                        matchEditor()(*engine_, i);
                });
            else
                connect(button, &QPushButton::clicked, this, [this] {
                    message(this, "Bus Events window will be here.", "", platform::MessageIcon::Information);
                });
            widget = button;
            break;
        }
        case CevInfo: {
            auto* box = new QPlainTextEdit(this);
            box->setReadOnly(true);
            box->setGeometry(corners(o.x + 2, o.y + 12, o.x + o.w - 2, o.y + o.h - 2));
            widget = box;
            break;
        }
        default:
            // Continues the object loop, so widget is never null below the switch.
            continue;
        }
        // Only disables, so a combo box with fewer than two items stays disabled.
        if (!available)
            widget->setEnabled(false);
        widget->installEventFilter(hotKeys_);
        widget->setObjectName(QString::number(FirstControlId + i));
        // Needed because Qt does not show a child added to an already visible parent by itself.
        widget->show();
        controls_[FirstControlId + i] = widget;
    }
}

void CevUI::paintEvent(QPaintEvent*) {
    if (engine_ == nullptr)
        return;
    // What the user is typing stays until the field is left.
    if (auto* description = qobject_cast<QLineEdit*>(control(DescriptionId));
        description != nullptr && !description->hasFocus())
        description->setText(QString::fromStdString(engine_->getDescription()));
    QPainter painter(this);
    ui::Dc dc(painter);
    if (cevDraw(dc, *engine_, font()) != 0)
        for (std::int32_t i = 1; i < engine_->objectCount(); ++i) {
            // The cast gives null for other widget kinds and for objects without one, so only Info
            // boxes take the text.
            auto* box = qobject_cast<QPlainTextEdit*>(control(FirstControlId + i));
            if (box != nullptr && engine_->getControl(i) != nullptr)
                box->setPlainText(QString::fromStdString(engine_->getControl(i)->text));
        }
    // Drawn last, as the band is inverted over the finished picture.
    if (dragging_)
        cevDrawDrag(dc, *engine_, font(), dragObject_, dragStart_, dragAt_);
}

void CevUI::mousePressEvent(QMouseEvent* event) {
    if (engine_ == nullptr || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // A negative index means no object was hit, and no drag starts.
    dragObject_ = engine_->hitTest(at.x(), at.y());
    if (dragObject_ < 0)
        return;
    dragging_ = true;
    dragStart_ = dragAt_ = at;
    // Shows at once where the drag may go.
    update();
}

void CevUI::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    dragAt_ = event->position().toPoint();
    update();
}

void CevUI::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    // Cleared before the message, so a repaint while it is open shows no band.
    dragging_ = false;
    const QPoint at = event->position().toPoint();
    // A release off all objects passes hitTest's negative index on as the target.
    lastDrop_ = engine_->dropLink(dragObject_, engine_->hitTest(at.x(), at.y()));
    update();
    showDropRefusal(lastDrop_);
}
