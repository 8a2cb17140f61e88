#pragma once
// Timers that a window starts and stops by its own numeric identifiers and that call back with the
// identifier. Owned by the window (as a child object), so they run on its thread and stop with it.

#include <QObject>
#include <functional>
#include <map>

namespace ui {

class WindowTimers : public QObject {
public:
    using Callback = std::function<void(unsigned id)>;

    WindowTimers(QObject* window, Callback onTimer);

    // Starting an identifier that is already running restarts it with the new interval.
    void start(unsigned id, int intervalMs);
    // False when the identifier was not running.
    bool stop(unsigned id);
    bool isActive(unsigned id) const { return byId_.count(id) != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    Callback onTimer_;
    std::map<unsigned, int> byId_; // identifier -> Qt timer id
    std::map<int, unsigned> byQt_; // Qt timer id -> identifier
};

} // namespace ui
