#pragma once
// The match dialog ("Match"): edits a list of values, ranges and bit patterns. The complex-events setup
// opens it on a Match object of its engine, the 80186 hardware-event setup on two text lists. The list
// and its rules are KivMatchList's; the dialog shows them and passes the user's acts on.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "KivManager/eventsetup/KivMatchList.h"
#include "ui/CToggleLine.h"

class CevServEngine;
class QVBoxLayout;

class KivMatchDialog : public QDialog {
public:
    static constexpr int idExclude = 1266;
    static constexpr int idType = 1277;
    static constexpr int idFrom = 1435;
    static constexpr int idTo = 1229;
    static constexpr int idPatternLabel = 1526;
    static constexpr int idPattern = 1350;
    static constexpr int idAdd = 1065;
    static constexpr int idReplace = 1575;
    static constexpr int idList = 1261;
    static constexpr int idModify = 1568;
    static constexpr int idClear = 1081;
    static constexpr int idClearAll = 1093;
    static constexpr int idOk = 1;
    static constexpr int idCancel = 2;

    explicit KivMatchDialog(QWidget* parent = nullptr);

    // Edits the entries of a Match object of a complex-events engine in a modal dialog without a parent,
    // titled with the object's command name; OK writes them back to the engine. The dialog's result.
    static int editEngineMatches(CevServEngine& engine, std::int32_t index);

    // Set title, then either server and objectIndex or the text lists and the evaluator gate, before
    // the dialog runs; the text lists hold the result after OK.
    KivMatchList& list() { return list_; }
    // The controls follow what the list holds (done when the dialog shows).
    void start();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The dialog's build, one group of controls per step, then their connections.
    struct Loose;
    void addCurrentItem(QVBoxLayout* layout, Loose& loose);
    void addMatchItems(QVBoxLayout* layout, Loose& loose);
    void addClosing(QVBoxLayout* layout, Loose& loose);
    void hideUntilStarted();
    void connectListAndPattern();
    void connectItemButtons(const Loose& loose);
    void connectSelectionAndChoices(const Loose& loose);

    // The fields into the list's current item, and the list's state into the controls.
    void takeFields();
    void showState();
    void showItems();
    void onPatternCharacter(char c);

    KivMatchList list_;
    bool started_ = false;
    QComboBox* exclude_;
    QComboBox* type_;
    QLineEdit* from_;
    QLineEdit* to_;
    QLabel* patternLabel_;
    ui::CToggleLine* pattern_;
    QPushButton* replace_;
    QListWidget* items_;
    bool showing_ = false;
};
