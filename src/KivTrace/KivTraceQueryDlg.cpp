/*
 * Builds the trace query window and keeps its controls in step with edit_. A user's change travels
 * from a control's signal into a method of edit_, and show() then writes the resulting state back
 * into the controls. Those writes can raise the same signals again, so showing_ is set around them
 * and the row and text handlers return while it is set. List rows and entries share one index,
 * which is why the list gets a row for each entry before anything is selected.
 */
#include "KivTrace/KivTraceQueryDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// As the resource stores them: a doubled ampersand shows as one.
const char* const radioCaptions[] = {"Don't care", "Field == A", "(Field && Mask) == A",
                                     "(Field && Mask) >= A  &&&& (Field && Mask) <= B",
                                     "Field contains string A"};

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

KivTraceQueryDlg::KivTraceQueryDlg(QWidget* parent, const std::string& title,
                                   std::vector<KivTraceQuery> entries, KivGate<KivTraceCursor>& cursorGate)
    : QDialog(parent), edit_(cursorGate, std::move(entries)) {
    setWindowTitle(qText(title));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    ui::setControlId(list_, list);
    layout->addWidget(list_);

    auto* group = new QGroupBox(QStringLiteral("Field condition"), this);
    auto* groupLayout = new QVBoxLayout(group);
    // The index t doubles as the condition type, so the captions, radioIds and the types in
    // KivTraceQuery have to keep the same order.
    for (std::size_t t = 0; t < radio_.size(); ++t) {
        radio_[t] = new QRadioButton(QString::fromLatin1(radioCaptions[t]), group);
        ui::setControlId(radio_[t], radioIds[t]);
        groupLayout->addWidget(radio_[t]);
        // The clicked signal comes from the user and not from setChecked(), so the checking done
        // in show() does not come back here and needs no guard.
        connect(radio_[t], &QRadioButton::clicked, this, [this, t] {
            edit_.setType(static_cast<std::int32_t>(t));
            show(edit_.selected());
        });
    }
    layout->addWidget(group);

    auto* values = new QGridLayout;
    a_ = new QComboBox(this);
    b_ = new QComboBox(this);
    mask_ = new QLineEdit(this);
    a_->setEditable(true);
    b_->setEditable(true);
    ui::setControlId(a_, comboA);
    ui::setControlId(b_, comboB);
    ui::setControlId(mask_, editMask);
    values->addWidget(new QLabel(QStringLiteral("A ="), this), 0, 0);
    values->addWidget(a_, 0, 1);
    values->addWidget(new QLabel(QStringLiteral("B ="), this), 1, 0);
    values->addWidget(b_, 1, 1);
    values->addWidget(new QLabel(QStringLiteral("Mask ="), this), 2, 0);
    values->addWidget(mask_, 2, 1);
    layout->addLayout(values);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &KivTraceQueryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (const std::string& line : edit_.lines())
        list_->addItem(qText(line));
    // The row is -1 when no row is current, which select() takes as a deselection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (showing_)
            return;
        edit_.select(row);
        show(row);
    });
    // textEdited reports typing only, while editTextChanged below also fires when the program sets
    // the text; that is the case the guard in textsChanged() catches.
    connect(mask_, &QLineEdit::textEdited, this, [this] { textsChanged(); });
    connect(a_, &QComboBox::editTextChanged, this, [this] { textsChanged(); });
    connect(b_, &QComboBox::editTextChanged, this, [this] { textsChanged(); });
    connect(a_, &QComboBox::textActivated, this, [this](const QString& text) {
        edit_.chooseA(text.toStdString());
        show(edit_.selected());
    });
    connect(b_, &QComboBox::textActivated, this, [this](const QString& text) {
        edit_.chooseB(text.toStdString());
        show(edit_.selected());
    });
    // The dialog opens with no entry selected, which leaves the radio buttons unchecked and the
    // text fields empty and disabled until a row is picked.
    edit_.select(-1);
    show(-1);
}

void KivTraceQueryDlg::textsChanged() {
    // While show() refills the combo boxes their edit lines pass through passing states. Without
    // this return such a state would be stored in the selected entry as if the user had typed it.
    if (showing_)
        return;
    edit_.setTexts(mask_->text().toStdString(), a_->currentText().toStdString(),
                   b_->currentText().toStdString());
    show(edit_.selected());
}

void KivTraceQueryDlg::show(std::int32_t line) {
    showing_ = true;
    const std::vector<std::string> lines = edit_.lines();
    // Only this one row is rewritten, which is enough because an edit touches just the selected
    // entry. A line of -1 leaves the list alone and still refreshes the other controls.
    if (line >= 0 && static_cast<std::size_t>(line) < lines.size()) {
        list_->item(line)->setText(qText(lines[static_cast<std::size_t>(line)]));
        list_->setCurrentRow(line);
    }
    const KivTraceQueryEdit::Controls controls = edit_.controls();
    for (std::size_t t = 0; t < radio_.size(); ++t) {
        radio_[t]->setEnabled(controls.radio[t]);
        // Unchecking one by one needs the group's exclusivity off for a moment, for "no type".
        radio_[t]->setAutoExclusive(false);
        radio_[t]->setChecked(static_cast<std::int32_t>(t) == edit_.radioIndex());
        radio_[t]->setAutoExclusive(true);
    }
    // The lists are rebuilt only when the names differ, since clear() can take the edit line's
    // text and the typing position with it. For the same reason this has to stand before the texts
    // are written below.
    if (edit_.choices() != shownChoices_) {
        shownChoices_ = edit_.choices();
        for (QComboBox* combo : {a_, b_}) {
            combo->clear();
            for (const std::string& name : shownChoices_)
                combo->addItem(qText(name));
        }
    }
    // Typing keeps its cursor: a text is only set when it differs.
    if (a_->currentText().toStdString() != edit_.aText())
        a_->setEditText(qText(edit_.aText()));
    if (b_->currentText().toStdString() != edit_.bText())
        b_->setEditText(qText(edit_.bText()));
    if (mask_->text().toStdString() != edit_.maskText())
        mask_->setText(qText(edit_.maskText()));
    a_->setEnabled(controls.a);
    b_->setEnabled(controls.b);
    mask_->setEnabled(controls.mask);
    showing_ = false;
}

void KivTraceQueryDlg::accept() {
    // A failure leaves the dialog open with the edits intact. The key to the cursor is local to
    // edit_.accept(), so it is already gone when the message box opens.
    if (const std::optional<std::string> failed = edit_.accept()) {
        ui::messageBox(this, {*failed, KivTraceQueryEdit::errorCaption, platform::MessageButtons::Ok,
                              platform::MessageIcon::Warning});
        return;
    }
    QDialog::accept();
}
