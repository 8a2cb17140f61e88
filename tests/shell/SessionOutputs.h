#pragma once
// What each command of a macro wrote into the session log: the log holds each line as it was read, then
// its echo after the prompt, then its output.

#include <string>
#include <vector>

// One output per command, in order; a command missing from the log gets "<command not in the log>". The
// last command's output ends where "LOG OFF" is read.
inline std::vector<std::string> sessionOutputs(const std::string& log, std::vector<std::string> commands) {
    commands.push_back("LOG OFF");
    std::vector<std::string> found;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        const std::string echo = commands[i] + "\n>" + commands[i] + "\n";
        const std::size_t begin = log.find(echo, at);
        const std::size_t end =
            begin == std::string::npos
                ? std::string::npos
                : log.find(commands[i + 1] + "\n>" + commands[i + 1] + "\n", begin + echo.size());
        if (end == std::string::npos) {
            found.push_back("<" + commands[i] + " not in the log>");
            continue;
        }
        found.push_back(log.substr(begin + echo.size(), end - begin - echo.size()));
        at = end;
    }
    return found;
}

// The hexadecimal number after a label ("PC=0x000081CC", "addr = 0x20000000"); -1 when there is none.
inline long long hexAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + label.size()), nullptr, 16);
}
