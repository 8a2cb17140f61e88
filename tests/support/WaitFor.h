#pragma once
// Runs the GUI thread's event loop until the condition holds or the time is up; the limit only keeps a
// broken test from hanging, it is not what the test checks.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

template <class Condition> bool waitFor(Condition condition, int limitMs = 5000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop run for the given time whatever happens.
inline void runEventsFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
