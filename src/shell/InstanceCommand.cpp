#include "shell/InstanceCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/OrvShMem.h"

namespace {

constexpr char prefix[] = "signal:";
constexpr std::size_t prefixLength = sizeof prefix - 1;
constexpr char closedMark[] = "closed:";
constexpr std::size_t closedLength = sizeof closedMark - 1;

bool begins(const char* data, std::size_t size, const char* mark, std::size_t length) {
    return size >= length && std::memcmp(data, mark, length) == 0;
}

// The first character a command line would not take as it is; npos when there is none.
std::size_t firstUntypable(const std::string& command) {
    for (std::size_t i = 0; i < command.size(); ++i) {
        const auto c = static_cast<unsigned char>(command[i]);
        if (c < 32 || c > 126)
            return i;
    }
    return std::string::npos;
}

} // namespace

std::string sendInstanceCommand(OrvShMem& block, const std::string& command, std::size_t longest,
                                const InstanceCommandTiming& timing) {
    // What the instance reads ends at the first zero; what follows names this sender.
    std::string text = prefix + command;
    text.push_back('\0');
    text += "from " + std::to_string(::getpid());
    text.push_back('\0');
    const std::size_t size = static_cast<std::size_t>(OrvShMem::Size(&block));
    // Room for the text and for the mark an ending instance puts before it.
    const std::size_t trailer = text.size() - prefixLength - command.size();
    if (size > prefixLength + trailer + closedLength)
        longest = std::min(longest, size - prefixLength - trailer - closedLength);
    else
        longest = 0;
    if (command.size() > longest)
        return "the command has " + std::to_string(command.size()) +
               " characters, a command line takes at most " + std::to_string(longest) + ": it was not sent";
    if (command.find_first_of("\r\n") != std::string::npos)
        return "the command holds a line end; one line is handed over at a time: it was not sent";
    if (command.find('\0') != std::string::npos)
        return "the command holds a zero character: it was not sent";
    // The command line takes printable ASCII alone and drops the rest without a word: the command would
    // run as another one.
    if (const std::size_t at = firstUntypable(command); at != std::string::npos) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(command[at]));
        return "the command holds a character a command line does not take (byte " + std::string(code) +
               " at position " + std::to_string(at + 1) + "): it was not sent";
    }

    const auto pause = std::chrono::milliseconds(50);
    auto deadline = std::chrono::steady_clock::now() + timing.free;
    for (;;) {
        auto* data = static_cast<char*>(OrvShMem::Lock(&block, timing.lockMs));
        if (data == nullptr)
            return "the running instance's block could not be locked: the command was not sent";
        if (begins(data, size, closedMark, closedLength)) {
            OrvShMem::Unlock(&block);
            return "the running instance is ending: the command was not sent";
        }
        if (!begins(data, size, prefix, prefixLength)) {
            std::memcpy(data, text.data(), text.size());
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
        const bool waiting = std::memcmp(data, text.data(), text.size()) == 0;
        const bool refused = begins(data, size, closedMark, closedLength) &&
                             std::memcmp(data + closedLength, text.data(), text.size()) == 0;
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (waiting && late)
            data[0] = '\0'; // withdrawn: an instance that comes back later must not run it unannounced
        OrvShMem::Unlock(&block);
        if (refused)
            return "the running instance ended before it took the command: it was not run";
        if (!waiting)
            return {};
        if (late)
            return "the running instance did not take the command: it was withdrawn";
    }
}

void closeInstanceBlock(OrvShMem& block) {
    const std::size_t size = static_cast<std::size_t>(OrvShMem::Size(&block));
    if (size <= closedLength)
        return;
    auto* data = static_cast<char*>(OrvShMem::Lock(&block, 1000));
    if (data == nullptr)
        return;
    if (begins(data, size, prefix, prefixLength))
        std::memmove(data + closedLength, data, size - closedLength);
    else if (!begins(data, size, closedMark, closedLength))
        data[closedLength] = '\0';
    std::memcpy(data, closedMark, closedLength);
    OrvShMem::Unlock(&block);
}
