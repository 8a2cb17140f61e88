/*
 * Turns the program's arguments into start settings and reads and writes the access word in the
 * profile. rawCommandLine and firstFileArgument reduce the argument list to plain text, which
 * readCommandLine takes together with the access word. readCommandLine itself opens no file or
 * profile, and it finds switches by searching the whole line in lower case, not argument by
 * argument.
 */
#include "diag/Sondrel/SondrelStart.h"

#include "platform/Paths.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <optional>

namespace sondrel {

namespace {

constexpr std::string_view kProfileName = "Sondrel.ini";
constexpr std::string_view kAccessSection = "Sondrel";
constexpr std::string_view kAccessKey = "AccessWord";
constexpr std::string_view kDefaultAccessWord = "mechanic";

std::string lowered(std::string_view text) {
    std::string result(text);
    // The unsigned type matters: std::tolower is undefined for the negative values a plain char
    // can have.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// A signed decimal as "%d" reads it: leading blanks, a sign, the digits up to the first other character.
// None when no digit follows; a value beyond the range of the setting is held at its limit.
std::optional<int> readDecimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return std::nullopt;
    long long value = 0;
    // Holding the value at INT_MAX + 1 after each digit keeps the next multiplication far from
    // overflow, however many digits follow. That limit is the size of INT_MIN, so "-2147483648"
    // comes out exact, while "99999999999" ends at INT_MAX.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min<long long>(value * 10 + (text[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : std::min<long long>(value, INT_MAX);
    return static_cast<int>(value);
}

// The view runs to the end of the whole line, not of the argument, and points into it, so the line
// must outlive it.
std::string_view after(std::string_view line, size_t at, std::string_view key) {
    return line.substr(at + key.size());
}

} // namespace

std::string sondrelProfilePath(std::string_view programFolder) {
    return platform::joinFolder(programFolder, kProfileName);
}

std::string accessWord(const platform::Profile& profile) {
    return profile.getString(kAccessSection, kAccessKey, kDefaultAccessWord);
}

bool writeAccessWord(platform::Profile& profile, std::string_view word) {
    return profile.writeString(kAccessSection, kAccessKey, word);
}

// Joined with single blanks and without quotes. No arguments give an empty line, which
// readCommandLine takes as a case of its own.
std::string rawCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    return line;
}

std::string firstFileArgument(const std::vector<std::string>& arguments) {
    // A switch begins with "/" or "-"; an absolute path begins with "/" as well, and is the file when
    // it names one.
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '-')
            continue;
        // With an error code the test answers false for a path it cannot examine instead of
        // throwing.
        std::error_code ignored;
        if (argument[0] != '/' || std::filesystem::is_regular_file(argument, ignored))
            return argument;
    }
    return {};
}

SondrelSettings readCommandLine(std::string_view commandLine, std::string_view fileArgument,
                                std::string_view word) {
    SondrelSettings settings;
    settings.updateFile = std::string(fileArgument);
    const std::string line = lowered(commandLine);
    const std::string access = lowered(word);

    constexpr std::string_view kLevelValue = "/orvane=";
    constexpr std::string_view kLevel = "/orvane";
    // The form with "=" is tried first, since the bare switch is also found inside it. Numbers are
    // capped at 4: "/orvane=12 /log=4" gives level 4, as reading stops at the blank. Text that is
    // neither the word nor a number leaves the default level.
    if (size_t at = line.find(kLevelValue); at != std::string::npos) {
        std::string_view value = after(line, at, kLevelValue);
        // An empty word would begin every text, so an emptied setting opens nothing.
        if (!access.empty() && value.starts_with(access))
            settings.internalLevel = 10;
        else if (std::optional<int> number = readDecimal(value))
            settings.internalLevel = std::min(*number, 4);
    } else if (line.find(kLevel) != std::string::npos) {
        settings.internalLevel = 1;
    }

    constexpr std::string_view kLogValue = "/log=";
    constexpr std::string_view kLog = "/log";
    // "/log=4" gives 4, "/log=" without a number gives 0 and a bare "/log" gives 1.
    if (size_t at = line.find(kLogValue); at != std::string::npos)
        settings.logOption = readDecimal(after(line, at, kLogValue)).value_or(0);
    else if (line.find(kLog) != std::string::npos)
        settings.logOption = 1;

    // The whole line counts, file names included, and the first match wins: "vik" goes before
    // "xlp". A line with only "/log" is not empty and gives "WEX".
    if (line.empty() || line.find("vik") != std::string::npos)
        settings.emulatorKind = "Strovik";
    else if (line.find("xlp") != std::string::npos || line.find("qvt") != std::string::npos)
        settings.emulatorKind = "QVTnet";
    else
        settings.emulatorKind = "WEX";
    return settings;
}

} // namespace sondrel
