#include "KivLoad/ProcessSymCache.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "Filverto/SymCache.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/PathFunctions.h"
#include "platform/Paths.h"

SymCache* getSymCache() {
    static SymCache cache;
    static std::mutex setup;
    std::lock_guard lock(setup);
    if (const char* folder = cache.getDirectory(); folder != nullptr && *folder != 0)
        return &cache;
    std::string folder;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        if (!config->readString(0, "Global", "SymCache", folder) || folder.empty()) {
            folder = joinPath(platform::programFolder().c_str(), "SymCache");
            config->writeString(0, "Global", "SymCache", folder);
        }
    }
    // A cache folder that does not exist yet would make every conversion fail to store its database.
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    cache.setDirectory(folder.c_str());
    return &cache;
}
