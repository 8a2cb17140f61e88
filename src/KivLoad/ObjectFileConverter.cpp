#include "KivLoad/ObjectFileConverter.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "KivDb/KivDb.h"
#include "KivFiles/InputFileList.h"
#include "KivFiles/SymCache.h"
#include "core/KivCommandLine.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"

namespace {

// The messages of each database's last conversion in this process, by database name.
struct RememberedMessages {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> byDatabase;
};

RememberedMessages& remembered() {
    static RememberedMessages messages;
    return messages;
}

// A line is kept up to this length: a message names a file or a unit, not pages of text.
constexpr std::size_t maxLineLength = 2000;

bool isMessage(std::string_view line) {
    // A file error says why an input could not be read at all (a FIFO, a folder).
    return line.starts_with("Warning") || line.starts_with("File error: ") ||
           line.find("ERROR") != std::string_view::npos;
}

// The converter's messages among the lines of its output; beyond the kept number only their count.
std::vector<std::string> messagesOf(const platform::UnnamedFile& output) {
    std::vector<std::string> kept;
    std::size_t more = 0;
    std::string line;
    auto take = [&] {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isMessage(line)) {
            if (kept.size() < ObjectFileConverter::keptMessages)
                kept.push_back(line);
            else
                ++more;
        }
        line.clear();
    };
    output.read([&](std::string_view chunk) {
        for (char c : chunk) {
            if (c == '\n')
                take();
            else if (line.size() < maxLineLength)
                line.push_back(c);
        }
    });
    take();
    if (more > 0)
        kept.push_back("Warning: " + std::to_string(more) + " more messages of the converter not shown");
    return kept;
}

// Whether the database file reads as one: a cut or overwritten file fails its header or its tables.
bool databaseReads(const std::string& kdbName) {
    KivDb probe;
    const bool reads = probe.open(kdbName, false) == 0 && probe.header.nofTables != 0;
    probe.close();
    return reads;
}

// What a run of the converter left: its exit code (-1 when it did not run or end) and its messages.
struct Conversion {
    int exitCode = -1;
    std::vector<std::string> messages;
};

Conversion runConverter(const std::vector<std::string>& argv, std::string& error) {
    // The output goes where the user cannot see it: its warnings and errors are handed on.
    platform::UnnamedFile output;
    platform::ChildProcess child;
    Conversion conversion;
    if (!child.start(argv, {}, output.descriptor())) {
        error = "Could not execute the object file converter " + argv.front();
    } else if (const std::optional<int> code = child.wait()) {
        conversion.exitCode = *code;
        conversion.messages = messagesOf(output);
    }
    return conversion;
}

void rememberMessages(const std::string& kdbName, const Conversion& conversion) {
    RememberedMessages& known = remembered();
    std::lock_guard lock(known.mutex);
    if (conversion.exitCode == 0 && !conversion.messages.empty())
        known.byDatabase[kdbName] = conversion.messages;
    else
        known.byDatabase.erase(kdbName);
}

void addConversionError(const std::vector<std::string>& messages, std::string& error) {
    if (!error.empty())
        error += ". ";
    // Where the converter said what went wrong (a program too large, a file damaged), its words
    // stand above this line: a guess at the file name or format would only mislead.
    const bool explained = std::any_of(messages.begin(), messages.end(), [](const std::string& line) {
        return line.find("ERROR") != std::string::npos;
    });
    error += explained ? "Conversion error" : "Conversion error (check file name and format)";
}

} // namespace

ObjectFileConverter::ObjectFileConverter(SymCache* cache, std::string converterFolder)
    : cache_(cache), converterFolder_(std::move(converterFolder)) {}

int ObjectFileConverter::run(const std::string& inputList, std::string& kdbName, std::string& error,
                             bool force, const std::string& switches) {
    return run(inputList, kdbName, error, force, splitCommandLine(switches));
}

int ObjectFileConverter::run(const std::string& inputList, std::string& kdbName, std::string& error,
                             bool force, const std::vector<std::string>& switches) {
    error.clear();
    messages_.clear();
    if (cache_ == nullptr) {
        error = "FATAL ERROR: No SymCache available";
        return 0;
    }
    const int state = cache_->lookup(inputList);
    if (!nameDatabase(inputList, state, kdbName, error))
        return 0;
    if (!force && state == 0 && takeCurrentDatabase(kdbName))
        return 1;
    std::vector<std::string> argv;
    if (!converterCommand(inputList, switches, argv, error))
        return 0;
    const Conversion conversion = runConverter(argv, error);
    rememberMessages(kdbName, conversion);
    messages_.insert(messages_.end(), conversion.messages.begin(), conversion.messages.end());
    if (conversion.exitCode != 0)
        addConversionError(conversion.messages, error);
    return readConvertedIndex(inputList, conversion.exitCode, kdbName, error);
}

bool ObjectFileConverter::nameDatabase(const std::string& inputList, int state, std::string& kdbName,
                                       std::string& error) {
    if (state < 0) {
        InputFileList list;
        if (const char* message = list.parse(inputList)) {
            error = message;
            return false;
        }
    }
    const char* name = cache_->getKdbName(inputList);
    kdbName = name != nullptr ? name : "";
    // A cache whose index cannot be locked or written cannot say which database is whose: nothing is
    // converted into it.
    if (std::string cacheError = cache_->takeError(); !cacheError.empty()) {
        error = "SymCache ERROR: " + cacheError;
        return false;
    }
    return true;
}

bool ObjectFileConverter::takeCurrentDatabase(const std::string& kdbName) {
    std::error_code ignored;
    if (kdbName.empty() || !std::filesystem::exists(kdbName, ignored))
        return false;
    if (databaseReads(kdbName)) {
        RememberedMessages& known = remembered();
        std::lock_guard lock(known.mutex);
        if (auto found = known.byDatabase.find(kdbName); found != known.byDatabase.end())
            messages_ = found->second;
        return true;
    }
    // A damaged database would fail every load of a program that has not changed: it is made again.
    messages_.push_back("Warning: symbol database " + kdbName + " cannot be read - converted again");
    return false;
}

bool ObjectFileConverter::converterCommand(const std::string& inputList,
                                           const std::vector<std::string>& switches,
                                           std::vector<std::string>& argv, std::string& error) const {
    const std::string folder = converterFolder_.empty() ? platform::programFolder() : converterFolder_;
    if (folder.empty()) {
        error = "Cannot locate executable file";
        return false;
    }
    const char* directory = cache_->getDirectory();
    // Each part is its own argument, so quotes in the input list or the switches cannot add any.
    argv = {platform::joinFolder(folder, "Filverto"), inputList,
            std::string("-c") + (directory ? directory : "")};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return true;
}

int ObjectFileConverter::readConvertedIndex(const std::string& inputList, int exitCode, std::string& kdbName,
                                            std::string& error) {
    cache_->readIndex();
    // The name as the converter found it in the index, which another program may have changed since.
    if (exitCode == 0)
        if (const char* written = cache_->getKdbName(inputList))
            kdbName = written;
    if (std::string cacheError = cache_->takeError(); !cacheError.empty()) {
        if (!error.empty())
            error += ". ";
        error += "SymCache ERROR: " + cacheError;
        return 0;
    }
    return exitCode == 0 ? 1 : 0;
}
