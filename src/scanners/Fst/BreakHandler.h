#pragma once
// Ctrl+C during a conversion calls the scanner's own handler, which only marks the conversion; the
// handler before it returns when the conversion ends.

#include <csignal>

namespace fst {

class BreakHandler {
public:
    explicit BreakHandler(void (*onBreak)(int)) {
        struct sigaction action = {};
        action.sa_handler = onBreak;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~BreakHandler() { sigaction(SIGINT, &previous_, nullptr); }
    BreakHandler(const BreakHandler&) = delete;
    BreakHandler& operator=(const BreakHandler&) = delete;

private:
    struct sigaction previous_ = {};
};

} // namespace fst
