/*
 * Converts system variables between text and number on top of the link's text methods, and keeps
 * the one installed host behind a lock, handing out shared pointers.
 */
#include "KivTerm/ShellTargetLink.h"

#include <charconv>
#include <mutex>

namespace {

std::mutex hostLock;
std::shared_ptr<ShellHost> installedHost;

} // namespace

int ShellTargetLink::getSysVarNumber(std::string_view name, std::uint32_t& value) {
    std::string text;
    if (!getSysVar(name, text))
        return 0;
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), number);
    // Parsing stops at the first character that is no digit, so "12 ms" gives 12; on failure value
    // keeps what it had.
    if (error != std::errc() || end == text.data() + start)
        return 0;
    value = number;
    return 1;
}

void ShellTargetLink::setSysVarNumber(std::string_view name, std::uint32_t value) {
    setSysVar(name, std::to_string(value));
}

std::shared_ptr<ShellHost> shellHost() {
    std::lock_guard lock(hostLock);
    return installedHost;
}

std::shared_ptr<ShellHost> setShellHost(std::shared_ptr<ShellHost> host) {
    std::lock_guard lock(hostLock);
    // The previous host goes back to the caller, so it is not destroyed here under the lock.
    std::swap(installedHost, host);
    return host;
}
