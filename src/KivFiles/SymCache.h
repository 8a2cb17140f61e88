#pragma once
// The symbol cache: one folder, shared by the debugger and the converter, that keeps the databases and
// intermediate OXF files made from input lists, with the index "symcache.txt" that says for each input
// list which files hold its symbols, when it was last used and what its inputs looked like then.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What an input list's files looked like: the whole-second sums the index has always held, and a check
// over every file's size, time to the nanosecond and content, so that a rebuild of the same size within
// one second, or a copy that keeps the time, is still seen as a change.
struct SymCacheStamp {
    std::uint32_t sizeSum = 0;
    std::uint32_t timeSum = 0;
    std::string check; // hexadecimal; empty when never recorded
};

struct SymCacheEntry {
    std::string key;       // the input list, each of its files by its whole path (SymCache::keyOf)
    std::string cacheName; // base name of the entry's files in the cache folder
    std::uint32_t lastUseDay = 0;
    std::uint32_t sizeSum = 0;
    std::uint32_t timeSum = 0;
    std::string check; // of the inputs the entry's database was made from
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
    // -1 bad list; 0 the cached files are current; 1, 3, 4, 5 the input must be converted again. Records
    // only the day of use: the stamps are those of the last completed conversion (recordConversion).
    int lookup(const std::string& inputList);
    // The same for inputs measured already (null: they could not be), which are not read once more.
    int lookup(const std::string& inputList, const SymCacheStamp* measured);
    // The list's files as they are now; false when the list does not read or a file cannot be looked at.
    static bool measure(const std::string& inputList, SymCacheStamp& stamp);
    // Under the index lock: commit() puts the database made from inputs that measured `before` in place,
    // and when it succeeds the entry takes those stamps, so that the index never calls a database
    // current that a completed conversion of those very inputs did not write. Commit's result.
    bool recordConversion(const std::string& inputList, const std::string& kdbName,
                          const SymCacheStamp& before, const std::function<bool()>& commit);
    const char* getOxfName(const std::string& inputList);
    const char* getKdbName(const std::string& inputList);
    // Forgets the recorded sizes and times of an input list, so that the next lookup converts it again:
    // a conversion that failed must not leave its old database looking current.
    void invalidate(const std::string& inputList);
    void close();
    // Why the last use of the cache failed to read or change its index (a lock that could not be had,
    // an index that could not be read or written), cleared by the call; empty when none did.
    std::string takeError();
    // Why nothing can be written into the cache, whose folder this program may not write (its index and
    // databases are still read): the reason a lock for a change cannot be had. Empty when it can.
    const std::string& unwritableReason() const { return readOnlyReason_; }

    // The input list as the index keeps it: each file by its whole path, so that one name converted in
    // two folders stays two programs. A list of whole paths (as the debugger passes them) stays as given.
    static std::string keyOf(const std::string& inputList);

    const std::vector<SymCacheEntry>& entries() const { return entries_; }
    int clearDays() const { return clearDays_; }
    int version() const { return version_; }

    static std::uint32_t today();

private:
    class IndexLock;
    // Takes the index lock, reads the index again, lets edit change the entries and writes them when
    // it says it did: two programs on one cache never lose each other's changes or share a name.
    bool changeIndex(const std::function<bool()>& edit);
    // Removes the entries last used `days` days ago or before (every one for a negative number) with
    // their files; changed tells whether the index must be written. The number removed.
    int purgeEntries(int days, bool& changed);
    SymCacheEntry* find(const std::string& key);
    SymCacheEntry& findOrAdd(const std::string& key);
    bool makeCacheName(SymCacheEntry& entry);
    const char* fileName(const std::string& inputList, const char* extension);
    std::string indexName() const;
    void removeFiles(const SymCacheEntry& entry);

    // Whether the held lock lets the index be written; where the folder cannot be written, false with
    // the reason kept for takeError.
    bool mayWrite(const IndexLock& lock);
    // Keeps the first reason of a failure for takeError.
    void failWith(const std::string& message);
    static std::string fileError(int error);

    std::string directory_;
    std::string error_;
    std::string setDirectoryError_; // the text setDirectory returned
    bool indexMissing_ = false;     // the last read found no index at all
    bool lockFailed_ = false;       // the lock of the outermost use could not be had
    std::string readOnlyReason_;    // the lock could not be made: the folder takes no file
    int version_ = -1;
    int clearDays_ = 0;
    int writtenCount_ = 0;
    int changeCount_ = 0;
    std::vector<SymCacheEntry> entries_;
    std::string lastName_;
    int lockDepth_ = 0;
    int lockFile_ = -1;
};

// Whether a cache name read from an index names a file inside the cache folder and nothing else.
bool isPlainCacheName(const std::string& name);
