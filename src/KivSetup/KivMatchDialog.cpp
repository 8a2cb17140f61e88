/*
 * Builds the dialog's controls and keeps them in step with a KivMatchList, which holds the entries
 * and all state. A user action usually runs in three steps: takeFields() copies the text fields
 * into the list, one list method does the work, and showState() writes the list's state back to
 * the controls. The first show runs start(), which lets the list decide the optional controls.
 * Closing through done() hands the result to the list only when it is accepted.
 */
#include "KivSetup/KivMatchDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "KivSetup/KivCevMatchServer.h"
#include "KivTrace/events/CevServEngine.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// Returns the control it was given, still under its own type, so a control can be created,
// numbered and stored in one expression.
template <class T> T* tagged(T* control, int id) {
    ui::setControlId(control, id);
    return control;
}

} // namespace

// The buttons that only the connections need.
struct KivMatchDialog::Loose {
    QPushButton* add = nullptr;
    QPushButton* modify = nullptr;
    QPushButton* clear = nullptr;
    QPushButton* clearAll = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// The three build steps come first because they create the widgets that hiding and connecting
// dereference. The Loose struct dies with the constructor, which is fine: connect() reads its
// pointers at once and the lambdas capture only this.
KivMatchDialog::KivMatchDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("Match");
    auto* layout = new QVBoxLayout(this);
    Loose loose;
    addCurrentItem(layout, loose);
    addMatchItems(layout, loose);
    addClosing(layout, loose);
    hideUntilStarted();
    connectListAndPattern();
    connectItemButtons(loose);
    connectSelectionAndChoices(loose);
    connect(loose.ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(loose.cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void KivMatchDialog::addCurrentItem(QVBoxLayout* layout, Loose& loose) {
    auto* current = new QGroupBox(QStringLiteral("  Current Item   "), this);
    auto* grid = new QGridLayout(current);
    exclude_ = tagged(new QComboBox(current), idExclude);
    exclude_->addItems({QStringLiteral("INCLUDE"), QStringLiteral("EXCLUDE")});
    type_ = tagged(new QComboBox(current), idType);
    type_->addItems({QStringLiteral("VALUE/RANGE"), QStringLiteral("PATTERN")});
    from_ = tagged(new QLineEdit(current), idFrom);
    to_ = tagged(new QLineEdit(current), idTo);
    patternLabel_ = tagged(new QLabel(QStringLiteral("Pattern:"), current), idPatternLabel);
    pattern_ = tagged(new ui::CToggleLine(current), idPattern);
    auto* add = tagged(new QPushButton(QStringLiteral("Add"), current), idAdd);
    // With the focus in a plain text field, Enter presses Add rather than OK, so several items can
    // be typed in a row without closing the dialog.
    add->setDefault(true);
    replace_ = tagged(new QPushButton(QStringLiteral("Replace"), current), idReplace);
    grid->addWidget(exclude_, 0, 0);
    grid->addWidget(type_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("From:"), current), 1, 0);
    grid->addWidget(from_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("To:"), current), 2, 0);
    grid->addWidget(to_, 2, 1);
    grid->addWidget(patternLabel_, 3, 0);
    grid->addWidget(pattern_, 3, 1);
    grid->addWidget(add, 1, 2);
    grid->addWidget(replace_, 2, 2);
    layout->addWidget(current);
    loose.add = add;
}

void KivMatchDialog::addMatchItems(QVBoxLayout* layout, Loose& loose) {
    auto* matches = new QGroupBox(QStringLiteral("Match Items"), this);
    auto* row = new QHBoxLayout(matches);
    items_ = tagged(new QListWidget(matches), idList);
    row->addWidget(items_);
    auto* buttons = new QVBoxLayout;
    auto* modify = tagged(new QPushButton(QStringLiteral("Modify"), matches), idModify);
    modify->hide();
    auto* clear = tagged(new QPushButton(QStringLiteral("Clear"), matches), idClear);
    auto* clearAll = tagged(new QPushButton(QStringLiteral("Clear all"), matches), idClearAll);
    buttons->addWidget(modify);
    buttons->addWidget(clear);
    buttons->addWidget(clearAll);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addWidget(matches);
    loose.modify = modify;
    loose.clear = clear;
    loose.clearAll = clearAll;
}

void KivMatchDialog::addClosing(QVBoxLayout* layout, Loose& loose) {
    auto* closing = new QHBoxLayout;
    auto* ok = tagged(new QPushButton(QStringLiteral("OK"), this), idOk);
    auto* cancel = tagged(new QPushButton(QStringLiteral("Cancel"), this), idCancel);
    closing->addStretch();
    closing->addWidget(ok);
    closing->addWidget(cancel);
    layout->addLayout(closing);
    loose.ok = ok;
    loose.cancel = cancel;
}

// start() shows what the list offers.
void KivMatchDialog::hideUntilStarted() {
    // A braced list in a range-for needs one element type, hence the casts from the different
    // control classes.
    for (QWidget* hidden :
         {static_cast<QWidget*>(exclude_), static_cast<QWidget*>(type_), static_cast<QWidget*>(patternLabel_),
          static_cast<QWidget*>(pattern_), static_cast<QWidget*>(replace_)})
        hidden->hide();
}

void KivMatchDialog::connectListAndPattern() {
    // The list reports its errors through this callback and so needs no widgets of its own. The
    // caption arrives first, while the message box takes the text first.
    list_.message = [this](const std::string& caption, const std::string& text) {
        ui::messageBox(this, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
    };
    pattern_->setCallback([this](char c) { onPatternCharacter(c); });
    pattern_->setChars(KivMatchList::patternCharacters);
}

void KivMatchDialog::connectItemButtons(const Loose& loose) {
    // The order matters: the list works on its own copies of the texts, so the fields go in first.
    // showState() then overwrites every field, and anything typed but not taken would be lost.
    connect(loose.add, &QPushButton::clicked, this, [this] {
        takeFields();
        list_.add();
        showState();
    });
    connect(replace_, &QPushButton::clicked, this, [this] {
        takeFields();
        list_.replace();
        showState();
    });
    // Clearing needs no field input, so the fields are not taken; showState() replaces them with
    // whatever the list holds afterwards.
    connect(loose.clear, &QPushButton::clicked, this, [this] {
        list_.clear();
        showState();
    });
    connect(loose.clearAll, &QPushButton::clicked, this, [this] {
        list_.clearAll();
        showState();
    });
}

void KivMatchDialog::connectSelectionAndChoices(const Loose& loose) {
    // Loads the chosen row into the fields. The guard ignores row changes that showItems() causes
    // while it refills the list; without it, a refill would select other rows and call showState()
    // again from inside itself.
    const auto showSelected = [this] {
        if (showing_)
            return;
        list_.select(items_->currentRow());
        list_.showSelected();
        showState();
    };
    connect(items_, &QListWidget::currentRowChanged, this, showSelected);
    connect(loose.modify, &QPushButton::clicked, this, showSelected);
    // The activated signal comes only from a user's choice, so the setCurrentIndex() calls in
    // showState() do not come back here. The index is passed on explicitly because takeFields()
    // does not read the type box.
    connect(type_, &QComboBox::activated, this, [this](int index) {
        takeFields();
        list_.typeChanged(index);
        showState();
    });
    connect(exclude_, &QComboBox::activated, this, [this](int index) { list_.excludeIndex = index; });
}

// Runs once, whether called directly or by the first show; a later show event must not restart the
// list and disturb edits in progress. The list starts before its shown flags are read, and the
// title must be set before this point.
void KivMatchDialog::start() {
    if (started_)
        return;
    started_ = true;
    setWindowTitle(QString::fromStdString(list_.title));
    list_.start();
    pattern_->setVisible(list_.patternShown);
    patternLabel_->setVisible(list_.patternShown);
    type_->setVisible(list_.typeShown);
    exclude_->setVisible(list_.excludeShown);
    replace_->setVisible(list_.replaceShown);
    showState();
}

void KivMatchDialog::showEvent(QShowEvent* event) {
    start();
    QDialog::showEvent(event);
}

// Leaves out the type, which reaches the list through typeChanged().
void KivMatchDialog::takeFields() {
    list_.fromText = from_->text().toStdString();
    list_.toText = to_->text().toStdString();
    list_.patternText = pattern_->text().toStdString();
    list_.excludeIndex = exclude_->currentIndex();
}

void KivMatchDialog::showItems() {
    // Filling the list moves its selection, which must not show another item.
    showing_ = true;
    items_->clear();
    for (const std::string& line : list_.lines())
        items_->addItem(QString::fromStdString(line));
    // Done after the refill, since clear() drops the current row. A selection of -1 leaves no row
    // current.
    items_->setCurrentRow(list_.selected());
    showing_ = false;
}

void KivMatchDialog::showState() {
    showItems();
    type_->setCurrentIndex(list_.typeIndex);
    exclude_->setCurrentIndex(list_.excludeIndex);
    from_->setText(QString::fromStdString(list_.fromText));
    to_->setText(QString::fromStdString(list_.toText));
    pattern_->setText(QString::fromStdString(list_.patternText));
    from_->setEnabled(list_.fromEnabled);
    to_->setEnabled(list_.toEnabled);
    pattern_->setEnabled(list_.patternEnabled);
}

void KivMatchDialog::onPatternCharacter(char c) {
    // With a selection, the character applies at its start, otherwise at the caret: if characters
    // 2 and 3 are selected and the caret stands at 4, the list gets 2; with no selection it gets
    // 4.
    const int caret = list_.patternCharacter(c, pattern_->selectionStart() >= 0 ? pattern_->selectionStart()
                                                                                : pattern_->cursorPosition());
    pattern_->setText(QString::fromStdString(list_.patternText));
    // Must follow setText(), which moves the caret to the end. Only the pattern and the rows are
    // refreshed, because a full showState() would overwrite From and To text that has not been
    // taken yet.
    pattern_->setCursorPosition(caret);
    showItems();
}

// Escape also arrives here, as a rejection, and skips ok(). The fields are not taken, so ok()
// works on the list as the earlier actions left it.
void KivMatchDialog::done(int result) {
    if (result == QDialog::Accepted)
        list_.ok();
    QDialog::done(result);
}

int KivMatchDialog::editEngineMatches(CevServEngine& engine, std::int32_t index) {
    // Declared before the dialog so that it is destroyed after it: the dialog's list keeps a
    // pointer to this server and may use it until the dialog has closed.
    KivCevMatchServer server(engine);
    KivMatchDialog dialog;
    KivMatchList& matches = dialog.list();
    engine.getObjectCommandName(index, matches.title);
    matches.server = &server;
    matches.objectIndex = index;
    return ui::execModal(dialog);
}
