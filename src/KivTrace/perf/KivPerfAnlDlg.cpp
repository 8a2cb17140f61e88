/*
 * Builds the settings window for performance ranges in code and keeps it in step with a
 * KivPerfAnlDlgModel that holds the actual state. User input goes one way: a widget signal calls
 * the model, the model calls the engine, and refill() then writes the model back into the widgets.
 * While refill() runs, filling_ is set so that the signals it causes are not taken for user input.
 * Changes made by the engine arrive through postMessage() as a queued event, which event() answers
 * with a fresh fill() and refill(). Widgets are found by object names that are their decimal
 * control numbers, so those names must stay unique within the dialog.
 */
#include "KivTrace/perf/KivPerfAnlDlg.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <tuple>

#include "KivTrace/perf/KivPerfAnlView.h"
#include "KivTrace/perf/PrfAnl.h"
#include "ui/RegisteredMessages.h"

namespace {

// Clicks left of this x fall on a row's state image.
constexpr int imageEdge = 22;

// The event type is obtained at run time and kept in a static, so posting and receiving compare
// against the same number.
int rangesMessage() {
    static const int type = ui::registerMessage("PrfAnlRangesEvaluated");
    return type;
}

// The two state images of the list: an empty box for a disabled range, a ticked one for an enabled one.
QIcon stateImage(bool enabled) {
    // The pixmap starts transparent so that only the box covers the row's background; the tick is
    // drawn last, over the white fill.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(2, 2, 11, 11);
    if (enabled) {
        painter.setPen(QPen(QColor(0, 128, 0), 2));
        painter.drawLine(4, 8, 7, 11);
        painter.drawLine(7, 11, 12, 4);
    }
    return QIcon(pixmap);
}

QPushButton* addButton(QWidget* parent, QLayout* layout, int id, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::number(id));
    // Without this Qt would make a button of a dialog the one that Enter presses.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

QLineEdit* addField(QWidget* parent, QGridLayout* layout, int row, int id, const char* caption) {
    layout->addWidget(new QLabel(QString::fromUtf8(caption), parent), row, 0);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    layout->addWidget(edit, row, 1);
    return edit;
}

} // namespace

// The model is constructed before any widget exists, with this dialog as its host. That works
// because its constructor only stores the host and reads the engine; a host call such as
// focusName() from there would use a null name_. The widgets are built next, then connected, and
// registration comes after that, so a message from the engine finds a complete window.
KivPerfAnlDlg::KivPerfAnlDlg(PrfAnl& engine, KivPerfAnlFrame& frame, const std::string& viewTitle)
    : ui::CNDialog(&frame), engine_(engine), frame_(frame), model_(engine, *this, viewTitle) {
    setWindowFlag(Qt::Window);
    setModal(false);
    setWindowTitle(QString::fromStdString(model_.title()));
    auto* layout = new QVBoxLayout(this);
    addCurrentRange(layout);
    addSavedRanges(layout);
    addCaptureMethod(layout);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    connect(addButton(this, closeRow, 1550, "Cl&ose"), &QPushButton::clicked, this, [this] { close(); });
    layout->addLayout(closeRow);
    connectControls();
    engine_.registerWindow(this);
    refill();
}

void KivPerfAnlDlg::addCurrentRange(QVBoxLayout* layout) {
    auto* current = new QGroupBox(QStringLiteral("Current Address Range:"), this);
    auto* fields = new QGridLayout(current);
    name_ = addField(current, fields, 0, 1536, "Name:");
    from_ = addField(current, fields, 1, 1537, "From:");
    to_ = addField(current, fields, 2, 1538, "To:");
    auto* fieldButtons = new QHBoxLayout;
    connect(addButton(current, fieldButtons, 1539, "&Add"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::add); });
    connect(addButton(current, fieldButtons, 1540, "&Replace"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::replace); });
    fields->addLayout(fieldButtons, 3, 0, 1, 2);
    layout->addWidget(current);
}

// Each button hands a model operation to act(), so none of them touches the list directly.
void KivPerfAnlDlg::addSavedRanges(QVBoxLayout* layout) {
    auto* saved = new QGroupBox(QStringLiteral("Saved Address Ranges:"), this);
    auto* savedLayout = new QVBoxLayout(saved);
    addRangeList(saved, savedLayout);
    auto* listButtons = new QHBoxLayout;
    connect(addButton(saved, listButtons, 1542, "C&hange"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::change); });
    connect(addButton(saved, listButtons, 1543, "&Delete"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::remove); });
    connect(addButton(saved, listButtons, 1545, "&View at"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::viewAt); });
    connect(addButton(saved, listButtons, 1546, "&Clear All"), &QPushButton::clicked, this,
            [this] { act(&KivPerfAnlDlgModel::clearAll); });
    savedLayout->addLayout(listButtons);
    layout->addWidget(saved);
}

