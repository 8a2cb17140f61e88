#pragma once
// "Colors Customization": the colours of one group of registry items, or of all, as a tree; a leaf's
// colour is changed with the colour picker, "Defaults..." restores the registered defaults, and OK hands
// the changed ones back to the registry.

#include "ui/CEditColored.h"
#include "ui/parts/ColorScheme.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

class CColorEdit : public QDialog {
public:
    struct Entry {
        std::string name;
        bool changed = false;
        ColorScheme::Colour color = 0;
    };

    CColorEdit(ColorScheme& scheme, const char* group, QWidget* parent = nullptr);

    const std::vector<Entry>& getEntries() const { return entries; }
    // The entry of the selected leaf, or null.
    const Entry* selectedEntry() const;

    void onModify();
    void onDefaults();
    void accept() override;

private:
    void fill();
    void onSelectionChanged();

    ColorScheme& scheme_;
    std::optional<std::string> group_;
    std::vector<Entry> entries;
    int selected_ = -1;
    QTreeWidget* tree_;
    QPushButton* modify_;
    ui::CEditColored* sample_;
    QPushButton* defaults_;
};
