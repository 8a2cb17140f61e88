#pragma once
// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP) is handed to the GUI thread, so that
// the program can shut down as if the user had closed its window: layout and settings stored, logs closed.

#include <functional>

class QWidget;

namespace ui {

// Install it once, after the application object exists; the handler runs on the GUI thread once the event
// loop runs, for every request that came. A later call only replaces the handler.
void installTerminationHandler(std::function<void()> handler);

// A shut-down that is held up (a command's thread waiting on a device that never answers) must not keep
// the program running: with a grace of some seconds, the program ends that long after the first request,
// or at once on a second one. 0, as at first: no such limit.
void endAfterGraceOnTerminationRequest(unsigned seconds);

// While set, a request ends the program at once, as if no handler were installed: for a start-up whose
// work on the GUI thread would keep the request from the handler for as long as it lasts.
void endAtOnceOnTerminationRequest(bool atOnce);

// For such a handler: every box or dialog open above `keep` (any, when null) is closed as without a button
// (a box gives its dismiss answer), and `then` runs once the code that asked for them has gone on, so that a
// request from outside also ends a program that waits for a user's answer.
void closeModalWindowsThen(QWidget* keep, std::function<void()> then);

} // namespace ui
