#pragma once
// Runs the GUI thread's event loop until the condition holds or the time is up; the limit only keeps a
// broken test from hanging, it is not what the test checks (the same as Eventually.h's).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "Eventually.h"

template <class Condition> bool waitFor(Condition condition, int limitMs = int(kStateLimit.count())) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop run for the given time whatever happens: only where a test shows that nothing happens
// meanwhile (tools/check-test-waits.py holds each use to its reason).
inline void runEventsFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
