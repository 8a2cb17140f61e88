#include "core/OrvParamReader.h"

#include "interfaces/IOrvInterface.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A parameter file may name another through "@file=" (ParamSet reads it at once); the chain is kept short
// and a file that is already being read is refused, so that a file naming itself cannot recurse for ever.
constexpr std::size_t MAX_NESTED_FILES = 8;
struct FileBeingRead {
    std::string identity;
    std::ostream* report;
};
// The chain of files each thread is reading, kept while it reads one. Not in thread-local storage: this
// code is linked into module libraries that are unloaded, and a thread keeps its record of an unloaded
// library's thread-local block, which the leak checker then follows into memory no longer there.
std::mutex chainsLock;
std::map<std::thread::id, std::vector<FileBeingRead>> chains;

// The calling thread's chain. Only its own thread uses a chain, and a map's entries stay where they are
// while others come and go, so it is read without the lock.
std::vector<FileBeingRead>& filesBeingRead() {
    std::lock_guard lock(chainsLock);
    return chains[std::this_thread::get_id()];
}

// A nested file is read through ParamSet, which has no report stream: it reports to the file naming it.
std::ostream* reportOfChain(const std::vector<FileBeingRead>& chain, std::ostream* report) {
    for (auto file = chain.rbegin(); !report && file != chain.rend(); ++file)
        report = file->report;
    return report;
}

// Pops the file off the chain however its reading ends; the thread's chain goes with its last file.
struct ReadingFile {
    ReadingFile(std::vector<FileBeingRead>& chain, std::string identity, std::ostream* report)
        : chain_(chain) {
        chain_.push_back({std::move(identity), report});
    }
    ~ReadingFile() {
        chain_.pop_back();
        if (chain_.empty()) {
            std::lock_guard lock(chainsLock);
            chains.erase(std::this_thread::get_id());
        }
    }
    std::vector<FileBeingRead>& chain_;
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    return text.substr(start);
}

std::string_view trimEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (isBlank(text[end - 1]) || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return text.substr(0, end);
}

// Hands each chunk of one physical line to the parser, skipping comments and empty chunks.
void handLine(std::string_view line, IOrvIParam* object, int level, std::ostream* report) {
    while (true) {
        std::string_view chunk = line.substr(0, ORV_PARAM_LINE_LENGTH);
        std::string_view content = skipBlanks(chunk);
        if (!content.empty() && content.front() != ';' && content.front() != '\r')
            parseParameterLine(content, object, level, report);
        if (line.size() <= ORV_PARAM_LINE_LENGTH)
            break;
        line.remove_prefix(ORV_PARAM_LINE_LENGTH);
    }
}

} // namespace

void parseParameterLine(std::string_view line, IOrvIParam* object, int level, std::ostream* report) {
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    std::string name(trimEnd(skipBlanks(line.substr(0, equals))));
    std::string value(trimEnd(line.substr(equals + 1)));
    if (level > 1 && report)
        *report << "  Parameter " << name << "=" << value << "\n";
    if (object)
        object->ParamSet(name.c_str(), value.c_str());
}

bool readParameterFile(const char* fileName, std::ostream* report, IOrvIParam* object, int level) {
    std::string name = fileName ? fileName : "";
    std::string path = platform::findExisting(name).value_or(platform::toHostPath(name));
    std::ifstream file;
    if (name.empty() || !platform::openFileForReading(file, path, std::ios::binary)) {
        if (level > 1 && report)
            *report << "Cannot open " << name << " - options skipped ...\n";
        return false;
    }
    std::error_code error;
    std::string identity = std::filesystem::weakly_canonical(path, error).string();
    if (error)
        identity = path;
    auto sameFile = [&identity](const FileBeingRead& entry) { return entry.identity == identity; };
    std::vector<FileBeingRead>& chain = filesBeingRead();
    if (std::any_of(chain.begin(), chain.end(), sameFile)) {
        if (std::ostream* out = reportOfChain(chain, report))
            *out << "Parameter file " << name << " is already being read - skipped\n";
        return false;
    }
    if (chain.size() >= MAX_NESTED_FILES) {
        if (std::ostream* out = reportOfChain(chain, report))
            *out << "Parameter files nested too deep at " << name << " - skipped\n";
        return false;
    }
    ReadingFile reading(chain, identity, report);
    if (level > 1 && report)
        *report << "File " << name << " opened.\n";

    std::string line;
    while (std::getline(file, line))
        handLine(line, object, level, report);

    if (level > 1 && report)
        *report << "Closing " << name << "\n";
    else if (level == 1 && report)
        *report << "Parameters from " << name << " file set.\n";
    return true;
}

void readParameterText(const char* text, std::ostream* report, IOrvIParam* object, int level) {
    if (!text)
        return;
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        handLine(line, object, level, report);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end);
        std::size_t next = rest.find_first_not_of("\r\n");
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
    }
}
