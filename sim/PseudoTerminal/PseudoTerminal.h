#pragma once
// The main loop of a simulator served on a pseudo-terminal: it prints the terminal's path as the first
// line on the standard output, hands every byte the host writes to `receive` and writes back what that
// answers, until SIGTERM or SIGINT ends it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

using TerminalReceive =
    std::function<std::vector<std::uint8_t>(const std::uint8_t* bytes, std::size_t count)>;

// The program's exit code; `program` names it in error lines.
int servePseudoTerminal(const char* program, const TerminalReceive& receive);

} // namespace sim
