/*
 * Asks for one line of text and offers the earlier entries. The constructor builds the controls
 * and works out the name of the history. The caller may then set text, title and position, which
 * are applied when the dialog is first shown. On closing, done puts the entry back into text and
 * stores the history under the same key names that loading reads.
 */
#include "ui/parts/KivEntryDlg.h"

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const char* captionOf(int resource) {
    switch (resource) {
    case 144:
        return "Enter address:";
    case 166:
        return "Enter expression:";
    case 171:
        return "Enter command:";
    case 176:
        return "Enter sample number:";
    case 185:
        return "Enter tab width:";
    case 330:
        return "Enter register value";
    default:
        return "";
    }
}

// The window's text up to the first blank, without an instance number (MEMORY.1 gives MEMORY).
std::string historyPrefix(const QWidget* window) {
    // A window without a title passes the question on to its parent, so a nested control uses the
    // history of the window around it. Dropping the number lets all windows of one kind share a
    // history.
    for (; window != nullptr; window = window->parentWidget()) {
        const QString title = window->windowTitle();
        if (title.isEmpty())
            continue;
        QString prefix = title.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
        prefix.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));
        return prefix.toStdString();
    }
    return {};
}

// Limits both what the combo keeps and what loadHistory takes from the profile, whatever count is
// stored there.
constexpr int historyLimit = 10;

} // namespace

KivEntryDlg::KivEntryDlg(int resource, QWidget* parent, const char* history) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(captionOf(resource)));
    auto* layout = new QVBoxLayout(this);
    // The caption says what to enter also inside the dialog, where the eye goes.
    auto* label = new QLabel(QString::fromUtf8(captionOf(resource)), this);
    layout->addWidget(label);
    combo_ = new ui::CComboBoxHist(this);
    combo_->setLimit(historyLimit);
    ui::setControlId(combo_, 1269);
    label->setBuddy(combo_);
    layout->addWidget(combo_);
    if (resource == 330) {
        advancedBox_ = new QCheckBox(QStringLiteral("Use advanced editing (with fields, bits etc.)"), this);
        ui::setControlId(advancedBox_, 1632);
        layout->addWidget(advancedBox_);
        // Ticking the box closes the dialog at once as accepted. The box is already checked when
        // clicked arrives, so done sees it and sets advanced.
        connect(advancedBox_, &QCheckBox::clicked, this, [this] { done(QDialog::Accepted); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (parent != nullptr) {
        const QPoint centre = parent->mapToGlobal(parent->rect().center());
        // A default the caller can replace with setPosition before showing: the dialog's top left
        // corner goes to the middle of the parent, in screen coordinates.
        setPosition(centre.x(), centre.y(), 2);
        // Without a parent or a history name historyName stays empty, and loading and storing then
        // do nothing.
        if (history != nullptr && *history != 0) {
            const std::string prefix = historyPrefix(parent);
            // A parent titled "MEMORY.1" and the history "Address" give "MEMORY.Address".
            historyName = prefix.empty() ? std::string(history) : prefix + "." + history;
        }
    }
}

void KivEntryDlg::setPosition(int x, int y, int mode) {
    posX = x;
    posY = y;
    positionMode = mode;
}

void KivEntryDlg::getPosition(int& x, int& y) const {
    x = posX;
    y = posY;
}

void KivEntryDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event. Without this test its history would
    // be added twice and what the user typed would be replaced.
    if (prepared_)
        return;
    prepared_ = true;
    if (positionMode == 1 || positionMode == 2) {
        QPoint at(posX, posY);
        // In mode 1 the position counts from the parent's top left corner; without a parent it is
        // taken as screen coordinates.
        if (positionMode == 1 && parentWidget() != nullptr)
            at += parentWidget()->mapToGlobal(QPoint(0, 0));
        move(at);
    }
    if (!title.empty())
        setWindowTitle(QString::fromStdString(title));
    // The history has to be in the combo before the text is chosen, because an empty text falls
    // back to the first entry.
    loadHistory();
    if (!text.empty())
        combo_->setEditText(QString::fromStdString(text));
    else if (combo_->count() > 0)
        combo_->setEditText(combo_->itemText(0));
    // The text offered is selected, so that what the user types replaces it.
    combo_->setFocus(Qt::OtherFocusReason);
    if (QLineEdit* edit = combo_->lineEdit())
        edit->selectAll();
}

void KivEntryDlg::loadHistory() {
    if (historyName.empty())
        return;
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    // Starting at 0, a read that leaves count alone adds no entries.
    std::int32_t count = 0;
    config->readCount(1, historyName.c_str(), "RecentEntryCount", count);
    for (int i = 0; i < count && i < historyLimit; ++i) {
        std::string entry;
        if (config->readString(1, historyName.c_str(), ("Entry" + std::to_string(i)).c_str(), entry) &&
            !entry.empty())
            combo_->addItem(QString::fromStdString(entry));
    }
}

// QDialog's accept and reject both end here, as does the check box, so this is the one place where
// the results are collected.
void KivEntryDlg::done(int result) {
    if (result == QDialog::Accepted) {
        if (advancedBox_ != nullptr && advancedBox_->isChecked())
            advanced = true;
        else
            saveHistory = true;
        text = combo_->currentText().toStdString();
    }
    // The position is kept on Cancel too, so getPosition tells the caller where the user left the
    // dialog.
    posX = pos().x();
    posY = pos().y();
    // saveHistory is public: when the caller has set it, a text passed in is stored even after
    // Cancel.
    if (saveHistory && !text.empty())
        storeHistory();
    QDialog::done(result);
}

void KivEntryDlg::storeHistory() {
    if (historyName.empty())
        return;
    // The combo trims to the limit only when it has somewhere to save to.
    combo_->setSaveFunction([](int&, int, std::string&) { return true; });
    combo_->addEntry(text);
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    // Written after addEntry, so the count and the entries include the new text. The numbers start
    // at 0, as loadHistory expects.
    config->writeInt(1, historyName.c_str(), "RecentEntryCount", combo_->count());
    for (int i = 0; i < combo_->count(); ++i)
        config->writeString(1, historyName.c_str(), ("Entry" + std::to_string(i)).c_str(),
                            combo_->itemText(i).toStdString());
}
