#include "Filverto/FilvertoApp.h"

// The one application object of the process, constructed before main runs.
static FilvertoApp theApp;

int main(int argc, char** argv) {
    return consoleMain(argc, argv);
}
