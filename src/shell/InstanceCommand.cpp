#include "shell/InstanceCommand.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/OrvShMem.h"

namespace {

constexpr char prefix[] = "signal:";
constexpr std::size_t prefixLength = sizeof prefix - 1;

bool holdsCommand(const char* data, std::size_t size) {
    return size >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

} // namespace

std::string sendInstanceCommand(OrvShMem& block, const std::string& command, std::size_t longest,
                                const InstanceCommandTiming& timing) {
    const std::string text = prefix + command;
    const std::size_t size = static_cast<std::size_t>(OrvShMem::Size(&block));
    if (size > prefixLength)
        longest = std::min(longest, size - prefixLength - 1);
    else
        longest = 0;
    if (command.size() > longest)
        return "the command has " + std::to_string(command.size()) +
               " characters, a command line takes at most " + std::to_string(longest) + ": it was not sent";
    if (command.find_first_of("\r\n") != std::string::npos)
        return "the command holds a line end; one line is handed over at a time: it was not sent";
    if (command.find('\0') != std::string::npos)
        return "the command holds a zero character: it was not sent";

    const auto pause = std::chrono::milliseconds(50);
    auto deadline = std::chrono::steady_clock::now() + timing.free;
    for (;;) {
        auto* data = static_cast<char*>(OrvShMem::Lock(&block, timing.lockMs));
        if (data == nullptr)
            return "the running instance's block could not be locked: the command was not sent";
        if (!holdsCommand(data, size)) {
            std::memcpy(data, text.c_str(), text.size() + 1);
            OrvShMem::Unlock(&block);
            break;
        }
        OrvShMem::Unlock(&block);
        if (std::chrono::steady_clock::now() > deadline)
            return "the running instance did not take the command before this one: this one was not sent";
        std::this_thread::sleep_for(pause);
    }

    // Only a sender writes into an empty block, so while the block holds this text it is this command.
    deadline = std::chrono::steady_clock::now() + timing.taken;
    for (;;) {
        std::this_thread::sleep_for(pause);
        auto* data = static_cast<char*>(OrvShMem::Lock(&block, timing.lockMs));
        if (data == nullptr)
            continue;
        const bool waiting = std::memcmp(data, text.c_str(), text.size() + 1) == 0;
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (waiting && late)
            data[0] = '\0'; // withdrawn: an instance that comes back later must not run it unannounced
        OrvShMem::Unlock(&block);
        if (!waiting)
            return {};
        if (late)
            return "the running instance did not take the command: it was withdrawn";
    }
}
