/*
 * Moves texts between three Qt controls and the model, which supplies the lines, the caption, the
 * edit text and the current row. A row change first hands the typed text to the model and then
 * redraws through toControls. The controls therefore hold nothing of their own but typing not yet
 * handed over, which selectionChanged and onOK collect.
 */
#include "OrvObjectPropertyPage.h"

#include "PageControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

using setup_page::control;
using setup_page::q;

OrvObjectPropertyPage::OrvObjectPropertyPage(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* layout = new QVBoxLayout(this);
    list_ = control<QListWidget>(this, OrvObjectProperty::LIST_ID);
    caption_ = control<QLabel>(this, OrvObjectProperty::VALUE_CAPTION_ID);
    value_ = control<QLineEdit>(this, OrvObjectProperty::VALUE_EDIT_ID);
    layout->addWidget(list_);
    layout->addWidget(caption_);
    layout->addWidget(value_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { selectionChanged(row); });
}

void OrvObjectPropertyPage::setObject(IOrvObject* object) {
    model_.setObject(object);
}

void OrvObjectPropertyPage::onCreate() {
    model_.create();
    model_.refresh();
    toControls();
}

void OrvObjectPropertyPage::toControls() {
    // Filling the list moves its selection, which must not count as the user's.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const std::string& line : model_.listLines())
        list_->addItem(q(line));
    if (model_.rows().empty()) {
        caption_->clear();
        value_->clear();
        return;
    }
    caption_->setText(q(model_.caption()));
    value_->setText(q(model_.editText()));
    // The blocker is still in force, so setting the row does not run selectionChanged, which would
    // call toControls again.
    list_->setCurrentRow(model_.currentRow());
}

// The typed text goes over first, because toControls overwrites the field with the model's text.
void OrvObjectPropertyPage::selectionChanged(int row) {
    model_.setEditText(value_->text().toStdString());
    model_.selectionChanged(row);
    toControls();
}

bool OrvObjectPropertyPage::onOK() {
    model_.setEditText(value_->text().toStdString());
    // A refused value stays in the field for the user to mend.
    return model_.ok(list_->currentRow());
}

void OrvObjectPropertyPage::onCancel() {
    model_.cancel();
}
