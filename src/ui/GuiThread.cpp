/*
 * Hands calls to the application object's thread as events queued on that object, so they run only
 * while its event loop does.
 */
#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <stdexcept>

namespace ui {

namespace {

QCoreApplication& application() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        throw std::logic_error("no application to run on the GUI thread");
    return *app;
}

} // namespace

bool isGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void postToGui(std::function<void()> call) {
    QMetaObject::invokeMethod(&application(), std::move(call), Qt::QueuedConnection);
}

void runOnGui(const std::function<void()>& call) {
    // A blocking queued call to the caller's own thread would deadlock.
    if (isGuiThread()) {
        call();
        return;
    }
    // An exception must not escape into Qt's event loop, so it is carried back here. Capturing
    // locals by reference works because this thread blocks until the call ends.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        &application(),
        [&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace ui
