/*
 * Presents the breakpoints dialog as a view of model_: a user action calls a model method, and
 * show() then rebuilds the widgets from the model's fields. The showing_ flag stops the signals
 * raised by that rebuild from reaching the model as if the user had acted. prepare() restores the
 * stored position and loads the model, accept() applies the changes and stores the position, and
 * done() tears the model down whether the dialog is accepted or cancelled.
 */
#include "KivCode/KivBreakpoints.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>
#include <array>

#include "KivLo/KivGuiRequests.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/CComboBoxHist.h"
#include "ui/Responder.h"

namespace {

constexpr int idRemove = 1475, idApply = 1571, idRemoveAll = 1582, idViewAt = 1584;
constexpr int placementSize = 44;

// The stored placement: eleven little-endian 32-bit fields (length, flags, show command, minimised and
// maximised positions, the normal rectangle).
std::array<std::uint8_t, placementSize> placementBytes(const QRect& normal) {
    // QRect's right() and bottom() lie inside the rectangle, while the stored edges lie just
    // outside: left 10 and width 100 give right() 109 and a stored 110. placementRect subtracts
    // the 1 again.
    const std::int32_t fields[11] = {
        placementSize,      0, 1, -1, -1, -1, -1, normal.left(), normal.top(), normal.right() + 1,
        normal.bottom() + 1};
    std::array<std::uint8_t, placementSize> bytes{};
    // Shifting the bytes out one by one makes the stored order independent of the machine's.
    for (int i = 0; i < 11; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[std::size_t(4 * i + b)] = std::uint8_t(std::uint32_t(fields[i]) >> (8 * b));
    return bytes;
}

std::optional<QRect> placementRect(const std::array<std::uint8_t, placementSize>& bytes) {
    std::int32_t fields[11];
    for (int i = 0; i < 11; ++i) {
        std::uint32_t value = 0;
        for (int b = 0; b < 4; ++b)
            value |= std::uint32_t(bytes[std::size_t(4 * i + b)]) << (8 * b);
        fields[i] = std::int32_t(value);
    }
    // The first field must hold the record's own size, and an empty or inverted rectangle is
    // refused. The show command and the minimised and maximised positions are not looked at.
    if (fields[0] != placementSize || fields[9] <= fields[7] || fields[10] <= fields[8])
        return std::nullopt;
    return QRect(QPoint(fields[7], fields[8]), QPoint(fields[9] - 1, fields[10] - 1));
}

} // namespace

KivBreakpoints::KivBreakpoints(QWidget* parent)
    : QDialog(parent), model_(this), list_(new QListWidget(this)), entry_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Breakpoints"));
    list_->setObjectName(QStringLiteral("1554"));
    entry_->setObjectName(QStringLiteral("1476"));
    entry_->setEditable(true);
    ui::offerCompletions(*entry_);
    auto* layout = new QGridLayout(this);
    layout->addWidget(entry_, 0, 0);
    layout->addWidget(list_, 1, 0, 4, 1);
    // The object name is the id as text, and button() finds the button by it. show() uses the
    // result without a null check, so the names and the id constants must stay in step.
    const auto add = [this, layout](int id, const char* text, int row) {
        auto* pushed = new QPushButton(QString::fromLatin1(text), this);
        pushed->setObjectName(QString::number(id));
        layout->addWidget(pushed, row, 1);
        return pushed;
    };
    QPushButton* ok = add(1, "OK", 0);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &KivBreakpoints::accept);
    connect(add(2, "Cancel", 1), &QPushButton::clicked, this, &KivBreakpoints::reject);
    connect(add(idApply, "Apply", 2), &QPushButton::clicked, this, [this] {
        model_.apply();
        show();
    });
    connect(add(idViewAt, "&View at", 3), &QPushButton::clicked, this, [this] {
        model_.viewAt();
        show();
    });
    connect(add(idRemove, "Remove", 5), &QPushButton::clicked, this, [this] {
        model_.remove();
        show();
    });
    connect(add(idRemoveAll, "Remove all", 6), &QPushButton::clicked, this, [this] {
        model_.removeAll();
        show();
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows changed by show() and the -1 that Qt reports for no current row are not selections
        // by the user.
        if (showing_ || row < 0)
            return;
        model_.select(row);
        show();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        model_.viewAt();
        show();
    });
    connect(entry_, &QComboBox::editTextChanged, this, [this](const QString& text) { edited(text); });
    connect(entry_, &QComboBox::textActivated, this, [this](const QString& text) { edited(text); });
}

QPushButton* KivBreakpoints::button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

void KivBreakpoints::prepare() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::array<std::uint8_t, placementSize> bytes{};
        // Without a stored or valid placement the dialog keeps its default geometry; the model is
        // loaded either way.
        if (config->readBytes(1, "Breakpoints", "Placement", bytes.data(), placementSize))
            if (const auto normal = placementRect(bytes))
                setGeometry(*normal);
    }
    model_.load();
    show();
}

void KivBreakpoints::edited(const QString& text) {
    if (showing_)
        return;
    model_.edit(text.toStdString());
    show();
}

// Shows the model: the lines, the selection, the entry's text and the buttons.
void KivBreakpoints::show() {
    showing_ = true;
    list_->clear();
    for (const std::string& line : model_.lines)
        list_->addItem(QString::fromStdString(line));
    list_->setCurrentRow(model_.selected);
    const QString text = QString::fromStdString(model_.entryTextValue);
    // The entry is rewritten only when it differs from the model, because setting the text on each
    // keystroke would throw the cursor to the end while the user types.
    if (entry_->currentText() != text) {
        entry_->clear();
        if (!text.isEmpty())
            entry_->addItem(text);
        entry_->setEditText(text);
    }
    button(idApply)->setEnabled(model_.applyEnabled);
    button(idRemove)->setEnabled(model_.removeEnabled);
    button(idRemoveAll)->setEnabled(model_.removeAllEnabled);
    button(idViewAt)->setEnabled(model_.viewAtEnabled);
    showing_ = false;
}

void KivBreakpoints::accept() {
    // Any answer but 1 keeps the dialog open, with the model's present state shown and no
    // placement stored.
    if (model_.apply() != 1) {
        show();
        return;
    }
    if (KivKey<KivConfig> config{kivConfigGate}) {
        // geometry() leaves out the window frame, as setGeometry() in prepare() expects, so the
        // window does not creep from one session to the next.
        const auto bytes = placementBytes(geometry());
        config->writeBytes(1, "Breakpoints", "Placement", bytes.data(), placementSize);
    }
    QDialog::accept();
}

// QDialog's accept() and reject() both end here, so the model is destroyed on either way out.
void KivBreakpoints::done(int result) {
    model_.destroy();
    QDialog::done(result);
}

void KivBreakpoints::message(const std::string& text, const std::string& caption,
                             KivBreakpointsModel::Icon icon) {
    // Only Stop is shown as an error; other icons become a warning.
    ui::messageBox(this, {text, caption, platform::MessageButtons::Ok,
                          icon == KivBreakpointsModel::Icon::Stop ? platform::MessageIcon::Error
                                                                  : platform::MessageIcon::Warning});
}

void KivBreakpoints::codeFocus(std::uint32_t linear) {
    // Without a GUI server behind the gate the request is dropped silently.
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->sendGuiRequest16("*", 1, linear);
}
