#include "ui/CComboBoxHist.h"

#include <QCompleter>
#include <QLineEdit>

namespace ui {

void offerCompletions(QComboBox& box) {
    if (QCompleter* completer = box.completer()) {
        completer->setCaseSensitivity(Qt::CaseSensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
    }
}

CComboBoxHist::CComboBoxHist(QWidget* parent) : QComboBox(parent) {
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
    for (int index = 0; index == 0 || index < count; ++index) {
        std::string text;
        if (!loadFunction(count, index, text))
            break;
        if (text.empty())
            continue;
        addItem(QString::fromStdString(text));
        if (first)
            setEditText(QString::fromStdString(text));
        first = false;
    }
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
        if (itemText(i).compare(entry, Qt::CaseInsensitive) == 0 && itemText(i) == entry) {
            exact = i;
            break;
        }
    }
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
