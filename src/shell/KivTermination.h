#pragma once
// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP) closes the main frame on the GUI
// thread, so that the program shuts down as if the user had closed it: layout and settings stored, logs
// closed.

// Install it before start-up; a request that comes before the main frame exists closes the frame as soon
// as the event loop runs, unless start-up asked to end at once meanwhile (ui/TerminationRequest.h).
void installTerminationHandler();
