#pragma once
// The hardware-event setup form ("SETUP186"): the 80186 emulator's event hardware as a diagram of
// connectors, with the connections of the target's setup document drawn between them. Mouse drags make
// and remove connections, the match buttons edit the comparators' range lists, and the "Current setup"
// buttons activate, clear, load and save the setup. The rules live in KivSetupConnections and
// KivSetupDoc; the form shows them. The document belongs to the target, which may delete it while the
// form is open.

#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "KivManager/eventsetup/KivSetupConnections.h"
#include "core/KivGate.h"

class KivEval;
class KivLoDrm;
class KivSetupDoc;

namespace ui {
class WindowTimers;
}

class KivSetup1 : public QWidget {
public:
    static constexpr int formId = 137;
    static constexpr int idActivate = 1344;
    static constexpr int idClear = 1351;
    static constexpr int idSuspend = 1491;
    static constexpr int idList = 1609;
    static constexpr int idSave = 1343;
    static constexpr int idLoad = 1342;
    static constexpr int idDescription = 1340;
    static constexpr int idName = 1303;
    static constexpr int idCounter1 = 1345;
    static constexpr int idCounter2 = 1346;
    static constexpr int idTraceCount = 1348;
    static constexpr int idHiActive = 1391;
    static constexpr int idRisingEdge = 1165;
    // The match buttons and the command of the list that has none, by list.
    static constexpr int idMatch[KivSetupContent::ListCount] = {1279, 1284, 1285, 1286, 1287, 1288};
    static constexpr int idCut = 57635;
    static constexpr int idRepaint = 32771;
    static constexpr int idModified = 1385;
    static constexpr unsigned blinkTimer = 1;

    explicit KivSetup1(KivSetupDoc& document, QWidget* parent = nullptr);
    ~KivSetup1() override;

    KivGate<KivLoDrm>& drmGate() { return drm_; }
    KivGate<KivEval>& evalGate() { return eval_; }
    // The target's document; null once the target deleted it (the form then closes).
    KivSetupDoc* document() { return document_; }
    const KivSetupConnections& connections() const { return model_; }
    // The form's pixel point of a connector's centre.
    QPoint connectorCentre(const char* name) const;

    // Menu and control commands by identifier.
    void onCommand(int id);
    // Timer 1: the "Activate" button blinks while the setup is modified.
    void blink();
    // The drawn connections again from the document, and the form's values.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The form's controls, built one group at a time in the form's units.
    struct Units;
    void build();
    void addLabel(const Units& units, const char* text, int x, int y);
    void addGroupsAndLabels(const Units& units);
    void addMatchButtons(const Units& units);
    void addSignalChecks(const Units& units);
    void addValues(const Units& units);
    void addCommandButtons(const Units& units);
    void addDescription(const Units& units);
    void addConnectors(const Units& units);
    // Form exchange: the document's values into the form, and the form's back; false, with the
    // validation message shown and nothing copied, when a value is out of range.
    void loadForm();
    bool saveForm();
    KivCanConnect canConnect();
    void activate();
    void clear();
    void load();
    void save();
    void editMatches(int list);
    std::optional<std::string> askFile(bool forSave);
    // The target deletes its document: the form lets go of it and closes.
    void documentGone();

    KivSetupDoc* document_;
    KivGate<KivLoDrm> drm_{"KivSetup1-kivLoDrm"};
    KivGate<KivEval> eval_{"KivSetup1-kivEval"};
    KivSetupConnections model_;
    int viewId_ = 0;
    std::vector<KivConnection> previews_;
    std::vector<KivPoint> band_;
    QCursor dragCursor_;
    int blink_ = 1;
    ui::WindowTimers* timers_;
    QPushButton* activate_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* counter1_ = nullptr;
    QLineEdit* counter2_ = nullptr;
    QLineEdit* traceCount_ = nullptr;
    QCheckBox* hiActive_ = nullptr;
    QCheckBox* risingEdge_ = nullptr;
};
