#pragma once
// The program's one Qt application object. It lives as long as the program's main() and owns the GUI
// thread: the thread that creates it is the only one that touches windows.

#include <QApplication>
#include <memory>

namespace ui {

class Application {
public:
    // argc and argv must outlive the application, as Qt keeps and edits them.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    QApplication& qt() { return *app_; }
    // Runs the event loop under an EventLoopExitGuard.
    int exec();

    // True when windows are drawn into memory only (QT_QPA_PLATFORM=offscreen): headless runs and tests.
    static bool isOffscreen();

private:
    std::unique_ptr<QApplication> app_;
};

// While one lives, an exit() called from inside the event loop ends the process at once with exit code 1,
// the failure Qt's display connection gives when it calls exit() as the X server goes (the user's
// session ends, the virtual display is stopped): the program's objects in main() are still alive then,
// and the destructors of the static ones, which run in an order of their own, would tear down targets
// whose threads and servers are still at work and crash. Standard output and error are flushed first.
class EventLoopExitGuard {
public:
    EventLoopExitGuard();
    ~EventLoopExitGuard();
    EventLoopExitGuard(const EventLoopExitGuard&) = delete;
    EventLoopExitGuard& operator=(const EventLoopExitGuard&) = delete;
};

} // namespace ui
