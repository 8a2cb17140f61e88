#include "ui/Application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/DialogFit.h"

namespace ui {

namespace {

// Qt keeps per-user runtime files in XDG_RUNTIME_DIR and warns at each use when the session set none (a
// start from a plain shell, on a virtual display, in a container). The program names the private folder
// itself, once it is sure that the folder is the user's alone; otherwise Qt's own warning stands.
void provideRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0')
        return;
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/runtime-" +
                               std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return;
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

std::atomic<int> guardedLoops{0};

void endAtOnceInsideTheLoop() {
    if (guardedLoops.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

QtMessageHandler qtHandler = nullptr;

// A platform without a window manager (the offscreen one) cannot pass a window's least size on, and says
// so for every window that has one; nothing is lost by that, and the line would hide what matters.
void withoutPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (qtHandler != nullptr)
        qtHandler(type, context, message);
    // The display connection says so just before it calls exit(): the program ends here, before the
    // statics that the event loop itself created are destroyed.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        endAtOnceInsideTheLoop();
}

std::unique_ptr<QApplication> createApplication(int& argc, char** argv) {
    provideRuntimeFolder();
    qtHandler = qInstallMessageHandler(withoutPlatformNoise);
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

Application::Application(int& argc, char** argv) : app_(createApplication(argc, argv)) {
    app_->installEventFilter(new DialogFit(app_.get()));
}

Application::~Application() = default;

int Application::exec() {
    const EventLoopExitGuard guard;
    return QApplication::exec();
}

EventLoopExitGuard::EventLoopExitGuard() {
    // Registered when the loop first runs, after the statics of start-up: exit handlers run in the
    // reverse order, so this one comes before their destructors.
    static const bool registered = std::atexit(endAtOnceInsideTheLoop) == 0;
    (void)registered;
    guardedLoops.fetch_add(1);
}

EventLoopExitGuard::~EventLoopExitGuard() {
    guardedLoops.fetch_sub(1);
}

bool Application::isOffscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace ui
