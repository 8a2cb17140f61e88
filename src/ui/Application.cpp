#include "ui/Application.h"

#include <QGuiApplication>

namespace ui {

Application::Application(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {}

Application::~Application() = default;

bool Application::isOffscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace ui
