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
    int exec() { return QApplication::exec(); }

    // True when windows are drawn into memory only (QT_QPA_PLATFORM=offscreen): headless runs and tests.
    static bool isOffscreen();

private:
    std::unique_ptr<QApplication> app_;
};

} // namespace ui
