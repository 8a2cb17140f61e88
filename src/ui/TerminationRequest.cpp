#include "ui/TerminationRequest.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ui {

namespace {

int signalPipe[2] = {-1, -1};

std::function<void()>& terminationHandler() {
    static std::function<void()> handler;
    return handler;
}

std::atomic<bool> endAtOnce{false};
std::atomic<unsigned> graceSeconds{0};
std::atomic<int> requests{0};

extern "C" void onGraceOver(int) {
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
}

extern "C" void onTerminate(int number) {
    const unsigned grace = graceSeconds.load();
    if (endAtOnce.load() || (requests.fetch_add(1) > 0 && grace > 0)) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    if (grace > 0)
        ::alarm(grace);
    const char byte = 1;
    // Only async-signal-safe work here: the GUI thread reads the pipe.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void installTerminationHandler(std::function<void()> handler) {
    terminationHandler() = std::move(handler);
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (terminationHandler())
            terminationHandler()();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A hang-up (the terminal it was started from closed) ends the program as a request to end does.
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
    struct sigaction grace {};
    grace.sa_handler = onGraceOver;
    sigemptyset(&grace.sa_mask);
    sigaction(SIGALRM, &grace, nullptr);
}

void endAtOnceOnTerminationRequest(bool atOnce) {
    endAtOnce.store(atOnce);
}

void endAfterGraceOnTerminationRequest(unsigned seconds) {
    graceSeconds.store(seconds);
}

void closeModalWindowsThen(QWidget* keep, std::function<void()> then) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == keep) {
        if (then)
            then();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    // The window's own loop ends first; the next look comes from the loop below it. A window that refused
    // to close is asked again, not in a tight loop. A kept window that went meanwhile ends the wait.
    const bool keeping = keep != nullptr;
    QTimer::singleShot(20, QCoreApplication::instance(),
                       [keeping, kept = QPointer<QWidget>(keep), then = std::move(then)]() mutable {
                           if (!keeping || kept)
                               closeModalWindowsThen(kept, std::move(then));
                       });
}

} // namespace ui
