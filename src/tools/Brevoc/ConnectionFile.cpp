#include "tools/Brevoc/ConnectionFile.h"

#include "platform/TextLines.h"
#include "platform/UserFiles.h"
#include "tools/Brevoc/ConnectOptions.h"

#include <fstream>

namespace brevoc {

namespace {

// Only a file: a FIFO would block the search, a device feed it without end.
bool openConnectionFile(const std::string& path, std::ifstream& in) {
    return platform::openFileForReading(in, path, std::ios::binary);
}

// A line of at most MAX_SPEC_FILE_LINE characters is read whole; `length` tells how long it was.
bool readLine(std::ifstream& in, std::string& line, std::size_t& length) {
    return platform::readBoundedLine(in, MAX_SPEC_FILE_LINE, line, length);
}

} // namespace

bool readConnectionFileOptions(const std::string& path, ConnectOptions& options) {
    std::ifstream in;
    if (!openConnectionFile(path, in))
        return false;
    std::string line;
    std::size_t length = 0;
    readLine(in, line, length);
    options.only = options.only || line.find("-only") != std::string::npos;
    options.automatic = options.automatic || line.find("-auto") != std::string::npos;
    options.manual = options.manual || line.find("-manual") != std::string::npos;
    options.noGui = options.noGui || line.find("-nogui") != std::string::npos;
    return true;
}

ConnectionFileContent readConnectionFile(const std::string& path) {
    ConnectionFileContent content;
    std::ifstream in;
    if (!openConnectionFile(path, in))
        return content;
    content.opened = true;
    std::string line;
    std::size_t length = 0;
    while (readLine(in, line, length)) {
        if (length > MAX_SPEC_FILE_LINE) {
            content.error = "Line of specification file " + path + " too long (" + std::to_string(length) +
                            " characters, at most " + std::to_string(MAX_SPEC_FILE_LINE) + ")";
            return content;
        }
        if (auto comment = line.find("//"); comment != std::string::npos)
            line.erase(comment);
        bool onlyBlanks = !line.empty() && line.find_first_not_of(" \t\f\v") == std::string::npos;
        auto last = line.find_last_not_of(" \t\f\v");
        line.erase(last == std::string::npos ? 0 : last + 1);
        if (onlyBlanks)
            continue;
        content.specification = line;
        break;
    }
    return content;
}

bool writeConnectionFile(const std::string& path, const std::string& specification) {
    // The user's file is replaced only once the new one is written whole: a failed write keeps it.
    return platform::replaceFileContent(path, specification + "\n");
}

} // namespace brevoc
