#pragma once
// The bus events view: the schematic of a target's events engine with real controls laid over the
// objects that take values, and link editing by dragging the mouse from one object to another.

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <map>

class CevServEngine;

class CevUI : public QWidget {
public:
    // Object controls carry this plus the object's index as their identifier.
    static constexpr int FirstControlId = 3000;

    explicit CevUI(QWidget* parent = nullptr);
    ~CevUI() override;

    // Attaches the engine (not owned; null detaches) and makes a control for every object that has one.
    void setEngine(CevServEngine* engine);
    QWidget* control(int id) const;
    // What the last drop answered: 0, or the engine's refusal bits.
    std::uint32_t lastDropResult() const { return lastDrop_; }

    // The form's buttons, below the schematic.
    static constexpr int ActivateId = 1344, ClearId = 1351, SuspendId = 1491, ListId = 1609;
    void onActivate();
    void onSuspend();
    void onList();
    // One refresh tick: the Activate caption blinks while the setup is not in the hardware, and the
    // schematic is drawn again when the engine was refreshed since the last tick.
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
    bool commit();
    void showDropRefusal(std::uint32_t result);
    void destroyControls();

    CevServEngine* engine_ = nullptr;
    std::map<int, QWidget*> controls_;
    bool dragging_ = false;
    std::int32_t dragObject_ = -1;
    QPoint dragStart_;
    QPoint dragAt_;
    std::uint32_t lastDrop_ = 0;
    bool blinkPhase_ = false;
    std::uint32_t seenAge_ = 0;
};
