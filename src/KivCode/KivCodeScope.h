#pragma once
// The code scope window: where the target's program counter spends its time, as a histogram over an
// address range. A sampling thread of the window keeps asking the target's debug-resource layer for
// program-counter samples, which the layer counts in its sample map; the window sums the map column by
// column once a second and on every change of the range. Zoom by dragging with the left button, the
// address and count under the pointer while the right button is held, code windows of the target
// brought to an address by a click.

#include <QFrame>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "KivCode/KivCodeScopeModel.h"
#include "KivDrm/KivLoDrm.h"
#include "core/KivGate.h"

class KivTarget;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

class KivCodeScope : public QWidget {
    Q_OBJECT
public:
    enum : int {
        IDC_ACTIVE = 1381,
        IDC_CLEAR = 1081,
        IDC_AREA = 1379,
        IDC_MIN = 1382,
        IDC_MAX = 1383,
        IDC_STATUS = 1333,
        IDC_SCROLL = 1386,
        IDC_AUTORANGE = 1388,
        IDC_UNDO = 1077,
        IDC_REDO = 1079,
        IDC_RESCALE = 1080,
    };
    static constexpr int timerMs = 1000;
    // The sampling thread's pause when nothing came, and while sampling is off.
    static constexpr int idleMs = 500;

    // title is the window's document title ("target:CodeScope"): its target part chooses the windows
    // that a click brings to an address.
    explicit KivCodeScope(std::string title, QWidget* parent = nullptr);
    // Stops the sampling thread and waits for it, also while the layer is in a sample call.
    ~KivCodeScope() override;

    KivGate<KivLoDrm> drmGate;

    // How a click reaches the code windows: window pattern, focus kind, address, this window.
    using FocusSink =
        std::function<void(const std::string& pattern, int kind, std::uint32_t address, QWidget* sender)>;
    void setFocusSink(FocusSink sink) { focusSink_ = std::move(sink); }

    KivCodeScopeModel& model() { return model_; }
    QFrame* area() const;
    std::uint32_t sampleCount() const { return sampleCount_.load(); }
    std::string statusText() const;
    // The drawing rectangle inside the area, in the area's coordinates.
    KivCodeScopeRect viewport() const;

    // The handlers, as the controls and the timer call them.
    void setActive(bool on);
    void setAutoRange(bool on);
    void onTimer();
    void onClear();
    void onUndo();
    void onRedo();
    void onRescale();
    void onScroll(KivCodeScopeModel::ScrollCode code, std::uint32_t position);

private:
    class Area;
    friend class Area;

    void samplingThread();
    void paintArea(QPainter& painter);
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void showCodeAt(int x);
    void updateControls();
    void updateButtons();
    void repaintArea();
    void timerEvent(QTimerEvent* event) override;

    std::string title_;
    KivCodeScopeModel model_;
    FocusSink focusSink_;
    Area* area_ = nullptr;
    QCheckBox* active_ = nullptr;
    QCheckBox* autoRange_ = nullptr;
    QLineEdit* minText_ = nullptr;
    QLineEdit* maxText_ = nullptr;
    QLineEdit* status_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    int timerId_ = 0;
    int dragStart_ = 0;
    int dragEnd_ = 0;
    bool dragging_ = false;
    bool rightTracking_ = false;

    // Shared with the sampling thread.
    std::atomic<bool> sampling_{false};
    std::atomic<std::uint32_t> sampleCount_{0};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::condition_variable callDone_;
    bool stopRequest_ = false; // under wakeMutex_
    bool inCall_ = false;      // under wakeMutex_: the thread is inside the layer's sample call
    std::thread thread_;
};

// The window over the target's debug-resource layer; a window without a target shows nothing.
KivCodeScope* createCodeScope(KivTarget* target, const std::string& title);
