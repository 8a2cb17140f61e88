/*
 * Turns an interface name and a module name into a live object from a module library. ObjectCreate
 * treats a name with a slash as one file, looks for other names as files in the search folders,
 * and falls back to a class search when no such file exists. moduleAt loads a library and keeps
 * its record, create picks a class row, and live_ remembers that row so ObjectRelease can return
 * the object to its maker. The helpers take no lock and rely on the public call holding the
 * recursive mutex; ObjectCreate also reads their lastError_ to choose its next step.
 */
#include "modules/broker/OrvBroker.h"

#include "platform/Library.h"
#include "platform/Paths.h"

#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <strings.h>

namespace {

// The folder of the broker library itself.
std::string ownFolder() {
    // The function's own address lies in this library, which ties the answer to the broker and not
    // to the program that loaded it.
    return platform::folderOfCode(reinterpret_cast<const void*>(&ownFolder));
}

// Case does not count, and null matches nothing, not even another null.
bool sameText(const char* a, const char* b) {
    return a && b && ::strcasecmp(a, b) == 0;
}

// "X.dll" and "X" both name the module library "X.so".
std::string moduleFileName(const std::string& name) {
    std::string file = platform::libraryFileName(name);
    // Only the last path component is checked for a dot, so at this point "mods.d/X" still becomes
    // "mods.d/X.so".
    std::size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (base.find('.') == std::string::npos)
        file += ".so";
    return file;
}

std::string trimmedFolder(const char* folder) {
    std::string text = platform::toHostPath(folder ? folder : "");
    // "/opt/x//" becomes "/opt/x", while the root "/" keeps its only character.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The shared libraries in a folder, by name.
std::vector<std::string> librariesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened simply yields an empty list.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                names.push_back(platform::joinFolder(folder, name));
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the class search try the libraries in the same
    // order each time.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::optional<OrvBroker::FileStamp> OrvBroker::stampOf(const std::string& path) {
    std::error_code error;
    FileStamp stamp;
    stamp.written = std::filesystem::last_write_time(path, error);
    // The size is asked for only after the time was read, because a second call that succeeds
    // would clear the first one's error.
    if (!error)
        stamp.size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return stamp;
}

OrvBroker::OrvBroker() : dllFolder_(ownFolder()) {}

OrvBroker::~OrvBroker() = default;

void OrvBroker::SetDllFolder(const char* folder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string text = trimmedFolder(folder);
    // An empty text keeps the previous folder, whereas SetBaseFolder accepts one and so drops the
    // base folder from the search.
    if (!text.empty())
        dllFolder_ = text;
}

void OrvBroker::SetBaseFolder(const char* folder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    baseFolder_ = trimmedFolder(folder);
}

const char* OrvBroker::LastError() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The pointer leads into lastError_ itself, so it holds only until a later call changes that
    // text.
    return lastError_.c_str();
}

std::size_t OrvBroker::liveObjects() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return live_.size();
}

std::vector<std::string> OrvBroker::searchFolders() const {
    // Module libraries are taken only from beside the broker and the program, never from the folder
    // the user happens to stand in.
    std::vector<std::string> folders;
    // This order is the precedence: the broker's folder is tried first, then the base folder if
    // set, then the program's.
    for (const std::string& folder : {dllFolder_, baseFolder_, platform::programFolder()})
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    return folders;
}

OrvBroker::Module* OrvBroker::moduleAt(const std::string& given) {
    // One module per file, however the file was named.
    std::error_code error;
    // Links and dot segments are resolved so that different spellings of one file meet in the
    // comparison below; if that fails, the text is used as given.
    std::string path = std::filesystem::weakly_canonical(given, error).string();
    if (error)
        path = given;
    for (const auto& module : modules_)
        if (module->library.path() == path)
            return module.get();

    auto module = std::make_unique<Module>();
    if (!module->library.open(path)) {
        lastError_ = "Cannot load " + path + ": " + module->library.error();
        return nullptr;
    }
    auto entry = module->library.function<OrvDLLFunction>(ORV_DLL_EXPORT);
    if (!entry) {
        lastError_ = "No module record in " + path + ": " + module->library.error();
        return nullptr;
    }
    module->record = entry();
    if (!module->record) {
        lastError_ = "No module record in " + path + ": OrvDLL returned none";
        return nullptr;
    }
    // The record learns its broker and path before the module enters the list, hence before create
    // can ask it for an object.
    module->record->SetAPI(this);
    module->record->PathSet(path.c_str());
    // Each Module sits on the heap and is not removed from the list while the broker lives, so the
    // pointers kept in live_ survive the vector's growth.
    modules_.push_back(std::move(module));
    return modules_.back().get();
}