void KivPerfAnlDlg::addRangeList(QGroupBox* saved, QVBoxLayout* savedLayout) {
    list_ = new ui::CNListCtrl(saved);
    list_->setObjectName(QStringLiteral("1541"));
    list_->setNotifyTarget(this);
    // With no space for branch marks, the state image sits at the left edge of the row, where
    // onListClick() expects it.
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Address range"), QStringLiteral("Address expression")});
    list_->setColumnWidth(0, 100);
    list_->setColumnWidth(1, 80);
    list_->setColumnWidth(2, 200);
    savedLayout->addWidget(list_);
    // Commands 1552 and 1553: the selected range enabled or disabled.
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [id, caption, on] :
         {std::tuple{1552, "Enable", true}, std::tuple{1553, "Disable", false}}) {
        auto* action = new QAction(QString::fromUtf8(caption), list_);
        action->setObjectName(QString::number(id));
        // The init-capture copies the flag: the structured binding refers to a tuple of this loop,
        // which is gone when the action is triggered.
        connect(action, &QAction::triggered, this, [this, on = on] {
            model_.setEnabled(on);
            refill();
        });
        list_->addAction(action);
    }
}

void KivPerfAnlDlg::addCaptureMethod(QVBoxLayout* layout) {
    auto* method = new QGroupBox(QStringLiteral("Data capture method:"), this);
    auto* methodLayout = new QHBoxLayout(method);
    realTime_ = new QRadioButton(QStringLiteral("Real-time (one pass)"), method);
    realTime_->setObjectName(QStringLiteral("1547"));
    statistical_ = new QRadioButton(QStringLiteral("Statistical, number of passes = "), method);
    statistical_->setObjectName(QStringLiteral("1548"));
    passes_ = new QSpinBox(method);
    passes_->setObjectName(QStringLiteral("1549"));
    // Zero can be entered here, but setPasses() in the model keeps it from the engine.
    passes_->setRange(0, 9999);
    methodLayout->addWidget(realTime_);
    methodLayout->addWidget(statistical_);
    methodLayout->addWidget(passes_);
    layout->addWidget(method);
}

// What the user changes in the fields, the method and the list reaches the model; a change refill()
// makes does not.
void KivPerfAnlDlg::connectControls() {
    for (QLineEdit* edit : {name_, from_, to_})
        connect(edit, &QLineEdit::textChanged, this, [this] { fieldsChanged(); });
    // Both buttons emit toggled when the choice moves from one to the other; testing for on
    // handles just the one being switched on. The refill() shows the pass count that the model has
    // put back to 1 and disables the spin box.
    connect(realTime_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !filling_) {
            model_.setMethod(KivPerfAnlDlgModel::RealTime);
            refill();
        }
    });
    // Nothing reaches the engine yet, as the model waits for a pass count. Enabling the spin box
    // is the one visible change, so no refill() is needed.
    connect(statistical_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !filling_) {
            model_.setMethod(KivPerfAnlDlgModel::Statistical);
            passes_->setEnabled(true);
        }
    });
    connect(passes_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!filling_)
            model_.setPasses(value);
    });
    // Clearing the list in refill() also changes the current item. Without the filling_ test that
    // would select -1 in the model, and the selection would be lost before showSelection() could
    // restore it.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!filling_)
            model_.select(item != nullptr ? list_->indexOfTopLevelItem(item) : -1);
        updateButtons();
    });
}

// Unregistering comes first, while the object is still whole, so the engine keeps no pointer to a
// destroyed window.
KivPerfAnlDlg::~KivPerfAnlDlg() {
    engine_.unregisterWindow(this);
}

// Gives null when no button has this number, which updateButtons() tests for.
QPushButton* KivPerfAnlDlg::button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

QLineEdit* KivPerfAnlDlg::field(int id) const {
    return findChild<QLineEdit*>(QString::number(id));
}

// Shows the model as it stands and does not read the engine; call model_.fill() first when the
// engine has changed. Rows are appended in the order of model_.rows(), so an item's top-level
// index is also its row number in the model, and the list handlers depend on that.
void KivPerfAnlDlg::refill() {
    filling_ = true;
    list_->clear();
    for (const KivPerfAnlDlgModel::Row& row : model_.rows()) {
        auto* item =
            new QTreeWidgetItem(list_, {QString::fromStdString(row.name), QString::fromStdString(row.range),
                                        QString::fromStdString(row.expressions)});
        item->setIcon(0, stateImage(row.enabled));
        item->setData(0, Qt::UserRole, row.enabled);
    }
    // The two buttons exclude each other, so checking one unchecks the other; the unchecking call
    // alone would leave a checked button as it is.
    realTime_->setChecked(model_.method() == KivPerfAnlDlgModel::RealTime);
    statistical_->setChecked(model_.method() == KivPerfAnlDlgModel::Statistical);
    passes_->setValue(model_.passes());
    passes_->setEnabled(model_.passesEditable());
    // Each setText() emits textChanged. Unguarded, the first one would send the new name together
    // with the old From and To texts to the model, overwriting the values that the next two lines
    // are about to show.
    name_->setText(QString::fromStdString(model_.name()));
    from_->setText(QString::fromStdString(model_.from()));
    to_->setText(QString::fromStdString(model_.to()));
    showSelection();
    filling_ = false;
    updateButtons();
}

