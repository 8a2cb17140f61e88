#include "KivCommand/KivCommand.h"

#include <string>

KivCommand::KivCommand(std::string_view name)
    : KivServer(name), logGate(std::string(name) + ".log"), nextHandler(std::string(name) + ".nextHandler") {}

KivCommand::~KivCommand() {
    // Lines still running through this server finish before the gates leading to it let go.
    shutdown();
}

std::int32_t KivCommand::execute(const char* line, KivCommandInput* input, std::ostream* out) {
    KivKey<KivCommand> next(nextHandler);
    if (!next)
        return 0;
    return next->execute(line, input, out);
}

std::int32_t KivCommand::help(std::ostream* out, const char* filter) {
    KivKey<KivCommand> next(nextHandler);
    if (!next)
        return 0;
    return next->help(out, filter);
}
