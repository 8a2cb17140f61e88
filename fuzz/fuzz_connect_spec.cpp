// A connection line as callers, the environment and the history hand it over: options taken, every
// entry and item visited, looked up and completed; and the same bytes as a specification file.

#include "FuzzSupport.h"

#include "tools/Brevoc/ConnectOptions.h"
#include "tools/Brevoc/ConnectSpec.h"
#include "tools/Brevoc/ConnectionFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string line = text.substr(0, text.find('\0'));

    brevoc::ConnectOptions options;
    std::string choices = brevoc::takeOptions(line, options);
    std::string key;
    std::string item;
    for (const char* entry = choices.c_str(); entry && brevoc::entryKey(entry, key) > 0;
         entry = brevoc::nextEntry(entry))
        for (const char* at = brevoc::entryValue(entry); at; at = brevoc::nextListItem(at))
            brevoc::listItem(at, item);
    std::string found;
    for (const char* pattern : {"*", "USB*", "LPT?", "\\*", "Strovik"})
        brevoc::findEntry(choices.c_str(), "Port", pattern, &found);
    brevoc::wildcardMatch(line.c_str(), choices.c_str());

    brevoc::completeChoices(choices, choices.empty());
    // Whatever the line held, the completed choices name what may be tried.
    if (!brevoc::findEntry(choices.c_str(), "Emu", "*", nullptr))
        brevoc::addValue(choices, "Emu", "Strovik");

    std::string path = fuzz::writeInput("connect.txt", data, size);
    brevoc::ConnectionFileContent content = brevoc::readConnectionFile(path);
    if (content.specification.size() > brevoc::MAX_SPEC_FILE_LINE)
        std::abort(); // a line longer than the module takes came through
    brevoc::readConnectionFileOptions(path, options);
    return 0;
}
