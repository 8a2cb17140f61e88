#pragma once
// The trace window's frame: the trace bar over the view (the trace commands as buttons and the trace
// state), and a status pane under it that says what the buffer holds. Its own timer keeps both current.

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "KivTrace/KivTraceViewModel.h"

class KivTraceView;
class QLabel;
class QPushButton;

class KivTraceFrame : public QWidget {
public:
    enum Control {
        StateText = 32867,
        ControlButton = 32784,
    };
    static constexpr int statusPeriodMs = 1500;

    // Takes the view as its child.
    explicit KivTraceFrame(KivTraceView* view, QWidget* parent = nullptr);

    KivTraceView* view() const { return view_; }
    // "Control ...": the application opens the events window.
    void setControlHandler(std::function<void()> handler) {
        controlHandler_ = std::move(handler);
        updateBar();
    }
    // The trace state, and the bar's command buttons enabled, checked and named as the view's commands.
    void updateStatus();
    QString paneText() const;

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void updateBar();

    KivTraceView* view_;
    QLabel* state_ = nullptr;
    QLabel* pane_ = nullptr;
    QPushButton* activate_ = nullptr;
    QPushButton* deactivate_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> commandButtons_;
    std::function<void()> controlHandler_;
    int timer_ = 0;
};
