// The exports that the converter binds by name.

#include "Ferrow.h"

#include <csignal>

namespace {

void onBreak(int) {
    ferrow::library().tables.abort = true;
}

// Ctrl+C asks the conversion to stop at its next record; the handler before it returns afterwards.
class BreakHandler {
public:
    BreakHandler() {
        struct sigaction action = {};
        action.sa_handler = onBreak;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~BreakHandler() { sigaction(SIGINT, &previous_, nullptr); }

private:
    struct sigaction previous_ = {};
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Check(const char*, const char*) {
    return 1;
}

__attribute__((visibility("default"))) const char* Convert(const char* key, const char* input,
                                                           const char* oxfName, int testLevel) {
    BreakHandler handler;
    return ferrow::library().Convert(key, input, oxfName, testLevel);
}
}
