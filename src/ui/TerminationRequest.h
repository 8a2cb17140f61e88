#pragma once
// A request to end the program from outside (SIGTERM, SIGINT) is handed to the GUI thread, so that the
// program can shut down as if the user had closed its window: layout and settings stored, logs closed.

#include <functional>

namespace ui {

// Install it once, after the application object exists; the handler runs on the GUI thread once the event
// loop runs, for every request that came. A later call only replaces the handler.
void installTerminationHandler(std::function<void()> handler);

} // namespace ui
