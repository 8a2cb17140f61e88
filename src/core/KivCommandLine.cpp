/*
 * A command line is handled in two stages: splitCommandLine cuts the text into arguments, and the
 * other functions look up or classify those arguments. Every comparison with a switch name goes
 * through matchSwitch. The line between file and switch is drawn by isFileOrPlain, which
 * fileArgument and unknownSwitches share so that they agree on it. No state is kept, but the
 * answer for an unknown "/..." argument depends on the file system at the time of the call.
 */
#include "core/KivCommandLine.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isSwitch(std::string_view argument) {
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// findSwitch does not consult this table, so a switch missing here can still be looked up, yet
// unknownSwitches reports it unless it names a file.
constexpr std::array<std::string_view, 15> switchNames = {
    "config",  "target",   "signal", "configdelete", "nohello", "hello",    "nogoodbye", "goodbye",
    "bootlog", "nostatus", "probe",  "nolog",        "commlog", "nosyslog", "view"};

// The switch's value when the argument is that switch.
std::optional<std::string> matchSwitch(std::string_view argument, std::string_view name) {
    if (!isSwitch(argument) || argument.size() < 1 + name.size() ||
        !equalNoCase(argument.substr(1, name.size()), name))
        return std::nullopt;
    // "/config=a.ini" matched against "config" leaves "=a.ini" and yields "a.ini"; "/configdelete"
    // leaves "delete" and is no match, so names that begin alike do not collide.
    const std::string_view rest = argument.substr(1 + name.size());
    if (rest.empty())
        return std::string();
    if (rest[0] == '=')
        return std::string(rest.substr(1));
    return std::nullopt;
}

bool namesFile(const std::string& argument) {
    // With an error code the query does not throw on a file system error; such a path counts as no
    // file.
    std::error_code error;
    return std::filesystem::is_regular_file(argument, error);
}

// A switch by its form that the program does not know; an existing file written as "/..." is not one.
bool isFileOrPlain(const std::string& argument) {
    if (!isSwitch(argument))
        return true;
    // A known switch wins over a file of the same name, and an argument beginning with "-" stays a
    // switch even if such a file exists.
    return argument[0] == '/' && !isKnownSwitch(argument) && namesFile(argument);
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::string argument;
        bool quoted = false;
        bool atStart = true;
        // A quote left open takes in the rest of the line, blanks included.
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            const char c = line[i];
            // a\"b gives a"b, while \"a b" gives a b, because the first quote opens quoting there.
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
                if (atStart) {
                    quoted = !quoted; // the backslash is dropped, the quote acts as usual
                } else {
                    argument.push_back('"');
                }
                i += 2;
            } else if (c == '"') {
                quoted = !quoted;
                ++i;
            } else {
                argument.push_back(isBlank(c) ? ' ' : c);
                ++i;
            }
            atStart = false;
        }
        // Pushed even when empty, so a pair of quotes with nothing between them is an argument of
        // its own.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::optional<std::string> findSwitch(const std::vector<std::string>& arguments, std::string_view name) {
    for (const std::string& argument : arguments)
        if (std::optional<std::string> value = matchSwitch(argument, name))
            return value;
    return std::nullopt;
}

bool isKnownSwitch(std::string_view argument) {
    for (std::string_view name : switchNames)
        if (matchSwitch(argument, name))
            return true;
    return false;
}

std::string fileArgument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (isFileOrPlain(argument))
            return argument;
    return {};
}

std::vector<std::string> unknownSwitches(const std::vector<std::string>& arguments) {
    std::vector<std::string> unknown;
    for (const std::string& argument : arguments)
        if (!isFileOrPlain(argument) && !isKnownSwitch(argument))
            unknown.push_back(argument);
    return unknown;
}