void KivPerfAnlDlg::showSelection() {
    const int selected = model_.selected();
    list_->setCurrentItem(selected >= 0 ? list_->topLevelItem(selected) : nullptr);
    // Removes the highlight too when the model has no selection.
    if (selected < 0)
        list_->clearSelection();
}

// The model decides what is possible; this table only ties each control number to its question. It
// must run after anything that changes the selection, the fields or the rows.
void KivPerfAnlDlg::updateButtons() {
    const std::pair<int, bool> states[] = {{1539, model_.canAdd()},    {1540, model_.canReplace()},
                                           {1542, model_.canChange()}, {1543, model_.canDelete()},
                                           {1545, model_.canViewAt()}, {1546, model_.canClearAll()}};
    for (const auto& [id, on] : states)
        if (QPushButton* b = button(id))
            b->setEnabled(on);
}

// All three texts are sent whichever one was edited, since the model takes them as a set.
void KivPerfAnlDlg::fieldsChanged() {
    if (filling_)
        return;
    model_.setFields(name_->text().toStdString(), from_->text().toStdString(), to_->text().toStdString());
    updateButtons();
}

// Refills even when the operation was refused. That loses no typing, because the model holds the
// field texts as typed and a failed operation leaves them alone. It does not disturb the count of
// "View at" presses either, since filling_ keeps the refill from reaching select() and
// setFields().
void KivPerfAnlDlg::act(void (KivPerfAnlDlgModel::*operation)()) {
    (model_.*operation)();
    refill();
}

void KivPerfAnlDlg::redrawView() {
    frame_.redraw();
}

void KivPerfAnlDlg::focusName() {
    name_->setFocus();
}

void KivPerfAnlDlg::showAddress(const std::string& pattern, std::uint32_t address) {
    frame_.showAddress(pattern, address);
}

// Messages other than the ranges one are dropped. Posting instead of calling puts the work in this
// window's event queue, so the engine never runs widget code itself.
void KivPerfAnlDlg::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == PRF_ANL_RANGES_MESSAGE)
        ui::postMessage(this, rangesMessage(), wParam, lParam);
}

bool KivPerfAnlDlg::event(QEvent* event) {
    // The cast to MessageEvent is valid only after the type has matched. A message with another
    // tag is consumed without effect.
    if (static_cast<int>(event->type()) == rangesMessage()) {
        if (static_cast<ui::MessageEvent*>(event)->wParam() == PRF_ANL_RANGES_TAG) {
            model_.fill();
            refill();
        }
        return true;
    }
    if (event->type() == QEvent::Close) {
        // The frame owns the dialog: it lets it go once this event is over.
        QMetaObject::invokeMethod(
            &frame_, [frame = &frame_] { frame->closeSettingsDialog(); }, Qt::QueuedConnection);
    }
    return ui::CNDialog::event(event);
}

// QDialog would close on Escape. These keys are accepted here instead, so the dialog stays open
// and only the "View at" count starts again.
void KivPerfAnlDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        model_.resetViewAt();
        event->accept();
        return;
    default:
        ui::CNDialog::keyPressEvent(event);
    }
}

// A click on empty space removes the selection. On a row it selects, and when it falls on the
// state image it toggles as well: x = 10 flips the range, x = 22 or more only selects it.
void KivPerfAnlDlg::onListClick(ui::CNListCtrl*, Qt::MouseButtons, const QPoint& point) {
    QTreeWidgetItem* item = list_->itemAt(point);
    if (item == nullptr) {
        model_.select(-1);
        refill();
        return;
    }
    const int row = list_->indexOfTopLevelItem(item);
    // Selecting comes first because toggle() leaves the selection alone; the row clicked is then
    // the one shown as selected after the refill.
    model_.select(row);
    // The image stands at the start of the first column.
    if (point.x() < imageEdge)
        model_.toggle(row);
    refill();
}

// Loads the range into the fields for editing, as the Change button does; empty space keeps the
// current selection.
void KivPerfAnlDlg::onListDoubleClick(ui::CNListCtrl*, Qt::MouseButtons, const QPoint& point) {
    QTreeWidgetItem* item = list_->itemAt(point);
    if (item == nullptr)
        return;
    model_.select(list_->indexOfTopLevelItem(item));
    act(&KivPerfAnlDlgModel::change);
}

void KivPerfAnlDlg::onListKeyDown(ui::CNListCtrl*, int key, int repeat, Qt::KeyboardModifiers flags) {
    // A repeat count above 1 is ignored so that a held Space does not flip the range back and
    // forth, and Alt+Space is left out. With nothing selected, toggle() gets -1 and changes no
    // range.
    if (key == Qt::Key_Space && repeat <= 1 && !(flags & Qt::AltModifier)) {
        model_.toggle(model_.selected());
        refill();
    } else if (key == Qt::Key_Delete) {
        act(&KivPerfAnlDlgModel::remove);
    }
}
