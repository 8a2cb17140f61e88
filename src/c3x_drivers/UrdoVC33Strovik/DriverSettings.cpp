/*
 * Takes settings from "key = value" lines and leaves a field alone when no line names it.
 * readDriverSettings cuts the stream into lines and hands each to applyLine, so when a key comes
 * twice the later line wins. Opening the file is a separate step, so the parser works on any
 * stream.
 */
#include "DriverSettings.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <strings.h>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Text after the number is ignored: "500 ; x" gives 500, while "0x20" and text without a number
// give 0.
int numberOf(const std::string& value) {
    int number = 0;
    return std::sscanf(value.c_str(), "%d", &number) == 1 ? number : 0;
}

void applyLine(const std::string& line, DriverSettings& settings) {
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    const std::size_t keyStart = i;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])))
        ++i;
    // A key is letters only, so an empty line or one that starts with ';' or '[' ends here.
    if (i == keyStart || i == line.size() || line[i] == ';')
        return;
    const std::string key = line.substr(keyStart, i - keyStart);
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '=')
        return;
    ++i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    const std::string value = line.substr(i);
    if (strcasecmp(key.c_str(), "log") == 0)
        settings.log = value.substr(0, LOG_SWITCH_LIMIT);
    else if (strcasecmp(key.c_str(), "trace") == 0)
        settings.trace = numberOf(value);
    else if (strcasecmp(key.c_str(), "jtagspeed") == 0)
        settings.jtagSpeed = numberOf(value);
}

} // namespace

void readDriverSettings(std::istream& in, DriverSettings& settings) {
    std::string line;
    for (;;) {
        line.clear();
        bool ended = false;
        int c;
        while ((c = in.get()) != EOF) {
            if (c == '\n') {
                ended = true;
                break;
            }
            if (line.size() == DRIVER_LINE_LIMIT)
                return;
            line += char(c);
        }
        if (!ended)
            return;
        // The file is opened as binary, so a CRLF line still carries its '\r', which would
        // otherwise end up in the log value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        applyLine(line, settings);
    }
}

void readDriverSettingsFile(const std::string& path, DriverSettings& settings) {
    std::ifstream in;
    if (platform::openFileForReading(in, path, std::ios::binary))
        readDriverSettings(in, settings);
}
