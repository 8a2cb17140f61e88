#pragma once
// A combo box that keeps a history of entries, newest first, loaded and stored through functions that
// the owner supplies (usually over the settings store).
//
// A history function is called with the count, the entry's index and its text and returns false to
// stop. The load function sets the count on its first call (index 0) and fills the text; the save
// function is handed the count, each index and its text in list order.

#include <QComboBox>
#include <functional>
#include <string>

namespace ui {

// An editable box takes exactly what was typed: the tool kit's own completer fills in the rest of the
// first entry that begins with the typed text, ignoring case, and Return takes that entry. Here entries
// that begin with the text are offered in a list, with their case, and taken only when chosen.
void offerCompletions(QComboBox& box);

class CComboBoxHist : public QComboBox {
public:
    using HistoryFunction = std::function<bool(int& count, int index, std::string& text)>;

    explicit CComboBoxHist(QWidget* parent = nullptr);

    void setLoadFunction(HistoryFunction function) { loadFunction = std::move(function); }
    void setSaveFunction(HistoryFunction function) { saveFunction = std::move(function); }
    void setLimit(int entries) { limit = entries; }

    // The selected entry, or the edit text when none is selected.
    std::string getText() const;
    void loadHistory();
    // Puts the text on top; the list is kept to the limit only when it is saved somewhere.
    void addEntry(const std::string& text);
    void saveHistory(bool addCurrentText);

private:
    int limit = 10;
    HistoryFunction loadFunction;
    HistoryFunction saveFunction;
};

} // namespace ui
