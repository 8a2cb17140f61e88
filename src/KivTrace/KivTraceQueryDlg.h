#pragma once
// The trace query dialog ("Trace query"): a thin window over KivTraceQueryEdit, which holds the entries
// and decides what each control shows.

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "KivTrace/KivTraceQueryEdit.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

class KivTraceQueryDlg : public QDialog {
public:
    // The radio buttons in the order of the condition types.
    static constexpr std::array<int, KivTraceQuery::typeCount> radioIds{1373, 1372, 1357, 1358, 1359};
    enum Control { comboB = 1375, comboA = 1374, editMask = 1376, list = 1377 };

    KivTraceQueryDlg(QWidget* parent, const std::string& title, std::vector<KivTraceQuery> entries,
                     KivGate<KivTraceCursor>& cursorGate);

    // The entries as edited; what the caller copies back after OK.
    const std::vector<KivTraceQuery>& entries() const { return edit_.entries(); }

    void accept() override;

private:
    // Mirrors the edit's state into the controls, the changed line included.
    void show(std::int32_t line);
    void textsChanged();

    KivTraceQueryEdit edit_;
    QListWidget* list_;
    std::array<QRadioButton*, KivTraceQuery::typeCount> radio_{};
    QComboBox* a_;
    QComboBox* b_;
    QLineEdit* mask_;
    std::vector<std::string> shownChoices_;
    bool showing_ = false;
};
