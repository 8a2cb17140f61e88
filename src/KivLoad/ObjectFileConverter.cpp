#include "KivLoad/ObjectFileConverter.h"

#include <filesystem>
#include <vector>

#include "KivFiles/InputFileList.h"
#include "KivFiles/SymCache.h"
#include "core/KivCommandLine.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"

ObjectFileConverter::ObjectFileConverter(SymCache* cache, std::string converterFolder)
    : cache_(cache), converterFolder_(std::move(converterFolder)) {}

int ObjectFileConverter::run(const std::string& inputList, std::string& kdbName, std::string& error,
                             bool force, const std::string& switches) {
    return run(inputList, kdbName, error, force, splitCommandLine(switches));
}

int ObjectFileConverter::run(const std::string& inputList, std::string& kdbName, std::string& error,
                             bool force, const std::vector<std::string>& switches) {
    error.clear();
    if (cache_ == nullptr) {
        error = "FATAL ERROR: No SymCache available";
        return 0;
    }
    const int state = cache_->lookup(inputList);
    if (state < 0) {
        InputFileList list;
        if (const char* message = list.parse(inputList)) {
            error = message;
            return 0;
        }
    }
    const char* name = cache_->getKdbName(inputList);
    kdbName = name != nullptr ? name : "";
    std::error_code ignored;
    if (!force && state == 0 && !kdbName.empty() && std::filesystem::exists(kdbName, ignored))
        return 1;

    const std::string folder = converterFolder_.empty() ? platform::programFolder() : converterFolder_;
    if (folder.empty()) {
        error = "Cannot locate executable file";
        return 0;
    }
    const std::string converter = platform::joinFolder(folder, "Filverto");
    const char* directory = cache_->getDirectory();
    // Each part is its own argument, so quotes in the input list or the switches cannot add any.
    std::vector<std::string> argv = {converter, inputList, std::string("-c") + (directory ? directory : "")};
    argv.insert(argv.end(), switches.begin(), switches.end());

    platform::ChildProcess child;
    int exitCode = -1;
    if (!child.start(argv)) {
        error = "Could not execute the object file converter " + converter;
    } else if (const std::optional<int> code = child.wait()) {
        exitCode = *code;
    }
    if (exitCode != 0) {
        if (!error.empty())
            error += ". ";
        error += "Conversion error (check file name and format)";
    }
    cache_->readIndex();
    return exitCode == 0 ? 1 : 0;
}
