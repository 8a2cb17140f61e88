#include "lib/Reporter.h"

int main() {
    Reporter reporter;
    Reporter::Hooks hooks;
    hooks.atStart = [] {};
    reporter.setMessageSink([](const std::string&) {});
    Reporter::setOwner(&reporter);
    reporter.setClock(nullptr);
    // reporter.setErrorSink(...) is only written in a comment here
    if (hooks.atExit)
        hooks.atExit();
    return 0;
}
