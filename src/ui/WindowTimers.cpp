/*
 * Maps the window's own identifiers to Qt timer ids and back, keeping both maps in step, so that
 * start and stop work by identifier and timerEvent can find the identifier to report.
 */
#include "ui/WindowTimers.h"

#include <QTimerEvent>

namespace ui {

WindowTimers::WindowTimers(QObject* window, Callback onTimer)
    : QObject(window), onTimer_(std::move(onTimer)) {}

void WindowTimers::start(unsigned id, int intervalMs) {
    stop(id);
    const int qtId = startTimer(intervalMs);
    // startTimer returns 0 on failure; the identifier then stays inactive, its earlier timer
    // already stopped.
    if (qtId == 0)
        return;
    byId_[id] = qtId;
    byQt_[qtId] = id;
}

bool WindowTimers::stop(unsigned id) {
    auto found = byId_.find(id);
    if (found == byId_.end())
        return false;
    killTimer(found->second);
    byQt_.erase(found->second);
    byId_.erase(found);
    return true;
}

void WindowTimers::timerEvent(QTimerEvent* event) {
    auto found = byQt_.find(event->timerId());
    if (found == byQt_.end())
        return;
    // The callback may stop or restart this very timer.
    const unsigned id = found->second;
    onTimer_(id);
}

} // namespace ui
