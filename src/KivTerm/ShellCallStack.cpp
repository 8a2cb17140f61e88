/*
 * Enters and leaves call frames by defining and removing the "$$" argument variables in a variable
 * store. push raises the shared nesting level and defines the variables at it; pop removes them
 * and lowers the level again. The two must name the same variables, so a change to one needs its
 * counterpart in the other.
 */
#include "KivTerm/ShellCallStack.h"

namespace {

std::string argvName(std::size_t i) {
    return "$$argv" + std::to_string(i);
}

} // namespace

ShellCallStack::ShellCallStack(std::atomic<std::int32_t>& level, ShellVarStore& locals)
    : level_(level), locals_(locals) {}

std::int32_t ShellCallStack::push(std::int64_t returnPosition, const std::vector<std::string>& argv) {
    // Tested before the level or the locals are touched, so a refused push needs no pop.
    if (count_ >= maxFrames)
        return -1;
    const std::int32_t level = level_.fetch_add(1) + 1;
    argc_[count_] = static_cast<std::int32_t>(argv.size());
    returnPos_[count_] = returnPosition;
    ++count_;
    locals_.define("$$argc", std::to_string(argv.size()), level);
    if (argv.empty())
        locals_.define(argvName(0), "", level);
    // Argument 0 is left out: for {"m", "a", "b"}, $$argc is "3" and $$args is "a b".
    std::string args;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        locals_.define(argvName(i), argv[i], level);
        if (i >= 1) {
            if (i >= 2)
                args += ' ';
            args += argv[i];
        }
    }
    locals_.define("$$args", args, level);
    locals_.define("$$return", "", level);
    locals_.define("$$cmderror", "0", level);
    return count_;
}

std::int32_t ShellCallStack::pop(std::int64_t* returnPosition) {
    if (count_ == 0)
        return -1;
    --count_;
    if (returnPosition != nullptr)
        *returnPosition = returnPos_[count_];
    locals_.remove("$$return");
    locals_.remove("$$args");
    const std::int32_t argc = argc_[count_];
    // push defines argument 0 even for an empty argv, and the loop below would miss it.
    if (argc == 0)
        locals_.remove(argvName(0));
    for (std::int32_t i = argc; i-- > 0;)
        locals_.remove(argvName(static_cast<std::size_t>(i)));
    locals_.remove("$$argc");
    level_.fetch_sub(1);
    return count_;
}

void ShellCallStack::popAll() {
    while (count_ > 0)
        pop();
}

void ShellCallStack::defineLocal(const std::string& name) {
    locals_.define(name, "", level_.load());
}
