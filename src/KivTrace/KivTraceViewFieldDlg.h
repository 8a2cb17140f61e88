#pragma once
// "Trace view field configuration": the trace window's columns chosen and ordered by the user. A thin
// view over a KivTraceFieldList; OK hands the chosen fields back in order.

#include <QDialog>
#include <cstdint>
#include <vector>

#include "KivTrace/KivTraceFieldList.h"

class QListWidget;

class KivTraceViewFieldDlg : public QDialog {
public:
    enum Control {
        AddButton = 1065,
        ChosenList = 1267,
        AvailableList = 1368,
        MoveUpButton = 3,
        MoveDownButton = 6,
        DeleteButton = 1028,
    };

    KivTraceViewFieldDlg(KivTraceFieldList list, QWidget* parent = nullptr);

    const KivTraceFieldList& list() const { return list_; }

private:
    void addSelected();
    void showChosen();

    KivTraceFieldList list_;
    QListWidget* available_ = nullptr;
    QListWidget* chosen_ = nullptr;
};
