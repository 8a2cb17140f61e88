// The symbol cache's index "symcache.txt", which any program of a cache folder writes and anyone may
// edit: read as the debugger reads it, every entry named, stamped and forgotten again, the index written
// and read back by a second cache, which must find it whole. No name leads out of the cache folder.

#include "FuzzSupport.h"

#include "KivFiles/SymCache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = fuzz::scratchFile("cache");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    fuzz::writeInput("cache/symcache.txt", data, size);
    SymCache cache;
    if (cache.setDirectory(folder.c_str()) != nullptr)
        return 0;
    std::vector<std::string> keys;
    for (const SymCacheEntry& entry : cache.entries())
        keys.push_back(entry.key);
    SymCacheStamp stamp;
    stamp.sizeSum = 1;
    stamp.timeSum = 2;
    stamp.check = "0123456789abcdef";
    for (std::size_t i = 0; i < keys.size() && i < 64; ++i) {
        const std::string kdb = cache.getKdbName(keys[i]);
        const std::string oxf = cache.getOxfName(keys[i]);
        for (const std::string* name : {&kdb, &oxf})
            if (name->compare(0, folder.size() + 1, folder + "/") != 0 ||
                !isPlainCacheName(name->substr(folder.size() + 1)))
                std::abort(); // a cached file outside the cache folder
        cache.recordConversion(keys[i], kdb, stamp, [] { return true; });
        if (i % 2)
            cache.invalidate(keys[i]);
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    cache.dump("SymCache", sink);
    if (sink)
        std::fclose(sink);
    cache.close();

    // What was written reads back: each entry's name stays what this cache gave it.
    SymCache again;
    if (again.setDirectory(folder.c_str()) != nullptr)
        std::abort();
    for (const SymCacheEntry& entry : again.entries())
        if (!entry.cacheName.empty() && !isPlainCacheName(entry.cacheName))
            std::abort();
    again.purge(-1);
    return 0;
}
