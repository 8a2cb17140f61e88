#pragma once
// The symbol cache: one folder, shared by the debugger and the converter, that keeps the databases and
// intermediate OXF files made from input lists, with the index "symcache.txt" that says for each input
// list which files hold its symbols, when it was last used and what its inputs looked like then.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SymCacheEntry {
    std::string key;       // the input list exactly as the converter received it
    std::string cacheName; // base name of the entry's files in the cache folder
    std::uint32_t lastUseDay = 0;
    std::uint32_t sizeSum = 0;
    std::uint32_t timeSum = 0;
};

class SymCache {
public:
    SymCache() = default;
    ~SymCache();
    SymCache(const SymCache&) = delete;
    SymCache& operator=(const SymCache&) = delete;

    // Null when the cache is ready, else "Invalid directory". A null directory keeps the one held.
    const char* setDirectory(const char* directory, int flags = 0);
    const char* getDirectory() const { return directory_.empty() ? nullptr : directory_.c_str(); }
    bool readIndex();
    bool writeIndex();
    void dump(const char* title, std::FILE* out);
    int purge(int days);
    // -1 bad list; 0 the cached files are current; 1, 3, 4, 5 the input must be converted again.
    int lookup(const std::string& inputList);
    const char* getOxfName(const std::string& inputList);
    const char* getKdbName(const std::string& inputList);
    // Forgets the recorded sizes and times of an input list, so that the next lookup converts it again:
    // a conversion that failed must not leave its old database looking current.
    void invalidate(const std::string& inputList);
    void close();

    const std::vector<SymCacheEntry>& entries() const { return entries_; }
    int clearDays() const { return clearDays_; }
    int version() const { return version_; }

    static std::uint32_t today();

private:
    SymCacheEntry* find(const std::string& key);
    SymCacheEntry& findOrAdd(const std::string& key);
    void makeCacheName(SymCacheEntry& entry);
    const char* fileName(const std::string& inputList, const char* extension);
    std::string indexName() const;
    void removeFiles(const SymCacheEntry& entry);

    std::string directory_;
    int version_ = -1;
    int clearDays_ = 0;
    int writtenCount_ = 0;
    int changeCount_ = 0;
    std::vector<SymCacheEntry> entries_;
    std::string lastName_;
};

// Whether a cache name read from an index names a file inside the cache folder and nothing else.
bool isPlainCacheName(const std::string& name);
