#pragma once
// The bus events view: the schematic of a target's events engine with real controls laid over the
// objects that take values, and link editing by dragging the mouse from one object to another.

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>

class CevServEngine;
class HotKeyFilter;
class KivLoCpu;
class KivState;

class CevUI : public QWidget {
public:
    // Object controls carry this plus the object's index as their identifier.
    static constexpr int FirstControlId = 3000;

    explicit CevUI(QWidget* parent = nullptr);
    ~CevUI() override;

    // What a Match's button opens: the program installs the match dialog of its event setups (a window
    // of a higher layer); without one the button does nothing.
    using MatchEditor = std::function<void(CevServEngine& engine, std::int32_t index)>;
    static void setMatchEditor(MatchEditor editor);

    // Attaches the engine (not owned; null detaches) and makes a control for every object that has one.
    void setEngine(CevServEngine* engine);
    QWidget* control(int id) const;
    // What the last drop answered: 0, or the engine's refusal bits.
    std::uint32_t lastDropResult() const { return lastDrop_; }

    // The form below the schematic: its buttons, the setup file's name and the description.
    static constexpr int ActivateId = 1344, ClearId = 1351, SuspendId = 1491, ListId = 1609, LoadId = 1342,
                         SaveId = 1343, NameId = 1303, DescriptionId = 1340, SetupGroupId = 1495,
                         NameLabelId = 1483, DescriptionLabelId = 1494;
    // The target's CPU layer and run state (not owned, either may be null): while the CPU runs the
    // setup may change only when the description allows it, and a stop shows the emulator's texts anew.
    void setTarget(KivLoCpu* cpuLayer, KivState* targetState);
    void onActivate();
    void onSuspend();
    void onClear();
    void onLoad();
    void onSave();
    void onList();
    // One refresh tick: the Activate caption blinks while the setup is not in the hardware, the buttons
    // follow the CPU's run state, and the schematic is drawn again when the engine was refreshed or the
    // CPU's state changed since the last tick.
    void tick();
    // Fits the view to the schematic with the form below it, and the frame (may be null) around the
    // view; the frame then keeps that size and cannot be maximised.
    void resizeParentFrame(QWidget* frame);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void createControls();
    void createForm();
    void placeForm(int top);
    void showControlValues();
    void showFileName(const QString& path);
    QString chooseFile(bool save);
    bool commit();
    void showDropRefusal(std::uint32_t result);
    void destroyControls();

    CevServEngine* engine_ = nullptr;
    std::map<int, QWidget*> controls_;
    HotKeyFilter* hotKeys_ = nullptr;
    bool dragging_ = false;
    std::int32_t dragObject_ = -1;
    QPoint dragStart_;
    QPoint dragAt_;
    std::uint32_t lastDrop_ = 0;
    bool blinkPhase_ = false;
    std::uint32_t seenAge_ = 0;
    KivLoCpu* cpuLayer_ = nullptr;
    KivState* targetState_ = nullptr;
    std::uint32_t lastStateAge_ = 0;
};
