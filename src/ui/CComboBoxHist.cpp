/*
 * Backs an editable combo box whose rows are a newest-first history: loadHistory fills it through
 * the owner's load function, addEntry brings a text to the top, and saveHistory hands the rows
 * back in list order. The completer is switched to a popup list, and an event filter on that popup
 * decides whether Return takes a chosen entry or the typed text. Without a load function, loading
 * only clears the edit text and leaves the rows alone.
 */
#include "ui/CComboBoxHist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

namespace {

// Return in the list of offered entries takes the one the user chose in it; with none chosen it is the
// Return of the box, which takes what was typed (the list alone would only close).
class TypedReturn : public QObject {
public:
    // The completer is the parent, so the filter is deleted together with the completer it refers
    // to.
    TypedReturn(QCompleter& completer, QComboBox& box)
        : QObject(&completer), completer_(completer), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            completer_.popup()->currentIndex().isValid() || box_.lineEdit() == nullptr)
            return QObject::eventFilter(watched, event);
        completer_.popup()->hide();
        // A new event goes straight to the line edit, which then handles Return as if no list had
        // been open. sendEvent delivers before it returns, so an event on the stack is enough.
        QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(box_.lineEdit(), &typed);
        return true;
    }

private:
    QCompleter& completer_;
    QComboBox& box_;
};

} // namespace

void offerCompletions(QComboBox& box) {
    QCompleter* completer = box.completer();
    if (completer == nullptr)
        return;
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Installed after the completer's own filter of its list, so asked first.
    completer->popup()->installEventFilter(new TypedReturn(*completer, box));
}

CComboBoxHist::CComboBoxHist(QWidget* parent) : QComboBox(parent) {
    // This must come before offerCompletions: a box that is not editable has no completer, and the
    // call would return without doing anything.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    offerCompletions(*this);
}

std::string CComboBoxHist::getText() const {
    return currentText().toStdString();
}

void CComboBoxHist::loadHistory() {
    if (!loadFunction) {
        setEditText(QString());
        return;
    }
    clear();
    int count = 0;
    bool first = true;
    // The count is still 0 before the first call, so index 0 is let through unconditionally. If
    // that call sets the count to 3, indexes 1 and 2 follow.
    for (int index = 0; index == 0 || index < count; ++index) {
        std::string text;
        if (!loadFunction(count, index, text))
            break;
        // An empty slot is passed over without ending the load, so "", "a", "b" gives "a" as row
        // 0.
        if (text.empty())
            continue;
        addItem(QString::fromStdString(text));
        if (first)
            setEditText(QString::fromStdString(text));
        first = false;
    }
    // The qualified name is needed because the local count hides the member function.
    if (QComboBox::count() > 0)
        setCurrentIndex(0);
    else
        setEditText(QString());
}

void CComboBoxHist::addEntry(const std::string& text) {
    if (text.empty())
        return;
    const QString entry = QString::fromStdString(text);
    int exact = -1;
    for (int i = 0; i < count(); ++i) {
        // Only an identical text counts as a duplicate; "Run" and "run" stay two entries.
        if (itemText(i).compare(entry, Qt::CaseInsensitive) == 0 && itemText(i) == entry) {
            exact = i;
            break;
        }
    }
    // With rows a, b, c and the entry c, exact is 2: the row is removed and inserted again, giving
    // c, a, b. An entry already on top stays where it is.
    if (exact != 0) {
        if (exact > 0)
            removeItem(exact);
        insertItem(0, entry);
    }
    if (saveFunction) {
        while (count() > limit)
            removeItem(count() - 1);
    }
    setCurrentIndex(0);
    // Set explicitly, so the text stays in the box even if a limit of 0 has just emptied the list.
    setEditText(entry);
}

void CComboBoxHist::saveHistory(bool addCurrentText) {
    if (!saveFunction)
        return;
    if (addCurrentText)
        addEntry(currentText().toStdString());
    int total = count();
    if (total == 0) {
        std::string empty;
        // An empty list still makes one call, with a count of 0, so that the owner can store that
        // nothing is left.
        saveFunction(total, 0, empty);
        return;
    }
    for (int i = 0; i < total; ++i) {
        std::string text = itemText(i).toStdString();
        if (!saveFunction(total, i, text))
            break;
    }
}

} // namespace ui
