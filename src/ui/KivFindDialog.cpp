/*
 * Keeps the search settings in public fields and copies them to and from the controls. prepare()
 * fills the controls from the fields, accept() stores the controls back, and find() reads the
 * fields alone, so it works without the dialog being shown. Cancel leaves the fields as they were.
 */
#include "ui/KivFindDialog.h"

#include "core/KivTextMatcher.h"
#include "ui/CComboBoxHist.h"
#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

KivFindDialog::KivFindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find"));
    auto* layout = new QVBoxLayout(this);
    textBox_ = new QComboBox(this);
    textBox_->setEditable(true);
    ui::offerCompletions(*textBox_);
    up_ = new QRadioButton(QStringLiteral("&Up"), this);
    down_ = new QRadioButton(QStringLiteral("&Down"), this);
    matchCaseBox_ = new QCheckBox(QStringLiteral("Match &case"), this);
    regularExpressionBox_ = new QCheckBox(QStringLiteral("Regular &expression"), this);
    wholeWordBox_ = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(textBox_, 1064);
    setControlId(up_, 1060);
    setControlId(down_, 1061);
    setControlId(matchCaseBox_, 1146);
    setControlId(regularExpressionBox_, 1154);
    setControlId(wholeWordBox_, 1062);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    for (QWidget* control : std::initializer_list<QWidget*>{textBox_, up_, down_, matchCaseBox_,
                                                            regularExpressionBox_, wholeWordBox_, buttons})
        layout->addWidget(control);
    connect(buttons, &QDialogButtonBox::accepted, this, &KivFindDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The controls start out showing the fields' default values.
    prepare();
}

// Needed before each use: after a cancelled run the controls still hold the abandoned edits, and
// the view may have changed the fields.
void KivFindDialog::prepare() {
    textBox_->setEditText(QString::fromStdString(text));
    // Any direction other than 0 shows as down. The two buttons share a parent and so exclude each
    // other; checking one clears the other.
    up_->setChecked(direction == 0);
    down_->setChecked(direction != 0);
    matchCaseBox_->setChecked(matchCase);
    regularExpressionBox_->setChecked(regularExpression);
    wholeWordBox_->setChecked(wholeWord);
}

// The fields must be stored before the base call, which closes the dialog and reports the result
// to whoever waits for it.
void KivFindDialog::accept() {
    text = textBox_->currentText().toStdString();
    direction = up_->isChecked() ? 0 : 1;
    matchCase = matchCaseBox_->isChecked();
    regularExpression = regularExpressionBox_->isChecked();
    wholeWord = wholeWordBox_->isChecked();
    QDialog::accept();
}

bool KivFindDialog::find(const std::string& subject, int& position, int& length) const {
    KivTextMatcher matcher;
    // The case option is inverted: the box asks for matching case, while the matcher's flag asks
    // to ignore it.
    matcher.setOptions((regularExpression ? KivTextMatcher::WILDCARDS : 0) |
                       (matchCase ? 0 : KivTextMatcher::IGNORE_CASE) |
                       (wholeWord ? KivTextMatcher::WHOLE_WORD : 0));
    matcher.setPattern(text.c_str());
    // Positions count bytes of the subject, as the view's lines do.
    if (matcher.find(subject.c_str()) == 0)
        return false;
    // Both outputs are written only on a match; after a false return they keep the caller's
    // values.
    position = matcher.matchPos();
    length = matcher.matchLength();
    return true;
}

} // namespace ui
