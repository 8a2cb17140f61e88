/*
 * Extracts the description from the first line of a register-set file. The file reader collects
 * that line and leaves the header check and trimming to the line parser, so both give their
 * failures in the same way: an error text when loading, otherwise an empty string.
 */
#include "KivManager/RseFileHeader.h"
#include "platform/UserFiles.h"

#include <fstream>

namespace {

constexpr std::string_view header = ";@@RseFile@@:";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::string rseDescriptionOfLine(std::string_view line, bool load) {
    if (!line.starts_with(header))
        return load ? "ERROR: File format is invalid" : "";
    std::string_view text = line.substr(header.size());
    // Binary reading keeps the '\r' of a CRLF line, and it is dropped here.
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return std::string(text);
}

std::string rseFileDescription(const std::string& fileName, bool load) {
    std::ifstream file;
    if (fileName.empty() || !platform::openFileForReading(file, fileName, std::ios::binary))
        return load ? "ERROR: Cannot open file" : "";
    // Only the first line counts, however long the file or its first line.
    std::string line;
    char c = 0;
    // The size is tested before each read, so a longer line is cut at 399 characters.
    while (line.size() < rseHeaderLineLimit && file.get(c) && c != '\n')
        line.push_back(c);
    return rseDescriptionOfLine(line, load);
}