// Takes the first row that matches; a null className accepts the first row of the interface, as
// when the caller named a file.
IOrvInterface* OrvBroker::create(Module& module, const char* interfaceName, const char* className) {
    IOrvAPIBase* record = module.record;
    for (int row = 0; row < record->ClassGetCount(); ++row) {
        if (!sameText(record->ClassGetInterface(row), interfaceName))
            continue;
        if (className && !sameText(record->ClassGetName(row), className))
            continue;
        IOrvInterface* object = record->ClassCreate(row);
        if (!object) {
            lastError_ =
                std::string("Cannot create ") + record->ClassGetName(row) + " of " + module.library.path();
            return nullptr;
        }
        // The row is kept because ClassDestroy needs it along with the object.
        live_.push_back({object, &module, row});
        return object;
    }
    lastError_ =
        module.library.path() + " offers no class " + (className ? className : "") + " for " + interfaceName;
    if (!className)
        lastError_ = module.library.path() + " offers no class for " + std::string(interfaceName);
    return nullptr;
}

IOrvInterface* OrvBroker::createByClass(const char* interfaceName, const char* className) {
    auto offers = [&](IOrvAPIBase* record) {
        for (int row = 0; row < record->ClassGetCount(); ++row)
            if (sameText(record->ClassGetInterface(row), interfaceName) &&
                sameText(record->ClassGetName(row), className))
                return true;
        return false;
    };
    // Loaded modules are asked first, which needs no access to the folders.
    for (const auto& module : modules_)
        if (offers(module->record))
            return create(*module, interfaceName, className);

    // Not among the loaded modules: look through the module libraries beside the broker.
    for (const std::string& folder : searchFolders()) {
        for (const std::string& path : librariesIn(folder)) {
            bool loaded = std::any_of(modules_.begin(), modules_.end(),
                                      [&](const auto& module) { return module->library.path() == path; });
            if (loaded)
                continue;
            // The stamp is taken before the probe, so a library replaced later no longer matches
            // it and is probed again.
            const std::optional<FileStamp> stamp = stampOf(path);
            auto known = notModules_.find(path);
            if (known != notModules_.end() && stamp && known->second == *stamp)
                continue;
            platform::Library probe;
            if (!probe.open(path) || !probe.symbol(ORV_DLL_EXPORT)) {
                if (stamp)
                    notModules_[path] = *stamp;
                continue;
            }
            probe.close();
            // The module stays loaded even if it lacks the class, and later searches then find it
            // among the loaded ones.
            Module* module = moduleAt(path);
            if (module && offers(module->record))
                return create(*module, interfaceName, className);
        }
    }
    // This replaces any message moduleAt left about a single library during the search.
    lastError_ = std::string("No module offers ") + className + " for " + interfaceName;
    return nullptr;
}

IOrvInterface* OrvBroker::ObjectCreate(const char* interfaceName, const char* moduleName, const char*) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The text must start empty, since an empty text further down means that no file of that name
    // was found.
    lastError_.clear();
    if (!interfaceName || !*interfaceName || !moduleName || !*moduleName) {
        lastError_ = "No interface or module name given";
        return nullptr;
    }
    std::string name = platform::toHostPath(moduleName);
    IOrvInterface* object = nullptr;
    if (name.find('/') != std::string::npos) {
        std::string path = moduleFileName(platform::joinFolder(dllFolder_, name));
        // When nothing exists there, the path is still passed on so that moduleAt reports the
        // failed load by name.
        Module* module = moduleAt(platform::findExisting(path).value_or(path));
        object = module ? create(*module, interfaceName, nullptr) : nullptr;
    } else {
        std::string file = moduleFileName(name);
        for (const std::string& folder : searchFolders()) {
            if (auto existing = platform::findExisting(platform::joinFolder(folder, file))) {
                // A file that fails to load or lacks the interface does not end the search; the
                // next folder gets its turn.
                Module* module = moduleAt(*existing);
                object = module ? create(*module, interfaceName, nullptr) : nullptr;
                if (object)
                    break;
            }
        }
        // A file that was found but failed has left its message, and then the name is not tried as
        // a class name.
        if (!object && lastError_.empty())
            object = createByClass(interfaceName, moduleName);
    }
    // An earlier folder may have failed before a later one succeeded, so its message is dropped.
    if (object)
        lastError_.clear();
    return object;
}

void OrvBroker::ObjectRelease(IOrvInterface* object) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it =
        std::find_if(live_.begin(), live_.end(), [&](const LiveObject& l) { return l.object == object; });
    if (it == live_.end())
        return;
    // The entry is copied and erased before the object is destroyed, because destroying it may
    // release further objects through the broker on this thread and change live_ meanwhile.
    LiveObject gone = *it;
    live_.erase(it);
    gone.module->record->ClassDestroy(gone.row, gone.object);
}
