#pragma once
// The module broker: loads module libraries, reads their module records and creates module objects by
// interface name and module file name, class name or library path; objects go back to the record that
// made them.

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvAPIBase.h"
#include "platform/Library.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OrvBroker final : public IOrvAPI {
public:
    static constexpr int VERSION = 101;

    OrvBroker();
    ~OrvBroker();
    OrvBroker(const OrvBroker&) = delete;
    OrvBroker& operator=(const OrvBroker&) = delete;

    const char* InterfaceName() override { return IORV_API_NAME; }
    int InterfaceVersion() override { return VERSION; }
    const char* Name() override { return "OrvAPI"; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface* object) override { ObjectRelease(object); }

    // `moduleName` is a module file name without extension, a class name of a module record, or a
    // library path (relative paths count from the broker's folder). The parameter text is not used.
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* moduleName,
                                const char* parameters) override;
    // Objects the broker did not make are ignored.
    void ObjectRelease(IOrvInterface* object) override;
    void SetDllFolder(const char* folder) override;
    void SetBaseFolder(const char* folder) override;
    // Why the last ObjectCreate failed; empty after one that succeeded.
    const char* LastError() override;

    // Objects made and not yet released.
    std::size_t liveObjects();

private:
    struct Module {
        platform::Library library;
        IOrvAPIBase* record = nullptr;
    };
    struct LiveObject {
        IOrvInterface* object;
        Module* module;
        int row;
    };

    // The folders searched for module libraries, in order, without repeats.
    std::vector<std::string> searchFolders() const;
    // The loaded module of that library file, loading it when needed; null with lastError_ set.
    Module* moduleAt(const std::string& path);
    IOrvInterface* create(Module& module, const char* interfaceName, const char* className);
    IOrvInterface* createByClass(const char* interfaceName, const char* className);

    std::recursive_mutex mutex_;
    std::string dllFolder_;
    std::string baseFolder_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<LiveObject> live_;
    // Libraries of the search folders that turned out not to be modules, with the time and size they had
    // then: a search by class name for a class no module offers would otherwise load each of them again.
    struct FileStamp {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::map<std::string, FileStamp> notModules_;
    static std::optional<FileStamp> stampOf(const std::string& path);
    std::string lastError_;
};
