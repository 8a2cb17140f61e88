#include "KivLoad/ProcessSymCache.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "KivFiles/SymCache.h"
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
    // Without a settings store the cache still gets the program's own folder: an empty directory would
    // put its index and databases into whatever folder the program was started in.
    std::string folder = joinPath(platform::writableProgramFolder().c_str(), "SymCache");
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::string stored;
        if (config->readString(0, "Global", "SymCache", stored) && !stored.empty())
            folder = stored;
        else
            config->writeString(0, "Global", "SymCache", folder);
    }
    // A cache folder that does not exist yet would make every conversion fail to store its database.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    cache.setDirectory(folder.c_str());
    return &cache;
}
