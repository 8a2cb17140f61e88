#pragma once
// A request to end the program from outside (SIGTERM, SIGINT) closes the main frame on the GUI thread, so
// that the program shuts down as if the user had closed it: layout and settings stored, logs closed.

void installTerminationHandler();
